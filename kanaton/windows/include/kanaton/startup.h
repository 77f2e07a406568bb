// Program start-up: the application object and the five windows.
#pragma once

namespace kanaton {

// Initializes the application object (needs a QApplication) and creates the
// five windows in order Form1 ... Form5; Form1's creation handler runs while
// it is created, before any window is shown. The phrase editor is owned by
// the main window and the line edit dialog by the editor; the line edit
// dialog's updates go to the phrase editor.
void CreateForms();

// Destroys the five windows with their controls (last created first).
void DestroyForms();

}  // namespace kanaton

// Windows in tests: shown and active before keys go to them, and keys sent
// the way the platform delivers them.
#pragma once

#include <QString>
#include <QWidget>

namespace vcl::testing {

// Shows a window (a form as its Show does), waits until it is exposed and
// active (bounded); throws std::runtime_error when it does not get there.
void ShowActive(QWidget* window);

// A key as the platform delivers it: to the window's focus widget, or to the
// window itself when no control has the focus.
void SendKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = QString());

// Handles events until a single-shot timer of ms, started now, has fired:
// then every timer started before it for a shorter time has fired too (Qt
// fires timers in the order they fall due), however slowly the machine
// runs. False when it has not fired 30 s after it fell due.
bool PassTimers(int ms);

}  // namespace vcl::testing

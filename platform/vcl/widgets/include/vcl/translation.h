// Qt's own texts (file dialogs, message box buttons, edit menus) in
// Japanese, whatever the locale.
#pragma once

namespace vcl {

// Installs Qt's Japanese translation (qtbase_ja from Qt's translations
// folder) on the running application; once is enough, later calls change
// nothing. Texts Qt has no Japanese for stay as Qt has them. Returns whether
// the translation is installed (false when its file is missing or there is
// no application object).
bool InstallQtJapanese();

}  // namespace vcl

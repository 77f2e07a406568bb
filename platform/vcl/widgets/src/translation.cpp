// Loads Qt's Japanese translation.
#include "vcl/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace vcl {

bool InstallQtJapanese() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  // Owned by the application object, so a later application loads it anew.
  static QPointer<QTranslator> installed;
  if (installed) return true;
  auto* translator = new QTranslator(app);
  if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  installed = translator;
  return true;
}

}  // namespace vcl

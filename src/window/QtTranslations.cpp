/*
 * Looks in the translations folder of the Qt in use; the application keeps only a pointer, so
 * translator must outlive the use of its texts.
 */
#include "window/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace zqx::window {

bool InstallQtTranslations(QTranslator& translator) {
  if (!translator.load("qtbase_zh_TW", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
  return QCoreApplication::installTranslator(&translator);
}

}  // namespace zqx::window

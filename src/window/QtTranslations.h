#pragma once
// Qt's own texts (the standard buttons, the file dialog, the edit fields'
// menus) in Traditional Chinese, like the rest of the window, whatever the
// user's locale.

class QTranslator;

namespace zqx::window {

// Loads Qt's Traditional Chinese translations into translator and installs
// it in the application. False when they are not installed: Qt's texts then
// stay in English, which is not an error.
bool InstallQtTranslations(QTranslator& translator);

}  // namespace zqx::window

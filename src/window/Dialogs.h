#pragma once
// Every message box and dialog the window opens, behind one interface: the
// program shows Qt's boxes (QtDialogs), tests answer them.

#include <optional>

#include <QString>

class QWidget;

namespace zqx::window {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A plain modal box with the text and an OK button; returns when dismissed.
  virtual void Message(const QString& title, const QString& text) = 0;
  // The top-level error box: error icon, the title as caption, OK.
  virtual void Error(const QString& title, const QString& text) = 0;
  // A question with OK (the default) and Cancel; true only for OK.
  virtual bool Confirm(const QString& title, const QString& text) = 0;
  // The single-instance refusal: no owner, no icon, only OK.
  virtual void Warning(const QString& title, const QString& text) = 0;
  // An open-file dialog with one filter ("Access File (*.mdb)"); the chosen
  // file's full path, or nothing when cancelled.
  virtual std::optional<QString> OpenFile(QWidget* parent, const QString& filter) = 0;
  // The connection-string editor: the confirmed string, or nothing when
  // cancelled. `current` is the string in effect (narrow text as UTF-8).
  virtual std::optional<QString> EditConnectionString(QWidget* parent, const QString& current) = 0;
  // The program is ending: every box and dialog open now is closed as if
  // cancelled, and any opened later returns at once the same way, so that
  // no box keeps the end waiting.
  virtual void CloseAll() = 0;
};

}  // namespace zqx::window

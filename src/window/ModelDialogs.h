#pragma once
// The page models' dialogs, shown through the window's Dialogs: texts
// converted at the edge, paths in the system's own form (UTF-8).

#include <QDir>
#include <QWidget>

#include "forms/UserDialogs.h"
#include "window/Dialogs.h"
#include "window/Text.h"

namespace zqx::window {

class ModelDialogs : public UserDialogs {
 public:
  explicit ModelDialogs(Dialogs& dialogs) : dialogs_(dialogs) {}

  // The window the dialogs belong to.
  void SetParent(QWidget* parent) { parent_ = parent; }

  bool Confirm(const std::string& title, const std::string& text) override {
    return dialogs_.Confirm(FromUtf8(title), FromUtf8(text));
  }
  std::optional<std::string> OpenFile(const FileFilter& filter) override {
    const std::optional<QString> path = dialogs_.OpenFile(parent_, FromUtf8(filter.caption));
    if (!path) return std::nullopt;
    return QDir::toNativeSeparators(*path).toStdString();
  }
  std::optional<std::string> EditConnectionString(const std::string& current) override {
    const std::optional<QString> confirmed = dialogs_.EditConnectionString(parent_, FromNarrow(current));
    if (!confirmed) return std::nullopt;
    return ToNarrow(*confirmed);
  }
  void CloseAll() override { dialogs_.CloseAll(); }

 private:
  Dialogs& dialogs_;
  QWidget* parent_ = nullptr;
};

}  // namespace zqx::window

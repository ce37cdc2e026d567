#pragma once
// The dialogs a page model asks the user through; each window shows its own
// (tests answer them). Texts are UTF-8 unless said otherwise.

#include <optional>
#include <string>

namespace zqx {

// One filter of an open-file dialog: "Access File (*.mdb)" shows, "*.mdb" picks.
struct FileFilter {
  std::string caption;
  std::string pattern;
};

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // A question with OK (the default) and Cancel; true only for OK.
  virtual bool Confirm(const std::string& title, const std::string& text) = 0;
  // An open-file dialog with one filter: the chosen file's full path in the
  // system's own form (UTF-8, whatever the code page), or nothing when
  // cancelled.
  virtual std::optional<std::string> OpenFile(const FileFilter& filter) = 0;
  // The connection-string editor, starting from `current` (narrow): the
  // confirmed string (narrow), or nothing when cancelled.
  virtual std::optional<std::string> EditConnectionString(const std::string& current) = 0;
  // The program is ending: every dialog open now closes as if cancelled, and
  // any opened later returns at once the same way.
  virtual void CloseAll() = 0;
};

}  // namespace zqx

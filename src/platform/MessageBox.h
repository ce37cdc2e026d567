#pragma once
// Where message boxes go: the window shows modal boxes, the headless bridge
// writes lines to standard error, tests record the texts.

#include <exception>
#include <string>

#include "platform/Error.h"

namespace zqx {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // A plain box with the text and an OK button; returns once it is dismissed.
  virtual void ShowMessage(const std::string& utf8Text) = 0;
  // A box that must not hold the caller: a failed line's, while the lines
  // behind it go on being answered. A sink whose ShowMessage returns at once
  // (standard error, a test's record) shows it the same way.
  virtual void ShowWithoutWaiting(const std::string& utf8Text) { ShowMessage(utf8Text); }
  // The top-level error box, for an error that no operation caught: error
  // icon, the application title as caption, the text as WithFullStop gives it.
  virtual void ShowError(const std::string& utf8Text) = 0;
  // The language the boxes are read in: Chinese in a window; a tool's
  // follows the locale. The run log keeps English whatever this says.
  virtual Language ShownLanguage() const { return Language::English; }
  // An error's text in that language.
  std::string Shown(const std::exception& error) const { return TextOf(error, ShownLanguage()); }
};

// The error's text with a full stop added when its last character's code is
// greater than that of the full stop; a text ending in the Chinese full stop
// has one already.
inline std::string WithFullStop(const std::string& text) {
  if (text.ends_with("。")) return text;
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

}  // namespace zqx

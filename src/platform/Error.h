#pragma once
// Errors are exceptions. what() is the English text (UTF-8) that the run log
// and tools read; Text() gives the same message in the user's language.

#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "platform/Messages.h"

namespace zqx {

class Error : public std::runtime_error {
 public:
  // A text without a catalogue entry: the same in every language.
  explicit Error(const std::string& text) : Error(Untranslated(text)) {}
  explicit Error(const char* text) : Error(std::string(text)) {}
  explicit Error(Message message) : std::runtime_error(message.english), chinese_(std::move(message.chinese)) {}
  explicit Error(MessageId id, std::initializer_list<MessageArg> args = {}) : Error(Compose(id, args)) {}

  std::string Text(Language language) const { return language == Language::Chinese ? chinese_ : what(); }
  Message Both() const { return Message{what(), chinese_}; }

 private:
  std::string chinese_;
};

// Raised only to cancel an operation silently: no box shows it.
class Abort : public Error {
 public:
  Abort() : Error("Operation aborted") {}
};

// The error's text in the language: a zqx::Error's own, another's what().
inline std::string TextOf(const std::exception& error, Language language) {
  if (const auto* ours = dynamic_cast<const Error*>(&error)) return ours->Text(language);
  return error.what();
}

// The error's texts in both languages, to carry it into another message.
inline Message BothTextsOf(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const Error*>(&error)) return ours->Both();
  return Untranslated(error.what());
}

}  // namespace zqx

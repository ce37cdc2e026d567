#pragma once
// The messages a user meets, each once, in Traditional Chinese and English.
// The windows show the Chinese; the run log and tools keep the English. A
// placeholder {1}..{9} stands for an argument: a file, a table, a driver's
// own text. Adding a message is one line in MessageList.h.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace zqx {

enum class Language { English, Chinese };

enum class MessageId {
#define ZQX_MESSAGE(id, chinese, english) id,
#include "platform/MessageList.h"
#undef ZQX_MESSAGE
};

// A message with its placeholders filled, in both languages.
struct Message {
  std::string english;
  std::string chinese;

  const std::string& In(Language language) const { return language == Language::Chinese ? chinese : english; }
};

// One argument of a message: a plain text (a path, a name, a driver's text)
// is the same in both languages; a message keeps its two texts.
class MessageArg {
 public:
  MessageArg(std::string text) : english_(text), chinese_(std::move(text)) {}
  MessageArg(std::string_view text) : MessageArg(std::string(text)) {}
  MessageArg(const char* text) : MessageArg(std::string(text)) {}
  MessageArg(Message message) : english_(std::move(message.english)), chinese_(std::move(message.chinese)) {}

  const std::string& In(Language language) const { return language == Language::Chinese ? chinese_ : english_; }

 private:
  std::string english_;
  std::string chinese_;
};

struct CatalogueEntry {
  MessageId id;
  std::string_view name;
  std::string_view chinese;
  std::string_view english;
};

// Every entry of the catalogue, in the order of MessageId.
std::span<const CatalogueEntry> Catalogue();

// The entry's texts with {n} replaced by the n-th argument; a placeholder
// without an argument stays as it is.
Message Compose(MessageId id, std::initializer_list<MessageArg> args = {});

// The same text in both languages, for a text that has no catalogue entry.
inline Message Untranslated(std::string text) { return Message{text, std::move(text)}; }

// The language a user of a program without a window reads: Chinese for a
// zh_TW locale (or a Traditional Chinese Windows), English otherwise.
Language UserLanguage();

}  // namespace zqx

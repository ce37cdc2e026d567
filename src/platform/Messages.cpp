/*
 * Expands the message list into a table and fills one entry's two texts with the same arguments.
 */
#include "platform/Messages.h"

#include <vector>

namespace zqx {

namespace {

// MessageId expands the same list, so an id's value is its index here; Compose relies on that.
constexpr CatalogueEntry kEntries[] = {
#define ZQX_MESSAGE(id, chinese, english) {MessageId::id, #id, chinese, english},
#include "platform/MessageList.h"
#undef ZQX_MESSAGE
};

std::string Filled(std::string_view text, const std::vector<const MessageArg*>& args, Language language) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool placeholder = text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' &&
                             text[i + 2] == '}';
    const std::size_t index = placeholder ? static_cast<std::size_t>(text[i + 1] - '1') : 0;
    // With one argument, {2} gives index 1 and is copied unchanged. Inserted text is not scanned
    // again, so a path containing {1} survives.
    if (placeholder && index < args.size()) {
      out += args[index]->In(language);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::span<const CatalogueEntry> Catalogue() {
  return kEntries;
}

Message Compose(MessageId id, std::initializer_list<MessageArg> args) {
  const CatalogueEntry& entry = kEntries[static_cast<std::size_t>(id)];
  std::vector<const MessageArg*> pointers;
  // The pointers stay valid because the caller's list outlives this call.
  for (const MessageArg& arg : args) pointers.push_back(&arg);
  return Message{Filled(entry.english, pointers, Language::English), Filled(entry.chinese, pointers, Language::Chinese)};
}

}  // namespace zqx

#include <cstdlib>
#include <string_view>

#include "platform/Messages.h"

namespace zqx {

Language UserLanguage() {
  // The first variable set decides, as for the C library's messages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    return std::string_view(value).starts_with("zh_TW") ? Language::Chinese : Language::English;
  }
  return Language::English;
}

}  // namespace zqx

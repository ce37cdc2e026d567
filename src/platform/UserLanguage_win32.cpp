#include <windows.h>

#include "platform/Messages.h"

namespace zqx {

Language UserLanguage() {
  // Traditional Chinese as the user's language, or the Big5 code page for
  // programs without Unicode, means the user reads Chinese.
  const LANGID language = GetUserDefaultUILanguage();
  const bool traditional = PRIMARYLANGID(language) == LANG_CHINESE &&
                           SUBLANGID(language) != SUBLANG_CHINESE_SIMPLIFIED &&
                           SUBLANGID(language) != SUBLANG_CHINESE_SINGAPORE;
  return traditional || GetACP() == 950 ? Language::Chinese : Language::English;
}

}  // namespace zqx

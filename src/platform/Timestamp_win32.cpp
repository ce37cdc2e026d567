#include <windows.h>

#include <string>

#include "platform/CodePage.h"
#include "platform/Timestamp.h"

namespace zqx {
namespace {

// A Windows locale name ("de-DE") from a name in the form ll_CC.codeset.
std::wstring LocaleNameFrom(const char* name) {
  std::wstring wide;
  for (const char* c = name; *c != '\0' && *c != '.' && *c != '@'; ++c) {
    wide += *c == '_' ? L'-' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
  }
  return wide;
}

// The separator when it is a single character, in the narrow code page;
// otherwise the fallback.
std::string SingleCharacterOr(LCTYPE type, const std::wstring& locale, const char* fallback) {
  wchar_t value[16] = {};
  const int length = locale.empty()
                         ? GetLocaleInfoW(LOCALE_USER_DEFAULT, type, value, 16)
                         : GetLocaleInfoEx(locale.c_str(), type, value, 16);
  // The length counts the terminating NUL.
  const std::u16string text(reinterpret_cast<const char16_t*>(value),
                            length > 0 ? static_cast<std::size_t>(length - 1) : 0);
  const bool single = text.size() == 1 || (text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF);
  if (!single) return fallback;
  const std::string narrow = codepage::Utf16ToNarrow(text);
  if (narrow.empty() || narrow == "?") return fallback;
  return narrow;
}

}  // namespace

// "" reads the user's regional settings; any other name picks that locale
// ("de-DE", or "de_DE.UTF-8" read as de-DE). "C" and unknown names give "/" and ":".
Separators RegionalSeparators(const char* localeName) {
  Separators result;
  const std::wstring locale = LocaleNameFrom(localeName);
  if (!locale.empty() && (locale == L"C" || !IsValidLocaleName(locale.c_str()))) return result;
  result.date = SingleCharacterOr(LOCALE_SDATE, locale, "/");
  result.time = SingleCharacterOr(LOCALE_STIME, locale, ":");
  return result;
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm result{};
  localtime_s(&result, &now);
  return result;
}

int UtcOffsetMinutes(const std::tm& local) {
  std::tm copy = local;
  const std::time_t when = std::mktime(&copy);
  // The wall-clock fields read as UTC, less the true instant.
  std::tm wall = copy;
  return static_cast<int>((_mkgmtime(&wall) - when) / 60);
}

}  // namespace zqx

#include "platform/Timestamp.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>
#include <vector>

#include "platform/CodePage.h"

namespace zqx {
namespace {

// Expands the composite conversions that locales use for their formats.
std::string ExpandComposites(std::string_view format) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      char c = format[i + 1];
      const char* expansion = c == 'T'   ? "%H:%M:%S"
                              : c == 'R' ? "%H:%M"
                              : c == 'r' ? "%I:%M:%S %p"
                              : c == 'D' ? "%m/%d/%y"
                              : c == 'F' ? "%Y-%m-%d"
                                         : nullptr;
      if (expansion) {
        out += expansion;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

// The text that joins the fields of a strftime format, such as "/" in
// "%m/%d/%y" or "." in "%H.%M.%S". Empty when the format has no such text or
// joins its fields with different texts (as "%Y年%m月%d日" does).
std::string_view JoiningText(std::string_view format) {
  std::vector<std::string_view> between;
  std::size_t at = format.find('%');
  while (at != std::string_view::npos && at + 2 <= format.size()) {
    std::size_t next = format.find('%', at + 2);
    if (next == std::string_view::npos) break;
    between.push_back(format.substr(at + 2, next - at - 2));
    at = next;
  }
  if (between.empty()) return {};
  for (std::string_view text : between) {
    if (text != between.front()) return {};
  }
  return between.front();
}

// The separator when it is a single character (one UTF-8 code point), in the
// narrow code page; otherwise the fallback.
std::string SingleCharacterOr(std::string_view separator, const char* fallback) {
  if (separator.empty()) return fallback;
  unsigned char lead = static_cast<unsigned char>(separator[0]);
  std::size_t width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (width == 0 || separator.size() != width) return fallback;
  std::string narrow = codepage::Utf8ToNarrow(separator);
  if (narrow.empty() || narrow == "?") return fallback;
  return narrow;
}

}  // namespace

Separators RegionalSeparators(const char* localeName) {
  Separators result;
  // A locale made for this call alone, read as UTF-8 so that the separators
  // can be turned into the narrow code page.
  locale_t loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, localeName, static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return result;
  std::string dateFormat = ExpandComposites(nl_langinfo_l(D_FMT, loc));
  std::string timeFormat = ExpandComposites(nl_langinfo_l(T_FMT, loc));
  std::string codeset = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  bool utf8 = codeset == "UTF-8";
  std::string_view date = JoiningText(dateFormat);
  std::string_view time = JoiningText(timeFormat);
  // A non-UTF-8 locale's multi-byte separator cannot be read reliably here.
  if (!utf8 && !date.empty() && static_cast<unsigned char>(date[0]) >= 0x80) date = {};
  if (!utf8 && !time.empty() && static_cast<unsigned char>(time[0]) >= 0x80) time = {};
  result.date = SingleCharacterOr(date, "/");
  result.time = SingleCharacterOr(time, ":");
  return result;
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm result{};
  localtime_r(&now, &result);
  return result;
}

int UtcOffsetMinutes(const std::tm& local) {
  std::tm copy = local;
  const std::time_t when = std::mktime(&copy);
  std::tm again{};
  localtime_r(&when, &again);
  return static_cast<int>(again.tm_gmtoff / 60);
}

}  // namespace zqx

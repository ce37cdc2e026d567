// Scan records as the event feed sends them: JSON text that stays valid
// whatever the scanned line holds, the time with its zone.

#include <gtest/gtest.h>

#include <string>

#include "fleet/ScanJson.h"

namespace zqx {
namespace {

// Compares the JSON text with exact expected strings, first for single values through JsonString,
// then for a whole record through ScanRecordJson.
TEST(ScanJson, EscapesEveryTextSoTheObjectStaysValid) {
  const struct {
    const char* name;
    // A std::string rather than a char pointer, so that a case can hold a NUL byte by giving its
    // length.
    std::string text;
    // Holds the surrounding quotes too. Each byte that is not part of valid UTF-8 becomes its own
    // U+FFFD (EF BF BD), so a surrogate half of three bytes gives three.
    std::string json;
  } cases[] = {
      {"plain", "A1", R"("A1")"},
      {"quote and backslash", R"(O"B\C)", R"("O\"B\\C")"},
      {"line breaks and tab", "a\r\nb\tc", R"("a\r\nb\tc")"},
      {"other control characters", std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"NUL inside", std::string("a\0b", 3), R"("a\u0000b")"},
      {"Chinese kept as UTF-8", "品名:蘋果", "\"品名:蘋果\""},
      {"four-byte character kept", "\xF0\x9F\x8D\x8E", "\"\xF0\x9F\x8D\x8E\""},
      {"a lone Big5 byte pair", "\xAB\xA6", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"cut sequence at the end", "x\xE8\x98", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate half", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.name;
}

TEST(ScanJson, ARecordIsOneObjectWithEveryField) {
  const ScanRecord record{"counter-1", 42, "2026-12-16T09:30:05+08:00", "A\"1", "found", "品名:蘋果\r\rP:3.5", 7,
                          "5f0c"};
  // The order of the fields is fixed by this comparison: spool follows sequence, though it is the
  // record's last member.
  EXPECT_EQ(ScanRecordJson(record),
            R"({"station":"counter-1","sequence":42,"spool":"5f0c","time":"2026-12-16T09:30:05+08:00","value":"A\"1",)"
            R"("result":"found","answer":"品名:蘋果\r\rP:3.5","answerMs":7})");
}

}  // namespace
}  // namespace zqx

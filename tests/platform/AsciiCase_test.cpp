// ASCII letter case: only A-Z and a-z change; the bytes next to them in the
// ASCII table, and every byte of UTF-8 text beyond ASCII, stay as they are.

#include <gtest/gtest.h>

#include <string>

#include "platform/AsciiCase.h"

namespace zqx {
namespace {

TEST(AsciiCase, LowersOnlyAsciiLetters) {
  const struct {
    const char* what;
    std::string text;
    std::string lowered;
  } cases[] = {
      {"letters and digits", "COM7 Data Source", "com7 data source"},
      {"lower case stays", "provider=sqlite", "provider=sqlite"},
      {"the neighbours of A-Z and a-z", "@[`{", "@[`{"},
      {"UTF-8 letters beyond ASCII", "ÄÖ ＣＯＭ３ 品名", "ÄÖ ＣＯＭ３ 品名"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AsciiLowered(c.text), c.lowered);
  }
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower('\xC1'), '\xC1');
}

TEST(AsciiCase, ComparesIgnoringOnlyAsciiCase) {
  const struct {
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {"Data Source", "data SOURCE", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"É", "é", false},  // beyond ASCII: compared as it is
      {"@", "`", false},  // 32 apart like a letter's two cases, but no letters
      {"[", "{", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  const struct {
    std::string text;
    bool startsWithCom;
  } prefixes[] = {{"com7", true}, {"COM", true}, {"Com12", true}, {"CO", false}, {"ＣＯＭ３", false}, {"xCOM", false}};
  for (const auto& c : prefixes) EXPECT_EQ(StartsWithIgnoringAsciiCase(c.text, "COM"), c.startsWithCom) << c.text;
}

}  // namespace
}  // namespace zqx

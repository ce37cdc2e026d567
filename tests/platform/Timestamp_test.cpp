// The regional timestamp: the date and time with the system's separators.

#include <gtest/gtest.h>

#include "platform/Timestamp.h"

namespace zqx {
namespace {

TEST(Timestamp, FormatsWithSeparators) {
  std::tm when{};
  when.tm_year = 2012 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 23;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  EXPECT_EQ(FormatTimestamp(when, Separators{}), "2012/03/23 14:05:09");
  EXPECT_EQ(FormatTimestamp(when, Separators{".", "."}), "2012.03.23 14.05.09");
  EXPECT_EQ(FormatFileDate(when), "2012-0323");
}

TEST(Timestamp, RegionalSeparatorsFromLocale) {
  struct Case {
    const char* locale;
    const char* date;
    const char* time;
  };
  // zh_TW writes 年/月/日 and 時/分/秒: not one character between fields.
  for (Case c : {Case{"C", "/", ":"}, Case{"en_US.UTF-8", "/", ":"},
                 Case{"de_DE.UTF-8", ".", ":"}, Case{"fi_FI.UTF-8", ".", "."},
                 Case{"zh_TW.UTF-8", "/", ":"}, Case{"no_such_locale", "/", ":"}}) {
    Separators s = RegionalSeparators(c.locale);
    EXPECT_EQ(s.date, c.date) << c.locale;
    EXPECT_EQ(s.time, c.time) << c.locale;
  }
}

}  // namespace
}  // namespace zqx

// The regional timestamp: the date and time with the system's separators.

#include <gtest/gtest.h>

#include "platform/Timestamp.h"
#include "support/FixedClock.h"

namespace zqx {
namespace {

TEST(Timestamp, FormatsWithSeparators) {
  const std::tm when = test::FixedClock();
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

// The message catalogue: both texts of every entry, their placeholders, and
// how an error carries a message into another language.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/Error.h"
#include "platform/Messages.h"

namespace zqx {
namespace {

std::set<char> Placeholders(std::string_view text) {
  std::set<char> found;
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '{' && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == '}') found.insert(text[i + 1]);
  }
  return found;
}

bool HasHanCharacter(std::string_view utf8) {
  // Every CJK unified ideograph is a 3-byte sequence led by 0xE4..0xE9.
  for (unsigned char c : utf8) {
    if (c >= 0xE4 && c <= 0xE9) return true;
  }
  return false;
}

TEST(MessageCatalogue, EveryEntryHasBothTextsWithTheSamePlaceholders) {
  std::set<std::string_view> names;
  std::size_t index = 0;
  for (const CatalogueEntry& entry : Catalogue()) {
    SCOPED_TRACE(std::string(entry.name));
    EXPECT_EQ(static_cast<std::size_t>(entry.id), index++) << "entries follow MessageId";
    EXPECT_TRUE(names.insert(entry.name).second) << "each message once";
    EXPECT_FALSE(entry.english.empty());
    EXPECT_TRUE(HasHanCharacter(entry.chinese)) << entry.chinese;
    const std::set<char> placeholders = Placeholders(entry.english);
    EXPECT_EQ(Placeholders(entry.chinese), placeholders);
    // {1}..{n} without a gap: each argument a caller gives shows.
    char expected = '1';
    for (char n : placeholders) EXPECT_EQ(n, expected++);
  }
  EXPECT_GT(index, 0u);
}

// The status line gives the port box's own words, then the reason: the two
// entries cannot drift apart.
TEST(MessageCatalogue, ThePortLineStartsWithTheBoxText) {
  const Message box = Compose(MessageId::PortOpenFailed);
  const Message line = Compose(MessageId::PortOpenFailedBecause, {Compose(MessageId::PortInUse, {"COM3"})});
  EXPECT_EQ(box.chinese, "連接埠開啟失敗") << "the box's text is fixed";
  EXPECT_EQ(line.chinese, "連接埠開啟失敗：COM3 正被其他程式使用。請先關閉該程式，再按「連線」。");
  EXPECT_EQ(line.english.rfind(box.english + ": COM3 is in use", 0), 0u) << line.english;
}

TEST(MessageCatalogue, ComposeFillsEachLanguage) {
  const Message inner = Compose(MessageId::FileNotFound, {"C:\\價目表.xls"});
  EXPECT_EQ(inner.english, "File not found: C:\\價目表.xls");
  EXPECT_EQ(inner.chinese.rfind("找不到檔案 C:\\價目表.xls。", 0), 0u) << inner.chinese;

  // A message as an argument keeps its own language in each text.
  const Message outer = Compose(MessageId::CopyCannotAnswer, {inner, Compose(MessageId::CopyNotMade)});
  EXPECT_EQ(outer.english, "File not found: C:\\價目表.xls\nThe offline copy cannot answer: no offline copy has been made yet");
  EXPECT_NE(outer.chinese.find("\n本機副本無法代為回答：尚未建立本機副本"), std::string::npos) << outer.chinese;
  EXPECT_EQ(outer.chinese.find("offline"), std::string::npos) << outer.chinese;

  // An argument holding braces is taken as it is, not filled again.
  EXPECT_EQ(Compose(MessageId::DriverFailed, {"{1} {2}"}).english, "{1} {2}");
}

TEST(MessageCatalogue, ErrorKeepsEnglishInWhatAndChineseForTheWindow) {
  const Error error(MessageId::ColumnNotFound, {"品名", "FPdev"});
  EXPECT_STREQ(error.what(), "Column '品名' not found in table 'FPdev'");
  EXPECT_NE(error.Text(Language::Chinese).find("資料表「FPdev」中找不到欄位「品名」"), std::string::npos);
  EXPECT_EQ(TextOf(error, Language::English), error.what());

  // A text without an entry, and an exception that is not ours, read the same in both.
  EXPECT_EQ(TextOf(Error("plain"), Language::Chinese), "plain");
  EXPECT_EQ(TextOf(std::runtime_error("std"), Language::Chinese), "std");
  EXPECT_EQ(BothTextsOf(error).chinese, error.Text(Language::Chinese));
}

TEST(UserLanguage, FollowsTheLocaleVariables) {
#ifndef _WIN32
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language expected;
  };
  const Case cases[] = {
      {"", "", "zh_TW.UTF-8", Language::Chinese},
      {"", "", "zh_TW.Big5", Language::Chinese},
      {"", "", "C", Language::English},
      {"", "", "", Language::English},
      {"", "", "zh_CN.UTF-8", Language::English},
      {"", "zh_TW.UTF-8", "C", Language::Chinese},
      {"C", "zh_TW.UTF-8", "zh_TW.UTF-8", Language::English},
      {"zh_TW.UTF-8", "", "C", Language::Chinese},
  };
  for (const Case& c : cases) {
    ::setenv("LC_ALL", c.lcAll, 1);
    ::setenv("LC_MESSAGES", c.lcMessages, 1);
    ::setenv("LANG", c.lang, 1);
    EXPECT_EQ(UserLanguage(), c.expected) << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
  }
#else
  GTEST_SKIP() << "Windows reads the user's language from the system (zqxlink_win32_test)";
#endif
}

}  // namespace
}  // namespace zqx

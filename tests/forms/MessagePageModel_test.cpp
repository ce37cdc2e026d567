// Page "訊息" without a window: the seconds, the spacing and the test text.

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "support/FormUnderTest.h"

namespace zqx {
namespace {

using test::FormUnderTest;

// Typed seconds count only as a whole number from 1 to 10; the field keeps
// what was typed.
TEST(MessagePageModel, TypedSeconds) {
  const std::pair<const char*, int> cases[] = {{"7", 7},  {"010", 10}, {"+5", 5},  {"50", 3},
                                               {"0", 3},  {"abc", 3},  {"", 3},    {"-5", 3}};
  for (const auto& [typed, seconds] : cases) {
    FormUnderTest f({.iniUtf8 = "[Message]\r\nAUTOClose=3\r\n"});
    f.form->Start();
    MessagePageModel& page = f.form->messagePage();
    page.TypeSeconds(typed);
    EXPECT_EQ(page.Seconds(), seconds) << typed;
    EXPECT_EQ(f.form->bridge().settings().AutoCloseSeconds, seconds) << typed;
    EXPECT_EQ(page.SecondsText(), typed);
  }
}

TEST(MessagePageModel, StepsStopAtBothEnds) {
  FormUnderTest f({.iniUtf8 = "[Message]\r\nAUTOClose=3\r\n"});
  f.form->Start();
  MessagePageModel& page = f.form->messagePage();
  page.TypeSeconds("30");  // not valid: 3 stays
  EXPECT_TRUE(page.StepSeconds(+1));
  EXPECT_EQ(page.SecondsText(), "4");
  for (int i = 0; i < 6; ++i) page.StepSeconds(+1);
  EXPECT_FALSE(page.StepSeconds(+1));
  EXPECT_EQ(page.SecondsText(), "10");
  page.TypeSeconds("x");
  EXPECT_FALSE(page.StepSeconds(+1));
  EXPECT_EQ(page.SecondsText(), "x");  // at the end: nothing changes
  for (int i = 0; i < 9; ++i) page.StepSeconds(-1);
  EXPECT_FALSE(page.StepSeconds(-1));
  EXPECT_EQ(page.SecondsText(), "1");
  EXPECT_EQ(f.form->bridge().settings().AutoCloseSeconds, 1);
}

TEST(MessagePageModel, SpacingTakesOnlyItsEntries) {
  FormUnderTest f;
  f.form->Start();
  MessagePageModel& page = f.form->messagePage();
  EXPECT_EQ(MessagePageModel::SpacingEntries(), (std::vector<std::string>{"1行", "2行"}));
  page.ChooseSpacing(1);
  page.ChooseSpacing(2);
  EXPECT_EQ(page.Spacing(), 1);
}

// 58 narrow bytes: 58 Latin letters, 29 Chinese characters, never half of one.
TEST(MessagePageModel, TestTextIsCutAt58Bytes) {
  const std::string chinese = "測";
  std::string forty, twentyNine;
  for (int i = 0; i < 40; ++i) forty += chinese;
  for (int i = 0; i < 29; ++i) twentyNine += chinese;
  const std::pair<std::string, std::string> cases[] = {
      {std::string(70, 'a'), std::string(58, 'a')},
      {forty, twentyNine},
      {std::string(57, 'a') + "測試", std::string(57, 'a')},
      {"hello", "hello"},
  };
  FormUnderTest f;
  f.form->Start();
  for (const auto& [typed, kept] : cases) {
    const std::string& text = f.form->messagePage().TypeTestText(codepage::Utf8ToNarrow(typed));
    EXPECT_EQ(codepage::NarrowToUtf8(text), kept);
    EXPECT_EQ(f.form->bridge().settings().TestText, text);
  }
}

// After a cut the field's cursor stays where it was, or at the end of what
// was kept when that is shorter.
TEST(MessagePageModel, TheCursorAfterACut) {
  const struct {
    int cursor;
    int kept;
    int after;
  } cases[] = {{5, 58, 5}, {70, 58, 58}, {40, 29, 29}, {0, 0, 0}, {58, 58, 58}};
  for (const auto& c : cases) {
    EXPECT_EQ(MessagePageModel::CursorAfterCut(c.cursor, c.kept), c.after) << c.cursor << " " << c.kept;
  }
}

}  // namespace
}  // namespace zqx

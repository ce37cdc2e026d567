// The connection-string editor's rules apart from its widgets: the lists'
// blank prompt, a list without names disabled, what a chosen entry starts,
// the data link file's filter, and OK that keeps the editor open with the
// problem in Chinese.

#include "forms/ConnectionStringEditor.h"

#include <gtest/gtest.h>

#include "forms/ConnectionStringEdit.h"
#include "platform/Error.h"

namespace zqx {
namespace {

TEST(ConnectionStringEditor, ListsStartWithABlankPromptAndAreDisabledWithoutNames) {
  const ConnectionStringEditor editor("DSN=a", {"stock", "pg"}, {});
  EXPECT_EQ(editor.DataSourceEntries(), (std::vector<std::string>{"", "stock", "pg"}));
  EXPECT_TRUE(editor.DataSourcesEnabled());
  EXPECT_EQ(editor.DriverEntries(), std::vector<std::string>{""});
  EXPECT_FALSE(editor.DriversEnabled());
}

TEST(ConnectionStringEditor, AChosenEntryStartsAStringAndThePromptNone) {
  const ConnectionStringEditor editor("DSN=a", {"stock"}, {"PostgreSQL Unicode"});
  EXPECT_EQ(editor.DataSourceChosen(0), std::nullopt);
  EXPECT_EQ(editor.DataSourceChosen(1), "Provider=MSDASQL;DSN=stock");
  EXPECT_EQ(editor.DataSourceChosen(2), std::nullopt);
  EXPECT_EQ(editor.DriverChosen(-1), std::nullopt);
  EXPECT_EQ(editor.DriverChosen(1), "Provider=MSDASQL;Driver={PostgreSQL Unicode};");
}

TEST(ConnectionStringEditor, ADataLinkFileIsChosenFromUdlFiles) {
  const FileFilter filter = ConnectionStringEditor::DataLinkFilter();
  EXPECT_EQ(filter.pattern, "*.udl");
  EXPECT_NE(filter.caption.find("(*.udl)"), std::string::npos);
  EXPECT_EQ(ConnectionStringEditor::DataLinkFileChosen("/data/stock.udl"), "FILE NAME=/data/stock.udl");
}

// OK on what cannot be confirmed gives the problem, in Chinese, and no
// string: the editor stays open.
TEST(ConnectionStringEditor, OkSaysWhyItCannotConfirm) {
  const ConnectionStringEditor editor("DSN=pg", {}, {});
  EXPECT_EQ(editor.StartText(), "DSN=pg");
  for (const std::string& edited : {std::string("DSN=pg;PWD=***"), "DSN=" + std::string(2100, 'x')}) {
    const auto refused = editor.Confirm(edited, "");
    EXPECT_FALSE(refused.string.has_value()) << edited.substr(0, 20);
    try {
      ConfirmedConnectionString("DSN=pg", edited, "");
      ADD_FAILURE() << "confirmed " << edited.substr(0, 20);
    } catch (const std::exception& error) {
      EXPECT_EQ(refused.problem, TextOf(error, Language::Chinese));
    }
  }
  const auto confirmed = editor.Confirm("DSN=pg2", "s3cret");
  EXPECT_EQ(confirmed.string, "DSN=pg2;PWD=s3cret");
  EXPECT_TRUE(confirmed.problem.empty());
}

}  // namespace
}  // namespace zqx

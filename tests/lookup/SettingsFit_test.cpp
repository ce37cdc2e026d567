// Whether the comparison settings fit a data source, against a real SQLite
// file: what is missing is named, what a lookup never reads is not asked for,
// and names match as the lookup matches them.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lookup/SettingsFit.h"
#include "lookup/data/Connection.h"
#include "platform/Error.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

// Starts from settings that fit the table, so each case changes only what it is about. Only return
// field 1 is on, and price is there for cases that turn on another field.
struct Source {
  Source() {
    test::SqliteExec(dir.File("goods.db"), "CREATE TABLE goods (code TEXT, name TEXT, price TEXT);");
    connection.SetConnectionString("Provider=SQLite;Data Source=" + dir.File("goods.db"));
    settings.CompareEnabled = true;
    settings.CompareTable = "goods";
    settings.CompareField = "code";
    settings.returns[0].enabled = true;
    settings.returns[0].column = "name";
  }
  test::TempDir dir;
  data::Connection connection;
  Settings settings;
};

// Each case gets a fresh Source, so no change carries over to the next. The lists are compared in
// order: the compare field comes before the return fields.
TEST(SettingsFit, NamesWhatTheSourceLacks) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    std::vector<std::string> missing;
  };
  const Case cases[] = {
      {"everything fits", [](Settings&) {}, {}},
      {"names in another letter case fit", [](Settings& s) {
         // All three names differ from the table's only in letter case, so none may be reported.
         s.CompareTable = "GOODS";
         s.CompareField = "Code";
         s.returns[0].column = "NAME";
       }, {}},
      {"comparison off asks for nothing", [](Settings& s) {
         s.CompareEnabled = false;
         s.CompareTable = "FPdev";
       }, {}},
      {"a missing table is named alone", [](Settings& s) {
         // The compare field is wrong as well, but without the table there are no columns to check
         // it against, so only the table is named.
         s.CompareTable = "FPdev";
         s.CompareField = "nosuch";
       }, {"資料表「FPdev」不存在"}},
      {"no table chosen", [](Settings& s) { s.CompareTable.clear(); }, {"未選擇比對資料表"}},
      {"compare field and return columns, each named", [](Settings& s) {
         // Field 2 asks for price, which exists, and is left out of the list. Fields are numbered
         // from 1 in the text, so returns[2] is named as field 3.
         s.CompareField = "barcode";
         s.returns[1].enabled = true;
         s.returns[1].column = "price";
         s.returns[2].enabled = true;
         s.returns[2].column = "stock";
       }, {"比對欄位「barcode」不在資料表「goods」中", "回傳欄位 3 的「stock」不在資料表「goods」中"}},
      {"a return field that is off is not asked for", [](Settings& s) {
         s.returns[1].column = "nosuch";
       }, {}},
      {"without return field 1 no column is read", [](Settings& s) {
         // Return field 1 switches the reading of columns as a whole, so the wrong name in field 2
         // does not count although that field is on.
         s.returns[0].enabled = false;
         s.returns[0].column = "nosuch";
         s.returns[1].enabled = true;
         s.returns[1].column = "nosuch";
       }, {}},
      {"empty names", [](Settings& s) {
         // An empty name is reported as not chosen, which is worded differently from a name the
         // table lacks.
         s.CompareField.clear();
         s.returns[0].column.clear();
       }, {"未選擇比對欄位", "回傳欄位 1 未選擇欄位"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source source;
    c.change(source.settings);
    std::vector<std::string> missing;
    for (const Message& part : MissingFromSource(source.settings, source.connection)) missing.push_back(part.chinese);
    EXPECT_EQ(missing, c.missing);
  }
}

TEST(SettingsFit, TheRefusalNamesWhatIsMissingAndWhereToFixIt) {
  Source source;
  source.settings.CompareTable = "FPdev";
  try {
    CheckSettingsFitSource(source.settings, source.connection);
    // Reached only if the check returned normally; without it the test would pass when nothing is
    // thrown.
    FAIL() << "a missing table was accepted";
  } catch (const Error& error) {
    // The same error carries both languages: Text gives the Chinese one, and what() gives the
    // English one, without a final period.
    EXPECT_EQ(error.Text(Language::Chinese), "比對設定與資料來源不符：資料表「FPdev」不存在。請到「比對」頁修正。");
    EXPECT_EQ(std::string(error.what()),
              "The comparison settings do not fit the data source: the table 'FPdev' does not exist. "
              "Correct them on the comparison page");
  }
  source.settings.CompareTable = "goods";
  source.settings.CompareField = "barcode";
  source.settings.returns[0].column = "title";
  // Two misfits make one message, joined by a semicolon in each language, with the advice about
  // the page given once at the end.
  const Message misfit = SettingsMisfitMessage(MissingFromSource(source.settings, source.connection));
  EXPECT_EQ(misfit.chinese,
            "比對設定與資料來源不符：比對欄位「barcode」不在資料表「goods」中；"
            "回傳欄位 1 的「title」不在資料表「goods」中。請到「比對」頁修正。");
  EXPECT_EQ(misfit.english,
            "The comparison settings do not fit the data source: the compare field 'barcode' is not in the table "
            "'goods'; the column 'title' of return field 1 is not in the table 'goods'. Correct them on the "
            "comparison page");
}

TEST(SettingsFit, ASourceThatDoesNotOpenPassesItsErrorOn) {
  Source source;
  // The folders are missing as well as the file, so SQLite cannot create an empty database there.
  // The failure to open must come out as an Error and not as a list of missing names.
  source.connection.SetConnectionString("Provider=SQLite;Data Source=" + source.dir.File("no/such/x.db"));
  EXPECT_THROW(MissingFromSource(source.settings, source.connection), Error);
}

}  // namespace
}  // namespace zqx

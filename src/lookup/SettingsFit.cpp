#include "lookup/SettingsFit.h"

#include <algorithm>

#include "lookup/data/FileTable.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {

namespace {

std::string Quoted(const std::string& narrow) { return "「" + codepage::NarrowToUtf8(narrow) + "」"; }

bool HasColumn(const std::vector<std::string>& columns, const std::string& name) {
  return std::any_of(columns.begin(), columns.end(), [&](const std::string& column) {
    return data::filetable::EqualsIgnoringAsciiCase(column, name);
  });
}

}  // namespace

std::vector<std::string> MissingFromSource(const Settings& settings, data::Connection& connection) {
  std::vector<std::string> missing;
  if (!settings.CompareEnabled) return missing;
  if (settings.CompareTable.empty()) return {"未選擇比對資料表"};
  // A source lists no columns for a name that is no table of it.
  const std::vector<std::string> columns = connection.FieldNames(settings.CompareTable);
  if (columns.empty()) return {"資料表" + Quoted(settings.CompareTable) + "不存在"};

  const std::string inTable = "不在資料表" + Quoted(settings.CompareTable) + "中";
  if (settings.CompareField.empty()) {
    missing.push_back("未選擇比對欄位");
  } else if (!HasColumn(columns, settings.CompareField)) {
    missing.push_back("比對欄位" + Quoted(settings.CompareField) + inTable);
  }
  if (!settings.Return1Enabled) return missing;
  const struct {
    bool on;
    const std::string& column;
  } returns[] = {{true, settings.Return1Column},
                 {settings.Return2Enabled, settings.Return2Column},
                 {settings.Return3Enabled, settings.Return3Column}};
  for (int index = 0; index < 3; ++index) {
    if (!returns[index].on) continue;
    const std::string field = "回傳欄位 " + std::to_string(index + 1) + " ";
    if (returns[index].column.empty()) {
      missing.push_back(field + "未選擇欄位");
    } else if (!HasColumn(columns, returns[index].column)) {
      missing.push_back(field + "的" + Quoted(returns[index].column) + inTable);
    }
  }
  return missing;
}

std::string SettingsMisfitMessage(const std::vector<std::string>& missing) {
  std::string text = "比對設定與資料來源不符：";
  for (std::size_t i = 0; i < missing.size(); ++i) text += (i == 0 ? "" : "；") + missing[i];
  return text + "。請到「比對」頁修正。";
}

void CheckSettingsFitSource(const Settings& settings, data::Connection& connection) {
  const std::vector<std::string> missing = MissingFromSource(settings, connection);
  if (!missing.empty()) throw Error(SettingsMisfitMessage(missing));
}

}  // namespace zqx

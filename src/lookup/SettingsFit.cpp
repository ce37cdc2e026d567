/*
 * Gathers the mismatches between the comparison settings and the source's columns, so that one
 * exception can report them together. MissingFromSource asks for the column list once and tests
 * the configured names against it; CheckSettingsFitSource throws what SettingsMisfitMessage joins
 * from the result. No state is kept between calls.
 */
#include "lookup/SettingsFit.h"

#include <algorithm>

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {

namespace {

bool HasColumn(const std::vector<std::string>& columns, const std::string& name) {
  return std::any_of(columns.begin(), columns.end(), [&](const std::string& column) {
    return EqualsIgnoringAsciiCase(column, name);
  });
}

}  // namespace

std::vector<Message> MissingFromSource(const Settings& settings, data::Connection& connection) {
  std::vector<Message> missing;
  if (!settings.CompareEnabled) return missing;
  // Returns before the connection is used, as there is no table name to ask about.
  if (settings.CompareTable.empty()) return {Compose(MessageId::CompareTableUnset)};
  const std::string table = codepage::NarrowToUtf8(settings.CompareTable);
  // A source lists no columns for a name that is no table of it.
  const std::vector<std::string> columns = connection.FieldNames(settings.CompareTable);
  // Stops here, since against an empty list each configured column would be reported missing as
  // well.
  if (columns.empty()) return {Compose(MessageId::CompareTableMissing, {table})};

  if (settings.CompareField.empty()) {
    missing.push_back(Compose(MessageId::CompareFieldUnset));
  } else if (!HasColumn(columns, settings.CompareField)) {
    // The lookup names are narrow while message texts are UTF-8, so names are converted only for
    // display.
    missing.push_back(Compose(MessageId::CompareFieldMissing, {codepage::NarrowToUtf8(settings.CompareField), table}));
  }
  if (!settings.returns[0].enabled) return missing;
  for (std::size_t index = 0; index < settings.returns.size(); ++index) {
    const ReturnOption& option = settings.returns[index];
    if (!option.enabled) continue;
    // Fields are numbered from 1 in messages: index 0 is reported as "1".
    const std::string field = std::to_string(index + 1);
    if (option.column.empty()) {
      missing.push_back(Compose(MessageId::ReturnFieldUnset, {field}));
    } else if (!HasColumn(columns, option.column)) {
      missing.push_back(Compose(MessageId::ReturnFieldMissing, {field, codepage::NarrowToUtf8(option.column), table}));
    }
  }
  return missing;
}

Message SettingsMisfitMessage(const std::vector<Message>& missing) {
  // Each language joins the parts with its own separator.
  Message parts;
  // Two phrases A and B give "A; B" in English; a single phrase gets no separator.
  for (std::size_t i = 0; i < missing.size(); ++i) {
    parts.english += (i == 0 ? "" : "; ") + missing[i].english;
    parts.chinese += (i == 0 ? "" : "；") + missing[i].chinese;
  }
  return Compose(MessageId::SettingsMisfit, {parts});
}

void CheckSettingsFitSource(const Settings& settings, data::Connection& connection) {
  const std::vector<Message> missing = MissingFromSource(settings, connection);
  // The empty check matters: SettingsMisfitMessage would compose a message even from no phrases.
  if (!missing.empty()) throw Error(SettingsMisfitMessage(missing));
}

}  // namespace zqx

/*
 * Turns the data-source settings into a connection string and fills the table and field boxes
 * through the connection. ApplyConnectionSettings has to come first: TestConnection and
 * ComparePageShown call it themselves, while FillTableList and FillFieldList use whatever string
 * the connection already holds. Errors from opening or listing end as a message in the
 * MessageSink, except in FillTableList, which lets them through.
 */
#include "lookup/DataSources.h"

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {
namespace {

// Converted before lowering because in a double-byte code page such as Big5 the second byte of a
// character can be an ASCII letter; in UTF-8 no byte of a multi-byte character is.
std::string LowerUtf8(const std::string& narrow) { return AsciiLowered(codepage::NarrowToUtf8(narrow)); }

constexpr const char* kJetProvider = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";
constexpr const char* kNoPersist = ";Persist Security Info=False";
}  // namespace

std::string AccessConnectionString(const std::string& path) {
  return std::string(kJetProvider) + path + kNoPersist;
}

std::string ExcelConnectionString(const std::string& path) {
  // The quotes keep the inner semicolons part of one value; without them HDR and IMEX would be
  // read as properties of their own.
  return std::string(kJetProvider) + path + ";" + "Extended Properties=\"Excel 8.0;" +
         "HDR=YES;" + "IMEX=0\"" + kNoPersist;
}

bool UsesConnectionStringPanel(int kind) {
  return kind == static_cast<int>(DataSourceKind::MsSqlServer) ||
         kind == static_cast<int>(DataSourceKind::OdbcDataSource);
}

void ApplyConnectionSettings(const Settings& settings, data::Connection& connection) {
  // Closing also ends the data sources kept from earlier lookups (a no-op
  // for the connection itself when it is already closed).
  connection.Close();
  switch (static_cast<DataSourceKind>(settings.Kind)) {
    case DataSourceKind::MsSqlServer:
    case DataSourceKind::OdbcDataSource:
      connection.SetConnectionString(settings.ConnectionString);
      break;
    case DataSourceKind::MsAccess:
      connection.SetConnectionString(AccessConnectionString(settings.DatabaseFile));
      break;
    case DataSourceKind::Excel:
      connection.SetConnectionString(ExcelConnectionString(settings.DatabaseFile));
      break;
    default:
      break;
  }
}

void TestConnection(const Settings& settings, data::Connection& connection,
                    MessageSink& messages) {
  ApplyConnectionSettings(settings, connection);
  try {
    connection.Open();
    messages.ShowMessage(Compose(MessageId::DatabaseLinked).In(messages.ShownLanguage()));
    connection.Close();
  } catch (const Abort&) {
    // Interrupted by a stop: the program is ending, nothing to tell.
  } catch (const std::exception& error) {
    messages.ShowMessage(messages.Shown(error));
  }
}

void FillTableList(data::Connection& connection, ChoiceBox& tableBox) {
  // Cleared before the listing, so an error leaves the box empty; ComparePageShown keeps the old
  // list instead.
  tableBox.list.clear();
  tableBox.text.clear();
  tableBox.list = connection.TableNames();
}

std::string TableOfSource(const std::vector<std::string>& tables, const std::string& name) {
  if (name.empty()) return {};
  // A full pass for each rule, so an exact name wins wherever it stands: with "ORDERS" and
  // "orders" listed, "orders" gives the second.
  for (const std::string& table : tables) {
    if (table == name) return table;
  }
  const std::string lower = LowerUtf8(name);
  for (const std::string& table : tables) {
    if (LowerUtf8(table) == lower) return table;
  }
  // An Excel sheet is listed with its "$".
  for (const std::string& table : tables) {
    // So "sheet1" finds "Sheet1$", returned as listed.
    if (LowerUtf8(table) == lower + "$") return table;
  }
  return {};
}

void ComparePageShown(const Settings& settings, data::Connection& connection,
                      ChoiceBox& tableBox, MessageSink& messages) {
  ApplyConnectionSettings(settings, connection);
  try {
    connection.Open();
    tableBox.list = connection.TableNames();
  } catch (const Abort&) {
    // Interrupted by a stop: the program is ending, nothing to tell.
  } catch (const std::exception& error) {
    messages.ShowMessage(messages.Shown(error));
  }
}

void FillFieldList(data::Connection& connection, const std::string& table, ChoiceBox& box,
                   MessageSink& messages) {
  // Emptied outside the guard, so after a failed listing the box doesn't still offer the previous
  // table's fields.
  box.list.clear();
  try {
    box.list = connection.FieldNames(table);
  } catch (const Abort&) {
    // Interrupted by a stop: the program is ending, nothing to tell.
  } catch (const std::exception& error) {
    messages.ShowMessage(messages.Shown(error));
  }
}

}  // namespace zqx

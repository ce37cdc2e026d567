#pragma once
// Which data source the connection points at, from the data-source kind and
// either the connection-string field or the database file path.

#include <string>
#include <vector>

#include "lookup/data/Connection.h"
#include "platform/MessageBox.h"
#include "options/Settings.h"

namespace zqx {

// The connection strings built for an Access database and an Excel workbook.
// The path is placed as it is: no trimming, no quoting.
std::string AccessConnectionString(const std::string& path);
std::string ExcelConnectionString(const std::string& path);

// Closes the connection if it is open, then sets its string from the kind:
// kinds 0 and 1 take settings.ConnectionString, kinds 2 and 3 the string built
// from settings.DatabaseFile. A kind outside 0..3 only closes the connection.
void ApplyConnectionSettings(const Settings& settings, data::Connection& connection);

// True for the kinds whose panel is the connection-string panel (0 and 1).
bool UsesConnectionStringPanel(int kind);

// The connection test: applies the settings, opens the connection, shows
// "資料庫連結成功" and closes it again; an error opening it is shown with its
// own text. Errors while applying the settings are not caught.
void TestConnection(const Settings& settings, data::Connection& connection,
                    MessageSink& messages);

// A drop-down box of page "比對" as the window shows it: its list and its text.
// Names are narrow.
struct ChoiceBox {
  std::vector<std::string> list;
  std::string text;
};

// Empties the table box (list and text), then lists the data source's tables
// and views in it, opening the connection first when it is closed. Errors are
// passed on: the caller's guard shows them.
void FillTableList(data::Connection& connection, ChoiceBox& tableBox);

// The table of `tables` that `name` names, as the source writes it: the
// same name, else the same without regard to letter case, else the same with
// the "$" that ends an Excel sheet's name; empty when there is none.
std::string TableOfSource(const std::vector<std::string>& tables, const std::string& name);

// Page "比對" shown: applies the settings (errors not caught), then opens the
// connection and replaces the table box's list with the table names; its text
// stays. An error is shown with its own text and leaves the list as it was.
void ComparePageShown(const Settings& settings, data::Connection& connection,
                      ChoiceBox& tableBox, MessageSink& messages);

// Empties the box's list (its text stays), then lists the fields of `table` in
// it, opening the connection first when it is closed. An error is shown with
// its own text; each box is filled under a guard of its own.
void FillFieldList(data::Connection& connection, const std::string& table, ChoiceBox& box,
                   MessageSink& messages);

}  // namespace zqx

#pragma once
// What the ODBC driver manager knows: its data source names and its drivers,
// for the connection-string editor to offer.

#include <string>
#include <vector>

namespace zqx::data {

// The names of the data sources (user and system), in the manager's order;
// UTF-8. Empty when the manager has none or cannot be asked.
std::vector<std::string> ListOdbcDataSources();

// The names of the installed drivers, in the manager's order; UTF-8.
std::vector<std::string> ListOdbcDrivers();

}  // namespace zqx::data

/*
 * Lists the data source names and driver names that the ODBC driver manager knows. Both public
 * functions hand a small callback to ListNames, which owns a temporary environment, steps through
 * the entries and collects the names as UTF-8. No connection is opened.
 */
#include "lookup/data/OdbcCatalog.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include "platform/CodePage.h"

namespace zqx::data {
namespace {

// The ANSI entry points give the system's ANSI code page on Windows and UTF-8 with unixODBC.
std::string ToUtf8(const SQLCHAR* text) {
  const std::string bytes(reinterpret_cast<const char*>(text));
#ifdef _WIN32
  return codepage::NarrowToUtf8(bytes);
#else
  return bytes;
#endif
}

// Calls next(env, direction, buffer) until the manager reports no more entries.
template <typename Next>
std::vector<std::string> ListNames(Next next) {
  std::vector<std::string> names;
  SQLHENV env = SQL_NULL_HENV;
  // A failure here is not reported: the caller gets an empty list, the same as when there are no
  // entries.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return names;
  // The manager rejects the listing calls on an environment whose version is not set.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR name[512];
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  // The first call starts the listing and later ones continue it. An error ends the loop just as
  // the end of the list does, and the names gathered so far are kept.
  while (SQL_SUCCEEDED(next(env, direction, name, static_cast<SQLSMALLINT>(sizeof name)))) {
    names.push_back(ToUtf8(name));
    direction = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return names;
}

}  // namespace

std::vector<std::string> ListOdbcDataSources() {
  return ListNames([](SQLHENV env, SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT size) {
    // Only the name is used. A description too long for this buffer yields SQL_SUCCESS_WITH_INFO,
    // which ListNames still takes as an entry.
    SQLCHAR description[512];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    return SQLDataSources(env, direction, name, size, &nameLength, description,
                          static_cast<SQLSMALLINT>(sizeof description), &descriptionLength);
  });
}

std::vector<std::string> ListOdbcDrivers() {
  return ListNames([](SQLHENV env, SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT size) {
    SQLCHAR attributes[1024];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    return SQLDrivers(env, direction, name, size, &nameLength, attributes,
                      static_cast<SQLSMALLINT>(sizeof attributes), &attributesLength);
  });
}

}  // namespace zqx::data

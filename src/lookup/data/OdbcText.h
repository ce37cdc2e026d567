#pragma once
// The text that crosses the driver manager, for the ODBC backend's files. On
// Windows the ANSI entry points take the system's ANSI code page, so the wide
// (W) entry points carry UTF-16 there; unixODBC's ANSI entry points carry
// UTF-8, which the drivers take and return unchanged. Everything else in the
// backend is written once against these names.

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

namespace zqx::data::odbc {

#ifdef _WIN32
using SqlChar = SQLWCHAR;
inline constexpr SQLSMALLINT kCText = SQL_C_WCHAR;
#define ZQX_SQL(name) name##W
#else
using SqlChar = SQLCHAR;
inline constexpr SQLSMALLINT kCText = SQL_C_CHAR;
#define ZQX_SQL(name) name
#endif

using SqlText = std::basic_string<SqlChar>;

SqlText SqlFromUtf8(std::string_view utf8);
std::string Utf8FromSql(std::basic_string_view<SqlChar> text);
// From and to the narrow code page.
SqlText SqlFromNarrow(std::string_view narrow);
std::string NarrowFromSql(std::basic_string_view<SqlChar> text);

// A driver-manager argument; the driver only reads it.
inline SqlChar* Arg(const SqlText& text) { return const_cast<SqlChar*>(text.c_str()); }

// The text of a zero-terminated buffer of `count` characters whose length the
// driver reported in characters. It ends at the terminator all the same: the
// SQLite driver's wide entry points report the length of the UTF-8 form.
SqlText Reported(const SqlChar* buffer, std::size_t count, SQLSMALLINT length);

// The text of one column of the current row as the driver manager carries
// it; a null value gives the empty text. Long values are read in pieces.
bool ReadSqlText(SQLHSTMT statement, SQLUSMALLINT column, SqlText& text);

// The narrow text of one column of the current row.
bool ReadText(SQLHSTMT statement, SQLUSMALLINT column, std::string& out);

}  // namespace zqx::data::odbc

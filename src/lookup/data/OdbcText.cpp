/*
 * Converts text between the program's encodings and the character type that the ODBC driver
 * manager takes, and reads column text from a statement. The Windows branch goes through UTF-16,
 * the other one passes UTF-8 bytes along, and the narrow code page is reached through the codepage
 * functions in both. Column data flows from SQLGetData through ReadSqlText, which joins the
 * pieces, to ReadText, which turns the whole into narrow text.
 */
#include "lookup/data/OdbcText.h"

#include <sqlext.h>

#include <algorithm>
#include <iterator>

#include "platform/CodePage.h"

namespace zqx::data::odbc {

#ifdef _WIN32
namespace {

SqlText SqlFromWide(const std::u16string& wide) {
  return {reinterpret_cast<const SqlChar*>(wide.data()), wide.size()};
}

}  // namespace

SqlText SqlFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures and the second fills. A failed measurement counts as length 0 and
  // so yields empty text.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  SqlText wide(static_cast<std::size_t>(std::max(length, 0)), 0);
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      reinterpret_cast<wchar_t*>(wide.data()), length);
  return wide;
}

std::string Utf8FromSql(std::basic_string_view<SqlChar> text) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(length, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

SqlText SqlFromNarrow(std::string_view narrow) {
  return SqlFromWide(codepage::NarrowToUtf16(narrow));
}

std::string NarrowFromSql(std::basic_string_view<SqlChar> text) {
  return codepage::Utf16ToNarrow({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}
#else
SqlText SqlFromUtf8(std::string_view utf8) { return {utf8.begin(), utf8.end()}; }

std::string Utf8FromSql(std::basic_string_view<SqlChar> text) { return {text.begin(), text.end()}; }

SqlText SqlFromNarrow(std::string_view narrow) {
  return SqlFromUtf8(codepage::NarrowToUtf8(narrow));
}

std::string NarrowFromSql(std::basic_string_view<SqlChar> text) {
  return codepage::Utf8ToNarrow(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}
#endif

SqlText Reported(const SqlChar* buffer, std::size_t count, SQLSMALLINT length) {
  // One place stays reserved for the terminator, so with count 256 a reported length of 300
  // searches 255 characters and a negative length searches none. count must be at least 1, since 0
  // - 1 would wrap around.
  const std::size_t most = std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), count - 1);
  return SqlText(buffer, std::find(buffer, buffer + most, SqlChar{0}));
}

bool ReadSqlText(SQLHSTMT statement, SQLUSMALLINT column, SqlText& text) {
  SqlChar buffer[1024];
  for (;;) {
    SQLLEN indicator = 0;  // in bytes
    SQLRETURN rc = SQLGetData(statement, column, kCText, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return false;
    if (indicator == SQL_NULL_DATA) break;
    // The indicator gives the bytes still to come, including this piece. With two-byte characters,
    // a 3000-character value reports 6000, 3954 and then 1908 bytes against a buffer of 2048, so
    // 1023, 1023 and 954 characters are appended. A cut piece fills the buffer except for its
    // terminator, hence the size minus one.
    const bool whole = indicator != SQL_NO_TOTAL && indicator < static_cast<SQLLEN>(sizeof buffer);
    text.append(buffer, whole ? static_cast<std::size_t>(indicator) / sizeof(SqlChar) : std::size(buffer) - 1);
    if (rc == SQL_SUCCESS || whole) break;
  }
  return true;
}

bool ReadText(SQLHSTMT statement, SQLUSMALLINT column, std::string& out) {
  SqlText text;
  if (!ReadSqlText(statement, column, text)) return false;
  out = NarrowFromSql(text);
  return true;
}

}  // namespace zqx::data::odbc

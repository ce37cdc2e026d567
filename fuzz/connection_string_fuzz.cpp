// The connection-string parser and the ODBC strings made from what it parsed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lookup/data/ConnectionString.h"
#include "platform/Error.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zqx::data::ConnectionProperties properties;
  try {
    properties = zqx::data::ParseConnectionString(text);
  } catch (const zqx::Error&) {
    return 0;  // a malformed string is refused with a message
  }
  // What is formatted for ODBC parses back to the same properties. ODBC reads
  // quotes as plain characters (only braces quote there), so a value that
  // begins with one is written as it is and would read back as a quoted
  // value here: such strings are left out of the comparison.
  for (const auto& property : properties) {
    if (!property.value.empty() && (property.value.front() == '"' || property.value.front() == '\'')) return 0;
  }
  const std::string odbc = zqx::data::FormatOdbcConnectionString(properties);
  zqx::data::ConnectionProperties again;
  try {
    again = zqx::data::ParseConnectionString(odbc);
  } catch (const zqx::Error&) {
    std::abort();
  }
  Check(again.size() == properties.size());
  for (std::size_t i = 0; i < again.size() && i < properties.size(); ++i) {
    Check(again[i].key == properties[i].key);
    Check(again[i].value == properties[i].value);
  }
  for (auto translate : {&zqx::data::OdbcFromSqlServerProperties, &zqx::data::OdbcFromMsdasqlProperties}) {
    try {
      translate(properties);
    } catch (const zqx::Error&) {
    }
  }
  zqx::data::ScrubSecrets(text, text);
  return 0;
}

#pragma once
// What the Windows tests of a bridge on the joined COM ports need from
// scripts/test-windows: ZQX_TEST_COM_PORT (the bridge's port),
// ZQX_TEST_COM_DEVICE (the device's end) and ZQX_TEST_SQLITE_DB (the SQLite
// test database reached through ODBC).

#include <cstdlib>
#include <string>

#include "support/MissingPart.h"

namespace zqx::test {

// The variable's value, or empty when it is unset.
inline std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace zqx::test

// Ends the test here (skipped, or failed under CI=true) without that set-up.
#define REQUIRE_TEST_SETUP()                                                                                  \
  if (::zqx::test::Environment("ZQX_TEST_COM_PORT").empty() ||                                                \
      ::zqx::test::Environment("ZQX_TEST_COM_DEVICE").empty() ||                                              \
      ::zqx::test::Environment("ZQX_TEST_SQLITE_DB").empty()) {                                               \
    ZQX_MISSING_PART("ZQX_TEST_COM_PORT, ZQX_TEST_COM_DEVICE or ZQX_TEST_SQLITE_DB unset");                   \
  }

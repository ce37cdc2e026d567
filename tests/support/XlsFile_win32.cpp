// Test programs under Wine cannot run Python: the workbooks are written
// before the tests run (make_xls.py --fixtures, from scripts/test-windows)
// into the folder ZQX_XLS_FIXTURES names, each under the hash of its body.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/NarrowPath.h"
#include "support/MissingPart.h"
#include "support/XlsFile.h"

namespace zqx::test {

namespace {

// FNV-1a, 64 bits, as make_xls.py computes it.
std::string FixtureKey(const std::string& body) {
  std::uint64_t value = 0xcbf29ce484222325ULL;
  for (const unsigned char byte : body) value = (value ^ byte) * 0x100000001b3ULL;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(value));
  return hex;
}

}  // namespace

void WriteWorkbook(const test::TempDir&, const std::string& path, const std::string& body) {
  const char* folder = std::getenv("ZQX_XLS_FIXTURES");
  if (!folder || !*folder) {
    ZQX_MISSING_PART("ZQX_XLS_FIXTURES is not set: scripts/test-windows writes the workbooks there "
                     "with tests/support/make_xls.py --fixtures");
  }
  const std::filesystem::path fixture = PathFromNarrow(folder) / (FixtureKey(body) + ".xls");
  ASSERT_TRUE(std::filesystem::exists(fixture))
      << "no workbook " << fixture.string() << " for this body: run tests/support/make_xls.py --fixtures";
  std::filesystem::copy_file(fixture, PathFromNarrow(path), std::filesystem::copy_options::overwrite_existing);
}

}  // namespace zqx::test

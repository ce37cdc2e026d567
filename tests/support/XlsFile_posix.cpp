/*
 * Stores the bare body in the test's folder and has make_xls.py turn it into a workbook, passing
 * the body file first and the target second.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/XlsFile.h"

namespace zqx::test {

void WriteWorkbook(const test::TempDir& dir, const std::string& path, const std::string& body) {
  const std::string bodyFile = dir.File("workbook_body.py");
  test::WriteFileBytes(bodyFile, body);
  const std::string command = "/usr/bin/python3 '" ZQX_SOURCE_DIR "/tests/support/make_xls.py' '" + bodyFile +
                              "' '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0)
      << "writing the workbook failed: /usr/bin/python3 with python3-xlwt is needed (scripts/install-deps)";
}

}  // namespace zqx::test

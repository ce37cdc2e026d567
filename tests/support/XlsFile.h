#pragma once
// Excel 97-2003 workbooks (.xls) for tests, written with python3-xlwt
// (/usr/bin/python3: another python3 may come first on PATH).

#include <string>

#include "support/TempDir.h"

namespace zqx::test {

// Runs a Python body with `wb` (an xlwt workbook), `put(sheet, row, col,
// value)` and the datetime module at hand, then saves the workbook to path.
// Fails the test when the workbook cannot be written.
void WriteWorkbook(const TempDir& dir, const std::string& path, const std::string& body);

}  // namespace zqx::test

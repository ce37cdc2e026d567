#pragma once
// Excel 97-2003 workbooks (.xls) for tests, written with python3-xlwt by
// tests/support/make_xls.py (/usr/bin/python3: another python3 may come first
// on PATH). Under Wine the workbooks are written before the tests run.

#include <string>

#include "support/TempDir.h"

namespace zqx::test {

// Runs a Python body with `wb` (an xlwt workbook), `put(sheet, row, col,
// value)` and the datetime module at hand, then saves the workbook to path.
// Fails the test when the workbook cannot be written. The body is a raw
// string literal in a test source (R"(...)"), so that make_xls.py --fixtures
// finds it.
void WriteWorkbook(const TempDir& dir, const std::string& path, const std::string& body);

}  // namespace zqx::test

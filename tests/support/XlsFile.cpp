/*
 * Makes a workbook by putting a test's Python body between a fixed prelude and a closing save,
 * writing the whole as a script into the test's folder and running it with the system's Python;
 * the target path reaches the script as its first argument.
 */
#include "support/XlsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zqx::test {

void WriteWorkbook(const test::TempDir& dir, const std::string& path, const std::string& body) {
  const std::string script = dir.File("make_xls.py");
  test::WriteFileBytes(script, R"(# -*- coding: utf-8 -*-
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding='utf-8')
FORMATS = {
  datetime.datetime: xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss'),
  datetime.date: xlwt.easyxf(num_format_str='yyyy-mm-dd'),
  datetime.time: xlwt.easyxf(num_format_str='hh:mm:ss'),
}
def put(sheet, row, col, value):
  if value is None:
    return
  style = FORMATS.get(type(value))
  if style is None:
    sheet.write(row, col, value)
  else:
    sheet.write(row, col, value, style)
)" + body + "\nwb.save(sys.argv[1])\n");
  // Single quotes keep a path that holds blanks as one shell argument.
  const std::string command = "/usr/bin/python3 '" + script + "' '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0)
      << "writing the workbook failed: /usr/bin/python3 with python3-xlwt is needed (scripts/install-deps)";
}

}  // namespace zqx::test

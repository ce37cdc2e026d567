#pragma once
// The two file sources that the Jet provider string names: an Access .mdb
// database (read with libmdb) and an Excel .xls workbook (read with FreeXL).
// path is a path of the local file system.

#include <memory>
#include <string>

#include "lookup/data/DataBackend.h"

namespace zqx::data {

struct AccessFileCache;  // AccessBackend.cpp
struct ExcelFileCache;   // ExcelBackend.cpp

// What the file sources have read, kept while each file stays the same, so
// that a backend opened for every lookup costs a stat, not a read of the
// whole file. The connection owns one; the backends it opens share it.
struct FileReads {
  std::shared_ptr<AccessFileCache> access;  // made by the first Access backend
  std::shared_ptr<ExcelFileCache> excel;    // made by the first Excel backend
};

std::unique_ptr<DataBackend> OpenAccessBackend(const std::string& path, FileReads& reads);
std::unique_ptr<DataBackend> OpenExcelBackend(const std::string& path, FileReads& reads);

}  // namespace zqx::data

#pragma once
// The two file sources that the Jet provider string names: an Access .mdb
// database (read with libmdb) and an Excel .xls workbook (read with FreeXL).
// path is a path of the local file system.

#include <memory>
#include <string>

#include "lookup/data/DataBackend.h"

namespace zqx::data {

std::unique_ptr<DataBackend> OpenAccessBackend(const std::string& path);
std::unique_ptr<DataBackend> OpenExcelBackend(const std::string& path);

}  // namespace zqx::data

#pragma once
// A file path given as UTF-8 text (connection strings carry paths so), in the
// form that the C library's fopen and stat take: the same bytes elsewhere; on
// Windows the ANSI code page, or the file's short (8.3) name where that code
// page lacks one of the path's characters.

#include <string>

namespace zqx {

std::string CFilePath(const std::string& utf8Path);

}  // namespace zqx

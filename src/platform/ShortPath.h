#pragma once
// Directory names in the file system's short (8.3) form. Only Windows file
// systems have that form; elsewhere a directory keeps its normal name.

#include <string>

namespace zqx {

// dir (narrow) in its short form where it has one, otherwise unchanged. A
// trailing separator stays.
std::string ShortDirectoryName(const std::string& dir);

}  // namespace zqx

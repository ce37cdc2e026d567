#pragma once
// Directory and file names in the file system's short (8.3) form. Only
// Windows file systems have that form; elsewhere a name keeps its normal form.

#include <optional>
#include <string>
#include <string_view>

namespace zqx {

// dir (narrow) in its short form where it has one, otherwise unchanged. A
// trailing separator stays.
std::string ShortDirectoryName(const std::string& dir);

// An existing file's full path (UTF-8) as a narrow path that names the same
// file, for a setting that is written in the narrow code page: the path
// itself when the code page holds it; otherwise, on Windows, its short form
// when that one is held. Nothing when neither is: the file cannot be named
// in the settings file.
std::optional<std::string> NarrowPathOfFile(std::string_view utf8Path);

}  // namespace zqx

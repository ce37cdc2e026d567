#pragma once
// File paths as the program holds them: the program's folder, ConFig.INI, the
// spool, the copy, the run log and the data file. Such a path is in the form
// the system's narrow file calls take: on Windows the ANSI code page (the
// narrow code page, so a path is narrow text there); elsewhere the bytes the
// file system names the file with, in whatever script, never Big5 text. A
// path therefore never goes through the narrow code page on its own: these
// functions turn it into what other parts take.

#include <filesystem>
#include <string>
#include <string_view>

namespace zqx {

// A path as the program holds it, for std::filesystem.
std::filesystem::path PathFromNarrow(std::string_view path);

// A std::filesystem path in the form the program holds paths.
std::string NarrowFromPath(const std::filesystem::path& path);

// A path given as UTF-8 text, as connection strings carry it.
std::filesystem::path PathFromUtf8(std::string_view utf8);

// A path as the program holds it, as UTF-8: what SQLite opens and what a
// message shows. Elsewhere than on Windows the bytes are kept.
std::string Utf8FromNarrowPath(std::string_view path);

// A file name written as narrow text in the settings (a file prefix, a CA
// file), as a path the program holds: on Windows the text is already that;
// elsewhere it is converted from the narrow code page.
std::string NarrowPathFromText(std::string_view narrowText);

}  // namespace zqx

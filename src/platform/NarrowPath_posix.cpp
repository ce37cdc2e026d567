#include "platform/NarrowPath.h"

#include "platform/CodePage.h"

namespace zqx {

// The file system takes bytes: the path's bytes are its name.
std::filesystem::path PathFromNarrow(std::string_view path) { return std::filesystem::path(path); }

std::string NarrowFromPath(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string Utf8FromNarrowPath(std::string_view path) { return std::string(path); }

std::string NarrowPathFromText(std::string_view narrowText) { return codepage::NarrowToUtf8(narrowText); }

}  // namespace zqx

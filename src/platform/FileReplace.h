#pragma once
// Crash-safe replacement of a whole file: the new content goes to a temporary
// file in the same folder, reaches the disk, and then takes the old file's
// place in one step, so that a reader (or a program that died half-way) only
// ever sees the old or the new content, never a truncated file.

#include <string>
#include <string_view>

namespace zqx {

// True when we may replace the file at path: an existing file must be a
// regular file that is not read-only (on POSIX: at least one write bit set,
// which also holds for root, and writable by us), and its folder must accept
// new files. A symbolic link is followed: the file it names is checked.
bool CanReplaceFileContents(const std::string& path);

// Replaces the whole content of the file at path with bytes, creating the
// file when it is missing. A replaced file keeps its permissions (and, where
// we may, its owner). Returns false when the file or its folder refuses the
// write or the write fails; the old file then stays exactly as it was.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace zqx

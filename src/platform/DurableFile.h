#pragma once
// Whole-file replacement and appends that survive a crash or a power loss
// midway: a file is always found either as it was or as it was meant to be,
// never cut short. Paths are narrow. Errors throw zqx::Error whose text is the
// system's reason alone; callers say which file and what they were doing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zqx::durable {

// Identity and state of a file, enough to tell that it is still exactly as a
// writer left it: no other program has appended to it, replaced or touched it.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool regular = false;  // a plain file, not a folder, device or link
  bool operator==(const FileStamp&) const = default;
};

// Whether a symbolic link at the path is the entry meant, or the file it names.
enum class Links { Keep, Follow };

// The stamp of the entry at path itself (a symbolic link is not followed);
// none when there is no such entry or it cannot be examined.
std::optional<FileStamp> StampOf(const std::string& path);

// The stamp of the file that path names, links followed. None when nothing is
// there; throws when the path cannot be examined for another reason.
std::optional<FileStamp> StampOfTarget(const std::string& path);

// True when another program holds the file open so that it cannot be read
// (Windows' share modes); never on a system without them.
bool HeldByAnotherProgram(const std::string& path);

// True when ReplaceWhole(path, ..., Links::Follow) may give the path new
// contents: a file that is there must be a regular file that is not read-only
// (on POSIX at least one write bit set, which also holds for root, and
// writable by us), and its folder must accept new files.
bool MayReplace(const std::string& path);

// True when a file is at path (links followed) and refuses writes: on POSIX
// no write bit is set (so also for root) or we may not write it; on Windows
// its read-only attribute is set or it cannot be opened for writing.
bool IsReadOnly(const std::string& path);

// True for the errors by which a file system says that it cannot flush a
// folder at all (some network shares and FUSE file systems): the rename has
// then happened and is as durable as that file system makes it.
bool IsFolderFlushUnsupported(int error);

// Whether ReplaceWhole can replace a file that a reader holds open: on POSIX
// the reader goes on reading the old file; Windows refuses to replace it.
bool OpenFilesMayBeReplaced();

// Reads the whole file into bytes. False when there is no such file.
bool ReadWhole(const std::string& path, std::string& bytes);

// What ReplaceWhole did: the stamp of the new file and, when the folder could
// not be opened or flushed after the rename, why. The new contents are in
// place either way; an unflushed folder only means that a power loss may
// still bring the old file back.
struct Replaced {
  FileStamp stamp;
  std::string folderNotFlushed;  // empty when the folder was flushed
};

// Gives the path the contents bytes: writes a new file beside it, flushes it to
// disk, renames it over the path and flushes the folder. The permission bits
// (and, where we may, the owner) of a file that was there are kept. With
// Links::Follow a symbolic link stays and the file it names is replaced. Throws
// only when the new contents did not take the path's place; the old contents
// then stand.
Replaced ReplaceWhole(const std::string& path, std::string_view bytes, Links links = Links::Keep);

// For a writer that fills a file by name (a database engine) before it takes
// the path's place: creates a new, empty file beside path, named
// path + ".XXXXXXXX.tmp" (eight hex digits), and returns its name.
std::string NewTemporaryBeside(const std::string& path);

// Gives path the contents of the file at temporaryPath, as ReplaceWhole does
// with bytes: flushes it to disk, renames it over path (keeping the replaced
// file's permission bits) and flushes the folder. Throws only when it did not
// take the path's place; the temporary file is then removed.
Replaced PutInPlace(const std::string& temporaryPath, const std::string& path);

// Removes the temporaries (named as NewTemporaryBeside names them) that a
// writer killed midway left beside path; nothing else is touched. Returns
// how many were removed.
std::size_t RemoveTemporariesBeside(const std::string& path);
// Whether a folder entry's name is that of such a temporary of the file
// named fileName (no folder).
bool IsTemporaryNameOf(std::string_view entryName, std::string_view fileName);

// When the file at path (not a symbolic link) is exactly as `expected` says,
// appends bytes in one write and flushes them to disk, then returns the new
// stamp. Returns none, having written nothing, when the file is not as
// expected. When the write or the flush fails the file is cut back to its
// former size before the error is thrown.
std::optional<FileStamp> AppendIfUnchanged(const std::string& path, const FileStamp& expected,
                                           std::string_view bytes);

}  // namespace zqx::durable

#include "lookup/DatedFiles.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/Error.h"
#include "platform/NarrowPath.h"
#include "platform/ShortPath.h"

namespace zqx {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// "-01" ... "-99", then "-100" and up.
std::string SequenceText(unsigned long n) {
  std::string digits = std::to_string(n);
  return n < 10 ? "-0" + digits : "-" + digits;
}

// Runs write; a zqx::Error it throws is thrown again with the file named.
template <class Write>
auto Described(MessageId what, const std::string& path, Write&& write) {
  try {
    return write();
  } catch (const Error& e) {
    throw Error(what, {Utf8FromNarrowPath(path), e.Both()});
  }
}

// The lines of a data file as read back, each ended by CR LF: CR LF, a lone CR
// and a lone LF each end a line, reading stops at the first NUL, an empty line
// stays, and text after the last line end is a line of its own.
std::string LinesAsWritten(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8 + kLineEnd.size());
  bool lineOpen = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      out += kLineEnd;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lineOpen = false;
    } else {
      out += c;
      lineOpen = true;
    }
  }
  if (lineOpen) out += kLineEnd;
  return out;
}

// The data file's lines as read back; none when it does not exist.
std::string ReadDataLines(const std::string& path) {
  return Described(MessageId::DataFileUnreadable, path, [&] {
    std::string bytes;
    if (!durable::ReadWhole(path, bytes)) return std::string();
    return LinesAsWritten(bytes);
  });
}

// True when an entry read back gives the same entry: it holds no byte that
// ends a line or the reading.
bool ReadsBackUnchanged(std::string_view entry) {
  return entry.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A file made read-only is left exactly as it is.
void RefuseReadOnly(const std::string& path) {
  if (durable::IsReadOnly(path)) throw Error(MessageId::FileReadOnly);
}

}  // namespace

std::string MakeDatedFileName(const std::string& programDir, const std::string& prefix,
                              const std::string& extension, const std::tm& today) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::current_path(PathFromNarrow(programDir), error);
  if (error) {
    throw Error(MessageId::ProgramFolderNotCurrent, {Utf8FromNarrowPath(programDir), error.message()});
  }
  const std::string base = NarrowPathFromText(prefix) + FormatFileDate(today);
  for (unsigned long n = 1;; ++n) {
    std::string name = base + SequenceText(n) + extension;
    // Any entry of that name counts, a folder or a dangling link too: the run
    // could not write there either.
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(PathFromNarrow(programDir + name), ignored))) {
      return ShortDirectoryName(programDir) + name;
    }
  }
}

std::string MakeDatedFileName(const std::string& programDir, const std::string& prefix,
                              const std::string& extension) {
  return MakeDatedFileName(programDir, prefix, extension, LocalNow());
}

DatedFiles::DatedFiles(std::string runLogName, std::string dataFileName, Separators separators,
                       Clock clock)
    : runLogName_(std::move(runLogName)),
      dataFileName_(std::move(dataFileName)),
      separators_(std::move(separators)),
      clock_(clock) {}

void DatedFiles::HoldBack(std::string line) {
  unwrittenBytes_ += line.size();
  unwrittenLog_.push_back(std::move(line));
  // While the run log cannot be written the oldest lines give way; the newest,
  // the one being written now, always stays.
  while (unwrittenLog_.size() > 1 &&
         (unwrittenLog_.size() > kMaxUnwrittenLines || unwrittenBytes_ > kMaxUnwrittenBytes)) {
    unwrittenBytes_ -= unwrittenLog_.front().size();
    unwrittenLog_.pop_front();
    ++droppedLogLines_;
  }
}

void DatedFiles::NoteUnflushedFolder(const durable::Replaced& replaced, const std::string& path) {
  if (replaced.folderNotFlushed.empty() || unflushedFolderNoted_) return;
  unflushedFolderNoted_ = true;
  try {
    WriteLog("Warning: " + path + " was written, but its folder could not be flushed to disk (" +
             replaced.folderNotFlushed + "); a power loss may undo the latest writes");
  } catch (const Error&) {
    // The note waits with the other held-back lines; the write it is about
    // succeeded.
  }
}

void DatedFiles::WriteLog(const std::string& message) {
  HoldBack(FormatTimestamp(clock_(), separators_) + ", " + message);
  // Trusted again only once this write has succeeded.
  std::optional<durable::FileStamp> left = std::exchange(runLogLeft_, std::nullopt);
  durable::Replaced replaced;
  Described(MessageId::RunLogUnwritable, runLogName_, [&] {
    RefuseReadOnly(runLogName_);
    // Lines whose write failed come first, in order, after a line that counts
    // those that had to be dropped.
    std::string added;
    if (droppedLogLines_ > 0) {
      added += FormatTimestamp(clock_(), separators_) + ", " + std::to_string(droppedLogLines_) +
               " earlier lines lost while the run log could not be written";
      added += kLineEnd;
    }
    for (const std::string& line : unwrittenLog_) {
      added += line;
      added += kLineEnd;
    }
    auto written = [&] {
      unwrittenLog_.clear();
      unwrittenBytes_ = 0;
      droppedLogLines_ = 0;
    };
    if (left) {
      if (auto now = durable::AppendIfUnchanged(runLogName_, *left, added)) {
        // Another writer may have slipped in beside ours; then rewrite next time.
        if (now->size == left->size + added.size()) runLogLeft_ = now;
        written();
        return;
      }
    }
    // Not as we left it (or never written, or a write failed): what the file
    // holds stays, read back as lines, and the lines not yet written follow.
    std::string all;
    if (durable::ReadWhole(runLogName_, all)) all = LinesAsWritten(all);
    all += added;
    replaced = durable::ReplaceWhole(runLogName_, all);
    runLogLeft_ = replaced.stamp;
    written();
  });
  NoteUnflushedFolder(replaced, runLogName_);
}

void DatedFiles::RecordLine(const std::string& line, const Settings& settings) {
  if (!settings.WriteEnabled) return;
  // Refused before anything is logged, as an unreadable data file is.
  Described(MessageId::DataFileUnwritable, dataFileName_, [&] { RefuseReadOnly(dataFileName_); });
  std::optional<durable::FileStamp> left = std::exchange(dataFileLeft_, std::nullopt);

  // While the file is exactly as we left it, reading it back gives its bytes
  // unchanged, so the entry can simply be appended; otherwise read it now,
  // before anything is logged, so that an unreadable file logs nothing.
  bool append = left && durable::StampOf(dataFileName_) == left;
  std::string lines;
  if (!append) lines = ReadDataLines(dataFileName_);

  std::string entry =
      settings.DateColumn ? FormatTimestamp(clock_(), separators_) + "," + line : line;
  std::string added = entry + std::string(kLineEnd);

  WriteLog("Write Data = " + line);

  std::optional<durable::FileStamp> appended;
  if (append) {
    appended = Described(MessageId::DataFileUnwritable, dataFileName_,
                         [&] { return durable::AppendIfUnchanged(dataFileName_, *left, added); });
    // Changed while the log line was written: read it after all.
    if (!appended) lines = ReadDataLines(dataFileName_);
  }
  durable::Replaced replaced;
  bool asExpected = true;
  if (appended) {
    replaced.stamp = *appended;
    asExpected = replaced.stamp.size == left->size + added.size();
  } else {
    lines += added;
    replaced = Described(MessageId::DataFileUnwritable, dataFileName_,
                         [&] { return durable::ReplaceWhole(dataFileName_, lines); });
  }
  if (asExpected && ReadsBackUnchanged(entry)) dataFileLeft_ = replaced.stamp;
  NoteUnflushedFolder(replaced, dataFileName_);
}

void DatedFiles::ChooseDataFile(std::string dataFileName) {
  dataFileName_ = std::move(dataFileName);
  dataFileLeft_.reset();
}

}  // namespace zqx

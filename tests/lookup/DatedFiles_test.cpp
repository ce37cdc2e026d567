// The dated file names, the data file and the run log.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "lookup/DatedFiles.h"
#include "lookup/FailedStarts.h"
#include "platform/DurableFile.h"
#include "platform/Error.h"
#include "support/ErrorText.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::tm Day(int year, int month, int day) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  return when;
}

// Every timestamp of these tests: 2012/03/23 14:05:09.
std::tm FixedClock() {
  std::tm when = Day(2012, 3, 23);
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  return when;
}

const std::string kBig5Wrong = "\xBF\xF9\xBB\x7E";  // 錯誤 in Big5
// The same word in a file name: narrow text on Windows, UTF-8 bytes elsewhere.
#ifdef _WIN32
const std::string kWrongInName = kBig5Wrong;
#else
const std::string kWrongInName = "錯誤";
#endif
const std::string kLog = "2012/03/23 14:05:09, ";   // a run log line's start

using test::ErrorText;

std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// Naming makes the program folder the current one; each test gets its own back.
class DatedFileName : public testing::Test {
 protected:
  void TearDown() override { fs::current_path(saved_); }
  fs::path saved_ = fs::current_path();
};

TEST_F(DatedFileName, TakesTheFirstFreeNumberOfTheDay) {
  std::vector<std::string> oneToNinetyNine;
  for (int n = 1; n <= 99; ++n) {
    oneToNinetyNine.push_back("ZQXWDB2012-0323-" + std::string(n < 10 ? "0" : "") +
                              std::to_string(n) + ".log");
  }
  struct Case {
    const char* what;
    std::vector<std::string> present;  // a name ending in "/" is a folder
    std::string prefix;
    std::string extension;
    std::tm today;
    std::string expected;
  };
  const Case cases[] = {
      {"-01 and -02 present",
       {"ZQXWDB2012-0323-01.log", "ZQXWDB2012-0323-02.log"},
       "ZQXWDB",
       ".log",
       Day(2012, 3, 23),
       "ZQXWDB2012-0323-03.log"},
      {"a gap is taken again",
       {"ZQXWDB2012-0323-02.log"},
       "ZQXWDB",
       ".log",
       Day(2012, 3, 23),
       "ZQXWDB2012-0323-01.log"},
      {"past 99", oneToNinetyNine, "ZQXWDB", ".log", Day(2012, 3, 23), "ZQXWDB2012-0323-100.log"},
      {"another day starts at -01",
       {"ZQXWDB2012-0323-01.log"},
       "ZQXWDB",
       ".log",
       Day(2013, 1, 5),
       "ZQXWDB2013-0105-01.log"},
      {"empty prefix", {}, "", ".txt", Day(2012, 3, 23), "2012-0323-01.txt"},
      {"prefix used unchanged, in the file system's script",
       {" In " + kWrongInName + "2012-0323-01.txt", "IN" + kWrongInName + "2012-0323-02.txt"},
       " In " + kBig5Wrong,
       ".txt",
       Day(2012, 3, 23),
       " In " + kWrongInName + "2012-0323-02.txt"},
      {"another extension or a one-digit number is no match",
       {"ZQXWDB2012-0323-01.txt", "ZQXWDB2012-0323-1.log"},
       "ZQXWDB",
       ".log",
       Day(2012, 3, 23),
       "ZQXWDB2012-0323-01.log"},
      {"a folder of that name counts",
       {"IN2012-0323-01.txt/"},
       "IN",
       ".txt",
       Day(2012, 3, 23),
       "IN2012-0323-02.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& name : c.present) {
      if (name.back() == '/') {
        fs::create_directory(dir.Path() / name.substr(0, name.size() - 1));
      } else {
        WriteFileBytes(dir.File(name), "old run\r\n");
      }
    }
    const std::set<std::string> before = NamesIn(dir.Path());
    const std::string programDir = dir.Path().string() + "/";

#ifdef _WIN32
    // The folder part comes in the short form that the system gives it.
    char shortDir[MAX_PATH];
    const DWORD length = GetShortPathNameA(programDir.c_str(), shortDir, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    const std::string expectedDir(shortDir, length);
#else
    const std::string& expectedDir = programDir;
#endif
    EXPECT_EQ(MakeDatedFileName(programDir, c.prefix, c.extension, c.today),
              expectedDir + c.expected);
    EXPECT_EQ(fs::current_path(), dir.Path());
    EXPECT_EQ(NamesIn(dir.Path()), before) << "only a name is chosen; nothing is created";
  }
}

TEST_F(DatedFileName, AfterFailedStartsTheRunLogTheyWroteIsTakenAgain) {
  struct Case {
    const char* what;
    std::vector<std::string> present;
    std::optional<std::string> marker;  // the marker's contents, when there is one
    std::string expected;
  };
  const Case cases[] = {
      {"no marker: the next number", {"ZQXWDB2012-0323-01.log"}, std::nullopt, "ZQXWDB2012-0323-02.log"},
      {"a marked run log of today",
       {"ZQXWDB2012-0323-01.log", "ZQXWDB2012-0323-02.log"},
       "ZQXWDB2012-0323-01.log\n",
       "ZQXWDB2012-0323-01.log"},
      {"a marked run log of another day", {"ZQXWDB2012-0322-04.log"}, "ZQXWDB2012-0322-04.log\n",
       "ZQXWDB2012-0323-01.log"},
      {"a marked run log since removed", {}, "ZQXWDB2012-0323-01.log\n", "ZQXWDB2012-0323-01.log"},
      {"a marked name that is no run log", {"ZQXWDB2012-0323-01.log", "ZQXWDB2012-0323-01.txt"},
       "ZQXWDB2012-0323-01.txt\n", "ZQXWDB2012-0323-02.log"},
      {"a marked name outside the folder", {"ZQXWDB2012-0323-01.log"}, "../ZQXWDB2012-0323-01.log\n",
       "ZQXWDB2012-0323-02.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& name : c.present) WriteFileBytes(dir.File(name), "old run\r\n");
    if (c.marker) WriteFileBytes(dir.File(kFailedStartMarker), *c.marker);
    const std::string programDir = dir.Path().string() + "/";
    const std::string chosen = ChooseRunLogName(programDir, Day(2012, 3, 23));
    EXPECT_EQ(chosen.substr(chosen.find_last_of("/\\") + 1), c.expected);
  }
}

TEST_F(DatedFileName, AFailedStartMarksItsRunLogAndASuccessfulOneEndsTheRow) {
  TempDir dir;
  const std::string programDir = dir.Path().string() + "/";
  const std::string first = ChooseRunLogName(programDir, Day(2012, 3, 23));
  DatedFiles(first, "").WriteLog("COM PORT ERROR");
  MarkStartFailed(programDir, first);
  EXPECT_EQ(ReadFileBytes(dir.File(kFailedStartMarker)), "ZQXWDB2012-0323-01.log\n");
  EXPECT_EQ(ChooseRunLogName(programDir, Day(2012, 3, 23)), first);
  EndFailedStarts(programDir);
  EXPECT_FALSE(fs::exists(dir.File(kFailedStartMarker)));
  EndFailedStarts(programDir);  // no marker: nothing to do
  const std::string next = ChooseRunLogName(programDir, Day(2012, 3, 23));
  EXPECT_EQ(next.substr(next.find_last_of("/\\") + 1), "ZQXWDB2012-0323-02.log");
}

TEST_F(DatedFileName, FailsWhenTheProgramFolderCannotBeEntered) {
  TempDir dir;
  WriteFileBytes(dir.File("plain-file"), "x");
  for (const std::string& programDir : {dir.File("missing") + "/", dir.File("plain-file") + "/"}) {
    SCOPED_TRACE(programDir);
    const std::string text = ErrorText([&] { MakeDatedFileName(programDir, "ZQXWDB", ".log"); });
    EXPECT_NE(text.find("Cannot make the program folder " + programDir), std::string::npos) << text;
    EXPECT_EQ(fs::current_path(), saved_);
  }
}

Settings Recording(bool dateColumn) {
  Settings settings;
  settings.WriteEnabled = true;
  settings.DateColumn = dateColumn;
  return settings;
}

// A program folder with the run log and data file names of 23 March 2012.
class DatedFilesTest : public testing::Test {
 protected:
  DatedFiles Make(Separators separators = {}) const {
    return DatedFiles(logPath_, dataPath_, separators, &FixedClock);
  }
  std::string Log() const { return ReadFileBytes(logPath_); }
  std::string Data() const { return ReadFileBytes(dataPath_); }
  std::uint64_t DataInode() const {
    const std::optional<durable::FileStamp> stamp = durable::StampOf(dataPath_);
    EXPECT_TRUE(stamp.has_value());
    return stamp ? stamp->inode : 0;
  }

  TempDir dir_;
  const std::string logPath_ = dir_.File("ZQXWDB2012-0323-01.log");
  const std::string dataPath_ = dir_.File("IN2012-0323-01.txt");
};

TEST_F(DatedFilesTest, WritesTheEntryAndItsLogLine) {
  struct Case {
    Separators separators;
    bool dateColumn;
    std::string data;
    std::string log;
  };
  const Case cases[] = {
      {{}, false, "ABC123\r\n", "2012/03/23 14:05:09, Write Data = ABC123\r\n"},
      {{}, true, "2012/03/23 14:05:09,ABC123\r\n", "2012/03/23 14:05:09, Write Data = ABC123\r\n"},
      {{".", "."},
       true,
       "2012.03.23 14.05.09,ABC123\r\n",
       "2012.03.23 14.05.09, Write Data = ABC123\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    fs::remove(logPath_);
    fs::remove(dataPath_);
    DatedFiles files = Make(c.separators);
    files.RecordLine("ABC123", Recording(c.dateColumn));
    EXPECT_EQ(Data(), c.data);
    EXPECT_EQ(Log(), c.log);
    EXPECT_TRUE(files.UnwrittenLogLines().empty());
  }
}

TEST_F(DatedFilesTest, RewritesExistingLinesWithCrLf) {
  struct Case {
    const char* what;
    std::string existing;
    std::string expected;  // after recording X
  };
  const Case cases[] = {
      {"LF line ends", "A\nB\n", "A\r\nB\r\nX\r\n"},
      {"no final line end", "A\r\nB", "A\r\nB\r\nX\r\n"},
      {"lone CR line ends", "A\rB\r", "A\r\nB\r\nX\r\n"},
      {"CR then CR LF", "A\r\r\nB", "A\r\n\r\nB\r\nX\r\n"},
      {"empty lines stay", "\nA\n\n\r\n", "\r\nA\r\n\r\n\r\nX\r\n"},
      {"a NUL ends the reading", std::string("A\r\nB\0C\r\nD\r\n", 11), "A\r\nB\r\nX\r\n"},
      {"a NUL first", std::string("\0A\r\n", 4), "X\r\n"},
      {"empty file", "", "X\r\n"},
      {"narrow bytes kept", kBig5Wrong + "\n\xA4\xA4", kBig5Wrong + "\r\n\xA4\xA4\r\nX\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dataPath_, c.existing);
    Make().RecordLine("X", Recording(false));
    EXPECT_EQ(Data(), c.expected);
  }
}

TEST_F(DatedFilesTest, KeepsWhatOtherProgramsWriteBetweenRecords) {
  DatedFiles files = Make();
  files.RecordLine("A", Recording(false));
  files.RecordLine("B", Recording(false));
  EXPECT_EQ(Data(), "A\r\nB\r\n");

  {  // another program appends, in its own line ends
    std::ofstream out(dataPath_, std::ios::binary | std::ios::app);
    out << "EXT1\nEXT2";
  }
  files.RecordLine("C", Recording(false));
  EXPECT_EQ(Data(), "A\r\nB\r\nEXT1\r\nEXT2\r\nC\r\n");

  // Another program replaces the file.
  WriteFileBytes(dataPath_ + ".new", "NEW\r");
  fs::rename(dataPath_ + ".new", dataPath_);
  files.RecordLine("D", Recording(false));
  EXPECT_EQ(Data(), "NEW\r\nD\r\n");

  // Another program removes it.
  fs::remove(dataPath_);
  files.RecordLine("E", Recording(false));
  EXPECT_EQ(Data(), "E\r\n");
}

TEST_F(DatedFilesTest, AppendsInPlaceWhileTheFileIsAsLeft) {
  DatedFiles files = Make();
  files.RecordLine("A", Recording(false));
  const std::uint64_t inode = DataInode();
  files.RecordLine("B", Recording(true));
  files.RecordLine("C", Recording(false));
  EXPECT_EQ(Data(), "A\r\n2012/03/23 14:05:09,B\r\nC\r\n");
  EXPECT_EQ(DataInode(), inode) << "appended, not replaced";

  // A file this object did not write is read and replaced whole.
  fs::remove(dataPath_);
  WriteFileBytes(dataPath_, "OLD\n");
  const std::uint64_t foreign = DataInode();
  files.RecordLine("D", Recording(false));
  EXPECT_NE(DataInode(), foreign);
  EXPECT_EQ(Data(), "OLD\r\nD\r\n");
  EXPECT_EQ(NamesIn(dir_.Path()),
            (std::set<std::string>{"IN2012-0323-01.txt", "ZQXWDB2012-0323-01.log"}))
      << "no temporary file is left behind";
}

// One object appends; fresh objects read and rewrite the file every time. The
// bytes must be the same, also for lines that do not read back as written.
TEST_F(DatedFilesTest, AppendingGivesTheBytesOfAFullRewrite) {
  const std::vector<std::string> lines = {
      "ABC123", kBig5Wrong, "", "A\rB", "C\nD", "E\r", std::string("F\0G", 3), "H", "last"};
  for (bool dateColumn : {false, true}) {
    SCOPED_TRACE(dateColumn);
    TempDir appended;
    TempDir rewritten;
    DatedFiles kept(appended.File("log"), appended.File("data"), {}, &FixedClock);
    for (const std::string& line : lines) {
      kept.RecordLine(line, Recording(dateColumn));
      DatedFiles(rewritten.File("log"), rewritten.File("data"), {}, &FixedClock)
          .RecordLine(line, Recording(dateColumn));
      ASSERT_EQ(test::ToHex(ReadFileBytes(appended.File("data"))),
                test::ToHex(ReadFileBytes(rewritten.File("data"))))
          << "after " << test::ToHex(line);
    }
  }
}

#ifndef _WIN32
// Windows files have no permission bits; their attributes stay with ReplaceFile.
TEST_F(DatedFilesTest, KeepsThePermissionBitsOfTheFileItReplaces) {
  WriteFileBytes(dataPath_, "OLD\r\n");
  fs::permissions(dataPath_,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Make().RecordLine("X", Recording(false));
  EXPECT_EQ(Data(), "OLD\r\nX\r\n");
  EXPECT_EQ(fs::status(dataPath_).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
#endif

TEST_F(DatedFilesTest, RunLogHoldsEveryLineAndMemoryNone) {
  DatedFiles files = Make();
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    std::string message = i % 2 ? "COM PORT OPEN" : "COM PORT ERROR " + std::to_string(i);
    files.WriteLog(message);
    expected += kLog + message + "\r\n";
  }
  EXPECT_EQ(Log(), expected);
  EXPECT_TRUE(files.UnwrittenLogLines().empty()) << "written lines are not kept in memory";

  // What another program adds to the run log stays, its line ends made CR LF;
  // the next line follows it.
  { std::ofstream(logPath_, std::ios::binary | std::ios::app) << "junk\n"; }
  files.WriteLog("COM PORT OPEN");
  EXPECT_EQ(Log(), expected + "junk\r\n" + kLog + "COM PORT OPEN\r\n");
}

TEST_F(DatedFilesTest, RecordingOffWritesNothing) {
  DatedFiles files = Make();
  Settings off = Recording(true);
  off.WriteEnabled = false;
  files.RecordLine("ABC123", off);
  EXPECT_TRUE(files.UnwrittenLogLines().empty());
  EXPECT_TRUE(NamesIn(dir_.Path()).empty());
}

TEST_F(DatedFilesTest, UnreadableDataFileLogsNothing) {
  fs::create_directory(dataPath_);
  DatedFiles files = Make();
  const std::string text = ErrorText([&] { files.RecordLine("ABC123", Recording(false)); });
  EXPECT_EQ(text.rfind("Cannot read the data file " + dataPath_ + ": ", 0), 0u) << text;
  EXPECT_TRUE(files.UnwrittenLogLines().empty());
  EXPECT_FALSE(fs::exists(logPath_));

  // Also when it turns unreadable after records that appended to it.
  fs::remove(dataPath_);
  files.RecordLine("A", Recording(false));
  files.RecordLine("B", Recording(false));
  fs::remove(dataPath_);
  fs::create_directory(dataPath_);
  EXPECT_NE(
      ErrorText([&] { files.RecordLine("C", Recording(false)); }).find("Cannot read the data file"),
      std::string::npos);
  EXPECT_EQ(Log(), kLog + "Write Data = A\r\n" + kLog + "Write Data = B\r\n");
}

TEST_F(DatedFilesTest, UnwritableRunLogStopsTheRecord) {
  fs::create_directory(logPath_);
  DatedFiles files = Make();
  const std::string text = ErrorText([&] { files.RecordLine("ABC123", Recording(false)); });
  EXPECT_EQ(text.rfind("Cannot write the run log " + logPath_ + ": ", 0), 0u) << text;
  EXPECT_FALSE(fs::exists(dataPath_));
  EXPECT_EQ(files.UnwrittenLogLines(), std::vector<std::string>{kLog + "Write Data = ABC123"});

  // The held-back log line reaches the file with the next write; the failed
  // entry is not recorded later.
  fs::remove(logPath_);
  files.RecordLine("DEF", Recording(false));
  EXPECT_EQ(Log(), kLog + "Write Data = ABC123\r\n" + kLog + "Write Data = DEF\r\n");
  EXPECT_EQ(Data(), "DEF\r\n");
}

TEST_F(DatedFilesTest, FailedLogLineReachesTheFileWithTheNextWrite) {
  fs::create_directory(logPath_);
  DatedFiles files = Make();
  EXPECT_NE(ErrorText([&] { files.WriteLog("one"); }).find("Cannot write the run log"),
            std::string::npos);
  fs::remove(logPath_);
  files.WriteLog("two");
  EXPECT_EQ(Log(), kLog + "one\r\n" + kLog + "two\r\n");
  EXPECT_TRUE(files.UnwrittenLogLines().empty());
}

TEST_F(DatedFilesTest, TheBacklogOfAnUnwritableRunLogIsBounded) {
  struct Case {
    const char* what;
    std::size_t padding;  // bytes added to each message
    int lines;            // written while the run log cannot be
    std::size_t held;     // lines held back in memory after them
    int firstKept;        // the oldest line that reaches the file
  };
  // A line is the 21-byte timestamp, "line NNNN" and the padding.
  const std::size_t longLine = 21 + 9 + 1000;
  const Case cases[] = {
      {"short lines: bounded by their number", 0, 1500, DatedFiles::kMaxUnwrittenLines, 501},
      {"long lines: bounded by their bytes", 1000, 300, DatedFiles::kMaxUnwrittenBytes / longLine,
       300 - static_cast<int>(DatedFiles::kMaxUnwrittenBytes / longLine)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(logPath_);
    fs::create_directory(logPath_);
    DatedFiles files = Make();
    auto message = [&](int i) {
      char number[32];
      std::snprintf(number, sizeof number, "line %04d", i);
      return number + std::string(c.padding, 'x');
    };
    for (int i = 0; i < c.lines; ++i) {
      EXPECT_THROW(files.WriteLog(message(i)), Error);
    }
    const std::vector<std::string> held = files.UnwrittenLogLines();
    ASSERT_EQ(held.size(), c.held);
    EXPECT_EQ(held.back(), kLog + message(c.lines - 1));

    // The next successful write says how many lines were lost, then writes
    // the newest ones it held back.
    fs::remove(logPath_);
    files.WriteLog("back");
    std::string expected = kLog + std::to_string(c.firstKept) +
                           " earlier lines lost while the run log could not be written\r\n";
    for (int i = c.firstKept; i < c.lines; ++i) expected += kLog + message(i) + "\r\n";
    expected += kLog + "back\r\n";
    EXPECT_EQ(Log(), expected);
    EXPECT_TRUE(files.UnwrittenLogLines().empty());

    files.WriteLog("after");
    EXPECT_EQ(Log(), expected + kLog + "after\r\n") << "the count is told once";
  }
}

// Makes a file read-only the way a user does: no write bit at all (which
// also holds against root) or, on Windows, the read-only attribute.
void MakeReadOnly(const std::string& path, bool readOnly) {
  const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(path, write, readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

TEST_F(DatedFilesTest, ReadOnlyFilesAreRefusedAndLeftAsTheyAre) {
  struct Case {
    const char* what;
    bool dataFile;  // which file is read-only; the other one is writable
    std::string error;
    std::string logAfter;  // the run log once the file is writable again and "B" is recorded
  };
  const Case cases[] = {
      {"read-only data file: nothing is logged for the refused line", true,
       "Cannot write the data file " + dataPath_ + ": the file is read-only",
       "OLD LOG\r\n" + kLog + "Write Data = B\r\n"},
      {"read-only run log: its line waits, the data file is not written", false,
       "Cannot write the run log " + logPath_ + ": the file is read-only",
       "OLD LOG\r\n" + kLog + "Write Data = A\r\n" + kLog + "Write Data = B\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dataPath_, "OLD\r\n");
    WriteFileBytes(logPath_, "OLD LOG\r\n");
    const std::string& readOnly = c.dataFile ? dataPath_ : logPath_;
    MakeReadOnly(readOnly, true);
    const std::optional<durable::FileStamp> before = durable::StampOf(readOnly);
    DatedFiles files = Make();
    EXPECT_EQ(ErrorText([&] { files.RecordLine("A", Recording(false)); }), c.error);
    EXPECT_EQ(durable::StampOf(readOnly), before) << "the read-only file was touched";
    EXPECT_EQ(Data(), "OLD\r\n");
    EXPECT_EQ(Log(), "OLD LOG\r\n");

    MakeReadOnly(readOnly, false);
    files.RecordLine("B", Recording(false));
    EXPECT_EQ(Data(), "OLD\r\nB\r\n");
    EXPECT_EQ(Log(), c.logAfter);
  }
}

TEST(DurableFile, FolderFlushRefusalsAreTold) {
  // A folder flush refused with these (CIFS shares, some FUSE file systems)
  // leaves the rename in place; no such file system can be mounted here, so
  // the rule is checked on its own.
#ifdef _WIN32
  EXPECT_FALSE(durable::IsFolderFlushUnsupported(EINVAL));
#else
  for (int error : {EINVAL, ENOTSUP, EOPNOTSUPP}) EXPECT_TRUE(durable::IsFolderFlushUnsupported(error));
  for (int error : {EIO, ENOSPC, EBADF, EROFS}) EXPECT_FALSE(durable::IsFolderFlushUnsupported(error));
#endif
}

TEST_F(DatedFilesTest, UnwritableDataFileStillLogsTheRecord) {
  const std::string folder = dir_.File("not-yet");
  DatedFiles files(logPath_, folder + "/data.txt", {}, &FixedClock);
  const std::string text = ErrorText([&] { files.RecordLine("ABC123", Recording(false)); });
  EXPECT_EQ(text.rfind("Cannot write the data file " + folder + "/data.txt: ", 0), 0u) << text;
  EXPECT_EQ(Log(), kLog + "Write Data = ABC123\r\n");

  fs::create_directory(folder);
  files.RecordLine("DEF", Recording(false));
  EXPECT_EQ(ReadFileBytes(folder + "/data.txt"), "DEF\r\n");
}

#ifndef _WIN32
// Windows has no file size limit per process to make a write fail midway.

// Lowers the process's file size limit, so that writes beyond it fail as on a
// full disk (root is bound by it too).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
  }

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = nullptr;
};

// Lowers the process's limit of open descriptors so that exactly one more
// can be opened (root is bound by it too).
class OneDescriptorLeft {
 public:
  OneDescriptorLeft() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int spare = ::open("/dev/null", O_RDONLY);
    const int next = ::open("/dev/null", O_RDONLY);
    ::close(spare);
    ::close(next);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(next);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~OneDescriptorLeft() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// A full rewrite takes the one descriptor left for its new file, renames it
// into place, and then cannot open the folder to flush it: the write is done
// all the same, and the run log says once that the folder was not flushed.
// (On Windows there is no folder to flush: nothing after the rename can fail.)
TEST_F(DatedFilesTest, AFolderThatCannotBeFlushedDoesNotFailTheWrite) {
  DatedFiles files = Make();
  {
    OneDescriptorLeft limit;
    EXPECT_NO_THROW(files.RecordLine("first", Recording(false)));
    EXPECT_NO_THROW(files.WriteLog("second"));
  }
  files.WriteLog("third");
  EXPECT_EQ(Data(), "first\r\n");
  EXPECT_EQ(Log(), kLog + "Write Data = first\r\n" + kLog + "Warning: " + logPath_ +
                       " was written, but its folder could not be flushed to disk (" +
                       std::generic_category().message(EMFILE) +
                       "); a power loss may undo the latest writes\r\n" + kLog + "second\r\n" +
                       kLog + "third\r\n");
  EXPECT_TRUE(files.UnwrittenLogLines().empty());
}

TEST_F(DatedFilesTest, FailedWritesLeaveNoPartialLine) {
  // The data file is larger than the run log, so a limit just above its size
  // lets the log line through and stops the entry.
  const std::string existing(2000, 'x');
  WriteFileBytes(dataPath_, existing);
  DatedFiles files = Make();
  {  // a full rewrite stopped midway keeps the old file
    FileSizeLimit limit(existing.size() + 2);
    EXPECT_NE(ErrorText([&] {
                files.RecordLine("LONGER", Recording(false));
              }).find("Cannot write the data file"),
              std::string::npos);
  }
  EXPECT_EQ(Data(), existing);
  EXPECT_EQ(NamesIn(dir_.Path()),
            (std::set<std::string>{"IN2012-0323-01.txt", "ZQXWDB2012-0323-01.log"}));

  files.RecordLine("A", Recording(false));
  const std::string before = Data();
  EXPECT_EQ(before, existing + "\r\nA\r\n");
  {  // an append stopped midway is cut back
    FileSizeLimit limit(before.size() + 2);
    EXPECT_NE(ErrorText([&] {
                files.RecordLine("LONGER", Recording(false));
              }).find("Cannot write the data file"),
              std::string::npos);
  }
  EXPECT_EQ(Data(), before);
  files.RecordLine("B", Recording(false));
  EXPECT_EQ(Data(), before + "B\r\n");
  EXPECT_EQ(Log(), kLog + "Write Data = LONGER\r\n" + kLog + "Write Data = A\r\n" + kLog +
                       "Write Data = LONGER\r\n" + kLog + "Write Data = B\r\n");
}
#endif

}  // namespace
}  // namespace zqx

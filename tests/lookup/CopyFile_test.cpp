// The copy file on disk, on Linux and under Wine alike: a making that does
// not finish leaves the old copy and nothing beside it, a finished one takes
// its place whole, and the temporaries of a killed making are told apart
// from every other file in the folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lookup/CopyFile.h"
#include "lookup/OfflineCopy.h"
#include "platform/DurableFile.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

// Sorted because a directory iterator gives no fixed order. Folders are listed along with files,
// so anything left behind shows up in a comparison.
std::vector<std::string> FolderNames(const test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const CopyIdentity kIdentity{"Provider=SQLite;Data Source=goods.db", "goods", "code", {"name"}};

TEST(CopyFile, AMakingNotFinishedLeavesTheOldCopyAndNothingBesideIt) {
  test::TempDir dir;
  const std::string path = dir.File(kCopyFileName);
  {
    // The block ends the writer's life before the reader opens the path.
    CopyWriter first(path, kIdentity, false);
    first.Add("A1", {"old"});
    EXPECT_EQ(first.Finish(CopyClock::now()), 1u);
  }
  // The same reader is used throughout, so the test also covers one that was opened on the old
  // copy and has to find the new one after the replacement.
  CopyReader reader(path);
  ASSERT_TRUE(reader.Info());
  {
    // Goes out of scope without Finish, and its destructor must then remove the temporary and
    // leave the old copy alone.
    CopyWriter unfinished(path, kIdentity, false);
    unfinished.Add("A1", {"new"});
    unfinished.Add("B2", {"new"});
    EXPECT_EQ(FolderNames(dir).size(), 2u) << "the new copy is built beside the old one";
  }
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{kCopyFileName});
  // Info is asked before each round of lookups and must succeed for the results to be used; the
  // row pointers below are dereferenced without a check.
  ASSERT_TRUE(reader.Info());
  EXPECT_EQ(reader.Find("A1").row->Text("name"), "old");
  EXPECT_FALSE(reader.Find("B2").row);

  CopyWriter next(path, kIdentity, false);
  // Four rows with keys A1, empty, B2 and A1 leave two: the empty key is skipped and the second A1
  // is not counted.
  for (const char* key : {"A1", "", "B2", "A1"}) next.Add(key, {std::string("new ") + key});
  EXPECT_EQ(next.Finish(CopyClock::now()), 2u) << "an empty value is left out, a repeated one counted once";
  ASSERT_TRUE(reader.Info());
  EXPECT_EQ(reader.Info()->rows, 2u);
  EXPECT_EQ(reader.Find("A1").row->Text("name"), "new A1") << "the first row of a value answers";
  // The writer is still in scope here, so it is Finish itself, not the destructor, that has left
  // no temporary.
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{kCopyFileName});
}

TEST(CopyFile, AFixedWidthColumnsKeysAreKeptAndSoughtWithoutTrailingBlanks) {
  test::TempDir dir;
  const std::string path = dir.File(kCopyFileName);
  // The last argument makes trailing blanks meaningless, and Info reports it back from the
  // finished file.
  CopyWriter writer(path, kIdentity, true);
  writer.Add("A1                  ", {"padded"});
  // Becomes an empty key once its blanks are cut, and is left out like one: three rows are added
  // and two are counted.
  writer.Add("                    ", {"blank"});
  writer.Add(" B2                 ", {"leading"});
  EXPECT_EQ(writer.Finish(CopyClock::now()), 2u);
  CopyReader reader(path);
  ASSERT_TRUE(reader.Info());
  EXPECT_TRUE(reader.Info()->trailingBlanksIgnored);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A1", "padded"}, {"A1   ", "padded"}, {" B2", "leading"}, {"B2", ""}, {"", ""}};
  // Trailing blanks are cut from the sought text as well, so "A1   " finds the padded row. Leading
  // blanks do count: " B2" is found and "B2" is not. An empty name stands for no match.
  for (const auto& [scan, name] : cases) {
    const CopyMatch match = reader.Find(scan);
    EXPECT_EQ(match.row ? match.row->Text("name") : "", name) << "'" << scan << "'";
  }
}

TEST(CopyFile, OnlyTheTemporariesOfAKilledMakingAreRemoved) {
  test::TempDir dir;
  const std::string path = dir.File(kCopyFileName);
  // The name has to be that of the copy, a dot, eight hexadecimal digits and ".tmp". The third
  // entry comes from the naming function itself, so that the making and the removing of
  // temporaries cannot drift apart.
  const std::vector<std::string> leftovers = {"ZQXCOPY.db.0123abcd.tmp", "ZQXCOPY.db.ffffffff.tmp",
                                              std::filesystem::path(durable::NewTemporaryBeside(path)).filename().string()};
  // Near misses: the copy itself, something after ".tmp", no digits, seven digits, a "g" among
  // them, a letter in front, and another file's temporary.
  const std::vector<std::string> others = {
      "ZQXCOPY.db",          "ZQXCOPY.db.0123abcd.tmp.keep", "ZQXCOPY.db.tmp", "ZQXCOPY.db.0123abc.tmp",
      "ZQXCOPY.db.0123abcg.tmp", "xZQXCOPY.db.0123abcd.tmp", "other.db.0123abcd.tmp"};
  for (const auto* names : {&leftovers, &others}) {
    for (const std::string& name : *names) test::WriteFileBytes(dir.File(name), "x");
  }
  std::filesystem::create_directory(dir.File("ZQXCOPY.db.00000000.tmp"));
  // Counts the three files removed but not the folder, although its name fits the pattern.
  EXPECT_EQ(durable::RemoveTemporariesBeside(path), leftovers.size());
  std::vector<std::string> kept = others;
  kept.push_back("ZQXCOPY.db.00000000.tmp");  // a folder, never removed
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(FolderNames(dir), kept);
  // A second call finds nothing more to remove, even though the folder with the fitting name is
  // still there.
  EXPECT_EQ(durable::RemoveTemporariesBeside(path), 0u);
}

}  // namespace
}  // namespace zqx

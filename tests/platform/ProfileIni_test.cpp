// The profile-string layer: reading keys of initialisation files, and writes
// that change one line, keep every other byte and never leave a broken file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/Error.h"
#include "platform/ProfileIni.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

namespace fs = std::filesystem;

// Lines joined by a given line end.
std::string Join(const std::vector<std::string>& lines, const std::string& lineEnd) {
  // The last line gets the line end too, so the text ends with a finished line; an empty list
  // gives an empty string.
  std::string out;
  for (const std::string& line : lines) out += line + lineEnd;
  return out;
}

// The second byte of the first character, 0x57, is the ASCII letter W, so code that changes case
// byte by byte without knowing double-byte characters would damage this text.
const std::string kBig5Name = "\xA6\x57\xBA\xD9";   // 名稱
const std::string kBig5Backslash = "\xB3\x5C\xA5\x69";  // 許可: first character ends in 0x5C
// As a section header this gives the bytes 5B A4 5D 5D. A search for the first ']' byte would stop
// inside the character and read the name as the lone byte A4.
const std::string kBig5Bracket = "\xA4\x5D";  // a character whose second byte is ']'

// The order of the lines matters: dup stands twice in [Database] and again under [ database ], and
// later stands only there, so the cases can tell the first occurrence from a later one and the
// first section from its repeat.
const std::vector<std::string> kSample = {
    "; comment=1",
    "top=outside any section",
    "[Database]",
    "  Connect = Provider=X;Data Source=y  ",
    "cmptable=\"quoted value\"",
    "single='q'",
    "mismatched=\"x'",
    "lonequote=\"",
    "emptyquotes=\"\"",
    "empty=",
    "blanks=   \t ",
    "tabbed\t=\tvalue with  inner  spaces\t",
    "noequals",
    ";comp=1",
    "  ;indented=1",
    "dup=first",
    "dup=second",
    "filedName1=" + kBig5Name,
    "path=C:\\" + kBig5Backslash + "\\db.mdb",
    "[" + kBig5Bracket + "]",
    "big5section=yes",
    "[Other]",
    "k=v",
    "[ database ]",
    "dup=third",
    "later=from the second section",
};

TEST(ProfileIni, ReadsKeysWithEveryLineEnd) {
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  };
  // No value in the sample is the text default, so that result can only mean that the key was not
  // found. The value of lonequote is one byte, both its first and its last character, so a pair of
  // quotes needs at least two bytes; emptyquotes has just those two and becomes empty.
  const std::vector<Case> cases = {
      {"database", "connect", "Provider=X;Data Source=y"},  // names in any case, blanks trimmed
      {"DATABASE", "CMPTABLE", "quoted value"},            // matching quotes removed
      {"database", "single", "q"},
      {"database", "mismatched", "\"x'"},                   // quotes that do not pair stay
      {"database", "lonequote", "\""},
      {"database", "emptyquotes", ""},
      {"database", "empty", ""},                            // present and empty: empty, not default
      {"database", "blanks", ""},
      {"database", "tabbed", "value with  inner  spaces"},
      {"database", "noequals", "default"},                  // a line without '=' is no key
      {"database", "comp", "default"},                      // a comment is no key
      {"database", "indented", "default"},
      {"database", ";comp", "default"},
      {"database", "dup", "first"},                         // the first occurrence counts
      {"database", "later", "default"},                     // a repeated section is not read
      {"database", "filedName1", kBig5Name},
      {"database", "path", "C:\\" + kBig5Backslash + "\\db.mdb"},
      {kBig5Bracket.c_str(), "big5section", "yes"},
      {"Other", "k", "v"},
      {"database", "k", "default"},                         // key of another section
      {"", "top", "default"},                               // keys before any section: none
      {"missing", "k", "default"},
      {"database", "missing", "default"},
      {" database ", " connect ", "Provider=X;Data Source=y"},
  };
  // The elements of the list are char pointers, so each round builds its own string. The lone CR
  // round fails if lines are split at LF alone, since the whole file would then be one line.
  for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
    TempDir dir;
    const std::string path = dir.File("ConFig.INI");
    WriteFileBytes(path, Join(kSample, lineEnd));
    for (const Case& c : cases) {
      EXPECT_EQ(GetProfileString(path, c.section, c.key, "default"), c.expected)
          << "[" << c.section << "] " << c.key << " with line end " << test::ToHex(lineEnd);
    }
  }
}

TEST(ProfileIni, MissingFileGivesDefaults) {
  TempDir dir;
  // Neither making the object nor reading through it may need the file or create it; the last
  // check of the test holds both to that.
  const IniFile ini(dir.File("ConFig.INI"));
  EXPECT_EQ(ini.ReadString("COM", "COM", "COM1"), "COM1");
  EXPECT_EQ(ini.ReadInteger("database", "dbType", 2), 2);
  EXPECT_TRUE(ini.ReadBool("Message", "AUTO", true));
  EXPECT_FALSE(fs::exists(ini.FileName()));
}

TEST(ProfileIni, LongValuesAreCutAt2047Bytes) {
  TempDir dir;
  const std::string path = dir.File("ConFig.INI");
  const std::string longValue(3000, 'a');
  // A double-byte character across the limit is left out whole.
  const std::string straddling = std::string(2046, 'b') + kBig5Name;
  // With quotes the second value is 3002 bytes. The quotes must come off before the cut: cutting
  // first would leave an opening quote without its partner, and the result would be that quote and
  // 2046 letters instead of 2047.
  WriteFileBytes(path, "[s]\r\nlong=" + longValue + "\r\nquoted=\"" + longValue +
                           "\"\r\nbig5=" + straddling + "\r\nexact=" + std::string(2047, 'c') +
                           "\r\n");
  EXPECT_EQ(GetProfileString(path, "s", "long", ""), std::string(2047, 'a'));
  EXPECT_EQ(GetProfileString(path, "s", "quoted", ""), std::string(2047, 'a'));
  // The first Big5 character takes bytes 2047 and 2048 of the value. A plain cut at 2047 would
  // keep its lead byte alone, so the result stops at 2046.
  EXPECT_EQ(GetProfileString(path, "s", "big5", ""), std::string(2046, 'b'));
  // The limit is inclusive: a value of exactly 2047 bytes comes back whole. That is what a
  // 2048-byte buffer holds beside its terminating NUL.
  EXPECT_EQ(GetProfileString(path, "s", "exact", ""), std::string(2047, 'c'));
}

TEST(ProfileIni, ReadsIntegersAndBooleans) {
  struct Case {
    const char* stored;
    // -99 also marks the cases that are no number, so no case may store a real -99.
    int integer;  // read with the default -99
  };
  // A sign is taken before decimal digits but not together with a hexadecimal prefix, and the
  // whole text must be a number: 12abc does not read as 12. Values outside int give the default
  // instead of wrapping: 0x80000000 is 2147483648, one above the largest int. The smallest int is
  // written as a subtraction because the literal 2147483648 does not fit an int.
  const std::vector<Case> cases = {
      {"5", 5},           {"-7", -7},        {"+8", 8},
      {" 42 ", 42},       {"\"3\"", 3},      {"007", 7},
      {"0x1F", 31},       {"0X1f", 31},      {"$ff", 255},
      {"0x3", 3},         {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},      {"0x7FFFFFFF", 2147483647},
      {"", -99},          {"abc", -99},      {"12abc", -99},
      {"1.5", -99},       {"0x", -99},       {"$", -99},
      {"0x-1", -99},      {"-0x1", -99},     {"$+1", -99},
      {"+-5", -99},       {"- 5", -99},      {"1 2", -99},
      {"0x80000000", -99}, {"99999999999", -99},
  };
  TempDir dir;
  // The object is made before its file exists, and the file is written twice below, so each read
  // has to look at the file's present content and not at a copy kept from construction.
  const IniFile ini(dir.File("ConFig.INI"));
  std::string content = "[n]\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The position in the table becomes the key, k0, k1 and so on, so the reading loop below finds
    // each stored text again by its index.
    content += "k" + std::to_string(i) + "=" + cases[i].stored + "\n";
  }
  WriteFileBytes(ini.FileName(), content);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string key = "k" + std::to_string(i);
    EXPECT_EQ(ini.ReadInteger("n", key, -99), cases[i].integer) << cases[i].stored;
    // Both defaults are tried because one alone could agree by chance with a value wrongly parsed
    // from the text.
    if (cases[i].integer == -99) {
      // Not a number: the default, whichever it is.
      EXPECT_TRUE(ini.ReadBool("n", key, true)) << cases[i].stored;
      EXPECT_FALSE(ini.ReadBool("n", key, false)) << cases[i].stored;
    } else {
      // Any number but zero counts as true, so -7 does as well. The default is false here, so true
      // can only come from the file.
      EXPECT_EQ(ini.ReadBool("n", key, false), cases[i].integer != 0) << cases[i].stored;
    }
  }
  // None of the cases above is zero. These zeros are read with the default true, so that false
  // must come from the file, and minus with the default false for the same reason.
  WriteFileBytes(ini.FileName(), "[n]\nzero=0\nhexzero=0x0\nminus=-1\n");
  EXPECT_FALSE(ini.ReadBool("n", "zero", true));
  EXPECT_FALSE(ini.ReadBool("n", "hexzero", true));
  EXPECT_TRUE(ini.ReadBool("n", "minus", false));
}

TEST(ProfileIni, WriteChangesOnlyItsLine) {
  struct Case {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  };
  // Added lines take the line end the file already uses, and CR LF where it has none. A new key
  // goes after the last line of its section that is neither blank nor a comment, so blank lines
  // and a comment above the next header stay with that header. A last line without a line end
  // stays so when it is replaced, but gets one when something is added after it.
  const std::vector<Case> cases = {
      {"replace: the line becomes name=value, the name as the file spells it",
       "[a]\r\n  Key = old  \r\nz=1\r\n", "A", "KEY", "new",
       "[a]\r\nKey=new\r\nz=1\r\n"},
      {"replace: blanks that an earlier value brought are gone",
       "[COM]\r\nCOM=   COM7\r\n", "COM", "COM", "COM8", "[COM]\r\nCOM=COM8\r\n"},
      {"replace the first of two",
       "[a]\nk=1\nk=2\n", "a", "k", "3", "[a]\nk=3\nk=2\n"},
      {"a repeated section is not written either",
       "[a]\nx=1\n[b]\n[A]\nk=1\n", "a", "k", "2", "[a]\nx=1\nk=2\n[b]\n[A]\nk=1\n"},
      {"replace with an empty value",
       "[a]\nk=1\n", "a", "k", "", "[a]\nk=\n"},
      {"replace the last line without a line end",
       "[a]\nk=1", "a", "k", "22", "[a]\nk=22"},
      {"add after the last key, before blank lines",
       "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", "a", "k", "v",
       "[a]\r\nx=1\r\nk=v\r\n\r\n[b]\r\ny=2\r\n"},
      {"add before a trailing comment",
       "[a]\nx=1\n; settings of b\n[b]\n", "a", "k", "v",
       "[a]\nx=1\nk=v\n; settings of b\n[b]\n"},
      {"add after a line the layer does not understand",
       "[a]\nx=1\nsomething\n\n", "a", "k", "v", "[a]\nx=1\nsomething\nk=v\n\n"},
      {"add to a section that has only its header",
       "[a]\n[b]\n", "a", "k", "v", "[a]\nk=v\n[b]\n"},
      {"add to the first of repeated sections",
       "[a]\nx=1\n[a]\ny=2\n", "a", "k", "v", "[a]\nx=1\nk=v\n[a]\ny=2\n"},
      {"add after a last line without a line end",
       "[a]\nx=1", "a", "k", "v", "[a]\nx=1\nk=v\n"},
      {"add a section, lone CR line ends",
       "[a]\rx=1\r", "b", "k", "v", "[a]\rx=1\r[b]\rk=v\r"},
      {"add a section after a last line without a line end",
       "[a]\nx=1", "b", "k", "v", "[a]\nx=1\n[b]\nk=v\n"},
      {"add a section to an empty file", "", "b", "k", "v", "[b]\r\nk=v\r\n"},
      {"add a section to a file without line ends", "; note", "b", "k", "v",
       "; note\r\n[b]\r\nk=v\r\n"},
      {"keys before any section are not the section's",
       "k=1\n[a]\n", "a", "k", "2", "k=1\n[a]\nk=2\n"},
      {"Big5 bytes kept",
       "[a]\r\nlabel=" + kBig5Name + "\r\n", "a", "other", kBig5Backslash.c_str(),
       "[a]\r\nlabel=" + kBig5Name + "\r\nother=" + kBig5Backslash + "\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.File("ConFig.INI");
    WriteFileBytes(path, c.before);
    WriteProfileString(path, c.section, c.key, c.value);
    EXPECT_EQ(ReadFileBytes(path), c.after) << c.what;
    // None of the values has outer blanks or quotes, so each must read back just as it was
    // written. This also shows that reads and writes settle on the same line where keys or
    // sections repeat.
    EXPECT_EQ(GetProfileString(path, c.section, c.key, "default"), c.value) << c.what;
  }
}

TEST(ProfileIni, ReplaceKeepsEveryOtherByte) {
  TempDir dir;
  const std::string path = dir.File("ConFig.INI");
  // Mixed line ends, comments, unknown lines, NUL and Big5 bytes, no final line end.
  const std::string head = "\xEF\xBB\xBF; written by hand\r\n[COM]\nCOM=COM1\r\n"
                           "\r\n[database]\r\n  garbage line\r\n" +
                           std::string("nul\0byte=1", 10) + "\r\n";
  // The tail begins with the line end of the replaced line, so that line end has to survive as
  // well as everything after it.
  const std::string tail = "\r\nfiledName1=" + kBig5Name + "\r\n\r\n;end";
  WriteFileBytes(path, head + "cmptable\t=\tOld" + tail);
  WriteProfileString(path, "Database", "CmpTable", "New" + kBig5Name);
  // The name keeps the spelling of the file, cmptable, though the caller wrote CmpTable; the tabs
  // on both sides of the equals sign go with the old value.
  EXPECT_EQ(ReadFileBytes(path), head + "cmptable=New" + kBig5Name + tail);
}

// A value typed with blanks around it is stored without them, so a later
// write leaves the line as name=value.
TEST(ProfileIni, WrittenValuesGatherNoBlanks) {
  TempDir dir;
  const std::string path = dir.File("ConFig.INI");
  WriteFileBytes(path, "[COM]\r\nCOM=COM1\r\n");
  WriteProfileString(path, "COM", "COM", "   COM7");
  EXPECT_EQ(ReadFileBytes(path), "[COM]\r\nCOM=COM7\r\n");
  // Blanks behind the value, a tab among them, go on a replaced line; the next write has blanks on
  // both sides of a value for a key that is new.
  WriteProfileString(path, "COM", "COM", "COM8\t ");
  WriteProfileString(path, "COM", "other", " x ");
  EXPECT_EQ(ReadFileBytes(path), "[COM]\r\nCOM=COM8\r\nother=x\r\n");
}

// The whole layout in one read: which lines reads reach, and the keys of a
// section with the values GetProfileString gives.
TEST(ProfileIni, LinesAndSectionsInOneRead) {
  TempDir dir;
  const std::string path = dir.File("ConFig.INI");
  WriteFileBytes(path,
                 "top=1\r\n"            // 1: before any section
                 "[Ports]\r\n"          // 2
                 "COM7 = \"/dev/a\"\r\n"  // 3
                 "; COM8=/dev/c\r\n"    // 4: a comment
                 "com7=/dev/b\r\n"      // 5: the same key again
                 "COM9=" + std::string(3000, 'x') + "\r\n"  // 6
                 "[other]\r\n"          // 7
                 "[ports]\r\n"          // 8: the same section again
                 "COM10=/dev/d\r\n");   // 9
  struct Expected {
    ProfileLine::Kind kind;
    std::size_t number;
    const char* section;
    const char* name;
    // True where a read by name can reach the line: false for keys before any section, for a key
    // repeated in its section, and for a repeated section with all its keys.
    bool read;
  };
  using K = ProfileLine::Kind;
  const std::vector<Expected> expected = {
      {K::Key, 1, "", "top", false},          {K::Section, 2, "Ports", "", true},
      {K::Key, 3, "Ports", "COM7", true},     {K::Key, 5, "Ports", "com7", false},
      {K::Key, 6, "Ports", "COM9", true},     {K::Section, 7, "other", "", true},
      {K::Section, 8, "ports", "", false},    {K::Key, 9, "ports", "COM10", false},
  };
  const std::vector<ProfileLine> lines = ReadProfileLines(path);
  // The loop below indexes both lists by the same position, so a difference in size has to end the
  // test here.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(expected[i].number);
    EXPECT_EQ(lines[i].kind, expected[i].kind);
    EXPECT_EQ(lines[i].number, expected[i].number);
    EXPECT_EQ(lines[i].section, expected[i].section);
    EXPECT_EQ(lines[i].name, expected[i].name);
    EXPECT_EQ(lines[i].read, expected[i].read);
  }
  EXPECT_EQ(lines[2].value, "/dev/a");
  EXPECT_EQ(lines[4].value.size(), 3000u) << "the layout gives the whole value";

  // The name is trimmed and matched in any case. The repeated com7 and the COM10 of the second
  // [ports] are left out, which leaves two keys in the order of the file.
  const auto section = GetProfileSection(path, " PORTS ");
  ASSERT_EQ(section.size(), 2u);
  EXPECT_EQ(section[0], (std::pair<std::string, std::string>("COM7", "/dev/a")));
  EXPECT_EQ(section[1].first, "COM9");
  // Unlike the layout, which gives all 3000 bytes, the section list cuts the value as a single
  // read does, to 2047 bytes.
  EXPECT_EQ(section[1].second, GetProfileString(path, "Ports", "COM9", ""));
  EXPECT_TRUE(GetProfileSection(path, "missing").empty());
  EXPECT_TRUE(ReadProfileLines(dir.File("missing.INI")).empty());
}

TEST(ProfileIni, FirstWriteCreatesTheFile) {
  TempDir dir;
  const std::string path = dir.File("ConFig.INI");
#ifdef _WIN32
  WriteProfileString(path, "COM", "COM", "COM3");
  EXPECT_EQ(ReadFileBytes(path), "[COM]\r\nCOM=COM3\r\n");
#else
  // The mask decides the mode of a new file, so it is set to a known value: 0666 without the bits
  // of 022 is 0644. It belongs to the whole process and is put back after the write.
  const mode_t previous = umask(022);
  WriteProfileString(path, "COM", "COM", "COM3");
  umask(previous);
  EXPECT_EQ(ReadFileBytes(path), "[COM]\r\nCOM=COM3\r\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // A new settings file must get the ordinary mode; one first made private to its owner, with
  // 0600, would fail here.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
#endif
}

TEST(ProfileIni, WriteKeepsPermissionsAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.File("ConFig.INI");
  WriteFileBytes(path, "[a]\nk=1\n");
#ifndef _WIN32
  // 0640 differs from the 0644 that a new file gets under the usual mask of 022, so the mode can
  // only match if the write carries it over from the old file.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
#endif
  const IniFile ini(path);
  ini.WriteString("a", "k", "2");
  ini.WriteInteger("a", "n", 7);
  ini.WriteBool("b", "flag", true);
  // The three writes take the three paths in turn: k is replaced, n is added after it, and flag
  // brings a new section at the end, with true stored as 1.
  EXPECT_EQ(ReadFileBytes(path), "[a]\nk=2\nn=7\n[b]\nflag=1\n");
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
#endif
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  // Comparing the whole listing catches a leftover of any name, after a replaced line, an added
  // key and an added section alike.
  EXPECT_EQ(names, std::vector<std::string>{"ConFig.INI"});
}

#ifndef _WIN32
// On Windows a file that another program holds open without sharing its
// deletion cannot be replaced; there the write is refused instead.
TEST(ProfileIni, WriteReplacesTheFileInOneStep) {
  // A reader that opened the file before the write sees the old content
  // whole: the new content arrives as another file under the same name.
  TempDir dir;
  const std::string path = dir.File("ConFig.INI");
  WriteFileBytes(path, "[a]\nk=old\n");
  // The stream is opened before the write but read after it. Had the write truncated and refilled
  // the same file, the stream would find the new content.
  std::ifstream before(path, std::ios::binary);
  WriteProfileString(path, "a", "k", "new");
  // The extra parentheses round the first argument keep this from being parsed as the declaration
  // of a function.
  const std::string oldContent((std::istreambuf_iterator<char>(before)),
                               std::istreambuf_iterator<char>());
  EXPECT_EQ(oldContent, "[a]\nk=old\n");
  EXPECT_EQ(ReadFileBytes(path), "[a]\nk=new\n");
}
#endif

#ifndef _WIN32
// Symbolic links need a privilege on Windows that a test cannot count on.
TEST(ProfileIni, WriteThroughALinkChangesTheLinkedFile) {
  TempDir dir;
  fs::create_directory(dir.Path() / "real");
  const std::string real = dir.File("real/settings.ini");
  const std::string link = dir.File("ConFig.INI");
  WriteFileBytes(real, "[a]\nk=1\n");
  fs::create_symlink(real, link);
  WriteProfileString(link, "a", "k", "2");
  // Renaming a new file over the link's own name would turn the link into a plain file and leave
  // the real one at k=1; the write has to follow the link first.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(real), "[a]\nk=2\n");
}
#endif

// The text of the refusal, with the full path of the settings file.
void ExpectRefused(const IniFile& ini, const std::string& fullPath, const char* value) {
  try {
    ini.WriteString("a", "k", value);
    // Reached only when the write returns normally. An exception of another type is not caught
    // here and fails the test by itself.
    ADD_FAILURE() << "the write was not refused";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + fullPath);
  }
}

TEST(ProfileIni, ReadOnlyFileRefusesWrites) {
  TempDir dir;
  const std::string path = dir.File("ConFig.INI");
  WriteFileBytes(path, "[a]\nk=1\n");
  // Replacing a file by renaming another over it needs write permission on the folder, not on the
  // file, so the refusal has to come from a look at the file's own permissions.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Also as root, and also when the value would not change.
  ExpectRefused(IniFile(path), path, "2");
  // k is 1 already: a write that returned early for an unchanged value would miss the refusal.
  ExpectRefused(IniFile(path), path, "1");
  EXPECT_EQ(ReadFileBytes(path), "[a]\nk=1\n");

  // A relative name is reported with its full path.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.Path());
  ExpectRefused(IniFile("ConFig.INI"), path, "2");
  // The working directory is shared by the whole process, so it is put back before other tests
  // run.
  fs::current_path(previous);
}

#ifndef _WIN32
// The read-only attribute of a Windows folder does not stop new files.
TEST(ProfileIni, ReadOnlyFolderRefusesWrites) {
  TempDir dir;
  const std::string existing = dir.File("ConFig.INI");
  const std::string missing = dir.File("New.INI");
  WriteFileBytes(existing, "[a]\nk=1\n");
  // The existing file keeps its own write permission; what fails is making a new file beside it.
  // The missing file must be refused with the same message.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
  ExpectRefused(IniFile(existing), existing, "2");
  ExpectRefused(IniFile(missing), missing, "2");
  // Write permission returns before the checks, so that the folder's content can be removed again
  // even if one of them fails.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  EXPECT_EQ(ReadFileBytes(existing), "[a]\nk=1\n");
  EXPECT_FALSE(fs::exists(missing));
  // The one entry is the existing file: the refused writes left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}
#endif

TEST(ProfileIni, RefusesWhatWouldBreakTheFile) {
  TempDir dir;
  const std::string path = dir.File("ConFig.INI");
  WriteFileBytes(path, "[a]\nk=1\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Each of these would read back as something else: a line break in a value or section starts a
  // new line, k=x with 1 would become the key k with the value x=1, ;k would be a comment, and
  // keys outside a section are not read.
  const std::vector<Case> cases = {
      {"a", "k", "two\nlines"}, {"a", "k", "cr\ronly"}, {"a", "k=x", "1"},
      {"a", ";k", "1"},         {"a", "", "1"},         {"", "k", "1"},
      {"a\nb", "k", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(WriteProfileString(path, c.section, c.key, c.value), Error)
        << c.section << "/" << c.key;
  }
  // Checked once after all the cases, so each refusal must come before anything in the file is
  // changed.
  EXPECT_EQ(ReadFileBytes(path), "[a]\nk=1\n");
}

}  // namespace
}  // namespace zqx

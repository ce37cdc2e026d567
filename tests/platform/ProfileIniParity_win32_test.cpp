// Our settings-file layer against the system's own profile-string functions:
// thousands of small generated files and queries must read the same, and a
// write must leave the value that the system reads back.

#include <windows.h>
// windows.h names macros after our functions.
#undef GetProfileString
#undef WriteProfileString

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/ProfileIni.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::ToHex;
using test::WriteFileBytes;

const std::vector<std::string> kSections = {
    "database", "DataBase", "COM", "Message", "Ports", "\xB8\xEA\xAE\xC6",  // 資料 in Big5
    "\xA5\x5C\xAF\xE0",                                                      // 功能: trail byte '\'
    "two words"};
const std::vector<std::string> kKeys = {"connect", "Connect", "COM", "dbType", "filedName1",
                                        "AUTOClose", "\xC4\xE6\xA6\xEC", "key two"};  // 欄位
const std::vector<std::string> kLineEnds = {"\r\n", "\n", "\r"};

std::string Pick(std::mt19937& random, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

std::string Spaces(std::mt19937& random) {
  static const std::vector<std::string> kinds = {"", "", " ", "  ", "\t", " \t "};
  return Pick(random, kinds);
}

// Names in the case the file happens to use.
std::string MixCase(std::mt19937& random, std::string name) {
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x80 && random() % 3 == 0) {
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
  }
  return name;
}

std::string Value(std::mt19937& random) {
  switch (random() % 12) {
    case 0: return "";
    case 1: return "\"quoted value\"";
    case 2: return "'single'";
    case 3: return "\"unbalanced";
    case 4: return "\"\"";
    case 5: return std::string(1500 + random() % 1200, 'v') + "end";
    case 6: return "\xBF\xF9\xBB\x7E \xA5\xBF\xBD\x54";  // 錯誤 正確
    case 7: return "a=b=c";
    case 8: return "0x3";
    case 9: return "Provider=SQLite;Data Source=C:\\db\\\xB8\xEA\xAE\xC6.db";
    case 10: return "in \"the\" middle";
    default: return "plain " + std::to_string(random() % 1000);
  }
}

// The section and key names a generated file uses, as picked (before their
// case was mixed).
struct UsedNames {
  std::vector<std::string> sections;
  std::vector<std::string> keys;
};

std::string MakeFile(std::mt19937& random, UsedNames* used = nullptr) {
  const std::string end = Pick(random, kLineEnds);
  std::string text;
  if (random() % 4 == 0) text += "orphan=before any section" + end;
  const int sections = 1 + random() % 4;
  for (int s = 0; s < sections; ++s) {
    const std::string section = Pick(random, kSections);
    if (used) used->sections.push_back(section);
    text += Spaces(random) + "[" + Spaces(random) + MixCase(random, section) + Spaces(random) + "]" +
            Spaces(random) + end;
    const int keys = random() % 6;
    for (int k = 0; k < keys; ++k) {
      switch (random() % 8) {
        case 0: text += "; a comment=with an equals sign" + end; break;
        case 1: text += end; break;
        default: {
          const std::string key = Pick(random, kKeys);
          if (used) used->keys.push_back(key);
          text += Spaces(random) + MixCase(random, key) + Spaces(random) + "=" + Spaces(random) + Value(random) +
                  Spaces(random) + end;
        }
      }
    }
  }
  if (random() % 3 == 0 && !text.empty()) text.resize(text.size() - end.size());  // no final line end
  return text;
}

std::string SystemRead(const std::string& path, const std::string& section, const std::string& key) {
  std::vector<char> buffer(2048);
  const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), "DEF", buffer.data(),
                                                static_cast<DWORD>(buffer.size()), path.c_str());
  return std::string(buffer.data(), length);
}

TEST(ProfileIniParity, ReadsWhatTheSystemReads) {
  TempDir dir;
  const std::string path = dir.File("ConFig.INI");
  std::mt19937 random(20120323);
  int queries = 0;
  int valuesRead = 0;  // queries the system answered with a value of the file
  int differences = 0;
  // Each call of the system's costs a round trip to Wine's server, which
  // another Wine program at work can slow many times over: the files are
  // few enough for that, and half the queries name a section and key that
  // the file has, so that most calls read a value rather than the default.
  for (int file = 0; file < 400; ++file) {
    UsedNames used;
    const std::string text = MakeFile(random, &used);
    WriteFileBytes(path, text);
    for (int q = 0; q < 6; ++q) {
      const bool fromFile = q % 2 == 0 && !used.sections.empty() && !used.keys.empty();
      const std::string section =
          Spaces(random) + MixCase(random, Pick(random, fromFile ? used.sections : kSections));
      const std::string key = MixCase(random, Pick(random, fromFile ? used.keys : kKeys)) + Spaces(random);
      const std::string ours = GetProfileString(path, section, key, "DEF");
      const std::string system = SystemRead(path, section, key);
      ++queries;
      if (system != "DEF") ++valuesRead;
      if (ours != system && ++differences <= 10) {
        ADD_FAILURE() << "[" << section << "] " << key << "\nfile: " << ToHex(text)
                      << "\nours:   " << ToHex(ours) << "\nsystem: " << ToHex(system);
      }
    }
  }
  EXPECT_EQ(differences, 0) << "of " << queries << " queries";
  std::printf("queries that read a value of the file: %d of %d\n", valuesRead, queries);
}

TEST(ProfileIniParity, WritesLeaveWhatTheSystemReadsBack) {
  TempDir dir;
  const std::string ours = dir.File("ours.ini");
  const std::string system = dir.File("system.ini");
  std::mt19937 random(19);
  int valueDifferences = 0;
  int fileDifferences = 0;
  std::string firstFileDifference;
  for (int file = 0; file < 1000; ++file) {
    const std::string text = MakeFile(random);
    WriteFileBytes(ours, text);
    WriteFileBytes(system, text);
    const std::string section = MixCase(random, Pick(random, kSections));
    const std::string key = MixCase(random, Pick(random, kKeys));
    std::string value = Value(random);
    if (value.size() > 2047) value.resize(2047);
    WriteProfileString(ours, section, key, value);
    ASSERT_TRUE(WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                           system.c_str()));
    const std::string readOurs = SystemRead(ours, section, key);
    const std::string readSystem = SystemRead(system, section, key);
    if (readOurs != readSystem && ++valueDifferences <= 10) {
      ADD_FAILURE() << "[" << section << "] " << key << " = " << value << "\nfile: " << ToHex(text)
                    << "\nours:   " << ToHex(readOurs) << "\nsystem: " << ToHex(readSystem);
    }
    if (ReadFileBytes(ours) != ReadFileBytes(system) && ++fileDifferences == 1) {
      firstFileDifference = "before: " + ToHex(text) + "\nours:   " + ToHex(ReadFileBytes(ours)) +
                            "\nsystem: " + ToHex(ReadFileBytes(system));
    }
  }
  EXPECT_EQ(valueDifferences, 0);
  // Not a failure: the system may rewrite the whole file in its own layout.
  std::printf("files that the system rewrote differently from ours: %d of 1000\n%s\n",
              fileDifferences, firstFileDifference.c_str());
}

}  // namespace
}  // namespace zqx

// zqxdev encode and decode, run as the real program.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace zqx {
namespace {

using test::FromHex;
using test::ReadFileBytes;
using test::TempDir;
using test::ToHex;
using test::WriteFileBytes;

// exitCode stays -1 when the fork or the wait fails, and is -1 when a signal ends the program, so
// it cannot equal a code that a test expects.
struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs zqxdev with the arguments, feeding `input` on standard input.
Result RunZqxdev(const std::vector<std::string>& args, const std::string& input = "") {
  TempDir dir;
  // Files stand in for pipes on all three streams, so the child can write any amount without the
  // parent having to read along.
  WriteFileBytes(dir.File("in"), input);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(dir.File("in").c_str(), O_RDONLY);
    int out = open(dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(dir.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 for a failed redirection and 127 for a failed exec stay apart from the 0, 1 and 2 the
    // tests expect. _exit skips the exit handlers and buffers that the child inherited from the
    // test program.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(ZQXDEV_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZQXDEV_PATH, argv.data());
    _exit(127);
  }
  Result r;
  int status = 0;
  // The wait comes before the reads, so both output files are complete by then. Their contents are
  // copied into r before dir removes the folder on return.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFileBytes(dir.File("out"));
  r.err = ReadFileBytes(dir.File("err"));
  return r;
}

std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// In both frames the checksum stands just before the closing 7E, and zeros fill the room behind
// the text. kExample2 carries 錯誤 as the 16-bit units 932F and 8AA4, low byte first (2F 93 A4 8A),
// after a length of 04 bytes.
const std::string kExample1 =
    FromHex("7E 80 90 02 00 00 B0 B6 03 02 00 01 00 5C 02 61 00 62 00 63 00") + Zeros(163) + FromHex("72 7E");
const std::string kExample2 =
    FromHex("7E 80 90 02 00 00 B0 B6 03 02 04 03 00 04 2F 93 A4 8A") + Zeros(165) + FromHex("84 7E");

TEST(ZqxdevEncode, PrintsTheFrameAsHex) {
  // Rows 1 and 2 expect the same frame, which pins the values used when the options are left out.
  // Rows 3 and 4 do so for the text: UTF-8 錯誤 and its Big5 bytes BF F9 BB 7E must meet in one
  // frame, although the last of them equals the frame's boundary byte.
  struct Case {
    std::vector<std::string> args;
    std::string frame;
  } cases[] = {
      {{"encode", "--text", "abc"}, kExample1},
      {{"encode", "--code", "b6 03", "--auto-close", "0x02", "--status-a", "0", "--status-b", "1",
        "--reserved", "0", "--text-hex", "616263"},
       kExample1},
      {{"encode", "--status-a", "4", "--status-b", "0x03", "--text", "錯誤"}, kExample2},
      {{"encode", "--status-a", "4", "--status-b", "3", "--text-hex", "BF F9 BB 7E"}, kExample2},
  };
  for (const auto& c : cases) {
    Result r = RunZqxdev(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, ToHex(c.frame) + "\n");
    EXPECT_EQ(r.err, "");
  }
  // 128 is 0x80, which decode shows as off. Thirty characters are ten bytes at three characters
  // each, so the comparison ends with the auto-close byte.
  Result off = RunZqxdev({"encode", "--auto-close", "128", "--text", ""});
  EXPECT_EQ(off.out.substr(0, 30), "7E 80 90 02 00 00 B0 B6 03 80 ");
}

TEST(ZqxdevEncode, RejectsBadArgumentsWithUsageExit) {
  // The rows leave out the subcommand, which the loop puts in front. 256 is the first value too
  // large for a one-byte field, and F0 9F 98 80 is well-formed UTF-8 for a character that Big5
  // lacks.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--auto-close", "256", "--text", "a"}, "--auto-close: 256 is over 255"},
      {{"--status-a", "0x100", "--text", "a"}, "--status-a: 0x100 is over 255"},
      {{"--reserved", "-1", "--text", "a"}, "--reserved: '-1' is not a number"},
      {{"--status-b", "0x", "--text", "a"}, "--status-b: '0x' is not a number"},
      {{"--auto-close", "2s", "--text", "a"}, "--auto-close: '2s' is not a number"},
      {{"--code", "B6", "--text", "a"}, "--code: needs exactly 2 bytes, got 1"},
      {{"--text", "a", "--text-hex", "61"}, "give the text once"},
      {{"--text-hex", "6"}, "odd number of hex digits"},
      {{"--text", "a\xF0\x9F\x98\x80"}, "--text: not valid UTF-8, or holds characters that code page"},
      {{"--auto-close", "2"}, "no text"},
      {{"--text"}, "--text needs a value"},
      {{"--colour", "red", "--text", "a"}, "unknown option '--colour'"},
      {{"abc"}, "unexpected argument 'abc'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"encode"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = RunZqxdev(args);
    EXPECT_EQ(r.exitCode, 2) << c.error;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(ZqxdevDecode, ShowsTheFields) {
  const std::string expected =
      "code        B6 03\n"
      "auto-close  02 (2 s)\n"
      "status-a    04\n"
      "status-b    03\n"
      "reserved    00\n"
      "length      04 (2 code units)\n"
      "checksum    84\n"
      "text        錯誤\n";
  // The cut after 7 characters falls inside the third byte, giving "7E 80 9" and "0 02 ...", so
  // decode has to join its arguments before it pairs the digits.
  const std::string hex = ToHex(kExample2);
  // As arguments split anywhere, and on standard input with line breaks.
  Result args = RunZqxdev({"decode", hex.substr(0, 7), hex.substr(7)});
  EXPECT_EQ(args.exitCode, 0) << args.err;
  EXPECT_EQ(args.out, expected);
  std::string lines = hex;
  // A byte and its blank take 3 characters, so 16 bytes take 48 and the blank behind the sixteenth
  // is at index 47.
  for (std::size_t at = 47; at < lines.size(); at += 48) lines[at] = '\n';  // 16 bytes a line
  Result stdinRun = RunZqxdev({"decode"}, lines + "\n");
  EXPECT_EQ(stdinRun.exitCode, 0) << stdinRun.err;
  EXPECT_EQ(stdinRun.out, expected);

  // A CR in the text shows as ⏎; auto-close off shows as off.
  Result encoded = RunZqxdev({"encode", "--auto-close", "0x80", "--text", "品名\r數量"});
  ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
  Result shown = RunZqxdev({"decode"}, encoded.out);
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("auto-close  80 (off)\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("text        品名⏎數量\n"), std::string::npos) << shown.out;
}

TEST(ZqxdevDecode, DamagedFrameAndBadInput) {
  std::string damaged = kExample1;
  // Only the checksum changes, from 72 to 71, so decode still computes 72 from the other bytes.
  damaged[damaged.size() - 2] = 0x71;
  Result r = RunZqxdev({"decode", ToHex(damaged)});
  // A frame that reads as hex but is damaged exits with 1; input that gives no whole bytes at all
  // exits with 2, as in the cases below.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zqxdev decode: damaged frame: checksum mismatch: frame says 71, bytes give 72\n");

  struct Case {
    std::vector<std::string> args;
    std::string input;
    const char* error;
  } cases[] = {
      {{"decode", "7E 8G"}, "", "not a hex digit: 'G'"},
      {{"decode", "7E 8"}, "", "odd number of hex digits"},
      {{"decode"}, " \n", "no frame given"},
  };
  for (const auto& c : cases) {
    Result bad = RunZqxdev(c.args, c.input);
    EXPECT_EQ(bad.exitCode, 2) << c.error;
    EXPECT_NE(bad.err.find(c.error), std::string::npos) << bad.err;
  }
}

}  // namespace
}  // namespace zqx

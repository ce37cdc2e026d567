// Soak of the whole bridge: lines through a pseudo-terminal into a running
// zqxlink with comparison (SQLite) and recording on, as fast as the bridge
// takes them. Reports lines sent, answered, recorded, lost and duplicated, and
// the bridge's memory as the run goes on. Not a test: run it by hand.
//
//   zqxlink_soak [LINES] [FOLDER] [CODES]
//
// LINES defaults to 100000. FOLDER (default /dev/shm, else the temporary
// folder; "" for the default) holds the program folder; every record is
// flushed to disk, so a memory file system measures the bridge rather than
// the disk. CODES (default LINES) is how many different values are sent, in
// turn: fewer codes touch fewer pages of the database, whose page cache
// (2 MB at most) otherwise grows with every new row read.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include "link/DisplayFrameDecode.h"
#include "support/ChildProcess.h"
#include "support/ProcessFigures.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Code(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "S%06d", i);
  return text;
}

struct Tally {
  std::size_t total = 0, lost = 0, duplicated = 0;
};

// Compares what came back with what was sent, value by value: a value that
// came back fewer times than sent lost lines, more times duplicated them.
Tally Compare(const std::vector<std::string>& got, int sent, int codes) {
  std::map<std::string, long> balance;  // sent minus got
  for (int i = 0; i < sent; ++i) ++balance[Code(i % codes)];
  for (const std::string& text : got) --balance[text];
  Tally tally;
  tally.total = got.size();
  for (const auto& [code, left] : balance) {
    if (left > 0) tally.lost += static_cast<std::size_t>(left);
    if (left < 0) tally.duplicated += static_cast<std::size_t>(-left);
  }
  return tally;
}

int Run(int lines, int codes, const std::filesystem::path& base) {
  zqx::test::TempDir scratch;
  const std::filesystem::path program = base / ("zqx-soak-" + std::to_string(::getpid()));
  std::filesystem::create_directories(program);
  const std::string db = (scratch.Path() / "goods.db").string();
  std::string sql = "CREATE TABLE goods (code TEXT PRIMARY KEY); BEGIN;";
  for (int i = 0; i < codes; ++i) sql += "INSERT INTO goods VALUES ('" + Code(i) + "');";
  sql += "COMMIT;";
  zqx::test::SqliteExec(db, sql);

  zqx::test::Pty pty;
  zqx::test::WriteFileBytes((program / "ConFig.INI").string(),
                            "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + pty.PortPath() +
                                "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" + db +
                                "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\ncompret1=1\r\n"
                                "cmpretfield1=code\r\ninput=1\r\nWriteFILE=SOAK\r\n");
  zqx::test::ChildProcess bridge({ZQXLINK_PATH, "--dir", program.string()});
  if (bridge.ErrLine().find("linked") == std::string::npos) {
    std::fprintf(stderr, "zqxlink did not link\n");
    return 1;
  }

  // The device's side: every reply frame's text, the code it answers.
  std::mutex mutex;
  std::vector<std::string> answered;
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    zqx::FrameSplitter splitter;
    while (reading) {
      for (const std::string& frame : splitter.Feed(pty.ReadSome(100ms))) {
        std::string text = zqx::DecodeDisplayFrame(frame).TextUtf8;
        while (!text.empty() && text.back() == '\r') text.pop_back();
        std::lock_guard<std::mutex> lock(mutex);
        answered.push_back(text);
      }
    }
  });
  const auto answeredCount = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return answered.size();
  };

  // Sent in chunks of 100 lines, never more than 2,000 lines ahead of the
  // answers, so that the terminal's buffer is never the limit.
  const auto started = Clock::now();
  std::printf("%10s %10s %12s\n", "sent", "answered", "bridge RSS");
  int sent = 0;
  int nextReport = lines / 10;
  auto lastProgress = Clock::now();
  std::size_t lastAnswered = 0;
  while (sent < lines || answeredCount() < static_cast<std::size_t>(lines)) {
    const std::size_t done = answeredCount();
    if (done != lastAnswered) {
      lastAnswered = done;
      lastProgress = Clock::now();
    } else if (Clock::now() - lastProgress > 20s) {
      std::printf("no answer for 20 s: stopping\n");
      break;
    }
    if (sent < lines && sent - static_cast<int>(done) < 2000) {
      std::string chunk;
      for (int end = std::min(lines, sent + 100); sent < end; ++sent) chunk += Code(sent % codes) + "\r\n";
      pty.Write(chunk);
    } else {
      std::this_thread::sleep_for(20ms);
    }
    if (static_cast<int>(done) >= nextReport) {
      std::printf("%10d %10zu %9ld kB\n", sent, done, zqx::bench::StatusKb(bridge.Pid(), "VmRSS"));
      std::fflush(stdout);
      while (static_cast<int>(done) >= nextReport) nextReport += std::max(1, lines / 10);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::this_thread::sleep_for(1s);  // late or repeated answers
  const long peakKb = zqx::bench::StatusKb(bridge.Pid(), "VmHWM");
  bridge.Signal(SIGTERM);
  const int exitCode = bridge.Wait(10s);
  reading = false;
  reader.join();

  std::vector<std::string> recorded;
  for (const auto& entry : std::filesystem::directory_iterator(program)) {
    if (entry.path().extension() != ".txt") continue;
    std::ifstream data(entry.path(), std::ios::binary);
    for (std::string line; std::getline(data, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      recorded.push_back(line);
    }
  }
  std::filesystem::remove_all(program);

  const Tally replies = Compare(answered, sent, codes);
  const Tally records = Compare(recorded, sent, codes);
  std::printf("\nlines sent       %d (%d values) in %.1f s (%.0f lines/s)\n", sent, codes, seconds, sent / seconds);
  std::printf("answered         %zu (lost %zu, duplicated %zu)\n", replies.total, replies.lost, replies.duplicated);
  std::printf("recorded         %zu (lost %zu, duplicated %zu)\n", records.total, records.lost, records.duplicated);
  std::printf("bridge peak RSS  %ld kB\n", peakKb);
  std::printf("bridge exit code %d\n", exitCode);
  const bool clean = replies.lost == 0 && replies.duplicated == 0 && records.lost == 0 &&
                     records.duplicated == 0 && exitCode == 0;
  return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::filesystem::path base = argc > 2 ? argv[2] : "";
  if (base.empty()) base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  const int codes = argc > 3 ? std::atoi(argv[3]) : lines;
  if (lines <= 0 || codes <= 0 || codes > 1000000) {
    std::fprintf(stderr, "usage: zqxlink_soak [LINES] [FOLDER] [CODES]\n");
    return 2;
  }
  return Run(lines, codes, base);
}

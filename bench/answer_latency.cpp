// How long the device waits for its answer: the time from a scanned line
// written to the port until the whole reply frame has come back, with the
// real zqxlink (SQLite table of 100,000 rows, comparison and recording on)
// and, in the same run on the same pseudo-terminal, with a minimal program
// that waits on the port with poll(), looks the value up in the same table
// and answers. Scans come at random moments, as a person scans. Also prints
// the CPU that a linked but idle bridge uses, and what handing a line to the
// bridge's main thread costs. Not a test: run it by hand, on a quiet machine.
//
//   answer_latency [SCANS] [FOLDER]
//
// ZQXLINK in the environment names another zqxlink to measure (an older
// build, say).
// SCANS defaults to 150 per program. FOLDER (default /dev/shm, else the
// temporary folder) holds the bridge's program folder (its records).

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include "link/DisplayFrameDecode.h"
#include "link/HandOvers.h"
#include "link/DisplayFrame.h"
#include "support/ChildProcess.h"
#include "support/ProcessFigures.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kRows = 100000;

std::string Code(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "S%06d", i);
  return text;
}

struct Figures {
  double p50 = 0, p90 = 0, p99 = 0, max = 0;
  std::size_t count = 0, missing = 0;
};

Figures Summarise(std::vector<double> samples, std::size_t missing) {
  Figures figures;
  figures.missing = missing;
  figures.count = samples.size();
  if (samples.empty()) return figures;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * (samples.size() - 1) + 0.5))];
  };
  figures.p50 = at(0.50);
  figures.p90 = at(0.90);
  figures.p99 = at(0.99);
  figures.max = samples.back();
  return figures;
}

void Print(const char* what, const Figures& f) {
  std::printf("%-26s %8.2f %8.2f %8.2f %8.2f   (%zu answers, %zu missing)\n", what, f.p50, f.p90, f.p99,
              f.max, f.count, f.missing);
}

// Plays the device: scans at random moments and times each answer, from the
// line written until its reply frame is whole.
Figures Scan(zqx::test::Pty& pty, int scans, std::mt19937& random) {
  std::uniform_int_distribution<int> code(0, kRows - 1);
  std::uniform_int_distribution<int> pause(20, 250);  // ms between scans
  std::vector<double> samples;
  std::size_t missing = 0;
  for (int i = 0; i < scans; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    zqx::FrameSplitter splitter;
    const std::string line = Code(code(random)) + "\r\n";
    const auto sent = Clock::now();
    pty.Write(line);
    bool answered = false;
    while (!answered && Clock::now() - sent < 2s) {
      pollfd entry{pty.MasterFd(), POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t count = ::read(pty.MasterFd(), buffer, sizeof buffer);
      if (count <= 0) continue;
      answered = !splitter.Feed(std::string_view(buffer, static_cast<std::size_t>(count))).empty();
    }
    if (answered) {
      samples.push_back(Millis(Clock::now() - sent).count());
    } else {
      ++missing;
    }
  }
  return Summarise(std::move(samples), missing);
}

// The reference: opens the port end itself, waits with poll(), reads,
// looks the line up with one prepared statement and writes the frame.
class Reference {
 public:
  Reference(const std::string& portPath, const std::string& db) {
    fd_ = ::open(portPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || ::pipe(stop_) != 0) throw std::runtime_error("reference: cannot open " + portPath);
    termios settings;
    ::tcgetattr(fd_, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd_, TCSANOW, &settings);
    if (sqlite3_open_v2(db.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "SELECT code FROM goods WHERE code = ?", -1, &select_, nullptr) != SQLITE_OK) {
      throw std::runtime_error("reference: cannot read " + db);
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~Reference() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(stop_[1], &byte, 1);
    thread_.join();
    sqlite3_finalize(select_);
    sqlite3_close(db_);
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

 private:
  void Run() {
    std::string pending;
    for (;;) {
      pollfd entries[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(entries, 2, -1) < 0) continue;
      if (entries[1].revents != 0) return;
      char buffer[1024];
      const ssize_t count = ::read(fd_, buffer, sizeof buffer);
      if (count <= 0) continue;
      pending.append(buffer, static_cast<std::size_t>(count));
      for (std::size_t end; (end = pending.find_first_of("\r\n")) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, pending.find_first_not_of("\r\n", end));
        if (pending.find_first_not_of("\r\n") == std::string::npos) pending.clear();
        if (!line.empty()) Answer(line);
      }
    }
  }

  void Answer(const std::string& line) {
    sqlite3_reset(select_);
    sqlite3_bind_text(select_, 1, line.c_str(), static_cast<int>(line.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(select_) == SQLITE_ROW;
    const std::string text = found ? reinterpret_cast<const char*>(sqlite3_column_text(select_, 0)) : "?";
    const std::string frame = zqx::DisplayFrameBytes(
        {std::string(zqx::kMessageCode), zqx::ByteField(0x80), zqx::ByteField(found ? 0 : 4),
         zqx::ByteField(1), zqx::ByteField(0), text});
    for (std::size_t done = 0; done < frame.size();) {
      const ssize_t written = ::write(fd_, frame.data() + done, frame.size() - done);
      if (written > 0) done += static_cast<std::size_t>(written);
    }
  }

  int fd_ = -1;
  int stop_[2] = {-1, -1};
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  std::thread thread_;
};

// What the bridge's hand-over costs: a line posted from a reader thread
// until its task starts on the main thread (a MainTaskQueue, as in zqxlink).
Figures HandOverToMainThread(int lines) {
  zqx::MainTaskQueue queue;
  std::vector<double> samples;
  Clock::time_point posted;
  zqx::QueuedHandOver handOver(queue.Poster(), [&](const std::string&) {
    samples.push_back(Millis(Clock::now() - posted).count());
  });
  std::thread reader([&] {
    for (int i = 0; i < lines; ++i) {
      std::this_thread::sleep_for(2ms);  // the main thread is asleep when the line comes
      posted = Clock::now();
      handOver.HandOver("S000001", std::chrono::steady_clock::now());
    }
    queue.Quit();
  });
  queue.RunUntilQuit();
  reader.join();
  return Summarise(std::move(samples), 0);
}

int Run(int scans, const std::filesystem::path& base) {
  zqx::test::TempDir scratch;
  const std::filesystem::path program = base / ("zqx-latency-" + std::to_string(::getpid()));
  std::filesystem::create_directories(program);
  const std::string db = (scratch.Path() / "goods.db").string();
  std::string sql = "CREATE TABLE goods (code TEXT PRIMARY KEY); BEGIN;";
  for (int i = 0; i < kRows; ++i) sql += "INSERT INTO goods VALUES ('" + Code(i) + "');";
  sql += "COMMIT;";
  zqx::test::SqliteExec(db, sql);

  zqx::test::Pty pty;
  std::mt19937 random(std::random_device{}());
  std::printf("%d scans each, 20-250 ms apart; answer times in ms\n", scans);
  std::printf("%-26s %8s %8s %8s %8s\n", "", "p50", "p90", "p99", "max");

  Figures reference;
  {
    Reference answering(pty.PortPath(), db);
    reference = Scan(pty, scans, random);
  }
  Print("poll-and-answer reference", reference);
  std::fflush(stdout);

  zqx::test::WriteFileBytes((program / "ConFig.INI").string(),
                            "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + pty.PortPath() +
                                "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" + db +
                                "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\ncompret1=1\r\n"
                                "cmpretfield1=code\r\ninput=1\r\nWriteFILE=LATENCY\r\n");
  const char* other = std::getenv("ZQXLINK");
  zqx::test::ChildProcess bridge({other != nullptr && *other != 0 ? other : ZQXLINK_PATH, "--dir", program.string()});
  if (bridge.ErrLineWith("linked").empty()) {
    std::fprintf(stderr, "zqxlink did not link\n");
    return 1;
  }
  // Idle first: the bridge is linked and nothing arrives.
  std::this_thread::sleep_for(500ms);
  constexpr auto kIdle = 5s;
  const double cpuBefore = zqx::bench::CpuSeconds(bridge.Pid());
  std::this_thread::sleep_for(kIdle);
  const double idleShare =
      (zqx::bench::CpuSeconds(bridge.Pid()) - cpuBefore) / std::chrono::duration<double>(kIdle).count();

  const Figures linked = Scan(pty, scans, random);
  Print("zqxlink", linked);
  std::printf("zqxlink p50 / reference p50: %.1fx\n", reference.p50 > 0 ? linked.p50 / reference.p50 : 0.0);
  std::printf("idle zqxlink CPU over %lld s: %.2f %% of a core\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kIdle).count()),
              idleShare * 100);
  bridge.Signal(SIGTERM);
  const int exitCode = bridge.Wait(10s);
  std::filesystem::remove_all(program);

  Print("hand-over to main thread", HandOverToMainThread(scans));
  const bool clean = reference.missing == 0 && linked.missing == 0 && exitCode == 0;
  if (!clean) std::printf("answers missing or the bridge exited with %d\n", exitCode);
  return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int scans = argc > 1 ? std::atoi(argv[1]) : 150;
  std::filesystem::path base = argc > 2 ? argv[2] : "";
  if (base.empty()) base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  if (scans <= 0) {
    std::fprintf(stderr, "usage: answer_latency [SCANS] [FOLDER]\n");
    return 2;
  }
  return Run(scans, base);
}

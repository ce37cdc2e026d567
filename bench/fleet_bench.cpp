// Many counters on one machine: READERS real zqxlink bridges, one per
// reader as zqxlink@ runs them, each in its own program folder with its own
// ConFig.INI and SQLite file (10,000 rows; comparison and recording on),
// each reached by its own network reader: the bridge listens
// (listen://127.0.0.1:PORT) and this program connects as the reader. First
// every reader stays connected and silent for IDLE seconds; then each scans
// once a second for SECONDS seconds, the readers' scans spread evenly over
// the second (or, with `together`, all at the same moment: the worst case).
// Reports the answer time over all scans (from the scan's last
// byte written until the whole answer frame is read), the CPU per bridge
// while scanning and while idle (user + system time, % of one core), and
// the memory per bridge (RSS, and PSS: its share of pages shared with the
// other bridges). One thread waits on every reader with poll(), so that the
// bench itself costs little; its own CPU is reported too. Not a test: run
// it by hand, on a machine as quiet as can be had.
//
//   fleet_bench [READERS] [SECONDS] [IDLE] [FOLDER] [spread|together]
//
// READERS defaults to 50, SECONDS to 60, IDLE to 20. FOLDER (default
// /dev/shm, else the temporary folder; "" for the default) holds the program folders: every
// record is flushed to disk, so a memory file system measures the bridges
// rather than the disk.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/DisplayFrameDecode.h"
#include "platform/Socket.h"
#include "support/ProcessFigures.h"
#include "support/Ser2net.h"
#include "support/SqliteFile.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kRows = 10000;
constexpr auto kScanInterval = 1s;
constexpr auto kStartWait = 120s;  // for every bridge to link, on a busy machine

std::string Code(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "S%06d", i);
  return text;
}

// One counter: its bridge and the reader's end of the connection.
struct Counter {
  std::filesystem::path folder;
  int port = 0;
  pid_t pid = -1;
  zqx::net::OwnedSocket socket;
  zqx::FrameSplitter splitter;
  std::string asked;                          // the code of the scan awaiting its answer
  std::optional<Clock::time_point> sentAt;    // when that scan's last byte was written
  Clock::time_point nextScan;
};

struct Tally {
  std::vector<double> answerMs;
  std::size_t missing = 0, late = 0, wrong = 0;
};

// Starts zqxlink on the folder, its output into zqxlink.err there; it ends
// with this program.
pid_t StartBridge(const std::filesystem::path& folder) {
  const std::string err = (folder / "zqxlink.err").string();
  const std::string dir = folder.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execl(ZQXLINK_PATH, ZQXLINK_PATH, "--dir", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

bool SaysLinked(const Counter& counter) {
  std::ifstream err(counter.folder / "zqxlink.err");
  const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  return text.find("zqxlink: linked") != std::string::npos;
}

zqx::net::OwnedSocket ConnectReader(int port) {
  std::string error;
  zqx::net::OwnedSocket reader(zqx::net::ConnectTo("127.0.0.1", std::to_string(port), 30s, nullptr, error));
  if (reader.valid()) zqx::net::NoDelay(reader.get());
  return reader;
}

void Scan(Counter& counter, const std::string& code, Tally& tally) {
  if (counter.sentAt) ++tally.missing;  // no answer within the interval
  const std::string line = code + "\r\n";
  if (zqx::net::SendSome(counter.socket.get(), line.data(), line.size()) != static_cast<long>(line.size())) {
    ++tally.missing;
    counter.sentAt.reset();
    return;
  }
  counter.sentAt = Clock::now();
  counter.asked = code;
}

void TakeAnswers(Counter& counter, Tally& tally) {
  char buffer[4096];
  const long count = zqx::net::ReceiveSome(counter.socket.get(), buffer, sizeof buffer);
  if (count <= 0) return;
  const auto now = Clock::now();
  for (const std::string& frame : counter.splitter.Feed(std::string_view(buffer, static_cast<std::size_t>(count)))) {
    if (!counter.sentAt) {
      ++tally.late;
      continue;
    }
    std::string text = zqx::DecodeDisplayFrame(frame).TextUtf8;
    while (!text.empty() && text.back() == '\r') text.pop_back();
    if (text != counter.asked) ++tally.wrong;
    tally.answerMs.push_back(Millis(now - *counter.sentAt).count());
    counter.sentAt.reset();
  }
}

// Every reader scans once per interval until `end`, the readers' scans
// spread evenly over the interval or all at the same moment (`together`);
// then the last answers are waited for.
Tally ScanAll(std::vector<Counter>& counters, Clock::duration length, bool together, std::mt19937& random) {
  std::uniform_int_distribution<int> code(0, kRows - 1);
  Tally tally;
  const auto start = Clock::now() + 100ms;
  const auto end = start + length;
  const auto step = together ? Clock::duration::zero()
                             : std::chrono::duration_cast<Clock::duration>(kScanInterval) /
                                   static_cast<long>(counters.size());
  for (std::size_t i = 0; i < counters.size(); ++i) counters[i].nextScan = start + step * static_cast<long>(i);
  std::vector<zqx::net::Watched> answers;
  for (const Counter& counter : counters) answers.push_back({counter.socket.get()});
  const auto pending = [&] {
    return std::any_of(counters.begin(), counters.end(), [](const Counter& c) { return c.sentAt.has_value(); });
  };
  for (;;) {
    const auto now = Clock::now();
    if (now >= end && (!pending() || now >= end + kScanInterval)) break;
    auto wake = end + kScanInterval;
    for (Counter& counter : counters) {
      if (counter.nextScan < end && now >= counter.nextScan) {
        Scan(counter, Code(code(random)), tally);
        counter.nextScan += kScanInterval;
      }
      if (counter.nextScan < end) wake = std::min(wake, counter.nextScan);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
    if (zqx::net::Wait(answers, std::max(wait, 0ms), nullptr) != zqx::net::WaitResult::Ready) continue;
    for (std::size_t i = 0; i < counters.size(); ++i) {
      if (answers[i].ready) TakeAnswers(counters[i], tally);
    }
  }
  for (Counter& counter : counters) {
    if (counter.sentAt) ++tally.missing;
    counter.sentAt.reset();
  }
  return tally;
}

std::vector<double> CpuOf(const std::vector<Counter>& counters) {
  std::vector<double> seconds;
  for (const Counter& counter : counters) seconds.push_back(zqx::bench::CpuSeconds(counter.pid));
  return seconds;
}

// Per bridge, the share of one core used since `before`: mean and max, in %.
void PrintCpu(const char* what, const std::vector<Counter>& counters, const std::vector<double>& before,
              Clock::duration length) {
  const std::vector<double> after = CpuOf(counters);
  const double seconds = std::chrono::duration<double>(length).count();
  double sum = 0, most = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const double share = (after[i] - before[i]) / seconds * 100;
    sum += share;
    most = std::max(most, share);
  }
  std::printf("CPU per bridge, %-9s mean %.3f %%, max %.3f %% of a core (all %zu: %.2f %%)\n", what,
              sum / static_cast<double>(after.size()), most, after.size(), sum);
}

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string LoadAverage() {
  std::ifstream load("/proc/loadavg");
  std::string one, five;
  load >> one >> five;
  return one + " (1 min), " + five + " (5 min)";
}

// Sets up the folders and starts the bridges; false when one did not link.
bool StartCounters(std::vector<Counter>& counters, const std::filesystem::path& base) {
  const std::filesystem::path db = base / "goods.db";
  std::string sql = "CREATE TABLE goods (code TEXT PRIMARY KEY); BEGIN;";
  for (int i = 0; i < kRows; ++i) sql += "INSERT INTO goods VALUES ('" + Code(i) + "');";
  zqx::test::SqliteExec(db.string(), sql + "COMMIT;");
  for (std::size_t i = 0; i < counters.size(); ++i) {
    Counter& counter = counters[i];
    counter.folder = base / ("counter" + std::to_string(i + 1));
    std::filesystem::create_directories(counter.folder);
    std::filesystem::copy_file(db, counter.folder / "goods.db");
    counter.port = zqx::test::FreeLocalPort();
    std::ofstream((counter.folder / "ConFig.INI").string(), std::ios::binary)
        << "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=listen://127.0.0.1:" << counter.port
        << "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source="
        << (counter.folder / "goods.db").string()
        << "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\ncompret1=1\r\ncmpretfield1=code\r\n"
           "input=1\r\nWriteFILE=FLEET\r\n";
    counter.pid = StartBridge(counter.folder);
  }
  const auto deadline = Clock::now() + kStartWait;
  for (Counter& counter : counters) {
    while (!SaysLinked(counter)) {
      if (Clock::now() > deadline || ::waitpid(counter.pid, nullptr, WNOHANG) != 0) {
        std::fprintf(stderr, "the bridge in %s did not link\n", counter.folder.c_str());
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    counter.socket = ConnectReader(counter.port);
    if (!counter.socket.valid()) {
      std::fprintf(stderr, "cannot connect to the bridge in %s\n", counter.folder.c_str());
      return false;
    }
  }
  return true;
}

int StopCounters(std::vector<Counter>& counters) {
  for (Counter& counter : counters) {
    counter.socket = zqx::net::OwnedSocket();
    if (counter.pid > 0) ::kill(counter.pid, SIGTERM);
  }
  int clean = 0;
  for (const Counter& counter : counters) {
    int status = 0;
    if (counter.pid > 0 && ::waitpid(counter.pid, &status, 0) == counter.pid && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0) {
      ++clean;
    }
  }
  return clean;
}

int Run(std::size_t readers, std::chrono::seconds length, std::chrono::seconds idle, bool together,
        const std::filesystem::path& base) {
  std::printf("%zu reader%s, one scan a second each (%s) for %lld s after %lld s idle; load average %s\n", readers,
              readers == 1 ? "" : "s", together ? "all at the same moment" : "spread over the second", static_cast<long long>(length.count()),
              static_cast<long long>(idle.count()), LoadAverage().c_str());
  std::fflush(stdout);
  std::vector<Counter> counters(readers);
  const bool started = StartCounters(counters, base);
  std::mt19937 random(std::random_device{}());
  bool clean = started;
  if (started) {
    // Each reader's first scan, untimed: every bridge has taken its reader.
    const Tally first = ScanAll(counters, kScanInterval, false, random);
    clean = first.missing == 0;
    std::this_thread::sleep_for(1s);

    std::vector<double> before = CpuOf(counters);
    std::this_thread::sleep_for(idle);
    PrintCpu("idle", counters, before, idle);

    before = CpuOf(counters);
    const double ownBefore = ProcessCpuSeconds();
    const auto scanStart = Clock::now();
    Tally tally = ScanAll(counters, length, together, random);
    const auto scanLength = Clock::now() - scanStart;
    const double ownShare = (ProcessCpuSeconds() - ownBefore) / std::chrono::duration<double>(scanLength).count();
    PrintCpu("scanning", counters, before, scanLength);

    long rss = 0, pss = 0;
    for (const Counter& counter : counters) {
      rss += zqx::bench::StatusKb(counter.pid, "VmRSS");
      pss += zqx::bench::PssKb(counter.pid);
    }
    const double n = static_cast<double>(readers);
    std::printf("memory per bridge        RSS %.1f MB, PSS %.1f MB (all %zu: RSS %.0f MB, PSS %.0f MB)\n",
                rss / n / 1024, pss / n / 1024, readers, rss / 1024.0, pss / 1024.0);

    std::vector<double>& ms = tally.answerMs;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
      return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))];
    };
    std::printf("answers                  %zu (missing %zu, late %zu, wrong %zu)\n", ms.size(), tally.missing,
                tally.late, tally.wrong);
    std::printf("answer time, ms          p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", at(0.5), at(0.9), at(0.99),
                ms.empty() ? 0.0 : ms.back());
    std::printf("this program's own CPU   %.2f %% of a core; load average now %s\n", ownShare * 100,
                LoadAverage().c_str());
    clean = clean && tally.missing == 0 && tally.wrong == 0;
  }
  const int ended = StopCounters(counters);
  std::printf("bridges ended cleanly    %d of %zu\n", ended, readers);
  std::filesystem::remove_all(base);
  return clean && ended == static_cast<int>(readers) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const long readers = argc > 1 ? std::atol(argv[1]) : 50;
  const long seconds = argc > 2 ? std::atol(argv[2]) : 60;
  const long idle = argc > 3 ? std::atol(argv[3]) : 20;
  std::filesystem::path base = argc > 4 ? argv[4] : "";
  const std::string phase = argc > 5 ? argv[5] : "spread";
  if (readers <= 0 || readers > 1000 || seconds <= 0 || idle <= 0 || (phase != "spread" && phase != "together")) {
    std::fprintf(stderr, "usage: fleet_bench [READERS] [SECONDS] [IDLE] [FOLDER] [spread|together]\n");
    return 2;
  }
  if (base.empty()) base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  base /= "zqx-fleet-" + std::to_string(::getpid());
  std::filesystem::create_directories(base);
  return Run(static_cast<std::size_t>(readers), std::chrono::seconds(seconds), std::chrono::seconds(idle),
             phase == "together", base);
}

// The local copy that answers while the data source is away: making it from
// a 100,000-row table (SQLite, and PostgreSQL through ODBC on the test server,
// ZQX_PG_PORT), and answering from it beside answering from SQLite itself.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>

#include "lookup/OfflineCopy.h"
#include "lookup/data/Connection.h"
#include "support/BenchData.h"

namespace {

using namespace zqx::bench;
using namespace std::chrono_literals;

// Times two things over 100,000 rows: making the local copy, and finding single codes in it beside
// querying SQLite. EnsureCopySource supplies the SQLite table, Identity names what to copy, and
// Copy ties an OfflineCopy to a log callback that Made() waits on. The making benchmarks build a
// new Copy in each iteration, while the answering ones set up once and time only the lookups.
constexpr int kCopyRows = 100000;
// The name spells out 100k by hand and nothing here deletes the file, so a changed kCopyRows needs
// a new name too.
const std::string kCopySource = (std::filesystem::temp_directory_path() / "zqx-bench-copy-100k.db").string();
const std::string kCopyFolder = (std::filesystem::temp_directory_path() / "zqx-bench-copy").string();

// 100,000 rows of the 1,000,000-row file, with its index.
bool EnsureCopySource() {
  // An existing file counts as complete, because it gets this name only by the rename at the end.
  if (std::filesystem::exists(kCopySource)) return true;
  if (!EnsureSqliteFile()) return false;
  const std::string building = kCopySource + ".building";
  // A leftover from an interrupted build could already hold items, and CREATE TABLE would then
  // fail.
  std::filesystem::remove(building);
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(building.c_str(), &db) == SQLITE_OK;
  // CREATE TABLE AS copies rows but no indexes, so the index is made here.
  const std::string sql = std::string("ATTACH '") + kSqlitePath +
                          "' AS big; CREATE TABLE items AS SELECT * FROM big.items WHERE rowid <= " +
                          std::to_string(kCopyRows) + "; CREATE INDEX items_code ON items(code);";
  ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  if (!ok) return false;
  std::filesystem::rename(building, kCopySource);
  return true;
}

std::string SqliteSource() { return "Provider=SQLite;Data Source=" + kCopySource; }

zqx::CopyIdentity Identity(const std::string& source) { return {source, "items", "code", {"name", "price"}}; }

// A copy and its worker; Made() waits for the next making.
struct Copy {
  explicit Copy(const std::string& source)
      : copy(kCopyFolder + "/" + zqx::kCopyFileName,
             [this](const std::string& line) {
               std::lock_guard lock(mutex);
               lines.push_back(line);
               changed.notify_all();
             },
             nullptr) {
    std::filesystem::create_directories(kCopyFolder);
    copy.Start({Identity(source), 1h, 24h});
  }
  // The log line of the first making: made, or why not.
  std::string Made() {
    // The predicate also sees a line logged before the wait began. Later calls return at once with
    // that same first line.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !lines.empty(); });
    return lines.front();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  // Declared last, so it is built after the mutex, condition and lines its callback uses, and
  // destroyed before them.
  zqx::OfflineCopy copy;
};

void MakeCopy(benchmark::State& state, const std::string& source) {
  for (auto _ : state) {
    Copy copy(source);
    const std::string line = copy.Made();
    // With position 0, rfind is a prefix test: text after the count is ignored, and a line that
    // starts otherwise ends the benchmark with that line as its error.
    if (line.rfind("Offline Copy Made = " + std::to_string(kCopyRows), 0) != 0) {
      state.SkipWithError(line.c_str());
      break;
    }
  }
}

void BM_MakeCopyFromSqlite(benchmark::State& state) {
  if (!EnsureCopySource()) return state.SkipWithError("cannot build the SQLite file");
  MakeCopy(state, SqliteSource());
}

void BM_MakeCopyFromPostgres(benchmark::State& state) {
  if (!PostgresReady(state)) return;
  MakeCopy(state, PostgresConnectionString());
}

void BM_AnswerFromCopy(benchmark::State& state) {
  if (!EnsureCopySource()) return state.SkipWithError("cannot build the SQLite file");
  Copy copy(SqliteSource());
  // The line is not examined here; the loop checks usable and row instead.
  copy.Made();
  // The same seed in BM_AnswerFromSqlite gives both benchmarks the same sequence of codes.
  std::mt19937 random(42);
  std::uniform_int_distribution<int> pick(0, kCopyRows - 1);
  for (auto _ : state) {
    const zqx::OfflineCopy::Answer answer = copy.copy.Find(Code(pick(random)));
    if (!answer.usable || !answer.row) {
      state.SkipWithError("a code was not found in the copy");
      break;
    }
    benchmark::DoNotOptimize(answer.row->Text("name"));
  }
}

// The same codes looked up in the same table, as the line handler does.
void BM_AnswerFromSqlite(benchmark::State& state) {
  if (!EnsureCopySource()) return state.SkipWithError("cannot build the SQLite file");
  zqx::data::Connection connection(60s);
  connection.SetConnectionString(SqliteSource());
  std::mt19937 random(42);
  std::uniform_int_distribution<int> pick(0, kCopyRows - 1);
  for (auto _ : state) {
    zqx::data::Query query(connection);
    query.Open("items", "code", Code(pick(random)));
    if (query.IsEmpty()) {
      state.SkipWithError("a code was not found");
      break;
    }
    benchmark::DoNotOptimize(query.FieldText("name"));
  }
}

// Three iterations in three repetitions come to nine makings.
BENCHMARK(BM_MakeCopyFromSqlite)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_MakeCopyFromPostgres)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_AnswerFromCopy)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_AnswerFromSqlite)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

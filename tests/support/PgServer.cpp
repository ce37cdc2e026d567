/*
 * Gives tests PostgreSQL databases and servers by running psql and a server script as shell
 * commands. Both go through Shell, which turns a failed command into an exception carrying its
 * output; the destructors swallow that exception. PgDatabase creates and drops a database on a
 * server that already runs, while PrivatePgServer starts one with its own state folder and learns
 * the port from the script's output.
 */
#include "support/PgServer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zqx::test {
namespace {

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return value && *value ? value : fallback;
}

// Runs a shell command and returns its standard output; throws when it fails.
std::string Shell(const std::string& command, const std::string& input = {}) {
  std::string output;
  // popen gives a pipe in one direction only, and it is used for the input, so the output goes
  // through a file. The process id keeps test processes that run side by side apart.
  const std::filesystem::path outFile =
      std::filesystem::temp_directory_path() / ("zqx-sh-" + std::to_string(::getpid()) + ".out");
  FILE* pipe = ::popen((command + " >" + outFile.string() + " 2>&1").c_str(), "w");
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  std::fwrite(input.data(), 1, input.size(), pipe);
  // pclose ends the command's input and waits for it to exit, so the output file is complete
  // before it is read.
  int status = ::pclose(pipe);
  if (FILE* in = std::fopen(outFile.c_str(), "rb")) {
    std::array<char, 4096> buffer;
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) output.append(buffer.data(), got);
    std::fclose(in);
  }
  std::filesystem::remove(outFile);
  // A command killed by a signal has no exit code, hence WIFEXITED before WEXITSTATUS.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("command failed: " + command + "\n" + output);
  }
  return output;
}

}  // namespace

PgAddress TestServerAddress() {
  return {Env("ZQX_PG_HOST", "127.0.0.1"), Env("ZQX_PG_PORT", ""), Env("ZQX_PG_USER", "zqx")};
}

void RunPsql(const PgAddress& server, const std::string& database, const std::string& sql) {
  // ON_ERROR_STOP makes psql exit with an error at the first failing statement; without it Shell
  // would see success. The SQL travels on standard input, so it needs no shell quoting.
  Shell("psql -X -q -v ON_ERROR_STOP=1 -h " + server.host + " -p " + server.port + " -U " + server.user +
            " -d " + database,
        sql);
}

PgDatabase::PgDatabase(PgAddress server) : server_(std::move(server)) {
  static std::atomic<int> counter{0};
  // In process 4321 the names are zqx_test_4321_0, then zqx_test_4321_1.
  name_ = "zqx_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  RunPsql(server_, "postgres", "CREATE DATABASE " + name_ + ";");
}

PgDatabase::~PgDatabase() {
  try {
    // FORCE ends connections still open to the database, which would otherwise make the drop fail.
    RunPsql(server_, "postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE);");
  } catch (const std::exception&) {
    // The server may be down at the end of a test that stopped it.
  }
}

std::string PgDatabase::OdbcString() const {
  return "Driver={PostgreSQL Unicode};Server=" + server_.host + ";Port=" + server_.port +
         ";Database=" + name_ + ";UID=" + server_.user;
}

PrivatePgServer::PrivatePgServer(std::string script) : script_(std::move(script)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zqx-pgstate-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Script passes state_ to every command, so it must be set before "start".
  state_ = pattern;
  Script("start");
  address_ = {"127.0.0.1", "", "zqx"};
  const std::string env = Script("env");
  const std::string key = "ZQX_PG_PORT=";
  std::size_t at = env.find(key);
  if (at == std::string::npos) throw std::runtime_error("no port in: " + env);
  at += key.size();
  // For "ZQX_PG_PORT=5433" and a newline, at has moved past the 12 characters of the key and the
  // length comes to 4. Without a newline, substr takes the rest of the text.
  address_.port = env.substr(at, env.find('\n', at) - at);
}

PrivatePgServer::~PrivatePgServer() {
  try {
    Script("stop");
  } catch (const std::exception&) {
  }
  std::error_code ignored;
  std::filesystem::remove_all(state_, ignored);
}

std::string PrivatePgServer::Script(const std::string& command) const {
  return Shell("ZQX_PG_STATE=" + state_ + " " + script_ + " " + command);
}

void PrivatePgServer::Halt() { Script("halt"); }
void PrivatePgServer::Resume() { Script("resume"); }

}  // namespace zqx::test

#pragma once
// The PostgreSQL server of the tests (scripts/pg-test-server), reached through
// psql for setting up and through the ODBC driver by the code under test.

#include <memory>
#include <string>

namespace zqx::test {

// Where a server listens.
struct PgAddress {
  std::string host;
  std::string port;
  std::string user;
};

// The test server named by ZQX_PG_HOST / ZQX_PG_PORT / ZQX_PG_USER; empty port when unset.
PgAddress TestServerAddress();

// Runs SQL (UTF-8) on a database of a server through psql; throws
// std::runtime_error with psql's output when it fails.
void RunPsql(const PgAddress& server, const std::string& database, const std::string& sql);

// A fresh database on a server for one test, dropped at the end.
class PgDatabase {
 public:
  explicit PgDatabase(PgAddress server);
  ~PgDatabase();
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;

  void Exec(const std::string& sql) const { RunPsql(server_, name_, sql); }
  // A connection string for the PostgreSQL Unicode ODBC driver (UTF-8, ASCII here).
  std::string OdbcString() const;
  const std::string& Name() const { return name_; }

 private:
  PgAddress server_;
  std::string name_;
};

// A PostgreSQL server of its own for one test (a test that stops and starts
// its server must not disturb the others), started by scripts/pg-test-server.
class PrivatePgServer {
 public:
  // script: the path of scripts/pg-test-server.
  explicit PrivatePgServer(std::string script);
  ~PrivatePgServer();
  PrivatePgServer(const PrivatePgServer&) = delete;
  PrivatePgServer& operator=(const PrivatePgServer&) = delete;

  const PgAddress& Address() const { return address_; }
  void Halt();    // stops the server, keeping its data
  void Resume();  // starts it again on the same port

 private:
  std::string Script(const std::string& command) const;
  std::string script_;
  std::string state_;
  PgAddress address_;
};

}  // namespace zqx::test

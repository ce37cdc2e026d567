#pragma once
// The real ser2net (Debian package ser2net, 4.x) serving one serial device
// on 127.0.0.1: one port as raw TCP, one as Telnet with RFC 2217. Started
// and stopped by the test. POSIX only.

#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/HttpGet.h"  // FreeLocalPort
#include "support/TempDir.h"

namespace zqx::test {

class Ser2net {
 public:
  // Serves device (e.g. a pseudo-terminal's port end) at line setting
  // `line` (ser2net's form, "9600n81"). Throws when ser2net is missing.
  Ser2net(const std::string& device, const std::string& line);
  ~Ser2net();

  static bool Installed();
  std::string RawPort() const { return std::to_string(rawPort_); }
  std::string TelnetPort() const { return std::to_string(telnetPort_); }
  void Start();  // waits until both ports take connections
  void Stop();   // ends it (SIGTERM) and waits

 private:
  TempDir dir_;
  std::string configPath_;
  int rawPort_;
  int telnetPort_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace zqx::test

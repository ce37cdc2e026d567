#include "support/Ser2net.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "platform/Socket.h"
#include "support/Eventually.h"

namespace zqx::test {
namespace {

constexpr const char* kProgram = "/usr/sbin/ser2net";

// True when something listens on 127.0.0.1:port. Found by binding, not by
// connecting: a connection would make ser2net open the device, and a second
// connection soon after would find it still busy.
bool Listening(int port) {
  net::ListenError error;
  const net::OwnedSocket probe(net::ListenOn("127.0.0.1", std::to_string(port), 1, error));
  return !probe.valid() && error.addressTaken;
}

}  // namespace

bool Ser2net::Installed() { return ::access(kProgram, X_OK) == 0; }

Ser2net::Ser2net(const std::string& device, const std::string& line)
    : configPath_(dir_.File("ser2net.yaml")), rawPort_(FreeLocalPort()), telnetPort_(FreeLocalPort()) {
  if (!Installed()) throw std::runtime_error("ser2net is not installed (apt-get install ser2net)");
  std::ofstream config(configPath_);
  const auto connection = [&](const std::string& name, const std::string& accepter) {
    // A new client replaces the one before, as a bridge that reconnects needs;
    // no delay after each character, so latency is the network's own.
    config << "connection: &" << name << "\n"
           << "  accepter: " << accepter << "\n"
           << "  connector: serialdev," << device << "," << line << ",local\n"
           << "  options:\n"
           << "    kickolduser: true\n"
           << "    chardelay: false\n";
  };
  connection("raw", "tcp,127.0.0.1," + RawPort());
  connection("telnet", "telnet(rfc2217),tcp,127.0.0.1," + TelnetPort());
  config.close();
  Start();
}

Ser2net::~Ser2net() { Stop(); }

void Ser2net::Start() {
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{kProgram, "-n", "-u", "-c", configPath_, "-P", dir_.File("ser2net.pid")});
  if (!Eventually([this] { return Listening(rawPort_) && Listening(telnetPort_); }, std::chrono::seconds(20))) {
    throw std::runtime_error("ser2net did not start listening");
  }
}

void Ser2net::Stop() {
  if (!process_) return;
  process_->Signal(SIGTERM);
  process_->Wait();
  process_.reset();
}

}  // namespace zqx::test

#pragma once
// A real MQTT broker (mosquitto) for tests, on 127.0.0.1 and a free port,
// with a configuration and a state folder of its own. It keeps sessions
// across Stop and Start, so a subscriber's queued messages survive a broker
// restart. POSIX only.

#include <chrono>
#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/HttpGet.h"
#include "support/TempDir.h"

namespace zqx::test {

// The broker's program, or empty when it is not installed.
std::string BrokerProgram();

// True once something accepts connections on 127.0.0.1:port (waits up to 30 s).
bool Accepting(int port);

// A certificate authority, a broker certificate and key it signed for the
// name 127.0.0.1, and a second authority that signed nothing; PEM files in
// `dir`, made with the openssl tool.
struct TestCertificates {
  std::string authority;
  std::string otherAuthority;
  std::string certificate;
  std::string key;
};
TestCertificates MakeTestCertificates(const TempDir& dir);

class Broker {
 public:
  // Started; with a user, only that user with that password may connect.
  // With tls, it listens over TLS with that certificate on a port of its
  // own (TlsPort) as well.
  explicit Broker(const std::string& user = "", const std::string& password = "",
                  const TestCertificates* tls = nullptr);
  ~Broker();
  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int TlsPort() const { return tlsPort_; }
  void Stop();   // waits until it has ended
  void Start();  // on the same port; waits until it accepts connections

 private:
  TempDir dir_;
  int port_;
  int tlsPort_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// A subscriber to one topic (mosquitto_sub) with a lasting session; ready
// when made.
class Subscriber {
 public:
  Subscriber(const Broker& broker, const std::string& topic, const std::string& user = "",
             const std::string& password = "");
  // The next message, or empty when none came within `wait`.
  std::string Next(std::chrono::milliseconds wait = std::chrono::seconds(30));

 private:
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace zqx::test

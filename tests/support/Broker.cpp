/*
 * Runs a mosquitto broker and its mosquitto_sub clients as child processes for tests. The Broker
 * constructor picks ports, writes the configuration into its own folder and calls Start, which
 * returns only once the configured ports accept connections. Stop and Start share that folder and
 * configuration, so the ports and stored sessions carry over. Certificates have to exist before a
 * TLS broker is constructed, because its configuration names their files. A Subscriber proves its
 * subscription with probe messages on its own topic, and Next filters those out again.
 */
#include "support/Broker.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace zqx::test {

std::string BrokerProgram() {
  for (const char* path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// A failed connection is not final while the broker is still starting, so the loop pauses 50 ms
// and tries again until the deadline.
bool Accepting(int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string error;
    const net::OwnedSocket probe(
        net::ConnectTo("127.0.0.1", std::to_string(port), std::chrono::seconds(30), nullptr, error));
    if (probe.valid()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

namespace {

// The first argument is the openssl subcommand and is named in the error, so the list must not be
// empty. A run that exceeds 60 seconds yields -1 from Wait and therefore throws too.
void RunOpenssl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"/usr/bin/openssl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess openssl(argv);
  if (openssl.Wait(std::chrono::seconds(60)) != 0) throw std::runtime_error("openssl " + arguments.front() + " failed");
}

// A self-signed authority's certificate and key.
void MakeAuthority(const std::string& certificate, const std::string& key, const std::string& name) {
  // -nodes leaves the key unencrypted; otherwise openssl would ask for a passphrase.
  RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
              "-out", certificate, "-days", "2", "-subj", "/CN=" + name});
}

}  // namespace

// The order matters: the signing step at the end reads the authority's certificate and key, the
// broker's request and the extension file, all written before it.
TestCertificates MakeTestCertificates(const TempDir& dir) {
  const TestCertificates files{dir.File("authority.pem"), dir.File("other-authority.pem"), dir.File("broker.pem"),
                               dir.File("broker.key")};
  MakeAuthority(files.authority, dir.File("authority.key"), "zqx test authority");
  MakeAuthority(files.otherAuthority, dir.File("other-authority.key"), "zqx other authority");
  RunOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", files.key,
              "-out", dir.File("broker.csr"), "-subj", "/CN=127.0.0.1"});
  // Clients that check an IP address look for it in subjectAltName, and the signing step takes
  // that entry from this file.
  WriteFileBytes(dir.File("broker.ext"), "subjectAltName=IP:127.0.0.1\n");
  RunOpenssl({"x509", "-req", "-in", dir.File("broker.csr"), "-CA", files.authority, "-CAkey",
              dir.File("authority.key"), "-CAcreateserial", "-out", files.certificate, "-days", "2", "-extfile",
              dir.File("broker.ext")});
  return files;
}

// An empty user means anonymous access; otherwise anonymous logins are turned off and the password
// file decides. Without tls, tlsPort_ stays 0, which Start takes as no second listener.
Broker::Broker(const std::string& user, const std::string& password, const TestCertificates* tls)
    : port_(FreeLocalPort()) {
  std::string access = "allow_anonymous true\n";
  if (!user.empty()) {
    // -c creates the file and -b takes the password from the command line, so nothing waits for
    // typed input.
    ChildProcess passwd({"/usr/bin/mosquitto_passwd", "-b", "-c", dir_.File("passwords"), user, password});
    if (passwd.Wait(std::chrono::seconds(30)) != 0) throw std::runtime_error("mosquitto_passwd failed");
    access = "allow_anonymous false\npassword_file " + dir_.File("passwords") + "\n";
  }
  std::string tlsListener;
  if (tls != nullptr) {
    tlsPort_ = FreeLocalPort();
    tlsListener = "listener " + std::to_string(tlsPort_) + " 127.0.0.1\ncafile " + tls->authority +
                  "\ncertfile " + tls->certificate + "\nkeyfile " + tls->key + "\n";
  }
  // A queue limit of 0 means no limit, so messages held for an absent subscriber are not dropped
  // by count. Started as root, mosquitto would switch to an unprivileged user that may not be able
  // to write in this folder, hence the user line.
  WriteFileBytes(dir_.File("mosquitto.conf"),
                 "listener " + std::to_string(port_) + " 127.0.0.1\n" + tlsListener + access +
                 "persistence true\n"
                 "persistence_location " + dir_.Path().string() + "/\n"
                 "max_queued_messages 0\n"
                 "log_dest file " + dir_.File("mosquitto.log") + "\n" +
                 (geteuid() == 0 ? "user root\n" : ""));
  Start();
}

Broker::~Broker() { Stop(); }

void Broker::Start() {
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{BrokerProgram(), "-c", dir_.File("mosquitto.conf")}, dir_.Path().string());
  if (!Accepting(port_)) throw std::runtime_error("the broker did not start on port " + std::to_string(port_));
  if (tlsPort_ != 0 && !Accepting(tlsPort_)) {
    throw std::runtime_error("the broker did not listen over TLS on port " + std::to_string(tlsPort_));
  }
}

// SIGTERM lets mosquitto save its sessions before it exits, which SIGKILL would not. If it still
// runs after 30 seconds, reset kills it through ChildProcess's destructor. A repeated call returns
// at once, so the destructor can follow an explicit Stop.
void Broker::Stop() {
  if (!process_) return;
  process_->Signal(SIGTERM);
  process_->Wait(std::chrono::seconds(30));
  process_.reset();
}

Subscriber::Subscriber(const Broker& broker, const std::string& topic, const std::string& user,
                       const std::string& password) {
  static int count = 0;
  const std::string port = std::to_string(broker.Port());
  // The broker ties a lasting session to the client id and drops an older client when the same id
  // connects again. The process id and the counter keep ids apart between test processes and
  // within one.
  const std::string id = "zqx-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  // A lasting session (-c): what comes while the broker restarts waits for it.
  std::vector<std::string> login;
  if (!user.empty()) login = {"-u", user, "-P", password};
  std::vector<std::string> sub = {"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", port, "-t", topic, "-q", "1",
                                  "-c", "-i", id};
  sub.insert(sub.end(), login.begin(), login.end());
  process_ = std::make_unique<ChildProcess>(sub);
  // Subscribed once a probe sent after it comes back.
  for (int attempt = 0; attempt < 60; ++attempt) {
    std::vector<std::string> pub = {"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-t", topic,
                                    "-q", "1", "-m", "probe"};
    pub.insert(pub.end(), login.begin(), login.end());
    ChildProcess probe(pub);
    probe.Wait(std::chrono::seconds(30));
    // A probe published before the subscription exists is not delivered to it, so each round sends
    // a new one and listens for half a second.
    if (process_->OutLine(std::chrono::milliseconds(500)) == "probe") return;
  }
  throw std::runtime_error("the subscriber did not subscribe");
}

std::string Subscriber::Next(std::chrono::milliseconds wait) {
  // Probes of the first attempts may still come.
  std::string line;
  // Each skipped probe starts the wait anew. A test's own message must not be exactly "probe", as
  // it would be skipped too.
  do {
    line = process_->OutLine(wait);
  } while (line == "probe");
  return line;
}

}  // namespace zqx::test

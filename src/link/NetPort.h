#pragma once
// The network side of a ComPort whose device is an address (NetAddress.h):
// a connection to a device server (tcp://, rfc2217://) or from a reader
// (listen://) that reads and writes as the serial port does.
//
// rfc2217:// sets the far port's line at every open (the baud rate asked
// for, 8 data bits, no parity, 1 stop bit, no flow control; DTR and RTS off
// where the port has them) and fails when the server refuses a setting or
// leaves one unanswered. A connection silent for the silence limit is lost:
// TCP keepalive finds a peer gone without a goodbye, and on rfc2217:// the
// port asks the server for its baud rate when the line has been quiet, so a
// path that stops carrying anything is found too.
//
// listen:// holds its listening socket from the first open until the port is
// dropped; the first open succeeds once it listens, later ones when a reader
// has connected. A reader that connects while another is connected replaces it.
//
// Threads as for ComPort: the reader thread reads while another writes;
// Open and Close run alone. Wake ends a connect or a wait at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "link/Telnet.h"
#include "options/NetAddress.h"
#include "platform/Socket.h"

namespace zqx {

class NetPort {
 public:
  // How long a connect and the line settings' answers may take.
  static constexpr std::chrono::milliseconds kConnectTimeout{5000};
  static constexpr std::chrono::milliseconds kAnswerTimeout{3000};
  static constexpr std::chrono::seconds kDefaultSilenceLimit{30};

  NetPort(NetAddress address, std::int32_t baudRate, std::atomic<bool>& hungUp);
  ~NetPort();
  NetPort(const NetPort&) = delete;
  NetPort& operator=(const NetPort&) = delete;

  // True when connected (or listening); otherwise error says why. The
  // connect to a device server waits connectWait at most.
  bool Open(std::string& error, std::chrono::milliseconds connectWait = kConnectTimeout);
  // True when the last Open failed only because the device server did not
  // answer the connect in time (it may be off, or slow): not refused.
  bool NoAnswer() const { return noAnswer_; }
  std::string ReadWhenReady(std::chrono::milliseconds maxWait);
  bool Write(const std::string& bytes);
  void Close();
  bool IsOpen() const;
  void Wake() { waker_.Signal(); }
  // How long a connection may stay silent before it counts as lost.
  void SetSilenceLimit(std::chrono::seconds limit) { silenceLimit_ = limit; }
  // Waits before the next open after `failures` failed ones: doubling from
  // one second up to ten for a device server, one second for listen://.
  std::chrono::milliseconds ReopenWait(int failures) const;

 private:
  using Clock = std::chrono::steady_clock;
  bool Connect(std::string& error, std::chrono::milliseconds connectWait);
  bool SetFarLine(std::string& error);
  // Sends bytes on the connection as they are (already escaped).
  bool Send(const std::string& bytes);
  // Takes a connection waiting on the listener in place of the one held.
  bool TakeWaitingReader();
  // The data among bytes read from the connection; answers the server's negotiations.
  std::string Received(const std::string& bytes);
  // rfc2217://: asks for the baud rate when the line has been quiet; true
  // when it has been silent for the whole silence limit.
  bool SilentTooLong();
  // How often a quiet rfc2217:// line is looked at.
  std::chrono::milliseconds SilenceCheck() const;
  bool UsesTelnet() const { return address_.kind == NetAddress::Kind::Rfc2217; }

  NetAddress address_;
  std::int32_t baudRate_;
  std::atomic<bool>& hungUp_;
  std::chrono::seconds silenceLimit_ = kDefaultSilenceLimit;
  net::Waker waker_;
  net::Socket listener_ = net::kNoSocket;
  // The connection; swapped only under sendMutex_, so a write never uses a closed one.
  std::atomic<net::Socket> connection_{net::kNoSocket};
  std::mutex sendMutex_;
  telnet::Stream telnet_;
  std::string pending_;  // data that came with the line settings' answers
  Clock::time_point lastHeard_;
  bool askedSinceHeard_ = false;
  bool noAnswer_ = false;
};

}  // namespace zqx

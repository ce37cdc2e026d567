/*
 * Carries the link's bytes over TCP, either by connecting out or by listening and serving one
 * connected reader at a time. Open prepares the connection, and on a Telnet link also agrees the
 * line settings with the server before it succeeds. ReadWhenReady then waits for data, new readers
 * or a wake-up, while Write sends. A lost connection is reported through hungUp_, since an empty
 * read can also mean a timeout. Sending and closing share sendMutex_, so a socket is not closed in
 * the middle of a send.
 */
#include "link/NetPort.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace zqx {
namespace {

using telnet::ComPortCommand;

constexpr std::size_t kReadSize = 1024;
constexpr std::chrono::milliseconds kWriteTimeout{3000};
// Readers that may wait to connect to a listen:// port.
constexpr int kWaitingReaders = 4;

// One line setting asked of an rfc2217:// server, and how a user calls it.
struct FarSetting {
  ComPortCommand command;
  std::string value;
  const char* name;
  // When false, a missing answer does not hold up or fail the opening.
  bool mustBeAnswered;
};

std::string Byte(unsigned char value) { return std::string(1, static_cast<char>(value)); }

// Turns a setting's value into text for an error message. Four baud rate bytes are joined with the
// highest first: 0, 0, 37, 128 gives 37 * 256 + 128 = 9600. Otherwise only the first byte is
// shown, as a number.
std::string DescribeValue(ComPortCommand command, const std::string& value) {
  if (command == ComPortCommand::SetBaudRate && value.size() == 4) {
    std::uint32_t baud = 0;
    for (const char c : value) baud = baud << 8 | static_cast<unsigned char>(c);
    return std::to_string(baud);
  }
  return value.empty() ? std::string("nothing") : std::to_string(static_cast<unsigned char>(value[0]));
}

}  // namespace

NetPort::NetPort(NetAddress address, std::int32_t baudRate, std::atomic<bool>& hungUp)
    : address_(std::move(address)), baudRate_(baudRate), hungUp_(hungUp) {}

NetPort::~NetPort() {
  Close();
  // Close leaves the listener open, so it has to be closed here.
  net::CloseSocket(listener_);
}

// Doubles the wait with each failure when connecting out: 1, 2, 4 and 8 s for 0 to 3 failures,
// then 10 s, as 16 s is cut to the maximum. The clamp also keeps the shift in range for any count.
// A listening port keeps to 1 s.
std::chrono::milliseconds NetPort::ReopenWait(int failures) const {
  const std::chrono::milliseconds first{1000};
  if (address_.kind == NetAddress::Kind::Listen) return first;
  const std::chrono::milliseconds most{10000};
  return std::min(most, first * (1 << std::clamp(failures, 0, 4)));
}

bool NetPort::IsOpen() const { return connection_.load() != net::kNoSocket || listener_ != net::kNoSocket; }

bool NetPort::Open(std::string& error, std::chrono::milliseconds connectWait) {
  // Ends the old connection but keeps a listener, so that readers can go on queueing between
  // calls.
  Close();
  noAnswer_ = false;
  waker_.Clear();
  pending_.clear();
  // Negotiation state belongs to one connection and must not carry over to the next.
  telnet_ = telnet::Stream();
  if (address_.kind != NetAddress::Kind::Listen) return Connect(error, connectWait);
  // The first successful call only starts listening and returns true with no reader connected.
  // Later calls find the listener open and succeed only if a reader is already waiting to be
  // accepted.
  if (listener_ == net::kNoSocket) {
    net::ListenError why;
    listener_ = net::ListenOn(address_.host, address_.port, kWaitingReaders, why);
    if (listener_ == net::kNoSocket) {
      if (why.lookup) why.text = "cannot find host " + address_.host + ": " + why.text;
      error = "cannot listen on " + address_.host + ":" + address_.port + ": " + why.text;
      return false;
    }
    return true;  // the reader is waited for while reading
  }
  if (TakeWaitingReader()) return true;
  error = "waiting for the reader to connect to " + address_.host + ":" + address_.port;
  return false;
}

bool NetPort::Connect(std::string& error, std::chrono::milliseconds connectWait) {
  const net::Socket socket = net::ConnectTo(address_.host, address_.port, connectWait, &waker_, error, &noAnswer_);
  if (socket == net::kNoSocket) {
    // On a timeout the text is replaced by one that names the wait; the next line puts the address
    // in front of either text.
    if (noAnswer_) error = "no answer within " + std::to_string(connectWait.count()) + " ms";
    error = "cannot connect to " + address_.host + ":" + address_.port + ": " + error;
    return false;
  }
  net::NoDelay(socket);
  // The interval is a third of the limit in whole seconds, so a limit under 3 s would give 0
  // without the lower bound of 1 s.
  net::KeepAlive(socket, std::max(std::chrono::seconds(1), silenceLimit_ / 3), silenceLimit_);
  connection_ = socket;
  // Silence is counted from the moment of connecting, not from an earlier connection.
  lastHeard_ = Clock::now();
  askedSinceHeard_ = false;
  if (UsesTelnet() && !SetFarLine(error)) {
    Close();
    return false;
  }
  return true;
}

// Sends the Telnet negotiation and all settings in one go, then reads until each required setting
// is confirmed with the value asked for. It fails on a refusal, a different value, a closed
// connection, a wake-up or the deadline. Device data that arrives among the answers is kept in
// pending_ for the first read.
bool NetPort::SetFarLine(std::string& error) {
  const std::vector<FarSetting> settings = {
      {ComPortCommand::SetBaudRate, telnet::BaudRateValue(static_cast<std::uint32_t>(baudRate_)), "baud rate", true},
      {ComPortCommand::SetDataSize, Byte(8), "data bits", true},
      {ComPortCommand::SetParity, Byte(telnet::kParityNone), "parity", true},
      {ComPortCommand::SetStopSize, Byte(telnet::kOneStopBit), "stop bits", true},
      {ComPortCommand::SetControl, Byte(telnet::kNoFlowControl), "flow control", true},
      // A port without modem lines (a pseudo-terminal) leaves these unanswered.
      {ComPortCommand::SetControl, Byte(telnet::kDtrOff), "DTR", false},
      {ComPortCommand::SetControl, Byte(telnet::kRtsOff), "RTS", false},
  };
  std::string request = telnet::Negotiation(telnet::kWill, telnet::kComPortOption) +
                        telnet::Negotiation(telnet::kDo, telnet::kBinary) +
                        telnet::Negotiation(telnet::kWill, telnet::kBinary) +
                        telnet::Negotiation(telnet::kDo, telnet::kSuppressGoAhead);
  for (const FarSetting& setting : settings) request += telnet::ComPortRequest(setting.command, setting.value);
  if (!Send(request)) {
    error = "the device server closed the connection";
    return false;
  }
  // Answers come in the order asked; SET-CONTROL answers are told apart by value.
  std::vector<bool> answered(settings.size(), false);
  // One deadline covers all answers together; it is not extended when some of them arrive.
  const auto deadline = Clock::now() + kAnswerTimeout;
  const auto allAnswered = [&] {
    for (std::size_t i = 0; i < settings.size(); ++i) {
      if (settings[i].mustBeAnswered && !answered[i]) return false;
    }
    return true;
  };
  char buffer[kReadSize];
  while (!allAnswered()) {
    if (telnet_.ComPortRefused()) {
      error = "the device server refuses RFC 2217 port settings (is it serving Telnet with RFC 2217?)";
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    bool readyFirst = false;
    const net::WaitResult result =
        left.count() <= 0 ? net::WaitResult::TimedOut
                          : net::WaitReadable(connection_, net::kNoSocket, left, waker_, readyFirst);
    if (result == net::WaitResult::Woken) {
      error = "stopped";
      return false;
    }
    // Past the deadline, the first required setting still open is named in the error. The loop
    // condition guarantees that there is one.
    if (result != net::WaitResult::Ready) {
      for (std::size_t i = 0; i < settings.size(); ++i) {
        if (settings[i].mustBeAnswered && !answered[i]) {
          error = std::string("the device server did not answer the ") + settings[i].name + " setting";
          return false;
        }
      }
    }
    const long count = net::ReceiveSome(connection_, buffer, sizeof buffer);
    if (count == 0 || count == -2) {
      error = "the device server closed the connection";
      return false;
    }
    // Other negative counts mean that no bytes were taken, so the wait is repeated with the time
    // left.
    if (count < 0) continue;
    pending_ += Received(std::string(buffer, static_cast<std::size_t>(count)));
    for (const telnet::ComPortAnswer& answer : telnet_.TakeAnswers()) {
      for (std::size_t i = 0; i < settings.size(); ++i) {
        const FarSetting& setting = settings[i];
        if (answered[i] || setting.command != answer.command) continue;
        // SET-CONTROL answers carry the control they answer.
        if (setting.command == ComPortCommand::SetControl && answer.value != setting.value) continue;
        if (answer.value != setting.value) {
          error = std::string("the device server refused the ") + setting.name + " setting (asked for " +
                  DescribeValue(setting.command, setting.value) + ", it set " +
                  DescribeValue(answer.command, answer.value) + ")";
          return false;
        }
        answered[i] = true;
        // One answer settles one setting, the first open one that matches.
        break;
      }
    }
  }
  return true;
}

// Sends bytes as they are, so data for a Telnet link must be escaped by the caller. The lock keeps
// a reply written while reading from landing inside a Write from another thread. A failed send
// marks the link as hung up; having no connection just returns false.
bool NetPort::Send(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(sendMutex_);
  const net::Socket socket = connection_;
  if (socket == net::kNoSocket) return false;
  if (net::SendAll(socket, bytes, kWriteTimeout)) return true;
  hungUp_ = true;
  return false;
}

// Telnet gives the byte 255 a special meaning, so data is escaped; negotiation and port requests
// go through Send directly because they must keep it.
bool NetPort::Write(const std::string& bytes) { return Send(UsesTelnet() ? telnet::EscapeData(bytes) : bytes); }

bool NetPort::TakeWaitingReader() {
  const net::Socket taken = net::Accept(listener_);
  // With nobody to accept, the present connection stays untouched.
  if (taken == net::kNoSocket) return false;
  net::NoDelay(taken);
  net::KeepAlive(taken, std::max(std::chrono::seconds(1), silenceLimit_ / 3), silenceLimit_);
  std::lock_guard<std::mutex> lock(sendMutex_);
  // The newest reader wins. Swapping under the lock lets a send in progress finish on the old
  // socket before it is closed.
  net::CloseSocket(connection_.exchange(taken));
  lastHeard_ = Clock::now();
  return true;
}

// Every received block passes through here: it restarts the silence count and, on a Telnet link,
// removes the protocol bytes and answers the peer's negotiation. The result can be empty when the
// block held only protocol.
std::string NetPort::Received(const std::string& bytes) {
  lastHeard_ = Clock::now();
  askedSinceHeard_ = false;
  if (!UsesTelnet()) return bytes;
  std::string data = telnet_.Take(bytes);
  const std::string replies = telnet_.TakeReplies();
  if (!replies.empty()) Send(replies);
  return data;
}

std::chrono::milliseconds NetPort::SilenceCheck() const {
  // Converted before dividing to keep the fraction: a limit of 30 s gives 3750 ms.
  return std::chrono::duration_cast<std::chrono::milliseconds>(silenceLimit_) / 8;
}

// With a limit of 24 s, a check is due every 3 s, the question goes out at the first check after 8
// s of quiet, and the link is given up from 21 s on.
bool NetPort::SilentTooLong() {
  if (!UsesTelnet() || connection_.load() == net::kNoSocket) return false;
  // Asked after a third of the limit; given up a check's length before the
  // limit, so that the loss is seen within it.
  const auto quiet = Clock::now() - lastHeard_;
  if (quiet >= silenceLimit_ - SilenceCheck()) return true;
  if (!askedSinceHeard_ && quiet >= silenceLimit_ / 3) {
    // One question per quiet spell; Received clears this when anything arrives.
    askedSinceHeard_ = true;
    // A value of 0 asks for the current baud rate; the answer shows the path alive.
    Send(telnet::ComPortRequest(ComPortCommand::SetBaudRate, telnet::BaudRateValue(0)));
  }
  return false;
}

std::string NetPort::ReadWhenReady(std::chrono::milliseconds maxWait) {
  // Data that came in while the settings were being agreed goes out first, to keep the byte order.
  if (!pending_.empty()) return std::exchange(pending_, {});
  const net::Socket connection = connection_;
  if (connection == net::kNoSocket && listener_ == net::kNoSocket) return {};
  // On rfc2217:// the wait is cut so the quiet line is looked at in time.
  std::chrono::milliseconds wait = maxWait;
  if (UsesTelnet()) {
    // A negative wait is cut as well, or the silence check might not run.
    if (wait.count() < 0 || wait > SilenceCheck()) wait = SilenceCheck();
  }
  bool readyFirst = false;
  const net::Socket first = connection != net::kNoSocket ? connection : listener_;
  // The listener is watched beside a live connection, so a new reader can take over from one that
  // no longer responds.
  const net::Socket second = connection != net::kNoSocket ? listener_ : net::kNoSocket;
  const net::WaitResult result = net::WaitReadable(first, second, wait, waker_, readyFirst);
  if (result == net::WaitResult::TimedOut) {
    if (SilentTooLong()) hungUp_ = true;
    return {};
  }
  if (result != net::WaitResult::Ready) return {};
  // Either the second socket is ready, or the first one is the listener because there is no
  // connection.
  if (!readyFirst || connection == net::kNoSocket) {
    TakeWaitingReader();  // a reader connects, in place of any one before
    return {};
  }
  char buffer[kReadSize];
  const long count = net::ReceiveSome(connection, buffer, sizeof buffer);
  if (count == 0 || count == -2) {
    hungUp_ = true;
    return {};
  }
  if (count < 0) return {};
  std::string data = Received(std::string(buffer, static_cast<std::size_t>(count)));
  telnet_.TakeAnswers();  // answers to the quiet line's questions only show it is alive
  return data;
}

void NetPort::Close() {
  std::lock_guard<std::mutex> lock(sendMutex_);
  // The exchange leaves no socket behind, so calling Close again finds nothing to close.
  net::CloseSocket(connection_.exchange(net::kNoSocket));
}

}  // namespace zqx

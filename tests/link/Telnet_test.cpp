// The network port's pure parts: address forms and the Telnet / RFC 2217
// byte stream, fed as a server sends it (whole, and split at every byte).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/PortNames.h"
#include "link/Telnet.h"
#include "options/NetAddress.h"

namespace zqx {
namespace {

using telnet::ComPortCommand;

TEST(NetAddress, ReadsEachFormAndSaysWhatToFix) {
  struct Case {
    const char* text;
    bool valid;
    NetAddress::Kind kind;
    const char* host;
    const char* port;
    // Part of the message expected for a refused address. It is not looked at in valid rows, just
    // as kind, host and port are not in refused ones.
    const char* errorPart;
  } cases[] = {
      {"tcp://192.168.1.20:4001", true, NetAddress::Kind::Tcp, "192.168.1.20", "4001", ""},
      {"  RFC2217://reader-3.shop:7000 ", true, NetAddress::Kind::Rfc2217, "reader-3.shop", "7000", ""},
      {"listen://:5000", true, NetAddress::Kind::Listen, "127.0.0.1", "5000", ""},
      {"listen://5000", true, NetAddress::Kind::Listen, "127.0.0.1", "5000", ""},
      {"listen://0.0.0.0:5000", true, NetAddress::Kind::Listen, "0.0.0.0", "5000", ""},
      {"tcp://[::1]:4001", true, NetAddress::Kind::Tcp, "::1", "4001", ""},
      {"tcp://:4001", false, {}, "", "", "needs a host name"},
      {"tcp://host", false, {}, "", "", "port number"},
      {"tcp://host:70000", false, {}, "", "", "port number"},
      {"tcp://host:0", false, {}, "", "", "port number"},
      {"udp://host:4001", false, {}, "", "", "unknown kind 'udp://'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(IsNetworkAddress(c.text));
    EXPECT_TRUE(IsDevicePath(c.text));  // the port box gives it a COM name as it does a device
    std::string error;
    const auto address = ParseNetAddress(c.text, error);
    // Must stop the test on a mismatch, because the checks after it dereference the optional.
    ASSERT_EQ(address.has_value(), c.valid) << error;
    if (!c.valid) {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(address->kind, c.kind);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
  }
  for (const char* text : {"COM3", "3", "com12"}) EXPECT_FALSE(IsNetworkAddress(text)) << text;
}

// Takes ints because values above 127, such as 255, would be a narrowing error in a list of signed
// chars. Zero bytes are kept, which a string literal would not allow.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// The baud rate goes out as four bytes, highest first: 115200 is 1 * 65536 + 194 * 256, hence 0 1
// 194 0. In data and values alike a byte of 255 is sent twice, since a single one starts a
// command.
TEST(Telnet, EscapesAndBuildsRequests) {
  EXPECT_EQ(telnet::EscapeData(Bytes({'A', 255, 'B', 255, 255})), Bytes({'A', 255, 255, 'B', 255, 255, 255, 255}));
  // SET-BAUDRATE 115200: IAC SB 44 1 <0 1 194 0> IAC SE.
  EXPECT_EQ(telnet::ComPortRequest(ComPortCommand::SetBaudRate, telnet::BaudRateValue(115200)),
            Bytes({255, 250, 44, 1, 0, 1, 194, 0, 255, 240}));
  // A value byte of 255 is doubled inside the subnegotiation too.
  EXPECT_EQ(telnet::ComPortRequest(ComPortCommand::SetBaudRate, telnet::BaudRateValue(255)),
            Bytes({255, 250, 44, 1, 0, 0, 0, 255, 255, 255, 240}));
}

struct StreamOutcome {
  std::string data;
  std::string replies;
  // Command number and value of each answer. The server's codes lie 100 above the request's: 101
  // in the bytes is recorded as 1, and 106 as 6.
  std::vector<std::pair<int, std::string>> answers;
  bool agreed;
};

// Uses one Stream for the whole input and empties its three outputs after each piece, so the
// joined results can be compared whatever the split.
StreamOutcome Feed(const std::string& bytes, bool byteByByte) {
  telnet::Stream stream;
  StreamOutcome outcome;
  const auto take = [&](const std::string& piece) {
    outcome.data += stream.Take(piece);
    outcome.replies += stream.TakeReplies();
    for (auto& answer : stream.TakeAnswers()) {
      outcome.answers.emplace_back(static_cast<int>(answer.command), answer.value);
    }
  };
  if (byteByByte) {
    // The hardest split: a 255 and the byte that gives it its meaning come in separate calls, so
    // the stream has to remember where it stopped.
    for (const char c : bytes) take(std::string(1, c));
  } else {
    take(bytes);
  }
  outcome.agreed = stream.ComPortAgreed();
  return outcome;
}

TEST(Telnet, SplitsServerBytesIntoDataRepliesAndAnswers) {
  struct Case {
    const char* what;
    std::string in;
    std::string data;
    // What must go back to the server. Offers of options 0 and 3 are accepted (251 0 by 253 0, 253
    // 3 by 251 3), while 251 1 is refused by 254 1. A repeated offer gets no second reply, which
    // keeps two ends from answering each other endlessly.
    std::string replies;
    std::vector<std::pair<int, std::string>> answers;
    // Set by the server's 253 44 alone; a baud rate answer without it leaves this false.
    bool agreed;
  } cases[] = {
      {"plain data", "123\r\n", "123\r\n", "", {}, false},
      {"doubled 255 is one data byte", Bytes({'A', 255, 255, 'B'}), Bytes({'A', 255, 'B'}), "", {}, false},
      {"binary and go-ahead taken, echo refused",
       Bytes({255, 251, 0, 255, 253, 3, 255, 251, 1}),
       "",
       Bytes({255, 253, 0, 255, 251, 3, 255, 254, 1}),
       {},
       false},
      {"each offer answered once", Bytes({255, 251, 1, 255, 251, 1}), "", Bytes({255, 254, 1}), {}, false},
      {"server agrees to the port option: nothing to answer", Bytes({255, 253, 44}), "", "", {}, true},
      {"baud answer with data around it",
       Bytes({'1', 255, 250, 44, 101, 0, 1, 194, 0, 255, 240, '2'}),
       "12",
       "",
       {{1, Bytes({0, 1, 194, 0})}},
       false},
      {"escaped 255 inside an answer", Bytes({255, 250, 44, 101, 0, 0, 0, 255, 255, 255, 240}), "", "",
       {{1, Bytes({0, 0, 0, 255})}}, false},
      {"a notification of the line state is no answer", Bytes({255, 250, 44, 106, 0, 255, 240}), "", "",
       {{6, Bytes({0})}}, false},
      {"NOP carries nothing", Bytes({'a', 255, 241, 'b'}), "ab", "", {}, false},
  };
  for (const Case& c : cases) {
    // Both ways of feeding must give identical results, because a network read may end at any
    // byte.
    for (const bool byteByByte : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (byteByByte ? " (byte by byte)" : ""));
      const StreamOutcome outcome = Feed(c.in, byteByByte);
      EXPECT_EQ(outcome.data, c.data);
      EXPECT_EQ(outcome.replies, c.replies);
      EXPECT_EQ(outcome.answers, c.answers);
      EXPECT_EQ(outcome.agreed, c.agreed);
    }
  }
}

}  // namespace
}  // namespace zqx

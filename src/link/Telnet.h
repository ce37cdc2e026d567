#pragma once
// The Telnet protocol as far as a serial line over the network needs it, and
// its COM-PORT-OPTION (RFC 2217) that sets the far port's line. Pure: bytes
// in, bytes and answers out; NetPort does the I/O.
//
// Data bytes of value 255 travel doubled (IAC IAC) in both directions. Of
// the options a server offers, binary transmission and suppress-go-ahead are
// taken and every other one is refused, each answered once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zqx::telnet {

inline constexpr unsigned char kIac = 255;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kSe = 240;
inline constexpr unsigned char kBinary = 0;
inline constexpr unsigned char kSuppressGoAhead = 3;
inline constexpr unsigned char kComPortOption = 44;

// COM-PORT-OPTION commands from client to server; the server answers with
// the same command plus kServerOffset.
enum class ComPortCommand : unsigned char {
  SetBaudRate = 1,
  SetDataSize = 2,
  SetParity = 3,
  SetStopSize = 4,
  SetControl = 5,
};
inline constexpr unsigned char kServerOffset = 100;
// SET-CONTROL values.
inline constexpr unsigned char kNoFlowControl = 1;
inline constexpr unsigned char kDtrOff = 9;
inline constexpr unsigned char kRtsOff = 12;
// SET-PARITY and SET-STOPSIZE values.
inline constexpr unsigned char kParityNone = 1;
inline constexpr unsigned char kOneStopBit = 1;

// Data bytes with every 255 doubled.
std::string EscapeData(std::string_view data);

// IAC WILL/WONT/DO/DONT option.
std::string Negotiation(unsigned char verb, unsigned char option);

// One COM-PORT-OPTION subnegotiation (value escaped).
std::string ComPortRequest(ComPortCommand command, std::string_view value);

// SET-BAUDRATE's four bytes, most significant first.
std::string BaudRateValue(std::uint32_t baud);

struct ComPortAnswer {
  ComPortCommand command;
  std::string value;
};

// The bytes a server sends, split into data, answers to send back and
// COM-PORT-OPTION answers. A Telnet command cut by the end of one read is
// completed by the next.
class Stream {
 public:
  // The data bytes among `bytes`; what else they held waits in Replies and Answers.
  std::string Take(std::string_view bytes);
  // Negotiation answers to send the server; empties them.
  std::string TakeReplies();
  // COM-PORT-OPTION answers from the server; empties them.
  std::vector<ComPortAnswer> TakeAnswers();
  // Whether the server agreed to / refused the COM-PORT-OPTION (DO / DONT).
  bool ComPortAgreed() const { return comPortAgreed_; }
  bool ComPortRefused() const { return comPortRefused_; }

 private:
  enum class State { Data, Iac, Verb, Sub, SubIac };
  void Negotiate(unsigned char verb, unsigned char option);
  void EndSubnegotiation();

  State state_ = State::Data;
  unsigned char verb_ = 0;
  std::string sub_;
  std::string replies_;
  std::vector<ComPortAnswer> answers_;
  std::vector<std::uint16_t> answered_;  // verb << 8 | option already sent
  bool comPortAgreed_ = false;
  bool comPortRefused_ = false;
};

}  // namespace zqx::telnet

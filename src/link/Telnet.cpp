/*
 * Builds Telnet requests and takes apart what a server sends, one byte at a time. Stream keeps its
 * state, the pending verb and the partial subnegotiation between calls of Take, so a command may
 * be split at any byte. Take returns the plain data at once, while replies and COM-PORT-OPTION
 * answers pile up until TakeReplies and TakeAnswers fetch them. The caller has to send those
 * replies itself.
 */
#include "link/Telnet.h"

#include <algorithm>
#include <utility>

namespace zqx::telnet {

std::string EscapeData(std::string_view data) {
  std::string escaped;
  escaped.reserve(data.size());
  for (const char c : data) {
    escaped.push_back(c);
    if (static_cast<unsigned char>(c) == kIac) escaped.push_back(c);
  }
  return escaped;
}

std::string Negotiation(unsigned char verb, unsigned char option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string ComPortRequest(ComPortCommand command, std::string_view value) {
  std::string request{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPortOption),
                      static_cast<char>(command)};
  // Only the value is escaped. The framing IAC bytes must stay single, or the far side would read
  // them as data and miss the end.
  request += EscapeData(value);
  request += static_cast<char>(kIac);
  request += static_cast<char>(kSe);
  return request;
}

std::string BaudRateValue(std::uint32_t baud) {
  // 9600 is 0x2580 and gives the bytes 0, 0, 37, 128.
  return {static_cast<char>(baud >> 24), static_cast<char>(baud >> 16), static_cast<char>(baud >> 8),
          static_cast<char>(baud)};
}

std::string Stream::Take(std::string_view bytes) {
  std::string data;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::Data:
        if (byte == kIac) {
          state_ = State::Iac;
        } else {
          data.push_back(c);
        }
        break;
      case State::Iac:
        // Data is the default way out, so a two-byte command ends here; only a verb or SB needs
        // more bytes.
        state_ = State::Data;
        if (byte == kIac) {
          data.push_back(c);
        } else if (byte >= kWill && byte <= kDont) {
          // The range 251 to 254 covers WILL, WONT, DO and DONT. The verb is kept because its
          // option byte may come in the next read.
          verb_ = byte;
          state_ = State::Verb;
        } else if (byte == kSb) {
          sub_.clear();
          state_ = State::Sub;
        }
        // Any other command (NOP, go-ahead, ...) carries nothing for the line.
        break;
      case State::Verb:
        Negotiate(verb_, byte);
        state_ = State::Data;
        break;
      case State::Sub:
        if (byte == kIac) {
          state_ = State::SubIac;
        } else {
          sub_.push_back(c);
        }
        break;
      case State::SubIac:
        if (byte == kIac) {
          sub_.push_back(c);
          state_ = State::Sub;
        } else {
          // IAC SE, or a server that forgot it: the subnegotiation ends.
          EndSubnegotiation();
          state_ = State::Data;
        }
        break;
    }
  }
  return data;
}

void Stream::Negotiate(unsigned char verb, unsigned char option) {
  const bool wanted = option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
  // Noted before the repeat check below, so the flags follow every DO or DONT, even one that gets
  // no reply.
  if (option == kComPortOption && verb == kDo) comPortAgreed_ = true;
  if (option == kComPortOption && verb == kDont) comPortRefused_ = true;
  unsigned char answer;
  switch (verb) {
    case kWill:
      answer = wanted ? kDo : kDont;
      break;
    case kDo:
      answer = wanted ? kWill : kWont;
      break;
    case kWont:
      answer = kDont;
      break;
    default:
      answer = kWont;
      break;
  }
  // Each answer once, so two sides that disagree do not loop.
  const auto key = static_cast<std::uint16_t>(answer << 8 | option);
  // The key joins answer and option: DO for binary is 253 << 8 | 0 = 64768. Opposite answers for
  // one option have different keys, so each can still go out once.
  if (std::find(answered_.begin(), answered_.end(), key) != answered_.end()) return;
  answered_.push_back(key);
  // We offer the COM-PORT-OPTION ourselves (WILL); the server's DO answers that.
  if (option == kComPortOption && answer == kWill) return;
  replies_ += Negotiation(answer, option);
}

void Stream::EndSubnegotiation() {
  // sub_ holds the option byte, the command byte and then the value, with doubled 255s already
  // reduced to one.
  if (sub_.size() < 2 || static_cast<unsigned char>(sub_[0]) != kComPortOption) return;
  const auto command = static_cast<unsigned char>(sub_[1]);
  // A baud rate answer arrives as 101 and is stored as command 1. Codes up to 100 are not server
  // answers, and subtracting the offset from them would give zero or less.
  if (command <= kServerOffset) return;
  answers_.push_back({static_cast<ComPortCommand>(command - kServerOffset), sub_.substr(2)});
}

std::string Stream::TakeReplies() { return std::exchange(replies_, {}); }

std::vector<ComPortAnswer> Stream::TakeAnswers() { return std::exchange(answers_, {}); }

}  // namespace zqx::telnet

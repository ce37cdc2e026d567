/*
 * Turns a scan record into one line of JSON, with texts quoted and escaped and numbers written
 * bare. Each text is walked sequence by sequence: well-formed multi-byte UTF-8 is copied whole,
 * ASCII is escaped where needed, and a malformed byte is replaced, so the output is valid UTF-8
 * whatever the input.
 */
#include "fleet/ScanJson.h"

#include <cstdio>

namespace zqx {
namespace {

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  // Unsigned, since plain char may be negative and would fail the range comparisons.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // Checked before the later bytes are read, so a sequence cut off at the end is malformed.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    const char c = utf8[i];
    const std::size_t length = SequenceLength(utf8, i);
    if (length == 0) {
      // U+FFFD replaces one byte only, and the scan resumes at the next: E2 82 41 gives two
      // replacements, then A.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(utf8.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
    ++i;
  }
  return out + "\"";
}

std::string ScanRecordJson(const ScanRecord& record) {
  return "{\"station\":" + JsonString(record.station) + ",\"sequence\":" + std::to_string(record.sequence) +
         ",\"spool\":" + JsonString(record.spool) + ",\"time\":" + JsonString(record.time) +
         ",\"value\":" + JsonString(record.value) +
         ",\"result\":" + JsonString(record.result) + ",\"answer\":" + JsonString(record.answer) +
         ",\"answerMs\":" + std::to_string(record.answerMs) + "}";
}

}  // namespace zqx

#pragma once
// How the bytes of one read become received lines. Two stages:
//  1. Line breaks are normalised over every byte of the read, NUL included:
//     CR LF stays, every other CR and LF becomes CR LF. With a double-byte
//     code page a lead byte is copied together with the byte after it, which
//     is not examined even when it is CR or LF.
//  2. The text ends at its first NUL. A line runs to the next CR or LF or the
//     end; after it one CR and then one LF are skipped when present.
// CutLines works on one read alone. LineCutter joins reads: the bytes after
// the last break of a read wait for the next read. A line never holds NUL,
// CR or LF.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zqx {

// Tells whether a byte begins a double-byte character; nullptr for a
// single-byte code page.
using LeadByteTest = bool (*)(unsigned char);

std::string NormaliseLineBreaks(std::string_view read, LeadByteTest isLeadByte);
std::vector<std::string> SplitLines(std::string_view normalised);

// Both stages, with the given code page rule.
std::vector<std::string> CutLines(std::string_view read, LeadByteTest isLeadByte);
// Both stages, with the system's narrow code page.
std::vector<std::string> CutLines(std::string_view read);

// The line intake of a reader: cuts each read with the rules above, but keeps
// the unfinished line at the end of a read (the bytes after its last break)
// and puts it in front of the next read, so that a line cut by the end of a
// read arrives whole. A read cut anywhere gives the same lines as the same
// bytes in one read; where a read ends with CR and the next begins with LF,
// the pair is one break. A NUL still ends the text of its read, and the
// unfinished line before it is a line of its own.
class LineCutter {
 public:
  // The most bytes kept for an unfinished line; a longer run of bytes without
  // a break is handed on in pieces of at most this size (never inside a
  // double-byte character).
  static constexpr std::size_t kMaxKept = 1024;

  explicit LineCutter(LeadByteTest isLeadByte);
  LineCutter();  // the system's narrow code page

  // The lines that the read completes, in order.
  std::vector<std::string> Cut(std::string_view read);

  // The device went quiet: the unfinished line, when there is one, is a line
  // of its own. Afterwards the cutter starts afresh.
  std::optional<std::string> Flush();

  std::size_t KeptSize() const { return kept_.size(); }

 private:
  // Hands on leading pieces of kept_ until at most kMaxKept bytes are left.
  void LimitKept(std::vector<std::string>& lines);

  LeadByteTest isLeadByte_;
  std::string kept_;            // the unfinished line, as it arrived
  bool endedWithCr_ = false;    // the last read ended with a CR that was a break
};

}  // namespace zqx

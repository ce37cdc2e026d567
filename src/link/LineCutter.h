#pragma once
// How the bytes of one read become received lines. Two stages:
//  1. Line breaks are normalised over every byte of the read, NUL included:
//     CR LF stays, every other CR and LF becomes CR LF. With a double-byte
//     code page a lead byte is copied together with the byte after it, which
//     is not examined even when it is CR or LF.
//  2. The text ends at its first NUL. A line runs to the next CR or LF or the
//     end; after it one CR and then one LF are skipped when present.
// Lines are never joined across reads. A line never holds NUL, CR or LF.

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

}  // namespace zqx

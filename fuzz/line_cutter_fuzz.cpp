// The line cutter with the unfinished line carried between reads. The first
// byte picks the code page rule and the length of the reads; the rest is the
// bytes the device sends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "link/LineCutter.h"

namespace {

bool Big5Lead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const zqx::LeadByteTest rule = (data[0] & 1) ? &Big5Lead : nullptr;
  const std::size_t readSize = 1 + (data[0] >> 1);  // 1 to 128 bytes a read
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  zqx::LineCutter cutter(rule);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size(); at += readSize) {
    for (std::string& line : cutter.Cut(bytes.substr(at, readSize))) lines.push_back(std::move(line));
    Check(cutter.KeptSize() <= zqx::LineCutter::kMaxKept);
  }
  if (auto rest = cutter.Flush()) lines.push_back(std::move(*rest));
  Check(cutter.KeptSize() == 0);
  for (const std::string& line : lines) {
    Check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
  }
  // Without a NUL (which ends only its own read) and within the bound, reads
  // cut anywhere give the lines of one read.
  if (bytes.find('\0') == std::string_view::npos && bytes.size() <= zqx::LineCutter::kMaxKept) {
    Check(lines == zqx::CutLines(bytes, rule));
  }
  return 0;
}

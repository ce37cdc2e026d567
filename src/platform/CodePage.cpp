#include "platform/CodePage.h"

namespace zqx::codepage {

std::string CutNarrow(std::string_view narrow, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < narrow.size()) {
    std::size_t width =
        (IsDoubleByte() && IsLeadByte(static_cast<unsigned char>(narrow[end])) &&
         end + 1 < narrow.size())
            ? 2
            : 1;
    if (end + width > maxBytes) break;
    end += width;
  }
  return std::string(narrow.substr(0, end));
}

}  // namespace zqx::codepage

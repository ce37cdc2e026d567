// The display frame decoder and the splitter that cuts a byte stream into
// frames, on any bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/DisplayFrameDecode.h"
#include "platform/Error.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

void TryDecode(std::string_view frame) {
  try {
    const zqx::DecodedFrame decoded = zqx::DecodeDisplayFrame(frame);
    Check(decoded.Code.size() == 2);
  } catch (const zqx::Error&) {
    // A damaged frame is named; that is the expected answer.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TryDecode(bytes);
  try {
    zqx::UnstuffFrame(bytes);
  } catch (const zqx::Error&) {
  }
  // The stream in pieces of 7 bytes: every frame returned is whole.
  zqx::FrameSplitter splitter;
  for (std::size_t at = 0; at < bytes.size(); at += 7) {
    for (const std::string& frame : splitter.Feed(bytes.substr(at, 7))) {
      Check(frame.size() >= 2 && frame.front() == '\x7E' && frame.back() == '\x7E');
      TryDecode(frame);
    }
  }
  return 0;
}

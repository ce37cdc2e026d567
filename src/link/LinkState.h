#pragma once
// The device link's port and reader. Set and cleared by Connect and
// Disconnect; the reader reads the port through it; line handling writes
// replies to the port through it. The port is released only after the reader
// has ended.

#include <memory>

#include "link/ComPort.h"
#include "link/ReadThread.h"

namespace zqx {

struct LinkState {
  std::unique_ptr<ComPort> Port;
  std::unique_ptr<ReadThread> Reader;
};

}  // namespace zqx

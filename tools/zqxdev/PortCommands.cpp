// zqxdev listen: open a serial port like the device link does and print every
// line the reader hands over ("L <hex>") and every line it drops as a frame
// from the device ("D <hex>"), until SIGINT or SIGTERM.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "Commands.h"
#include "FrameText.h"
#include "PortArgument.h"
#include "link/ComPort.h"
#include "link/HandOvers.h"
#include "link/LinkState.h"
#include "link/ReadThread.h"

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace zqxdev {

#ifdef _WIN32
int RunListen(int, char**) {
  std::fputs("zqxdev: listen is not available on Windows\n", stderr);
  return 2;
}
#else
namespace {

void PrintLine(char kind, const std::string& line) {
  const std::string hex = HexBytes(line);
  std::printf(hex.empty() ? "%c\n" : "%c %s\n", kind, hex.c_str());
  std::fflush(stdout);
}

}  // namespace

int RunListen(int argc, char** argv) {
  if (argc != 1) {
    std::fputs("usage: zqxdev listen PORT   (PORT: COM<n> or a device path)\n", stderr);
    return 2;
  }
  PortArgument port;
  std::string problem;
  if (!ResolvePortArgument(argv[0], port, problem)) {
    std::fprintf(stderr, "zqxdev: %s\n", problem.c_str());
    return port.number < 0 ? 2 : 1;
  }

  zqx::LinkState link;
  link.Port = std::make_unique<zqx::ComPort>(115200, port.number, port.devicePath);
  link.Port->SetReadTimeout(0);
  if (!link.Port->Open()) {
    link.Port->Close();
    std::fprintf(stderr, "zqxdev: cannot open %s (%s): %s\n", port.displayName.c_str(),
                 port.devicePath.c_str(),
                 std::filesystem::exists(port.devicePath) ? "in use or not a serial port"
                                                          : "no such device");
    return 1;
  }

  // SIGINT and SIGTERM are taken by sigwait below; the reader thread inherits
  // the blocked mask, so no handler can interrupt it.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

  zqx::DirectHandOver handOver([](const std::string& line) { PrintLine('L', line); });
  zqx::ReadThread reader(link, handOver);
  reader.SetDroppedLineHook([](const std::string& line) { PrintLine('D', line); });
  if (port.displayName == port.devicePath) {
    std::fprintf(stderr, "zqxdev: listening on %s\n", port.devicePath.c_str());
  } else {
    std::fprintf(stderr, "zqxdev: listening on %s (%s)\n", port.displayName.c_str(),
                 port.devicePath.c_str());
  }
  std::fflush(stderr);
  reader.Start();

  int received = 0;
  sigwait(&endSignals, &received);
  reader.Stop();
  link.Port->Close();
  return 0;
}
#endif

}  // namespace zqxdev

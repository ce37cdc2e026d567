// zqxdev: a command-line tool for the device protocol — encode and decode
// display frames, listen on a serial port, play the device on a pseudo-terminal.

#include <cstdio>
#include <cstring>

#include "Commands.h"

namespace {

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was wrong.
void PrintUsage(std::FILE* to) {
  std::fputs(
      "usage: zqxdev COMMAND [ARGS]\n"
      "  encode [--code HEX] [--auto-close N] [--status-a N] [--status-b N] [--reserved N]\n"
      "         (--text TEXT | --text-hex HEX)   print a display frame as hex\n"
      "  decode HEX...                           check and show a display frame\n"
      "                                          (hex on standard input when none given)\n"
      "  listen PORT                             print the lines a port hands over\n"
      "  device [--interval MS] [FILE]           play the device on a pseudo-terminal\n"
      "    --listen PORT | --connect HOST:PORT   ... or as a reader on the network\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, because argv[1] is null without arguments and strcmp cannot take
  // that.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const char* command = argv[1];
  // Each command gets only what follows its name: "zqxdev listen COM7" calls RunListen with a
  // count of 1 and argv[0] "COM7". Its result becomes the exit code.
  if (std::strcmp(command, "encode") == 0) return zqxdev::RunEncode(argc - 2, argv + 2);
  if (std::strcmp(command, "decode") == 0) return zqxdev::RunDecode(argc - 2, argv + 2);
  if (std::strcmp(command, "listen") == 0) return zqxdev::RunListen(argc - 2, argv + 2);
  if (std::strcmp(command, "device") == 0) return zqxdev::RunDevice(argc - 2, argv + 2);
  // An unknown command ends with 2, like a missing one.
  std::fprintf(stderr, "zqxdev: unknown command '%s'\n", command);
  PrintUsage(stderr);
  return 2;
}

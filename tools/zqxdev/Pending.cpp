// Commands whose implementation has not landed yet.

#include <cstdio>

#include "Commands.h"

namespace zqxdev {

static int NotYet(const char* name) {
  std::fprintf(stderr, "zqxdev: '%s' is not available in this build\n", name);
  return 2;
}

int RunEncode(int, char**) { return NotYet("encode"); }
int RunDecode(int, char**) { return NotYet("decode"); }
int RunListen(int, char**) { return NotYet("listen"); }
int RunDevice(int, char**) { return NotYet("device"); }

}  // namespace zqxdev

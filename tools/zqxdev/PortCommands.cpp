// Placeholder until listen and device land.
#include <cstdio>

#include "Commands.h"

namespace zqxdev {
int RunListen(int, char**) { std::fputs("zqxdev: listen is not available yet\n", stderr); return 2; }
int RunDevice(int, char**) { std::fputs("zqxdev: device is not available yet\n", stderr); return 2; }
}  // namespace zqxdev

// Placeholder until encode and decode land.
#include <cstdio>

#include "Commands.h"

namespace zqxdev {
int RunEncode(int, char**) { std::fputs("zqxdev: encode is not available yet\n", stderr); return 2; }
int RunDecode(int, char**) { std::fputs("zqxdev: decode is not available yet\n", stderr); return 2; }
}  // namespace zqxdev

/*
 * Wraps gethostname with a fixed fallback.
 */
#include "platform/HostName.h"

#include <unistd.h>

namespace zqx {

std::string HostName() {
  char name[256] = {};
  // The withheld last byte stays zero, terminating a truncated name.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

}  // namespace zqx

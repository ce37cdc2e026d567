#pragma once
// Where the running program lives.

#include <string>

namespace zqx {

// The folder of the running executable as narrow text, with a trailing
// separator; the current folder when the system cannot tell.
std::string ExecutableDirectory();

}  // namespace zqx

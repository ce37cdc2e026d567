#pragma once
// The name of this computer, for telling bridges apart in shared records.

#include <string>

namespace zqx {

// The host name as UTF-8; "localhost" when the system gives none.
std::string HostName();

}  // namespace zqx

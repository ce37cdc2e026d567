#pragma once
// This computer's name, which names the station in scan records and events.

#include <string>

namespace zqx {

// The host name in UTF-8; "localhost" when the system gives none.
std::string HostName();

}  // namespace zqx

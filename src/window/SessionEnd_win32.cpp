#include "window/SessionEnd.h"

namespace zqx::window {

// Log-off and shut-down reach the window through Qt's session manager.
SessionEnd::SessionEnd(std::function<void()> ended) : ended_(std::move(ended)) {}

SessionEnd::~SessionEnd() = default;

}  // namespace zqx::window

/*
 * Runs the work on a std::thread detached at once, and reports a failed start as zqx::Error.
 */
#include "platform/DetachedThread.h"

#include <system_error>
#include <thread>
#include <utility>

#include "platform/Error.h"

namespace zqx {

void StartDetachedThread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& e) {
    throw Error(std::string("No thread could be started: ") + e.what());
  }
}

}  // namespace zqx

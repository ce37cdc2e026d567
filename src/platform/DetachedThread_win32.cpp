/*
 * Passes the work to a system thread as a heap copy, which RunWork takes over and deletes when the
 * work returns.
 */
#include "platform/DetachedThread.h"

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/Error.h"

namespace zqx {
namespace {

DWORD WINAPI RunWork(void* argument) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
  (*work)();
  return 0;
}

}  // namespace

void StartDetachedThread(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  HANDLE thread = CreateThread(nullptr, 0, RunWork, owned.get(), 0, nullptr);
  // Until release() the copy belongs to this function, so a failed start frees it.
  if (!thread) throw Error("No thread could be started (system error " + std::to_string(GetLastError()) + ")");
  owned.release();  // the thread owns its work now
  CloseHandle(thread);
}

}  // namespace zqx

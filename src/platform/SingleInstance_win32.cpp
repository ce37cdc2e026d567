#include "platform/SingleInstance.h"

#include <windows.h>

namespace zqx {

// A named mutex owned from creation; the handle is held for the whole run.
NamedMutex::NamedMutex(const std::string& name) {
  HANDLE handle = CreateMutexA(nullptr, TRUE, name.c_str());
  if (handle != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(handle);
    alreadyExisted_ = true;
    return;
  }
  if (handle != nullptr) handle_ = reinterpret_cast<std::intptr_t>(handle);
}

NamedMutex::~NamedMutex() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace zqx

#include "platform/SingleInstance.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"

namespace zqx {
namespace {

// A name the system takes as one object name: a backslash would name a
// namespace ("Global\"), and names end at MAX_PATH. A long name keeps its
// start and gets a hash of the whole in place of its end, so that two
// different names stay different.
std::string ObjectName(const std::string& name) {
  std::string result = name;
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  constexpr std::size_t kKeep = 200;
  if (result.size() > kKeep) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "#%016llx", static_cast<unsigned long long>(hash));
    result = result.substr(0, kKeep) + tail;
  }
  return result;
}

}  // namespace

// A named mutex owned from creation; the handle is held for the whole run.
NamedMutex::NamedMutex(const std::string& name) {
  HANDLE handle = CreateMutexA(nullptr, TRUE, ObjectName(name).c_str());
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

std::string SessionLockName(const std::string& name) { return name; }

std::string FolderLockName(const std::string& canonicalFolder) {
  std::string folder = canonicalFolder;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const auto c = static_cast<unsigned char>(folder[i]);
    if (codepage::IsDoubleByte() && codepage::IsLeadByte(c)) {
      ++i;
    } else {
      folder[i] = AsciiLower(folder[i]);
    }
  }
  return "ZQXWLDB:" + folder;
}

}  // namespace zqx

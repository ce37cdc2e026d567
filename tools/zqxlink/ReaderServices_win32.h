#pragma once
// The reader services of the service manager: what zqxlink writes into a
// service's configuration and reads back from it. Windows only.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace zqxlink::svc {

// Closes a service manager or service handle.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle = nullptr) : handle_(handle) {}
  ~ScHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ScHandle(ScHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

struct ReaderService {
  std::wstring name;
  std::wstring program;  // the zqxlink.exe it starts
  std::wstring folder;   // the reader's folder, without a trailing separator
  std::wstring account;
  DWORD state = 0;       // SERVICE_RUNNING, SERVICE_STOPPED, ...
};

// UTF-8 for messages, and back.
std::string Utf8(const std::wstring& wide);
std::wstring Wide(const std::string& utf8);
// The system's text for an error code, in UTF-8, after the code itself.
std::string ErrorText(DWORD error);
// A service state as a word for the list.
const char* StateWord(DWORD state);

// An argument quoted so that the system's splitting of a command line gives
// it back whole.
std::wstring QuotedArgument(const std::wstring& argument);
// This program's own path.
std::wstring ThisProgram();
// The command line the service manager starts for a reader folder, and the
// program and folder read back from one; nothing for a service that is not
// a reader's.
std::wstring ImagePath(const std::wstring& program, const std::wstring& folder);
std::optional<ReaderService> ReaderOfImagePath(const std::wstring& imagePath);
// Two paths name the same file, as Windows compares names.
bool SamePath(const std::wstring& a, const std::wstring& b);

// The reader service `name` of an open manager, or nothing when there is no
// such service or it is not a reader's; *error says which.
std::optional<ReaderService> FindReader(SC_HANDLE manager, const std::wstring& name, std::string* error);
// Every reader service installed.
std::vector<ReaderService> InstalledReaders(SC_HANDLE manager);

// The service's own SID ("S-1-5-80-..."), which its process carries when
// the service's SID type is unrestricted.
std::wstring ServiceSid(const std::wstring& name);
// Gives the folder an access list of its own, kept by what it holds: full
// control for administrators and the system, modify for the service's SID;
// nobody else reads it. An error text, empty when done.
std::string LockFolderToService(const std::wstring& folder, const std::wstring& serviceSid);

}  // namespace zqxlink::svc

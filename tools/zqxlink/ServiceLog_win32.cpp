#include "ServiceLog_win32.h"

#include "platform/Timestamp.h"

namespace zqxlink {

ServiceLog::ServiceLog(std::wstring folder)
    : path_(folder + L"\\zqxlink-service.log"), oldPath_(folder + L"\\zqxlink-service.old.log") {
  Open();
}

ServiceLog::~ServiceLog() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

void ServiceLog::Open() {
  // Others may read the file, and rename or remove it, while it is written.
  file_ = CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size{};
  size_ = file_ != INVALID_HANDLE_VALUE && GetFileSizeEx(file_, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

void ServiceLog::Say(const std::string& utf8) {
  Append(zqx::FormatTimestamp(zqx::LocalNow(), zqx::Separators{}) + " service: " + utf8 + "\r\n");
}

void ServiceLog::CopyBridgeLine(const std::string& line) { Append(line + "\r\n"); }

void ServiceLog::Append(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (size_ + text.size() > kMaxBytes && size_ > 0) {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    MoveFileExW(path_.c_str(), oldPath_.c_str(), MOVEFILE_REPLACE_EXISTING);
    Open();
  }
  // A folder that cannot be written loses these lines; the run log and the
  // records say that they cannot be written on their own.
  if (file_ == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  size_ += written;
}

}  // namespace zqxlink

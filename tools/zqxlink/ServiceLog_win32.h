#pragma once
// zqxlink-service.log in a reader's folder: what the service did (starts,
// restarts, stops) and every line the bridge wrote on standard error, which
// a service has nowhere else to show. Past 1 MiB the file becomes
// zqxlink-service.old.log (replacing the one before) and a new one starts,
// so the two together stay under 2 MiB. Windows only.

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace zqxlink {

class ServiceLog {
 public:
  static constexpr std::uint64_t kMaxBytes = 1024 * 1024;

  // folder: the reader's folder, without a trailing separator.
  explicit ServiceLog(std::wstring folder);
  ~ServiceLog();
  ServiceLog(const ServiceLog&) = delete;
  ServiceLog& operator=(const ServiceLog&) = delete;

  // A line of the service's own, after the time; any thread.
  void Say(const std::string& utf8);
  // A line as the bridge wrote it (without its line end); any thread.
  void CopyBridgeLine(const std::string& line);

 private:
  void Append(const std::string& text);
  void Open();

  std::wstring path_;
  std::wstring oldPath_;
  std::mutex mutex_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::uint64_t size_ = 0;
};

}  // namespace zqxlink

#include "ServiceRun_win32.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "BridgeSupervisor_win32.h"
#include "ReaderServices_win32.h"
#include "ServiceLog_win32.h"

// The service reports start pending until the first bridge's port and data
// source are up (running) or it has ended (stopped, with the bridge's exit
// code: a failure, which the service manager answers with the restart the
// install set); stop pending from a stop request on, which the bridge takes
// as its own stop; stopped once the bridge has ended. A bridge that ends
// while the service runs is started again by the supervisor, and one that
// outlives this process is ended by its job.

namespace zqxlink {
namespace {

// How long each pending step may take before the service manager hears of
// progress; a bridge that outlasts its own 3 s stop deadline is ended.
constexpr DWORD kStartHintMs = 10000;
constexpr DWORD kStopHintMs = BridgeSupervisor::kStopWaitMs + 500;

// The status the service manager knows, reported from any thread. While a
// start is pending, a thread of its own shows progress once a second, so
// that a slow data source is not taken for a hung start.
class StatusReporter {
 public:
  explicit StatusReporter(SERVICE_STATUS_HANDLE handle) : handle_(handle) {
    status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    Report(SERVICE_START_PENDING, kStartHintMs, NO_ERROR);
    ticker_ = std::thread([this] { TickWhileStarting(); });
  }
  ~StatusReporter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
    ticker_.join();
  }
  StatusReporter(const StatusReporter&) = delete;
  StatusReporter& operator=(const StatusReporter&) = delete;

  // exitCode: the bridge's, for a stopped service (non-zero: a failure).
  void Report(DWORD state, DWORD waitHint, int exitCode) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stop under way is not undone by a start that completes meanwhile.
    if (status_.dwCurrentState == SERVICE_STOPPED && state != SERVICE_STOPPED) return;
    if (status_.dwCurrentState == SERVICE_STOP_PENDING && state == SERVICE_RUNNING) return;
    status_.dwCurrentState = state;
    status_.dwWaitHint = waitHint;
    status_.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : status_.dwCheckPoint + 1;
    // A stop is accepted from the start on: the bridge then stops at once.
    status_.dwControlsAccepted =
        state == SERVICE_STOPPED || state == SERVICE_STOP_PENDING ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    status_.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status_.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode);
    SetServiceStatus(handle_, &status_);
    changed_.notify_all();
  }

 private:
  void TickWhileStarting() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!finished_ && status_.dwCurrentState == SERVICE_START_PENDING) {
      if (changed_.wait_for(lock, std::chrono::seconds(1)) == std::cv_status::timeout &&
          status_.dwCurrentState == SERVICE_START_PENDING) {
        ++status_.dwCheckPoint;
        SetServiceStatus(handle_, &status_);
      }
    }
  }

  SERVICE_STATUS_HANDLE handle_;
  std::mutex mutex_;
  std::condition_variable changed_;
  SERVICE_STATUS status_{};
  bool finished_ = false;
  std::thread ticker_;
};

// What the control handler reaches, on the service manager's thread, while
// the service runs; the guard keeps it from going away under the handler.
struct ServiceContext {
  std::mutex guard;
  HANDLE stopRequested = nullptr;
  StatusReporter* reporter = nullptr;
};

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void* context) {
  auto* service = static_cast<ServiceContext*>(context);
  std::lock_guard<std::mutex> lock(service->guard);
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      if (service->reporter != nullptr) service->reporter->Report(SERVICE_STOP_PENDING, kStopHintMs, 0);
      if (service->stopRequested != nullptr) SetEvent(service->stopRequested);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// The folder after "--dir" on this process's command line, as one absolute
// name without a trailing separator; empty when there is none.
std::wstring FolderOfCommandLine() {
  const std::optional<svc::ReaderService> reader = svc::ReaderOfImagePath(GetCommandLineW());
  if (!reader) return {};
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(std::filesystem::path(reader->folder), error);
  if (error || !std::filesystem::is_directory(canonical)) return {};
  return canonical.wstring();
}

void WINAPI ServiceMain(DWORD argc, wchar_t** argv) {
  ServiceContext context;
  const SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : L"", &OnControl, &context);
  if (handle == nullptr) return;
  StatusReporter reporter(handle);
  // Inherited by each bridge, which stops when it is set.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const UniqueHandle stopRequested(CreateEventW(&inherit, TRUE, FALSE, nullptr));
  {
    std::lock_guard<std::mutex> lock(context.guard);
    context.stopRequested = stopRequested.get();
    context.reporter = &reporter;
  }
  const std::wstring folder = FolderOfCommandLine();
  int exitCode = 2;
  if (folder.empty()) {
    std::fputs("zqxlink service: the reader's folder on the service's command line is missing; install the "
               "service again\n", stderr);
  } else if (stopRequested) {
    ServiceLog log(folder);
    BridgeSupervisor supervisor(svc::ThisProgram(), folder, stopRequested.get(), log);
    exitCode = supervisor.Run([&reporter] { reporter.Report(SERVICE_RUNNING, 0, 0); });
  }
  {
    std::lock_guard<std::mutex> lock(context.guard);
    context.reporter = nullptr;
    context.stopRequested = nullptr;
  }
  reporter.Report(SERVICE_STOPPED, 0, exitCode);
}

}  // namespace

int RunAsService() {
  wchar_t anyName[] = L"";
  const SERVICE_TABLE_ENTRYW table[] = {{anyName, &ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    if (GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      std::fputs("zqxlink service run: this is what the service manager starts (sc start NAME); to run the bridge "
                 "of a folder here, use zqxlink --dir FOLDER\n", stderr);
    } else {
      std::fprintf(stderr, "zqxlink service run: %s\n", svc::ErrorText(GetLastError()).c_str());
    }
    return 2;
  }
  return 0;
}

}  // namespace zqxlink

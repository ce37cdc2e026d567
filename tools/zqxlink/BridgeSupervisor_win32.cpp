#include "BridgeSupervisor_win32.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "ReaderServices_win32.h"
#include "RestartBackoff.h"

namespace zqxlink {

// One run of the bridge: its process, and the thread that copies what it
// writes on standard output and error into the service's log.
struct BridgeSupervisor::Child {
  UniqueHandle process;
  DWORD id = 0;
  std::thread copier;

  // Waits for the copier, which ends once the process has ended.
  void Join() {
    if (copier.joinable()) copier.join();
  }
};

namespace {

std::wstring HandleNumber(HANDLE handle) { return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle)); }

// Copies whole lines from the pipe into the log until the pipe's last
// writer, the bridge, has gone.
void CopyLines(HANDLE pipe, ServiceLog& log) {
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      log.CopyBridgeLine(line);
      pending.erase(0, end + 1);
    }
  }
  if (!pending.empty()) log.CopyBridgeLine(pending);
  CloseHandle(pipe);
}

}  // namespace

BridgeSupervisor::BridgeSupervisor(std::wstring program, std::wstring folder, HANDLE stopRequested, ServiceLog& log)
    : bridge_(std::move(program)), folder_(std::move(folder)), stopRequested_(stopRequested), log_(log) {}

bool BridgeSupervisor::Start(Child* child, int restarts) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    log_.Say("cannot make the pipe for the bridge's output (" + svc::ErrorText(GetLastError()) + ")");
    return false;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  UniqueHandle bridgeOutput(writeEnd);
  std::wstring commandLine = svc::QuotedArgument(bridge_) + L" service bridge --dir " +
                             svc::QuotedArgument(folder_) + L" --stop-event " + HandleNumber(stopRequested_) +
                             L" --linked-event " + HandleNumber(linked_.get());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  // Suspended until it is in the job, so that no moment of it runs outside.
  // Without a console: a console's process is ended by the logoff of any
  // user, which a service's bridge must outlive.
  if (!CreateProcessW(bridge_.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | DETACHED_PROCESS, nullptr, folder_.c_str(), &startup, &process)) {
    log_.Say("cannot start " + svc::Utf8(bridge_) + " (" + svc::ErrorText(GetLastError()) + ")");
    CloseHandle(readEnd);
    return false;
  }
  bridgeOutput.Reset();  // the bridge now holds the only writing end
  UniqueHandle thread(process.hThread);
  child->process = UniqueHandle(process.hProcess);
  child->id = process.dwProcessId;
  if (!AssignProcessToJobObject(job_.get(), process.hProcess)) {
    log_.Say("cannot put the bridge into the service's job (" + svc::ErrorText(GetLastError()) + ")");
    TerminateProcess(process.hProcess, 1);
    CloseHandle(readEnd);
    return false;
  }
  ServiceLog& log = log_;
  child->copier = std::thread([readEnd, &log] { CopyLines(readEnd, log); });
  ResumeThread(thread.get());
  log_.Say(restarts == 0 ? "started the bridge (process " + std::to_string(child->id) + ")"
                         : "started the bridge again, restart " + std::to_string(restarts) + " (process " +
                               std::to_string(child->id) + ")");
  return true;
}

void BridgeSupervisor::Stop(Child* child) {
  if (WaitForSingleObject(child->process.get(), kStopWaitMs) != WAIT_OBJECT_0) {
    log_.Say("the bridge did not stop within " + std::to_string(kStopWaitMs) + " ms; ended it");
    TerminateJobObject(job_.get(), 1);
    WaitForSingleObject(child->process.get(), INFINITE);
  }
  child->Join();
  log_.Say("stopped");
}

int BridgeSupervisor::Run(const std::function<void()>& firstLinked) {
  using Clock = std::chrono::steady_clock;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  job_ = UniqueHandle(CreateJobObjectW(nullptr, nullptr));
  linked_ = UniqueHandle(CreateEventW(&inherit, TRUE, FALSE, nullptr));
  // The bridge ends with this process (the job's last handle is ours), and
  // a crash ends it at once instead of waiting on an error report.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  if (!job_ || !linked_ ||
      !SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    log_.Say("cannot make the job that holds the bridge (" + svc::ErrorText(GetLastError()) + ")");
    return 1;
  }
  log_.Say("the service starts the bridge of " + svc::Utf8(folder_));
  RestartBackoff backoff;
  bool everLinked = false;
  for (int restarts = 0;; ++restarts) {
    ResetEvent(linked_.get());
    Child child;
    if (!Start(&child, restarts)) return 1;
    const HANDLE waits[] = {stopRequested_, child.process.get(), linked_.get()};
    std::optional<Clock::time_point> linkedAt;
    DWORD woken = WAIT_FAILED;
    do {
      woken = WaitForMultipleObjects(linkedAt ? 2 : 3, waits, FALSE, INFINITE);
      if (woken == WAIT_OBJECT_0 + 2) {
        linkedAt = Clock::now();
        log_.Say("the bridge is up: its port and data source are linked");
        if (!everLinked) firstLinked();
        everLinked = true;
      }
    } while (woken == WAIT_OBJECT_0 + 2);
    if (woken == WAIT_OBJECT_0) {
      Stop(&child);
      return 0;
    }
    if (woken != WAIT_OBJECT_0 + 1) {
      // Nothing would end a wait that failed: the service fails instead.
      log_.Say("cannot wait for the bridge (" + svc::ErrorText(GetLastError()) + "); ending it");
      SetEvent(stopRequested_);
      Stop(&child);
      return 1;
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(child.process.get(), &exitCode);
    child.Join();
    if (!everLinked) {
      log_.Say("the bridge did not come up (exit code " + std::to_string(exitCode) +
               "); the lines above and the run log say why");
      return exitCode == 0 ? 1 : static_cast<int>(exitCode);
    }
    const std::chrono::seconds wait = backoff.Next(linkedAt ? Clock::now() - *linkedAt : Clock::duration{});
    log_.Say("the bridge ended without being asked to (exit code " + std::to_string(exitCode) +
             "); starting it again in " + std::to_string(wait.count()) + " s");
    if (WaitForSingleObject(stopRequested_, static_cast<DWORD>(wait.count() * 1000)) == WAIT_OBJECT_0) {
      log_.Say("stopped");
      return 0;
    }
  }
}

}  // namespace zqxlink

/*
 * Turns the words after "service" into work on the Windows service manager. RunServiceCommand
 * picks a handler by the first word; Install and Uninstall parse the rest into key and value pairs
 * and settle the folder, account or selection before they change anything. No state is kept
 * between calls: what is installed is asked of the service manager anew, and a folder given by the
 * user is made canonical before it is compared with the folders read back. Helpers either report a
 * failure on standard error themselves or return its text, where an empty text means success.
 */
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "ReaderServices_win32.h"
#include "ServiceCommand.h"
#include "ServiceRun_win32.h"
#include "SupervisedBridge_win32.h"
#include "platform/NarrowPath.h"

// zqxlink service on Windows: one service per reader folder, started by the
// service manager as "zqxlink.exe service run --dir FOLDER", which runs the
// bridge as "zqxlink.exe service bridge --dir FOLDER ...".

namespace zqxlink {
namespace {

using svc::ReaderService;
using svc::ScHandle;
using svc::Utf8;

constexpr const char* kUsage =
    "usage: zqxlink service install --dir FOLDER [--name NAME] [--account ACCOUNT]\n"
    "       zqxlink service uninstall --name NAME | --dir FOLDER | --all\n"
    "       zqxlink service list\n"
    "  ACCOUNT: LocalService (the default), NetworkService, LocalSystem, or a\n"
    "  user as DOMAIN\\USER or .\\USER (its password is read from standard input).\n";

// How long an uninstall waits for a running service to stop.
constexpr DWORD kStopWaitMs = 15000;
// After a failure the service manager starts the service again after this.
constexpr DWORD kRestartDelayMs = 5000;

// Returns 2, so that a caller can tell a wrongly written command from one that was understood but
// failed, which gives 1 through Fail.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Returns the exit code so that a handler can write "return Fail(...)"; helpers that return an
// optional or a bool ignore it and give back their own empty or false result.
int Fail(const std::string& text) {
  std::fprintf(stderr, "zqxlink service: %s\n", text.c_str());
  return 1;
}

// "--key value" pairs; false after saying what is wrong.
bool ReadOptions(const std::vector<std::string>& args, std::size_t from, std::vector<std::string> allowed,
                 std::vector<std::pair<std::string, std::string>>* options) {
  // Starts at `from` because args[0] is the subcommand itself. The word after a key is taken as
  // its value whatever it looks like: "--dir --name" gives the pair --dir with the value "--name".
  for (std::size_t i = from; i < args.size(); ++i) {
    bool known = false;
    for (const std::string& key : allowed) known = known || args[i] == key;
    // A key that takes a value must not be the last word, and this test is what makes reading
    // args[i + 1] below stay inside the vector. "--all" is exempt as it stands alone.
    if (!known || (args[i] != "--all" && i + 1 == args.size())) {
      std::fprintf(stderr, "zqxlink service: unexpected argument '%s'\n", args[i].c_str());
      return false;
    }
    if (args[i] == "--all") {
      // The empty value only fills the pair; callers ask for this key with HasOption, since Option
      // would give the same empty string as for a key that is absent.
      options->emplace_back(args[i], "");
    } else {
      options->emplace_back(args[i], args[i + 1]);
      // Steps over the value, so that the loop's own increment lands on the next key.
      ++i;
    }
  }
  return true;
}

// The first pair wins when a key was given twice. An absent key and an empty value both come back
// as an empty string, which Install uses to fall back to its defaults for name and account.
std::string Option(const std::vector<std::pair<std::string, std::string>>& options, const std::string& key) {
  for (const auto& [name, value] : options) {
    if (name == key) return value;
  }
  return {};
}

bool HasOption(const std::vector<std::pair<std::string, std::string>>& options, const std::string& key) {
  for (const auto& option : options) {
    if (option.first == key) return true;
  }
  return false;
}

// The folder as one absolute name, or nothing after saying why.
std::optional<std::wstring> ReaderFolder(const std::string& given) {
  std::error_code error;
  // canonical resolves relative parts and links and fails for a path that does not exist. The
  // absolute result matters twice: it is written into the service's command line, which is run
  // later from another working directory, and it is compared with the folders of installed
  // services.
  const std::filesystem::path canonical = std::filesystem::canonical(zqx::PathFromNarrow(given), error);
  if (error || !std::filesystem::is_directory(canonical)) {
    Fail("'" + given + "' is not a folder");
    return std::nullopt;
  }
  return canonical.wstring();
}

// A service name from the folder's name: "zqxlink-" and its letters, digits,
// '-' and '_'.
std::wstring NameFromFolder(const std::wstring& folder) {
  // The last part of the path only: C:\Readers\Gate 2 gives "Gate 2", which the loop reduces to
  // "Gate2", so the service is called zqxlink-Gate2. A drive root has no last part and ends as an
  // empty name.
  std::wstring leaf = std::filesystem::path(folder).filename().wstring();
  std::wstring name;
  for (wchar_t c : leaf) {
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_') {
      name += c;
    }
  }
  // An empty result stays empty instead of becoming a bare "zqxlink-", because Install tests for
  // it and then asks for --name.
  return name.empty() ? name : L"zqxlink-" + name;
}

// Reports a failure itself, so callers only test the handle and leave. Callers pass just the
// rights their work needs; listing, for one, does not ask for the right to create services.
ScHandle OpenManager(DWORD access) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, access));
  if (!manager) {
    // Read at once, before another system call can replace the thread's last error.
    const DWORD error = GetLastError();
    Fail(error == ERROR_ACCESS_DENIED
             ? "the service manager refuses the change: run this in a command prompt started as administrator"
             : "cannot open the service manager (" + svc::ErrorText(error) + ")");
  }
  return manager;
}

// What CreateServiceW is told about the logon. The default value stands for LocalSystem: its empty
// name is passed on as a null pointer, which that call takes to mean LocalSystem.
struct Account {
  std::wstring name;  // empty: LocalSystem
  std::wstring password;
  bool builtIn = true;
};

// Built-in names are matched without regard to case, and no --account at all means LocalService.
// Any other name must hold a backslash, so a mistyped built-in name such as "LocalServce" is
// refused here and not prompted for a password.
std::optional<Account> AccountFor(const std::string& given) {
  if (given.empty() || _stricmp(given.c_str(), "LocalService") == 0 ||
      _stricmp(given.c_str(), "NT AUTHORITY\\LocalService") == 0) {
    return Account{.name = L"NT AUTHORITY\\LocalService", .password = {}, .builtIn = true};
  }
  if (_stricmp(given.c_str(), "NetworkService") == 0 || _stricmp(given.c_str(), "NT AUTHORITY\\NetworkService") == 0) {
    return Account{.name = L"NT AUTHORITY\\NetworkService", .password = {}, .builtIn = true};
  }
  if (_stricmp(given.c_str(), "LocalSystem") == 0) return Account{};
  if (given.find('\\') == std::string::npos) {
    Fail("'" + given + "' is not an account: give LocalService, NetworkService, LocalSystem, DOMAIN\\USER or .\\USER");
    return std::nullopt;
  }
  // A user's password comes on standard input, so that it is neither on the
  // command line nor in the shell's history.
  std::fprintf(stderr, "password of %s: ", given.c_str());
  std::string password;
  std::getline(std::cin, password);
  // getline removes the '\n' only; a '\r' left over from a line ending in "\r\n" would otherwise
  // become part of the password and make the logon fail.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return Account{.name = svc::Wide(given), .password = svc::Wide(password), .builtIn = false};
}

// Description, restart after a failure and the service's own SID; an error
// text, empty when all were set.
std::string Configure(SC_HANDLE service, const std::wstring& folder) {
  std::wstring description = L"Bridges the serial reader of " + folder + L" to its database (zqxlink).";
  // The structure wants a pointer to writable text, hence data() on a local string that is not
  // const and that lives until the calls below are done.
  SERVICE_DESCRIPTIONW describe{description.data()};
  // Restart after every failure, also after a start that failed (the
  // database may come up later), as zqxlink@.service does on Linux.
  SC_ACTION restart[3] = {{SC_ACTION_RESTART, kRestartDelayMs},
                          {SC_ACTION_RESTART, kRestartDelayMs},
                          {SC_ACTION_RESTART, kRestartDelayMs}};
  SERVICE_FAILURE_ACTIONSW failureActions{};
  // The period is in seconds, so 86400 is one day without a failure before the failure count
  // starts again at zero. Failures beyond the third repeat the last action, so three entries cover
  // any number of them.
  failureActions.dwResetPeriod = 24 * 60 * 60;
  failureActions.cActions = 3;
  failureActions.lpsaActions = restart;
  // Without this flag the actions apply only when the process dies without reporting that it
  // stopped; with it they also apply when the service reports a stop with an error code.
  SERVICE_FAILURE_ACTIONS_FLAG onExitCode{TRUE};
  SERVICE_SID_INFO sidInfo{SERVICE_SID_TYPE_UNRESTRICTED};
  // Level, data and the words for messages side by side, so that one loop handles them alike. The
  // pointers refer to the locals above.
  const struct {
    DWORD level;
    void* info;
    const char* what;
  } settings[] = {{SERVICE_CONFIG_DESCRIPTION, &describe, "description"},
                  {SERVICE_CONFIG_FAILURE_ACTIONS, &failureActions, "restart after a failure"},
                  {SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onExitCode, "restart after a failed start"},
                  {SERVICE_CONFIG_SERVICE_SID_INFO, &sidInfo, "service SID"}};
  for (const auto& setting : settings) {
    if (ChangeServiceConfig2W(service, setting.level, setting.info)) continue;
    const DWORD error = GetLastError();
    // Every Windows since Vista takes all four; a service manager that
    // does not know one (Wine's) runs the service without it.
    if (error == ERROR_INVALID_LEVEL) {
      std::fprintf(stderr, "zqxlink service: warning: this system's service manager does not keep the %s\n",
                   setting.what);
      continue;
    }
    // The first real failure ends the loop, with the earlier settings already made; Install then
    // deletes the service, so a half configured one is not kept.
    return std::string("cannot set the service's ") + setting.what + " (" + svc::ErrorText(error) + ")";
  }
  return {};
}

// The profiles' folder (C:\Users) is closed to LocalService and
// NetworkService, so a program installed for one user cannot start for
// them; and LocalSystem would run whatever that user puts there. Why the
// program cannot run as the account's service, or empty.
std::string ProfileProblem(const std::wstring& program, const Account& account) {
  // The check applies to built-in accounts only. A named user may well have the program in a
  // profile of their own, so nothing is refused for one.
  wchar_t profile[MAX_PATH] = L"";
  if (!account.builtIn || GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH) == 0 || profile[0] == L'\0') {
    return {};
  }
  // The parent of the current user's profile, with a separator: C:\Users\ann gives "C:\Users\".
  // The first nine characters of the program's path are compared with it, so
  // C:\Users\bob\zqxlink.exe matches, while the separator keeps C:\UsersOld\zqxlink.exe from
  // matching.
  const std::wstring profiles = std::filesystem::path(profile).parent_path().wstring() + L"\\";
  if (!svc::SamePath(program.substr(0, profiles.size()), profiles)) return {};
  const std::string why = account.name.empty() ? "whose user could make LocalSystem run anything"
                                               : "which " + Utf8(account.name) + " cannot read";
  return Utf8(program) + " is in a user's profile, " + why +
         ": install the programs for all users (run setup.exe as administrator and choose all users, "
         "or setup.exe /S /ALLUSERS) and install the service with the zqxlink.exe in "
         "Program Files\\ZQXWEB";
}

// One folder has one service: the one that runs the folder's bridge
// already, as the reason to refuse another; or empty.
std::string FolderServiceProblem(SC_HANDLE manager, const std::wstring& folder) {
  for (const ReaderService& reader : svc::InstalledReaders(manager)) {
    if (svc::SamePath(reader.folder, folder)) {
      return "the service " + Utf8(reader.name) + " already runs the bridge of " + Utf8(folder) +
             "; one folder has one service (remove it first: zqxlink service uninstall --name " +
             Utf8(reader.name) + ")";
    }
  }
  return {};
}

// The checks run first, and creating the service is the first change made. Exit code 2 is for
// wrong options, 1 for any refusal or failure.
int Install(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> options;
  if (!ReadOptions(args, 1, {"--dir", "--name", "--account"}, &options)) return Usage();
  if (!HasOption(options, "--dir")) return Usage();
  const std::optional<std::wstring> folder = ReaderFolder(Option(options, "--dir"));
  if (!folder) return 1;
  std::wstring name = svc::Wide(Option(options, "--name"));
  if (name.empty()) name = NameFromFolder(*folder);
  if (name.empty()) return Fail("the folder's name has no letters or digits to name the service by: give --name NAME");
  if (name.find_first_of(L"/\\") != std::wstring::npos) return Fail("a service name cannot hold '/' or '\\'");

  const std::optional<Account> account = AccountFor(Option(options, "--account"));
  if (!account) return 1;
  const std::wstring program = svc::ThisProgram();
  if (const std::string problem = ProfileProblem(program, *account); !problem.empty()) return Fail(problem);

  // The right to enumerate is for FolderServiceProblem, which goes through the installed services
  // before a new one is created.
  const ScHandle manager = OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_ENUMERATE_SERVICE);
  if (!manager) return 1;
  if (const std::string problem = FolderServiceProblem(manager.get(), *folder); !problem.empty()) {
    return Fail(problem);
  }
  const std::wstring imagePath = svc::ImagePath(program, *folder);
  const std::wstring displayName = L"zqxlink reader " + name;
  // Registers the service to start with Windows but does not start it now, as its passwords are
  // still to be set. Built-in accounts get a null password; a user's password is passed even when
  // it is empty.
  const ScHandle service(CreateServiceW(
      manager.get(), name.c_str(), displayName.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
      SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, imagePath.c_str(), nullptr, nullptr, nullptr,
      account->name.empty() ? nullptr : account->name.c_str(), account->builtIn ? nullptr : account->password.c_str()));
  if (!service) {
    const DWORD error = GetLastError();
    // The second code covers the display name: "zqxlink reader NAME" may already be in use by
    // another service even when the name itself is free.
    if (error == ERROR_SERVICE_EXISTS || error == ERROR_DUPLICATE_SERVICE_NAME) {
      return Fail("a service named " + Utf8(name) + " exists already: choose another name with --name NAME");
    }
    if (error == ERROR_INVALID_SERVICE_ACCOUNT) {
      return Fail("there is no account " + Option(options, "--account") + " on this machine");
    }
    return Fail("cannot install the service " + Utf8(name) + " (" + svc::ErrorText(error) + ")");
  }
  std::string problem = Configure(service.get(), *folder);
  // The folder's access list is changed last, so a failure in Configure leaves the folder as it
  // was.
  if (problem.empty()) problem = svc::LockFolderToService(*folder, svc::ServiceSid(name));
  if (!problem.empty()) {
    // Undoes the creation. The service manager drops the entry once the open handles to it are
    // closed, which for this one happens when `service` goes out of scope.
    DeleteService(service.get());
    return Fail(problem + "; nothing was installed");
  }
  const std::string shownName = Utf8(name);
  std::printf(
      "installed the service %s for %s: it runs as %s, starts with Windows and restarts after a failure.\n"
      "Only administrators and the service can read the folder now. Set its passwords with\n"
      "  zqxlink config --for-service %s set database.connect \"...\"\n"
      "and start it with: sc start %s\n",
      shownName.c_str(), Utf8(*folder).c_str(), account->name.empty() ? "LocalSystem" : Utf8(account->name).c_str(),
      shownName.c_str(), shownName.c_str());
  return 0;
}

// Stops the service when it runs, then removes it; false after saying why.
bool Remove(SC_HANDLE manager, const ReaderService& reader) {
  const ScHandle service(OpenServiceW(manager, reader.name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) {
    Fail("cannot open the service " + Utf8(reader.name) + " (" + svc::ErrorText(GetLastError()) + ")");
    return false;
  }
  SERVICE_STATUS status{};
  // The service's process, waited for after the stop: it still holds the
  // program file for a moment after it reports "stopped" (an uninstaller
  // removes that file next).
  SERVICE_STATUS_PROCESS running{};
  DWORD needed = 0;
  // Asked before the stop, because a stopped service no longer has a process id to report.
  const bool hasProcess = QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&running),
                                               sizeof running, &needed) && running.dwProcessId != 0;
  // The open handle keeps referring to this very process even after it ends. If it cannot be
  // opened, the removal goes on without that last wait.
  const HANDLE process = hasProcess ? OpenProcess(SYNCHRONIZE, FALSE, running.dwProcessId) : nullptr;
  if (QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED) {
    // A service that takes no stop now (still starting) is asked again.
    const bool stopping = ControlService(service.get(), SERVICE_CONTROL_STOP, &status) ||
                          GetLastError() == ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    // The service manager has no event for a stop done: ask until it is.
    for (DWORD waited = 0; stopping && status.dwCurrentState != SERVICE_STOPPED && waited < kStopWaitMs;
         waited += 100) {
      // Repeats the request that was refused during the start. The status is read again after the
      // pause, so the loop sees the state that followed.
      if (status.dwCurrentState == SERVICE_START_PENDING) ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
      Sleep(100);
      if (!QueryServiceStatus(service.get(), &status)) break;
    }
    if (status.dwCurrentState != SERVICE_STOPPED) {
      std::fprintf(stderr, "zqxlink service: %s did not stop; it is removed once it has stopped\n",
                   Utf8(reader.name).c_str());
    } else if (process != nullptr) {
      // A second wait with its own limit, so a stop can take up to about 15 s for the state and 15
      // s more for the process to end.
      WaitForSingleObject(process, kStopWaitMs);
    }
  }
  if (process != nullptr) CloseHandle(process);
  // A service already marked for deletion counts as removed, since it disappears without a further
  // request once it has stopped and its handles are closed.
  if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
    Fail("cannot remove the service " + Utf8(reader.name) + " (" + svc::ErrorText(GetLastError()) + ")");
    return false;
  }
  std::printf("removed the service %s; its folder %s keeps its files and its access list\n",
              Utf8(reader.name).c_str(), Utf8(reader.folder).c_str());
  return true;
}

int Uninstall(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> options;
  // Exactly one selector is allowed, so "--name X --all" is refused as wrong usage and nothing is
  // removed on an ambiguous request.
  if (!ReadOptions(args, 1, {"--dir", "--name", "--all"}, &options) || options.size() != 1) return Usage();
  const ScHandle manager = OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
  if (!manager) return 1;
  std::vector<ReaderService> chosen;
  if (HasOption(options, "--name")) {
    std::string error;
    std::optional<ReaderService> reader = svc::FindReader(manager.get(), svc::Wide(Option(options, "--name")), &error);
    if (!reader) return Fail(error);
    chosen.push_back(std::move(*reader));
  } else if (HasOption(options, "--dir")) {
    const std::optional<std::wstring> folder = ReaderFolder(Option(options, "--dir"));
    if (!folder) return 1;
    for (ReaderService& reader : svc::InstalledReaders(manager.get())) {
      if (svc::SamePath(reader.folder, *folder)) chosen.push_back(std::move(reader));
    }
    if (chosen.empty()) return Fail("no reader service runs the bridge of " + Utf8(*folder));
  } else {
    // The services of this program only: another copy's stay.
    const std::wstring program = svc::ThisProgram();
    for (ReaderService& reader : svc::InstalledReaders(manager.get())) {
      if (svc::SamePath(reader.program, program)) chosen.push_back(std::move(reader));
    }
    // Finding none is a success here, unlike with --dir or --name: the wanted state, no services
    // of this program, already holds.
    if (chosen.empty()) {
      std::printf("no reader services of %s are installed\n", Utf8(program).c_str());
      return 0;
    }
  }
  bool removed = true;
  // Remove stands to the left of && so that it runs for the remaining services after one has
  // failed. With two chosen and the first failing, the second is still removed and the exit code
  // is 1.
  for (const ReaderService& reader : chosen) removed = Remove(manager.get(), reader) && removed;
  return removed ? 0 : 1;
}

int List() {
  const ScHandle manager = OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
  if (!manager) return 1;
  const std::vector<ReaderService> readers = svc::InstalledReaders(manager.get());
  if (readers.empty()) {
    std::puts("no reader services installed");
    return 0;
  }
  std::printf("%-24s %-9s %-28s %s\n", "NAME", "STATE", "ACCOUNT", "FOLDER");
  for (const ReaderService& reader : readers) {
    std::printf("%-24s %-9s %-28s %s\n", Utf8(reader.name).c_str(), svc::StateWord(reader.state),
                Utf8(reader.account).c_str(), Utf8(reader.folder).c_str());
  }
  return 0;
}

}  // namespace

// "list" with extra words falls through to the usage text. "bridge" gets the arguments without its
// own name, while Install and Uninstall get them all and skip the first themselves.
int RunServiceCommand(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  if (args[0] == "install") return Install(args);
  if (args[0] == "uninstall") return Uninstall(args);
  if (args[0] == "list" && args.size() == 1) return List();
  if (args[0] == "run") return RunAsService();
  if (args[0] == "bridge") return RunSupervisedBridge({args.begin() + 1, args.end()});
  return Usage();
}

std::optional<std::string> ServiceFolder(const std::string& name) {
  // Connecting is enough here, as one service is looked up by name and none are listed or created.
  const ScHandle manager = OpenManager(SC_MANAGER_CONNECT);
  if (!manager) return std::nullopt;
  std::string error;
  const std::optional<ReaderService> reader = svc::FindReader(manager.get(), svc::Wide(name), &error);
  if (!reader) {
    Fail(error);
    return std::nullopt;
  }
  std::string folder = zqx::NarrowFromPath(std::filesystem::path(reader->folder));
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

}  // namespace zqxlink

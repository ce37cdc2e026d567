/*
 * Builds and recognizes the command lines of reader services, and handles their configuration,
 * SIDs and folder access. A service counts as a reader by its command line alone: ImagePath writes
 * it and ReaderOfImagePath recognizes it, so the two must change together. FindReader looks up one
 * service by name and InstalledReaders walks the manager's list; both go through ReaderOf, which
 * reads the configuration and asks ReaderOfImagePath. ServiceSid returns a SID in the form that
 * LockFolderToService puts into an access list.
 */
#include "ReaderServices_win32.h"

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <wincrypt.h>

#include <memory>

namespace zqxlink::svc {
namespace {

// What the service manager starts: the program, then these words.
constexpr const wchar_t* kRunWords[] = {L"service", L"run", L"--dir"};
// Compared without the folder and ignoring case; a service whose program has another file name is
// not taken for a reader.
constexpr const wchar_t* kProgramName = L"zqxlink.exe";

// The limit of 3 keeps a drive root whole: "C:\" stays, since "C:" would mean the current folder
// of that drive, while "C:\Data\" becomes "C:\Data".
std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// Ordinal and ignoring case, so the result does not depend on the user's language.
bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// The configuration of an open service, in the buffer the manager fills.
std::unique_ptr<BYTE[]> QueryConfig(SC_HANDLE service) {
  DWORD needed = 0;
  // This call is meant to fail and only report the size. If needed stays 0, it failed for another
  // reason, such as a missing access right.
  QueryServiceConfigW(service, nullptr, 0, &needed);
  if (needed == 0) return nullptr;
  auto buffer = std::make_unique<BYTE[]>(needed);
  if (!QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.get()), needed, &needed)) {
    return nullptr;
  }
  return buffer;
}

std::optional<ReaderService> ReaderOf(SC_HANDLE service, const std::wstring& name, DWORD state) {
  // The strings that config points to lie inside this buffer, so it must live until they are
  // copied into reader.
  const std::unique_ptr<BYTE[]> buffer = QueryConfig(service);
  if (!buffer) return std::nullopt;
  const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.get());
  if (config->lpBinaryPathName == nullptr) return std::nullopt;
  std::optional<ReaderService> reader = ReaderOfImagePath(config->lpBinaryPathName);
  if (!reader) return std::nullopt;
  reader->name = name;
  reader->account = config->lpServiceStartName != nullptr ? config->lpServiceStartName : L"LocalSystem";
  reader->state = state;
  return reader;
}

}  // namespace

std::string Utf8(const std::wstring& wide) {
  // The conversion call rejects a length of 0, so empty text returns early. Otherwise the first
  // call measures and the second fills; with explicit lengths no terminating null is counted.
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  // Inserts are ignored because a system message may hold placeholders such as %1, for which there
  // are no arguments here. On failure text stays null, which LocalFree accepts, and only the
  // number is reported.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 ? std::wstring(text, length) : L"";
  LocalFree(text);
  // System messages usually end in a line break, which would split the caller's sentence.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return "error " + std::to_string(error) + (message.empty() ? "" : ": " + Utf8(message));
}

const char* StateWord(DWORD state) {
  switch (state) {
    case SERVICE_RUNNING: return "running";
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "starting";
    case SERVICE_STOP_PENDING: return "stopping";
    case SERVICE_PAUSED: return "paused";
    default: return "changing";
  }
}

std::wstring QuotedArgument(const std::wstring& argument) {
  // Backslashes before the closing quote are doubled.
  std::size_t trailing = 0;
  while (trailing < argument.size() && argument[argument.size() - 1 - trailing] == L'\\') ++trailing;
  return L"\"" + argument + std::wstring(trailing, L'\\') + L"\"";
}

std::wstring ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A buffer that is too small returns its own size, so only a smaller length means the whole
    // path fitted. The buffer grows from 260 to 520, 1040 and so on.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring ImagePath(const std::wstring& program, const std::wstring& folder) {
  std::wstring line = QuotedArgument(program);
  for (const wchar_t* word : kRunWords) line += std::wstring(L" ") + word;
  return line + L" " + QuotedArgument(WithoutTrailingSeparators(folder));
}

std::optional<ReaderService> ReaderOfImagePath(const std::wstring& imagePath) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(imagePath.c_str(), &count);
  if (arguments == nullptr) return std::nullopt;
  std::optional<ReaderService> reader;
  // Five arguments are the program, the three run words and the folder; one more or fewer and the
  // service is not a reader.
  if (count == 5 && SameText(FileNameOf(arguments[0]), kProgramName) && SameText(arguments[1], kRunWords[0]) &&
      SameText(arguments[2], kRunWords[1]) && SameText(arguments[3], kRunWords[2])) {
    reader.emplace();
    reader->program = arguments[0];
    reader->folder = WithoutTrailingSeparators(arguments[4]);
  }
  // The array and its strings are one allocation, so the strings are copied into reader before
  // this.
  LocalFree(arguments);
  return reader;
}

// Compares text only and looks up nothing on disk: "C:\Data\" equals "c:\data".
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return SameText(WithoutTrailingSeparators(a), WithoutTrailingSeparators(b));
}

std::optional<ReaderService> FindReader(SC_HANDLE manager, const std::wstring& name, std::string* error) {
  const ScHandle service(OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
  if (!service) {
    // Saved at once, because the calls that build the message can change the last error.
    const DWORD code = GetLastError();
    *error = code == ERROR_SERVICE_DOES_NOT_EXIST ? "there is no service named " + Utf8(name)
                                                  : "cannot open the service " + Utf8(name) + " (" +
                                                        ErrorText(code) + ")";
    return std::nullopt;
  }
  // Zeroed, so if the query fails the state is 0, which StateWord shows as "changing".
  SERVICE_STATUS status{};
  QueryServiceStatus(service.get(), &status);
  std::optional<ReaderService> reader = ReaderOf(service.get(), name, status.dwCurrentState);
  if (!reader) *error = "the service " + Utf8(name) + " is not a reader service of zqxlink";
  return reader;
}

std::vector<ReaderService> InstalledReaders(SC_HANDLE manager) {
  std::vector<ReaderService> readers;
  // Pages of a fixed size, each resumed where the last ended: a call that
  // only asks for the size moves the resume point on some systems (Wine).
  constexpr DWORD kPageBytes = 64 * 1024;
  const auto buffer = std::make_unique<BYTE[]>(kPageBytes);
  DWORD resume = 0;
  for (;;) {
    DWORD needed = 0;
    DWORD count = 0;
    const BOOL complete = EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                                buffer.get(), kPageBytes, &needed, &count, &resume, nullptr);
    // ERROR_MORE_DATA marks a full page with more to come, and its entries are still used. A page
    // without entries ends the loop, which could otherwise repeat forever.
    if (!complete && (GetLastError() != ERROR_MORE_DATA || count == 0)) break;
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.get());
    for (DWORD i = 0; i < count; ++i) {
      const ScHandle service(OpenServiceW(manager, entries[i].lpServiceName, SERVICE_QUERY_CONFIG));
      // A service that this user may not open is left out, without ending the list.
      if (!service) continue;
      if (std::optional<ReaderService> reader =
              ReaderOf(service.get(), entries[i].lpServiceName, entries[i].ServiceStatusProcess.dwCurrentState)) {
        readers.push_back(std::move(*reader));
      }
    }
    if (complete) break;
  }
  return readers;
}

std::wstring ServiceSid(const std::wstring& name) {
  // The SID of "NT SERVICE\NAME": S-1-5-80 and the SHA-1 of the upper-case
  // name in UTF-16LE, as five little-endian numbers.
  std::wstring upper(name.size(), L'\0');
  // The invariant locale keeps the hash the same on every system; Turkish rules, for example,
  // would upper-case "i" differently.
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(), static_cast<int>(name.size()), upper.data(),
                static_cast<int>(upper.size()), nullptr, nullptr, 0);
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  BYTE digest[20]{};
  DWORD digestSize = sizeof digest;
  // The chain stops at the first failure, and the handles made so far are released below either
  // way. CRYPT_VERIFYCONTEXT avoids the need for a stored key container.
  const bool hashed = CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
                      CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) &&
                      CryptHashData(hash, reinterpret_cast<const BYTE*>(upper.data()),
                                    static_cast<DWORD>(upper.size() * sizeof(wchar_t)), 0) &&
                      CryptGetHashParam(hash, HP_HASHVAL, digest, &digestSize, 0);
  if (hash != 0) CryptDestroyHash(hash);
  if (provider != 0) CryptReleaseContext(provider, 0);
  if (!hashed) return {};
  std::wstring sid = L"S-1-5-80";
  for (int i = 0; i < 5; ++i) {
    // The bytes 01 02 03 04 give 0x04030201, written as 67305985. Each byte is widened before its
    // shift, since a high byte shifted by 24 would not fit an int.
    const unsigned long part = static_cast<unsigned long>(digest[4 * i]) |
                               static_cast<unsigned long>(digest[4 * i + 1]) << 8 |
                               static_cast<unsigned long>(digest[4 * i + 2]) << 16 |
                               static_cast<unsigned long>(digest[4 * i + 3]) << 24;
    sid += L"-" + std::to_wstring(part);
  }
  return sid;
}

// Replaces the folder's access list instead of adding to it, and cuts off entries inherited from
// the parent folder, so access granted there no longer applies. Returns an empty string on
// success, otherwise the reason.
std::string LockFolderToService(const std::wstring& folder, const std::wstring& serviceSid) {
  // ServiceSid returns an empty string when hashing fails; it must not reach the access list.
  if (serviceSid.empty()) return "cannot compute the service's SID";
  // Administrators and the system: full control; the service: modify
  // (read, write, make and delete files), for the folder and what it holds.
  const std::wstring sddl =
      L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;" + serviceSid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return "cannot make the folder's access list (" + ErrorText(GetLastError()) + ")";
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // dacl points into descriptor, so descriptor is freed only after the list has been set.
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  // A copy, because the call below takes a pointer to writable text.
  std::wstring path = folder;
  const DWORD result = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                             nullptr, nullptr, dacl, nullptr);
  LocalFree(descriptor);
  // This call returns its error code directly, so GetLastError is not asked.
  if (result != ERROR_SUCCESS) return "cannot set the access list of " + Utf8(folder) + " (" + ErrorText(result) + ")";
  return {};
}

}  // namespace zqxlink::svc

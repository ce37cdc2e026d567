#include <windows.h>
#include <dpapi.h>

#include "platform/Error.h"
#include "platform/SecretStore.h"

// Sealing with the Data Protection API: the system keeps the key, bound to
// the current user's logon (or the machine's, for a service's folder).
// Sealed bytes are the DPAPI blob.

namespace zqx::secret {
namespace {

// Frees a blob that the DPAPI allocated, after wiping it when it held a secret.
struct LocalBlob {
  DATA_BLOB blob{0, nullptr};
  bool secret = false;
  ~LocalBlob() {
    if (blob.pbData == nullptr) return;
    if (secret) SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
  }
};

DATA_BLOB InputBlob(std::string_view bytes) {
  DATA_BLOB in;
  in.cbData = static_cast<DWORD>(bytes.size());
  in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return in;
}

}  // namespace

std::string_view SchemeName() { return "dpapi1"; }

std::string KeyLocation() { return "the data protection key of this Windows user"; }

std::string Seal(std::string_view plain, SealFor sealFor) {
  if (plain.size() > 0x7FFFFFFF) throw Error("The connection string is too long to be protected.");
  DATA_BLOB in = InputBlob(plain);
  LocalBlob out;
  // The machine's key opens for any account of this machine: the service's
  // folder, which only the service and administrators may read, keeps the
  // value from other users. Opening needs no flag: the blob names its key.
  const DWORD flags =
      CRYPTPROTECT_UI_FORBIDDEN | (sealFor == SealFor::ServiceFolder ? CRYPTPROTECT_LOCAL_MACHINE : 0);
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, flags, &out.blob)) {
    throw Error(MessageId::StringCannotProtect);
  }
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

std::optional<std::string> Open(std::string_view sealed) {
  if (sealed.empty() || sealed.size() > 0x7FFFFFFF) return std::nullopt;
  DATA_BLOB in = InputBlob(sealed);
  LocalBlob out;
  out.secret = true;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace zqx::secret

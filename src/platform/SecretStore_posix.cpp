#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/Error.h"
#include "platform/SecretStore.h"

// Sealing with a secret key of the user's own: XSalsa20-Poly1305 (libsodium's
// secretbox) with a fresh random nonce per value. The key is 32 random bytes
// in $XDG_CONFIG_HOME/zqxbridge/secret.key (default ~/.config/...), readable
// by the user alone. Sealed bytes: nonce, then the authenticated ciphertext.

namespace zqx::secret {
namespace {

namespace fs = std::filesystem;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

void InitSodium() {
  if (sodium_init() < 0) throw Error(MessageId::EncryptionUnavailable);
}

fs::path ConfigHome() {
  // Only an absolute XDG_CONFIG_HOME counts, as the XDG rules say.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home) / ".config";
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return fs::path(entry->pw_dir) / ".config";
  }
  throw Error(MessageId::KeyFolderUnset);
}

fs::path KeyFolder() { return ConfigHome() / "zqxbridge"; }

fs::path KeyPath() { return KeyFolder() / "secret.key"; }

std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Like ssh with a private key: a key that others can read or replace is
// refused, and so is a folder that others can write to (they could swap the key).
void CheckPrivate(const fs::path& path, const struct stat& info, bool folder) {
  const mode_t forbidden = folder ? 022 : 077;
  if (info.st_uid != geteuid()) {
    throw Error(folder ? MessageId::KeyFolderOtherOwner : MessageId::KeyFileOtherOwner, {path.string()});
  }
  if ((info.st_mode & forbidden) != 0) {
    throw Error(folder ? MessageId::KeyFolderOpenToOthers : MessageId::KeyFileOpenToOthers,
                {path.string(), Mode(info.st_mode)});
  }
}

// Reads the key file; false when it is missing. Throws when it is unusable
// or not private.
bool ReadKey(const fs::path& path, Key& key) {
  struct stat folderInfo {};
  if (stat(path.parent_path().c_str(), &folderInfo) == 0) CheckPrivate(path.parent_path(), folderInfo, true);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    throw Error(MessageId::KeyFileUnreadable, {path.string()});
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    try {
      CheckPrivate(path, info, false);
    } catch (...) {
      close(fd);
      throw;
    }
  }
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_size == static_cast<off_t>(key.size());
  ssize_t got = ok ? read(fd, key.data(), key.size()) : -1;
  close(fd);
  if (!ok || got != static_cast<ssize_t>(key.size())) {
    throw Error(MessageId::KeyFileDamaged, {path.string()});
  }
  return true;
}

// Makes a new key file, complete or not at all: the key is written to a
// private temporary file and linked to its name only when it is on disk. If
// another process made the key meanwhile, that key is the one used.
void CreateKey(const fs::path& path, Key& key) {
  const fs::path folder = path.parent_path();
  std::error_code ignored;
  fs::create_directories(folder.parent_path(), ignored);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Error(MessageId::KeyFolderCannotMake, {folder.string()});
  }
  std::string temp = (folder / ".secret.key.XXXXXX").string();
  int fd = mkstemp(temp.data());  // mode 0600
  if (fd < 0) throw Error(MessageId::KeyFileCannotMake, {path.string()});
  randombytes_buf(key.data(), key.size());
  bool ok = fchmod(fd, 0600) == 0 &&
            write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
            fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  const bool linked = ok && link(temp.c_str(), path.c_str()) == 0;
  const bool lostRace = ok && !linked && errno == EEXIST;
  unlink(temp.c_str());
  if (lostRace && ReadKey(path, key)) return;
  if (!linked) throw Error(MessageId::KeyFileCannotMake, {path.string()});
  if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace

std::string_view SchemeName() { return "box1"; }

std::string KeyLocation() {
  try {
    return KeyPath().string();
  } catch (const Error& error) {
    return error.what();
  }
}

std::string Seal(std::string_view plain, SealFor sealFor) {
  if (sealFor == SealFor::ServiceFolder) {
    throw Error("A value for a Windows service is sealed on Windows only; on Linux, set it as the user the "
                "bridge runs as.");
  }
  InitSodium();
  KeyHolder holder;
  const fs::path path = KeyPath();
  if (!ReadKey(path, holder.key)) CreateKey(path, holder.key);

  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
                        holder.key.data());
  return sealed;
}

std::optional<std::string> Open(std::string_view sealed) {
  InitSodium();
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  KeyHolder holder;
  const fs::path path = KeyPath();
  if (!ReadKey(path, holder.key)) {
    throw Error(MessageId::KeyFileMissing, {path.string()});
  }
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  const std::size_t cipherSize = sealed.size() - crypto_secretbox_NONCEBYTES;
  std::string plain(cipherSize - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 in + crypto_secretbox_NONCEBYTES, cipherSize, in,
                                 holder.key.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace zqx::secret

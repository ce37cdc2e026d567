#pragma once
// A named mutex for the single-instance rule: the first process that creates
// a name holds it until it ends; a later process creating the same name
// learns that it existed already. On Windows every name is a named mutex. On
// other systems a name that is an absolute path is a lock file, which only
// users allowed into its folder can take; any other name is machine-wide.

#include <cstdint>
#include <string>

namespace zqx {

class NamedMutex {
 public:
  explicit NamedMutex(const std::string& name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // True when another process already held the name at creation; this object
  // then holds nothing.
  bool AlreadyExisted() const { return alreadyExisted_; }

 private:
  bool alreadyExisted_ = false;
  std::intptr_t handle_ = -1;
};

// The name of a lock held for the user's session: on Windows a named mutex
// without a namespace already is; elsewhere a lock file in a folder only this
// user can enter ($XDG_RUNTIME_DIR, or a folder of the user's own in the
// temporary folder), so that another user cannot take it first.
std::string SessionLockName(const std::string& name);

// The name of the lock of a program folder, given as a canonical path: one
// bridge per folder. On Windows the letters of the path are folded (folder
// names there ignore case), never the second byte of a double-byte character.
std::string FolderLockName(const std::string& canonicalFolder);

}  // namespace zqx

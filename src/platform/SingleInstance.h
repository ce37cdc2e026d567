#pragma once
// A machine-wide named mutex for the single-instance rule: the first process
// that creates a name holds it until it ends; a later process creating the
// same name learns that it existed already.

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

}  // namespace zqx

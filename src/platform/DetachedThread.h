#pragma once
// A thread that nobody joins: it runs its work and ends on its own, also
// after its starter is gone.
//
// On Windows such a thread is a plain system thread. The MinGW-w64 runtime's
// own detached threads can start with their argument already taken back when
// an earlier detached thread ends at the same moment, which crashes the new
// one; a system thread whose handle is closed at once has no such hand-over.

#include <functional>

namespace zqx {

// Starts work() on a new thread. Throws zqx::Error when no thread can be made.
void StartDetachedThread(std::function<void()> work);

}  // namespace zqx

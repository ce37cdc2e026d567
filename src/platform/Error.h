#pragma once
// Errors are exceptions. Their text is UTF-8 and is what a message box shows.

#include <stdexcept>
#include <string>

namespace zqx {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised only to cancel an operation silently: no box shows it.
class Abort : public Error {
 public:
  Abort() : Error("Operation aborted") {}
};

}  // namespace zqx

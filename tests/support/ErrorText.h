#pragma once
// The text of the zqx::Error that an action raises; a test failure when it
// raises none.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/Error.h"

namespace zqx::test {

inline std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  ADD_FAILURE() << "no error was raised";
  return {};
}

}  // namespace zqx::test

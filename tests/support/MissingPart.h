#pragma once
// A test that cannot reach a part it needs (the PostgreSQL test server, the
// test databases, joined COM ports, root) skips with the reason; under CI
// (CI=true) it fails with it instead, so that a run cannot pass without it.
// The macros expand where they are used: GoogleTest's in the tests, Qt
// Test's in the window's.

#include <cstdlib>
#include <cstring>

namespace zqx::test {

// True when the environment says this run is CI's (CI=true).
inline bool MissingPartsFail() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace zqx::test

// Ends the test (or its SetUp) here: skipped, or failed under CI=true. The
// reason says what is missing and how to provide it.
#define ZQX_MISSING_PART(reason)                                        \
  do {                                                                  \
    if (::zqx::test::MissingPartsFail()) {                              \
      GTEST_FAIL() << "CI=true, and the test cannot run: " << (reason); \
    }                                                                   \
    GTEST_SKIP() << (reason);                                           \
  } while (false)

// The same for a Qt Test slot; reason is a string literal.
#define ZQX_QT_MISSING_PART(reason)                                    \
  do {                                                                 \
    if (::zqx::test::MissingPartsFail()) {                             \
      QFAIL("CI=true, and the test cannot run: " reason);              \
    }                                                                  \
    QSKIP(reason);                                                     \
  } while (false)

// Components a test needs that a machine may lack on purpose. The test
// command installs no second sound server and no second input-method
// framework beside a desktop's own, so a test that needs one of those skips
// on such a desktop and says why. With KANATON_REQUIRE_ALL_TESTS=1 (as CI
// runs, where the test command installs everything) a missing component
// fails the test instead.
#pragma once

#include <string>
#include <vector>

namespace testing_core {

// Whether program is an executable file in a folder of PATH.
bool OnPath(const std::string& program);

// True when every test must run (KANATON_REQUIRE_ALL_TESTS=1).
bool RequireAllTests();

// Empty when every program is on PATH; else a sentence naming the missing
// ones, followed by because.
std::string MissingPrograms(const std::vector<std::string>& programs, const std::string& because = {});

}  // namespace testing_core

// In a GoogleTest body or SetUp: skips (or, where every test must run,
// fails) with the reason when reason is not empty.
#define TESTING_CORE_SKIP_IF_UNAVAILABLE(reason)                        \
  do {                                                                  \
    const std::string testing_core_reason_ = (reason);                  \
    if (!testing_core_reason_.empty()) {                                \
      if (::testing_core::RequireAllTests()) {                          \
        FAIL() << testing_core_reason_;                                 \
      } else {                                                          \
        GTEST_SKIP() << testing_core_reason_;                           \
      }                                                                 \
    }                                                                   \
  } while (0)

// The body of a Qt test program's main.
#pragma once

#include <functional>

namespace vcl::testing {

// Selects Qt's offscreen platform unless the environment names one (also
// while gtest_discover_tests lists the tests at build time), takes
// GoogleTest's flags, creates the QApplication, runs prepare (if any),
// initializes the application object and runs every test; returns what
// RUN_ALL_TESTS returns.
int RunQtTests(int argc, char** argv, const std::function<void()>& prepare = {});

}  // namespace vcl::testing

/*
 * Brings up GoogleTest and Qt in order, then runs the tests.
 */
#include "vcl/testing/test_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "vcl/forms.h"

namespace vcl::testing {

int RunQtTests(int argc, char** argv, const std::function<void()>& prepare) {
  // Must precede the QApplication constructor, which picks the platform plugin from this variable.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  if (prepare) prepare();
  vcl::Application.Initialize();
  return RUN_ALL_TESTS();
}

}  // namespace vcl::testing

// A QApplication on the offscreen platform for the widget tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "vcl/forms.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  vcl::Application.Initialize();
  return RUN_ALL_TESTS();
}

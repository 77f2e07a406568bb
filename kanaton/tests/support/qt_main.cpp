// The main of every kanaton test program: a QApplication on the offscreen
// platform, the recording audio device instead of ALSA, and the
// application object initialized as the program does it, with the
// program's title so the error boxes carry the same caption.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "vcl/forms.h"
#include "winmm/test_device.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  winmm::test::UseBackend(winmm::test::Backend::Recorder);
  vcl::Application.Initialize();
  vcl::Application.Title = QStringLiteral("kanaton");
  return RUN_ALL_TESTS();
}

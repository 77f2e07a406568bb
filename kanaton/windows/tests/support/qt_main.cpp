// The main of every kanaton test program: a QApplication on the offscreen
// platform, the recording audio device instead of ALSA, and the
// application object initialized as the program does it, with the
// program's title so the error boxes carry the same caption.
#include <QString>

#include "vcl/forms.h"
#include "vcl/testing/test_main.h"
#include "winmm/test_device.h"

int main(int argc, char** argv) {
  return vcl::testing::RunQtTests(argc, argv, [] {
    winmm::test::UseBackend(winmm::test::Backend::Recorder);
    vcl::Application.Title = QStringLiteral("kanaton");
  });
}

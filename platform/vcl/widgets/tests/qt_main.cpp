// A QApplication on the offscreen platform for the widget tests.
#include "vcl/testing/test_main.h"

int main(int argc, char** argv) { return vcl::testing::RunQtTests(argc, argv); }

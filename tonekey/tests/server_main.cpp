// The main of the sound-server test programs: their server runs for the
// whole program.
#include <gtest/gtest.h>

#include "server_fixture.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new tonekey_test::ServerEnvironment);
  return RUN_ALL_TESTS();
}

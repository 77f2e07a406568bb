/*
 * Checks the bounds of the draws and that reseeding replays them; each test seeds the shared
 * generator first.
 */
#include "vcl/random.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Random, RangeAndDegenerateBounds) {
  vcl::RandSeed(12345);
  for (int m : {-5, 0}) EXPECT_EQ(vcl::Random(m), 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(vcl::Random(1), 0);
  std::vector<int> seen(7, 0);
  for (int i = 0; i < 7000; ++i) {
    int r = vcl::Random(7);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 7);
    ++seen[static_cast<size_t>(r)];
  }
  // Loose: each value turns up roughly a seventh of the time.
  for (int n : seen) {
    // 7000 draws over 7 values average 1000 each, leaving 300 either way.
    EXPECT_GT(n, 700);
    EXPECT_LT(n, 1300);
  }
}

TEST(Random, SameSeedSameSequence) {
  vcl::RandSeed(42);
  std::vector<int> a;
  for (int i = 0; i < 20; ++i) a.push_back(vcl::Random(1000));
  // Without this second seeding, b would continue after a's 20 draws.
  vcl::RandSeed(42);
  std::vector<int> b;
  for (int i = 0; i < 20; ++i) b.push_back(vcl::Random(1000));
  EXPECT_EQ(a, b);
}

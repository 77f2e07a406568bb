/*
 * Draws bounded random integers from one process-wide Mersenne Twister; seeding and drawing take
 * the same mutex.
 */
#include "vcl/random.h"

#include <mutex>
#include <random>

namespace vcl {
namespace {

std::mutex& GeneratorMutex() {
  static std::mutex mutex;
  return mutex;
}

std::mt19937& Generator() {
  static std::mt19937 generator(5489u);
  return generator;
}

}  // namespace

void RandSeed(std::uint32_t seed) {
  std::lock_guard<std::mutex> lock(GeneratorMutex());
  Generator().seed(seed);
}

int Random(int m) {
  // An empty range must stop here, as m - 1 would fall below the distribution's lower bound.
  if (m <= 0) return 0;
  std::lock_guard<std::mutex> lock(GeneratorMutex());
  std::uniform_int_distribution<int> distribution(0, m - 1);
  return distribution(Generator());
}

}  // namespace vcl

// The program's one pseudo-random generator, seeded once at start-up.
#pragma once

#include <cstdint>

namespace vcl {

void RandSeed(std::uint32_t seed);
// A uniform integer in 0 to m - 1; 0 for m <= 0.
int Random(int m);

}  // namespace vcl

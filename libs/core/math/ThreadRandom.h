#pragma once

#include "core/math/Lcg30.h"

namespace kor::math {

// The calling thread's generator for particle spawning and motion. Every thread's generator starts
// at Lcg30::kProgramSeed; the owner thread may reseed it (tests do, for repeatable runs).
Lcg30& ThreadRandom();

}  // namespace kor::math

#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>

namespace kor::testworld {

// The particle definitions the world serves, one group of archive 61 each.
constexpr std::uint32_t kParticleFire = 1;
constexpr std::uint32_t kParticleBeam = 2;
constexpr std::uint32_t kParticleFountain = 3;

// Archive 61: a fire (flames and smoke), a beam between the emitter and its target, and a
// repeating fountain that restarts at an offset.
content::testing::SyntheticArchive MakeParticleArchive();

}  // namespace kor::testworld

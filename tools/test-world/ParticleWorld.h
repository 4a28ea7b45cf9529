#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>

namespace kor::testworld {

// The particle definitions the world serves, one group of archive 61 each.
constexpr std::uint32_t kParticleFire = 1;
constexpr std::uint32_t kParticleBeam = 2;
constexpr std::uint32_t kParticleFountain = 3;
constexpr std::uint32_t kParticleHazyFire = 4;

// Archive 61: a fire (flames and smoke), a beam between the emitter and its target, a repeating
// fountain that restarts at an offset, and a small flame with a haze of hot air over it (drawn in
// the distortion list: it bends the picture behind it).
content::testing::SyntheticArchive MakeParticleArchive();

// Archive 27, the renderer's particle archive: group 0 the emitter types (0 a brazier's flames,
// 1 its sparks, 2 dim embers), group 1 the effectors (0 an updraft, 1 a swirl about a point).
constexpr std::uint32_t kParticleTypeArchiveId = 27;
constexpr std::uint32_t kEmitterTypeBrazierFlames = 0;
constexpr std::uint32_t kEmitterTypeBrazierSparks = 1;
constexpr std::uint32_t kEmitterTypeEmbers = 2;
content::testing::SyntheticArchive MakeParticleTypeArchive();

}  // namespace kor::testworld

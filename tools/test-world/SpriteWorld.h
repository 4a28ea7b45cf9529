#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>

namespace kor::testworld {

// The frame sprite the login interface's widgets name (sprite 0): a 16 x 16 picture with a
// one-pixel border of this colour around a fill of kFrameFillColour.
constexpr std::uint32_t kFrameBorderColour = 0x80A0C0;
constexpr std::uint32_t kFrameFillColour = 0x283850;

// Archive 8, the sprite sets: group 0 holds the frame sprite.
content::testing::SyntheticArchive MakeSpriteArchive();

}  // namespace kor::testworld

#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>

namespace kor::testworld {

// The frame sprite the login interface's widgets name (sprite 0): a 16 x 16 picture with a
// one-pixel border of this colour around a fill of kFrameFillColour.
constexpr std::uint32_t kFrameBorderColour = 0x80A0C0;
constexpr std::uint32_t kFrameFillColour = 0x283850;

// The click cross the menu records name (sprite set 1): four 9 x 9 frames of a diagonal cross,
// the first two (a click on the ground) in kCrossWalkColour, the last two in kCrossActionColour.
constexpr std::int32_t kClickCrossSet = 1;
constexpr std::uint32_t kCrossWalkColour = 0xF0E020;
constexpr std::uint32_t kCrossActionColour = 0xE02020;

// Archive 8, the sprite sets: group 0 holds the frame sprite, group 1 the click cross.
content::testing::SyntheticArchive MakeSpriteArchive();

}  // namespace kor::testworld

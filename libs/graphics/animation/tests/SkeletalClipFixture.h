#pragma once

#include "graphics/animation/tests/AnimationTestSupport.h"

namespace kor::game::testing {

// Two bones in one set (root at the origin, child at (0, 100, 0)) and a colour and a texture entry;
// each child turns about z from 0 to 90 degrees over endFrame frames (roll, slot 2), the root
// slides along x (unless told not to), and the colour channel ramps.
inline shared_ptr<ContentSkeletalClip> TurningClip(std::uint16_t endFrame, std::uint16_t bones = 2, bool slideRoot = true)
{
    BaseSpec spec;
    spec.entries = {{0, {0}}, {0, {1}}, {7, {0}}, {8, {1}}};
    spec.setCount = 2;
    spec.bones = {{0xFFFF, {kIdentity16, Translation16(5, 0, 0)}, {}}};
    for (std::uint16_t b = 1; b < bones; ++b)
        spec.bones.push_back({static_cast<std::uint16_t>(b - 1), {Translation16(0, 100, 0), Translation16(0, 50, 0)}, {}});
    spec.originBones = {0, 1};
    const auto base = DecodeBase(spec);
    const float end = static_cast<float>(endFrame);
    const float quarter = std::numbers::pi_v<float> / 2.0f;
    // Straight ramps: Hermite tangents along the line.
    ClipSpec clip{7, 0, endFrame, 0, {}};
    for (std::uint16_t b = 1; b < bones; ++b) {
        clip.curves.push_back(
            {1, b, 3, {0, 0, 0, false, {Key(0, 0, end, quarter, end, quarter), Key(static_cast<std::int16_t>(endFrame), quarter, end, quarter, end, quarter)}}});
    }
    if (slideRoot)
        clip.curves.push_back({1, 0, 4, {0, 0, 0, false, {Key(0, 0, end, end, end, end), Key(static_cast<std::int16_t>(endFrame), end, end, end, end, end)}}});
    clip.curves.push_back({3, 2, 1, {0, 0, 0, false, {Key(0, 0, end, end, end, end), Key(static_cast<std::int16_t>(endFrame), end, end, end, end, end)}}});
    clip.curves.push_back({2, 3, 4, {0, 0, 0, false, {Key(0, 0.5f)}}});
    return DecodeClip(base, clip);
}

}  // namespace kor::game::testing

#pragma once

#include "graphics/animation/BoneTransform.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kor::game {

class ContentSkeletalClip;

// One key of a skeletal sequence: a transform per bone of the clip's skeleton set, and the colour
// (four floats per label) and texture (eight floats per label) channel values.
struct SkeletalKey {
    std::vector<BoneTransform> bones;
    std::vector<float> values4;
    std::vector<float> values8;
    // 0: the key is empty and reads as three empty arrays.
    std::uint8_t present = 0;

    // Fills the key for the clip at time (frame units). variant: another skeleton set of the base
    // to move the bones onto. Any thread, concurrently for distinct keys.
    static void Build(SkeletalKey& key, const ContentSkeletalClip& clip, float time, std::optional<std::int8_t> variant);

    // The key's floats in one run (bones as 12 floats each, then values4, then values8), the form
    // a baked frame carries; Unpack takes the counts from the clip. Unpack of an empty run gives an
    // empty key; of a run of another length, false.
    void Pack(std::vector<float>& out) const;
    bool Unpack(std::span<const float> run, std::size_t boneCount, std::size_t values4Count, std::size_t values8Count);
};

}  // namespace kor::game

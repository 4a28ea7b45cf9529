#pragma once

#include "content/assets/AssetTask.h"
#include "core/ObjectPool.h"
#include "core/math/Matrix.h"
#include "graphics/animation/SkeletonBone.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::game {

// Entry types of a frame base.
enum FrameEntryType : std::uint8_t {
    kEntryOrigin = 0,
    kEntryTranslate = 1,
    kEntryRotate = 2,
    kEntryScale = 3,
    kEntryTransparency = 5,
    kEntryColour = 7,
    kEntryTextureOffset = 8,
    kEntryTextureRotation = 9,
    kEntryTextureScale = 10,
};

// A named point of a frame base (version 5 and later).
struct FramePoint {
    std::uint16_t key = 0;
    std::string name;
    std::int32_t value = 0;
    float values[7] = {};
};

// The transform entries a classic frame gives values for, with the labels each acts on, and the
// skeleton sets of the clips that animate the same model. Decoded once (asset worker or main
// thread), read-only afterwards and shared by reference.
class FrameBase final : public AssetObject {
public:
    // Fills the base from a whole record; false (with the reason in *error when given) for a
    // record that is short, overlong or inconsistent: an origin bone outside the bones, or a bone
    // after the first whose parent is not an earlier bone. The base is unusable then.
    bool Decode(std::int32_t baseId, io::ByteReader& reader, std::string* error = nullptr);

    // Identity when b < 0, a == b, or a set or bone is out of range; else the bone's inverse local
    // matrix in set a times its local matrix in set b.
    math::Matrix4 SkeletonSetTransform(std::int32_t a, std::int32_t b, std::size_t bone) const;

    // The labels of entry i (empty past the entries).
    const std::uint16_t* LabelsBegin(std::size_t entry) const;
    std::size_t LabelCount(std::size_t entry) const;

    // Set (release) once the whole base is decoded; readers on other threads load it (acquire)
    // before they touch any other field.
    std::atomic<std::uint8_t> ready{0};
    std::int32_t id = -1;
    std::uint16_t entryCount = 0;
    std::vector<std::uint8_t> types;
    std::vector<std::uint16_t> labels;
    std::vector<std::uint32_t> labelStarts;  // entryCount + 1 offsets into labels
    std::vector<std::vector<SkeletonBone>> skeletonSets;
    std::vector<std::uint16_t> originBones;
    std::uint16_t boneCount = 0;
    std::vector<std::uint16_t> originOfBone;
    std::vector<std::int16_t> originIndexOfEntry;
    std::vector<std::uint16_t> labelBone;
    // -1 when no entry (of the kinds) has labels.
    std::int32_t maxLabel = -1;
    std::int32_t maxChannelLabel = -1;
    std::int32_t maxColourLabel = -1;
    std::vector<FramePoint> points;  // by key, ascending
};

}  // namespace kor::game

// Bases come from a pool whose first block holds 256.
KOR_OBJECT_POOL_TRAITS(kor::game::FrameBase, 256, true);

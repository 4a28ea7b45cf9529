#pragma once

#include "core/math/Vector.h"
#include "graphics/models/GeometryTables.h"
#include "graphics/shaders/effects/IrradianceSH.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kor::graphics {

// One entry of a model's hidden-material list (sorted by key): a non-zero hidden flag hides the
// key's ranges; the layer byte says which highlight layers (bits 1 .. 3) draw them.
struct HiddenMaterial {
    std::int32_t key = -1;
    std::uint8_t hidden = 0;
    std::uint8_t layer = 0;
};

// The default lighting's packed rows (the pale sky from above), packed once.
const std::array<math::Vector4, IrradianceSH::kTerms>& DefaultLightingRows();

// The ambient light a model is drawn with: seven rows of four floats in the layout of the
// irradiance block (linear red, green, blue, quadratic red, green, blue, shared quadratic), the
// default lighting until someone writes it. In the game view a model whose block is not set lights
// with the frame's block; interface model pictures always draw with the model's rows.
struct ModelLighting {
    static constexpr std::size_t kRows = IrradianceSH::kTerms;
    std::array<math::Vector4, kRows> rows = DefaultLightingRows();
    bool set = false;
};

// Axis-aligned box of a model's geometry. Empty: minimum +FLT_MAX, maximum -FLT_MAX on every
// axis; valid once maximum >= minimum on all three. The fourth words are always -1.
struct ModelBounds {
    float minimum[4];
    float maximum[4];

    ModelBounds() { Reset(); }
    void Reset();
    bool IsValid() const;
    // Grows the box by the cube of half size h around p.
    void Grow(const math::Vector3& p, float h = 0.0f);
    // Grows the box by other when other is valid.
    void Unite(const ModelBounds& other);
    // Whether all six values lie within -32768 .. 32767 (16-bit positions hold them as they are).
    bool FitsInt16() const;
};

// The part of a geometry's arrays that one draw range covers: indices [indexStart, indexEnd)
// naming vertices [vertexStart, vertexEnd).
struct GeometryRange {
    std::uint32_t indexStart = 0;
    std::uint32_t indexEnd = 0;
    std::uint32_t vertexStart = 0;
    std::uint32_t vertexEnd = 0;
};

// One 3 x 4 transform of a skeleton slot: rows of (x, y, z, translation).
struct SlotTransform {
    float rows[3][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};

    math::Vector3 Apply(const math::Vector3& p) const;
};

// The transforms of a posed skeleton, indexed by slot (slot 0 included). A slot beyond the table
// leaves the point as it is; an invalid skeleton transforms nothing.
struct SlotSkeleton {
    std::span<const SlotTransform> transforms;
    bool valid = false;

    math::Vector3 Apply(std::uint32_t slot, const math::Vector3& p) const;
};

// The slot limits of the skeleton tables the slots index: 128 bones and joints (plus the none
// slot: the pose holds 129); labels and billboard labels as far as a byte slot and its byte
// counter reach (billboard labels are stored doubled, so up to 127).
inline constexpr std::uint32_t kMaxBoneSlot = 128;
inline constexpr std::uint32_t kMaxLabelSlot = 254;
inline constexpr std::uint32_t kMaxBillboardLabelSlot = 127;

// The slot of key in map, inserting (key, counter) and advancing counter when the key is new.
// 0xFFFF maps to 0 and never enters the map. A new key when counter is above limit maps to 0
// (logged once per process and kind, named by what).
std::uint16_t AssignSlot(IdRemapTable& map, std::uint16_t key, std::uint16_t& counter, std::uint32_t limit,
                         const char* what);
std::uint16_t AssignSlot(IdRemapTable& map, std::uint16_t key, std::uint8_t& counter, std::uint32_t limit,
                         const char* what);
// The keys of map indexed by slot (0xFFFF where no entry holds a slot).
std::vector<std::uint16_t> KeysBySlot(const IdRemapTable& map);
// The key of slot in keys (0xFFFF for slot 0 and for slots without a key).
inline std::uint16_t KeyOfSlot(const std::vector<std::uint16_t>& keys, std::uint32_t slot)
{
    return slot != 0 && slot < keys.size() ? keys[slot] : std::uint16_t{0xFFFF};
}

// Whether a reorder of arrays of indexCount indices and vertexCount vertices has work to do:
// ranges tile both in their current order, order is a permutation of the ranges, and it moves at
// least one of them.
bool IsReorderNeeded(std::span<const GeometryRange> ranges, std::span<const std::uint32_t> order,
                     std::size_t indexCount, std::size_t vertexCount);

}  // namespace kor::graphics

#pragma once

#include "core/io/FixedArray.h"
#include "core/util/SortedMap.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kor::graphics {

// Renumbers the 16-bit ids a model record gives bones, labels, joints, billboard labels and skin
// bones (the key) into dense indices handed out from 1 in order of first use, which fit a vertex
// byte (0 there means none).
using IdRemapTable = util::SortedMap<std::uint16_t, std::uint16_t>;

// A primitive's float position as the decoder lays it out: 16 bytes.
struct VertexPosition {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::uint8_t bone = 0;   // dense bone index, 0 for none
    std::uint8_t label = 0;  // dense label index, 0 for none
    std::uint8_t zero[2] = {0, 0};
};
static_assert(sizeof(VertexPosition) == 16);

// The position packed for the GPU: 8 bytes.
struct PackedVertexPosition {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
    std::uint8_t bone = 0;
    std::uint8_t label = 0;
};
static_assert(sizeof(PackedVertexPosition) == 8);
using PackedPositionArray = FixedArray<PackedVertexPosition, PoolStorage>;

// One corner of a billboard quad: 36 bytes uploaded as they are in the full billboard layout.
// The last four bytes hold dense indices (0 for none).
struct BillboardVertex {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float depthOffset = 0.0f;
    std::uint8_t colour[4] = {0, 0, 0, 0};  // r, g, b, alpha
    float corner[2] = {0.0f, 0.0f};          // corner offset x, y
    std::uint8_t materialSlot[2] = {0, 0};
    std::uint8_t uv[2] = {0, 0};  // corner u, v: 0 or 1
    std::uint8_t bone = 0;
    std::uint8_t label = 0;
    std::uint8_t billboardLabel = 0;  // twice the dense billboard-label index
    std::uint8_t joint = 0;
};
static_assert(sizeof(BillboardVertex) == 36);

// For each dense bone index (0 collects the vertices without a bone), the vertices that carry it,
// ascending. Emptying the table releases every list; the table keeps its own storage.
class BoneVertexGroups : public util::SortedMap<std::uint16_t, std::vector<std::uint16_t>> {
public:
    // A primitive reserves this many entries each time it builds its vertices.
    static constexpr std::size_t kPrimitiveReserve = 129;

    // Replaces the content from the bone bytes of vertices: one entry per bone value present,
    // each list reserved exactly and filled in vertex order.
    void Rebuild(std::span<const VertexPosition> vertices);
    void Rebuild(std::span<const BillboardVertex> vertices);

    // Appends vertex to the list of bone, adding the entry where it is missing.
    void Append(std::uint16_t bone, std::uint16_t vertex);

private:
    void RebuildFromBytes(const std::uint8_t* records, std::size_t count, std::size_t stride);
};

}  // namespace kor::graphics

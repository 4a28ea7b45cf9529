#pragma once

#include "core/util/FixedVector.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace kor::graphics {

// One vertex as the geometry decoder unpacks it from a model record, before the primitives copy
// what they select. Up to four skin bones and weights live inside the record; longer lists spill
// to the calling thread's pools.
struct DecodedVertex {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 0.0f};
    std::uint8_t colour[4] = {0, 0, 0, 0};
    std::uint16_t texCoords[2] = {0, 0};
    std::uint16_t boneLabel = 0;
    // Bone numbers, 0xFFFF for none; the weights pair up with them.
    util::FixedVector<std::uint16_t, 4> skinBones;
    util::FixedVector<std::uint8_t, 4> skinWeights;
    // Packed 16-bit hue, saturation and lightness (an index into the colour palette).
    std::uint16_t faceColour = 0xFFFF;
    std::uint8_t faceAlpha = 0;
    std::uint16_t secondFaceValue = 0;
};

// The vertices of one geometry block while it is decoded: one block of records from the calling
// thread's pools, dropped when the block is done. Belongs to one decode call.
class VertexTable {
public:
    VertexTable() = default;
    // A copy holds its own block of equal records (a decoded record kept as a fixture).
    VertexTable(const VertexTable& other) { *this = other; }
    VertexTable& operator=(const VertexTable& other);
    // The records move with their block; the other table is left empty.
    VertexTable(VertexTable&& other) noexcept { *this = std::move(other); }
    VertexTable& operator=(VertexTable&& other) noexcept;
    ~VertexTable() { Clear(); }

    // Sizes the table: the current count resets every record to the defaults in place; 0 clears;
    // a table that holds records refuses any other count and stays exactly as it was (answer
    // false: the caller must not read the old records as the new vertices); an empty table takes
    // count default records. True when the table now holds count records.
    [[nodiscard]] bool SetSize(std::uint64_t count);
    // Returns every record's spilled skin lists and the record block; count 0 afterwards.
    void Clear();

    std::uint64_t Count() const { return m_count; }
    DecodedVertex* Records() { return m_records; }
    const DecodedVertex* Records() const { return m_records; }
    DecodedVertex& operator[](std::uint64_t i) { return m_records[i]; }
    const DecodedVertex& operator[](std::uint64_t i) const { return m_records[i]; }

    // Which optional values the vertex block carries (bits 0, 3, 5 and 2 of its flag word).
    bool hasFaceColour = false;
    bool hasBoneLabels = false;
    bool hasSkin = false;
    bool hasSecondFaceValue = false;

private:
    std::uint64_t m_count = 0;
    DecodedVertex* m_records = nullptr;
};

}  // namespace kor::graphics

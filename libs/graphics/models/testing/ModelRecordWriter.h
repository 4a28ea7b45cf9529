#pragma once

#include "graphics/models/ModelRecordDecoder.h"

#include <cstdint>
#include <vector>

namespace kor::graphics::testing {

// One primitive of a record of version 0 to 3: its own vertices and per-face values.
struct LegacyPrimitiveSpec {
    std::uint32_t flags = 0;
    std::uint8_t sortByte = 0;
    std::int32_t materialId = -1;
    std::vector<std::uint16_t> faceColours;  // written with flags bit 0
    std::vector<std::uint8_t> faceAlphas;    // bit 1
    std::vector<std::uint16_t> faceLabels;   // bit 2
    // The first builds the triangles.
    std::vector<std::vector<std::uint16_t>> indexLists;
    std::vector<RecordVertex> vertices;
    // Bit 5: the flat skin arrays.
    std::vector<std::uint16_t> skinBones;
    std::vector<std::uint8_t> skinWeights;
    // Face count; by default the faces of the first list.
    int faceCount = -1;
};

// Writes model records as the content store delivers them: little-endian fields except the
// big-endian anchor keys and floats, texture coordinates and 32-bit indices (vertex blocks of more
// than 65,535 vertices); material ids stored plus one. Tests build golden records and round trips
// with it.
class ModelRecordWriter {
public:
    // A record of version 4 or later from the blocks: the header's version and geometry flags, one
    // vertex block (blocks[0]; each skin list written as the pairs its packed form holds, which
    // decode to the same form), the primitives, groups, attachments and, from version 5, the anchors. Anchors whose name is
    // empty are written as one non-zero byte unless emptyNameAsString.
    static std::vector<std::uint8_t> Write(const DecodedModelRecord& record, bool emptyNameAsString = false);
    // A record of version 0 to 3.
    static std::vector<std::uint8_t> WriteLegacy(std::uint8_t version, const std::vector<LegacyPrimitiveSpec>& primitives,
                                                 const DecodedModelRecord& rest);

    // A primitive with a raw index count (for counts that are no multiple of 3), appended to a
    // record's bytes by tests.
    static void AppendPrimitive(std::vector<std::uint8_t>& bytes, std::uint32_t flags, std::uint8_t sortByte,
                                std::int32_t materialId, std::uint8_t level, const std::vector<std::uint32_t>& indices,
                                bool wide);

    // Bytes 0 and 2 of every header written from now on.
    static inline std::uint8_t headerByte0 = 0;
    static inline std::uint8_t headerByte2 = 0;
};

}  // namespace kor::graphics::testing

#pragma once

#include "graphics/models/VertexTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kor::graphics {

// The blocks of one model record as the decoder splits them, before the model turns them into its
// levels, primitives, mesh groups, attachments and anchors. Records of versions 0 to 3 carry the
// geometry per primitive, version 4 a shared vertex block, version 5 and later anchors too.
//
// The record format trusts its counts; the decoder does not: every read is bounded by the bytes
// given, every index is checked against the vertex count, and level indices, skin lists and anchor
// names are capped. A record that breaks any of this is rejected as a whole.

// Geometry flag and primitive flag bits of the optional vertex arrays.
inline constexpr std::uint32_t kRecordColours = 1u << 0;
inline constexpr std::uint32_t kRecordAlphas = 1u << 1;
inline constexpr std::uint32_t kRecordLabels = 1u << 2;
inline constexpr std::uint32_t kRecordBones = 1u << 3;
inline constexpr std::uint32_t kRecordNotDrawn = 1u << 4;
inline constexpr std::uint32_t kRecordSkin = 1u << 5;

inline constexpr std::uint16_t kRecordNoKey = 0xFFFF;

struct ModelRecordHeader {
    std::uint8_t version = 0;
    std::uint16_t primitiveCount = 0;
    std::uint8_t groupCount = 0;
    std::uint8_t threePointCount = 0;
    std::uint8_t singlePointCount = 0;
    std::uint8_t anchorCount = 0;
    std::uint32_t geometryFlags = 0;
    // 8 bytes up to version 3, 12 for version 4, 13 from version 5.
    std::uint32_t size = 0;

    bool operator==(const ModelRecordHeader&) const = default;
};

// One vertex as stored. Skin lists keep their first four pairs, packed: a weight of 0 ends the list
// and its bone takes 255 minus the weights before it.
struct RecordVertex {
    std::int16_t position[3] = {0, 0, 0};
    std::int8_t normal[3] = {0, 0, 0};
    std::int8_t tangent[4] = {0, 0, 0, 0};
    std::uint16_t texCoords[2] = {0, 0};  // half-float bits
    std::uint16_t bone = kRecordNoKey;
    std::uint16_t skinBones[4] = {kRecordNoKey, kRecordNoKey, kRecordNoKey, kRecordNoKey};
    std::uint8_t skinWeights[4] = {0, 0, 0, 0};
    std::uint16_t colour = 0;
    std::uint8_t alpha = 0;
    std::uint16_t label = kRecordNoKey;

    bool operator==(const RecordVertex&) const = default;
};

// The vertices one or more primitives index; flags tell which optional arrays were present. The
// vertices are here in the split form only (see RecordVertexForm).
struct RecordVertexBlock {
    std::uint32_t flags = 0;
    std::vector<RecordVertex> vertices;

    bool operator==(const RecordVertexBlock&) const = default;
};

struct RecordPrimitive {
    std::uint32_t flags = 0;
    std::uint8_t sortByte = 0;
    std::int32_t materialId = -1;  // stored value minus one
    std::uint8_t level = 0;
    std::uint32_t block = 0;  // index into the record's vertex blocks
    // Whole triangles, every index below the block's vertex count.
    std::vector<std::uint32_t> indices;

    bool operator==(const RecordPrimitive&) const = default;
};

struct RecordBillboard {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
    std::uint16_t colour = 0;
    std::uint8_t alpha = 0;
    std::uint16_t label = kRecordNoKey;
    std::uint16_t bone = kRecordNoKey;
    std::uint16_t joint = kRecordNoKey;
    std::uint16_t billboardLabel = kRecordNoKey;
    std::uint8_t depthOffset = 0;

    bool operator==(const RecordBillboard&) const = default;
};

struct RecordMeshGroup {
    std::uint8_t sortByte = 0;
    std::int32_t materialId = -1;
    std::int32_t secondMaterialId = -1;
    std::vector<RecordBillboard> billboards;

    bool operator==(const RecordMeshGroup&) const = default;
};

struct RecordAttachmentPoint {
    float position[3] = {0.0f, 0.0f, 0.0f};
    std::int16_t poses[2] = {-1, -1};

    bool operator==(const RecordAttachmentPoint&) const = default;
};

// A 50-byte record (three points) or an 18-byte one (its point in all three slots).
struct RecordAttachment {
    std::uint16_t id = 0;
    bool threePoint = false;
    RecordAttachmentPoint points[3];

    bool operator==(const RecordAttachment&) const = default;
};

struct RecordAnchor {
    std::int16_t key = 0;
    std::string name;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};

    bool operator==(const RecordAnchor&) const = default;
};

struct DecodedModelRecord {
    ModelRecordHeader header;
    std::vector<RecordVertexBlock> blocks;
    // The table form: the vertices of blocks[b] as decoded, in tables[b].
    std::vector<VertexTable> tables;
    // In record order; primitives whose index count is not a multiple of 3 are left out.
    std::vector<RecordPrimitive> primitives;
    std::uint32_t droppedPrimitives = 0;
    // One more than the highest level index (1 when there is geometry of any version).
    std::uint32_t levelCount = 0;
    std::vector<RecordMeshGroup> groups;
    // Where each group's billboard block (its 16-bit count and the billboards) lies in the record:
    // offset and size in bytes.
    std::vector<std::pair<std::size_t, std::size_t>> groupBlocks;
    std::vector<RecordAttachment> threePointAttachments;
    std::vector<RecordAttachment> singlePointAttachments;
    // In record order; the model keeps the last record of a key.
    std::vector<RecordAnchor> anchors;
    // Bytes the record took.
    std::size_t size = 0;
};

enum class ModelRecordError : std::uint8_t {
    None,
    Truncated,          // shorter than its counts ask
    IndexOutOfRange,    // a vertex index at or beyond the vertex count
    LevelTooHigh,       // a level index at or above kMaxRecordLevels
    SkinListTooLong,    // more than kMaxRecordSkinEntries entries for one vertex
    AnchorNameTooLong,  // no terminator within kMaxRecordAnchorName bytes
};

inline constexpr std::uint32_t kMaxRecordLevels = 32;
inline constexpr std::uint32_t kMaxRecordSkinEntries = 256;
inline constexpr std::size_t kMaxRecordAnchorName = 255;

const char* ModelRecordErrorText(ModelRecordError error);

// Where the decoded vertices go: the model builds its primitives straight from the vertex tables;
// the split form copies them into the blocks as stored (tools, tests) and leaves no tables.
enum class RecordVertexForm : std::uint8_t { Split, Table };

// Splits the record at data into its blocks. On an error out holds what was read so far and must
// not be used.
ModelRecordError DecodeModelRecord(const std::uint8_t* data, std::size_t size, DecodedModelRecord& out,
                                   RecordVertexForm form = RecordVertexForm::Split);
// Vertex i of a table as the record stores it (skin lists packed to their first four pairs).
RecordVertex RecordVertexOf(const VertexTable& table, std::size_t i);

// The first four pairs of a skin list packed as the vertex keeps them (see RecordVertex).
void PackSkinList(const std::uint16_t* bones, const std::uint8_t* weights, std::size_t count, RecordVertex& vertex);

}  // namespace kor::graphics

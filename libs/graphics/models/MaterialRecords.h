#pragma once

#include "core/util/FixedVector.h"

#include <cstdint>
#include <vector>

namespace kor::graphics {

// Which textures the material atlas must hold for a model part, and how large they are: texture
// id -1 and size 0 where a slot has none.
struct MaterialRecord {
    std::int32_t materialId = -1;
    std::int32_t textureIds[3] = {-1, -1, -1};
    std::int32_t textureSizes[3] = {0, 0, 0};

    bool operator==(const MaterialRecord&) const = default;
};

// What a material record is derived from: an entry of the renderer's material table.
struct MaterialEntry {
    std::int32_t materialId = -1;  // -1 for the table's default entry
    std::uint8_t layout = 0;       // 0: basic (two textures), else extended (three)
    // Basic layout: one size shared by both textures; either texture-2 flag counts.
    std::int32_t textureSize = 0;
    std::uint8_t texture1Present = 0;
    std::uint8_t texture2Present[2] = {0, 0};
    std::int32_t textureId1 = -1;
    std::int32_t textureId2 = -1;
    // Extended layout.
    std::int32_t extendedTextureIds[3] = {-1, -1, -1};
    std::int32_t extendedTextureSizes[3] = {0, 0, 0};
    std::uint8_t alwaysTextured = 0;
    std::uint8_t drawClass = 0;
};

// One batch of a render group or primitive: its type byte from the model record (the sort byte)
// and its material ids (the record's 16-bit value minus 1, so -1 for none; render groups carry a
// second one), the model's owner key, the lightness factor and the index and vertex spans it draws
// (ends exclusive).
struct DrawRange {
    std::uint8_t type = 0;
    std::int32_t materialId = -1;
    std::int32_t secondMaterialId = -1;
    std::int32_t ownerKey = -1;
    std::uint16_t lightness = 64;
    std::uint32_t indexStart = 0;
    std::uint32_t indexEnd = 0;
    std::uint32_t vertexStart = 0;
    std::uint32_t vertexEnd = 0;

    bool operator==(const DrawRange&) const = default;
};

// The record of entry under the "Texturing" option (0 keeps only what the entry forces).
MaterialRecord DeriveMaterialRecord(const MaterialEntry& entry, std::int32_t texturing);
void AppendMaterialRecord(std::vector<MaterialRecord>& records, const MaterialEntry& entry, std::int32_t texturing);

// Draw order of two render groups or two level-of-detail primitives: draw class, then the type
// of the first draw range (-1 without one), both ascending.
template <class Part>
bool DrawOrderLess(const Part& a, const Part& b)
{
    if (a.drawClass != b.drawClass)
        return a.drawClass < b.drawClass;
    const int keyA = a.drawRanges.empty() ? -1 : a.drawRanges.front().type;
    const int keyB = b.drawRanges.empty() ? -1 : b.drawRanges.front().type;
    return keyA < keyB;
}

// Material ids of draw ranges, kept inside for up to 128.
using MaterialIdList = util::FixedVector<std::int32_t, 128>;
// Ascending, each id once, so that equal sets give equal lists.
void SortMaterialIds(MaterialIdList& ids);

}  // namespace kor::graphics

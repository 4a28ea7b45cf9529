/*
 * Sorts vertex numbers into one list per bone, with the entries ordered by bone. Both Rebuild
 * overloads pass the address of the first bone byte and the vertex size as stride, so
 * RebuildFromBytes serves either vertex type. Append adds a single vertex without a rebuild.
 */
#include "graphics/models/GeometryTables.h"

#include <cstddef>

namespace kor::graphics {

void BoneVertexGroups::Rebuild(std::span<const VertexPosition> vertices)
{
    RebuildFromBytes(reinterpret_cast<const std::uint8_t*>(vertices.data()) + offsetof(VertexPosition, bone),
                     vertices.size(), sizeof(VertexPosition));
}

void BoneVertexGroups::Rebuild(std::span<const BillboardVertex> vertices)
{
    RebuildFromBytes(reinterpret_cast<const std::uint8_t*>(vertices.data()) + offsetof(BillboardVertex, bone),
                     vertices.size(), sizeof(BillboardVertex));
}

// Vertices keep the order of the calls; a bone seen for the first time gets an empty list at its
// sorted place.
void BoneVertexGroups::Append(std::uint16_t bone, std::uint16_t vertex)
{
    iterator it = LowerBound(bone);
    if (it == end() || it->first != bone)
        it = InsertAtHint(it, {bone, {}});
    it->second.push_back(vertex);
}

void BoneVertexGroups::RebuildFromBytes(const std::uint8_t* boneBytes, std::size_t count, std::size_t stride)
{
    clear();
    // 32-bit counters: a geometry of 65,536 vertices on one bone must not wrap to 0.
    std::uint32_t counts[256] = {};
    for (std::size_t i = 0; i < count; ++i)
        ++counts[boneBytes[i * stride]];
    // The counter is 16 bits wide because an 8-bit one could not reach 256 and end the loop.
    for (std::uint16_t bone = 0; bone < 256; ++bone) {
        if (counts[bone] == 0)
            continue;
        iterator it = LowerBound(bone);
        if (it == end() || it->first != bone)
            it = InsertAtHint(it, {bone, {}});
        it->second.reserve(counts[bone]);
    }
    // Every entry exists now and none moves any more: fill through a direct table.
    std::vector<std::uint16_t>* lists[256] = {};
    for (auto& entry : *this)
        lists[entry.first] = &entry.second;
    // The counting pass saw the same bytes, so no pointer used here is null.
    for (std::size_t i = 0; i < count; ++i)
        lists[boneBytes[i * stride]]->push_back(static_cast<std::uint16_t>(i));
}

}  // namespace kor::graphics

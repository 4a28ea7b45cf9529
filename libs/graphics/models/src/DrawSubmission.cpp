/*
 * Joins, sorts and queries the drawable parts of a model, each a geometry cut into draw ranges
 * that hold index and vertex spans. CanMerge compares two parts' settings, counts and materials;
 * Merge then appends the other part's geometry and its ranges, shifted behind the existing ones.
 * SortRanges groups the ranges by type and reorders the geometry to match, so spans and arrays
 * must change together. The batch counters keep running totals, which lets a batch be measured
 * before anything is joined. Merge checks the 16-bit limits by assertion alone, so callers have to
 * establish them first.
 */
#include "graphics/models/DrawSubmission.h"
#include "graphics/models/ModelDevice.h"

#include "graphics/models/ModelParts.h"
#include "core/math/Colour.h"
#include "core/math/SphereTriangle.h"
#include "graphics/models/MeshGroupGeometry.h"
#include "heap/Assert.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kor::graphics {

namespace {

std::uint8_t SortByteOf(const DrawRange& range) { return range.type; }

GeometryRange GeometryRangeOf(const DrawRange& range)
{
    return {range.indexStart, range.indexEnd, range.vertexStart, range.vertexEnd};
}

bool ScalesDiffer(const float (&a)[3], const float (&b)[3])
{
    // An exact comparison without tolerance: scales that differ by rounding alone still keep two
    // primitives apart.
    return a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
}

// Keys of the bone map that both primitives' maps hold.
std::uint32_t SharedBoneKeyCount(const IdRemapTable& a, const IdRemapTable& b)
{
    // Walks a's map and looks each key up in b. CanMerge subtracts the result because a key held
    // by both maps would otherwise be counted twice.
    std::uint32_t shared = 0;
    for (const auto& entry : a) {
        if (b.Find(entry.first) != b.end())
            ++shared;
    }
    return shared;
}

bool MaterialsFit(const MaterialFitCheck* atlas, const std::vector<MaterialRecord>& a,
                  const std::vector<MaterialRecord>& b)
{
    // Without an atlas check there is no material limit, so any two record lists fit.
    return atlas == nullptr || atlas->CanHoldBoth(a, b);
}

// Every index names a vertex of the geometry.
template <class Geometry>
bool IndicesInside(const Geometry& geometry, std::size_t vertexCount)
{
    return std::all_of(geometry.indices.begin(), geometry.indices.end(),
                       [vertexCount](std::uint16_t index) { return index < vertexCount; });
}

}  // namespace

bool ExtendsDrawRange(const DrawRange& a, const DrawRange& b, bool compareSecondMaterial)
{
    // Both spans must continue without a gap, since a joined range keeps a's starts and takes b's
    // ends. A gap in either array would pull foreign indices or vertices into the range.
    return a.ownerKey == b.ownerKey && a.type == b.type && a.materialId == b.materialId &&
           (!compareSecondMaterial || a.secondMaterialId == b.secondMaterialId) && a.lightness == b.lightness &&
           a.indexEnd == b.indexStart && a.vertexEnd == b.vertexStart;
}

// The bases are the target's index and vertex counts before the geometry was appended. With bases
// 6 and 4, a source range of indices 0..3 and vertices 0..3 becomes 6..9 and 4..7. other must not
// view ranges itself, because push_back can move that storage during the loop; both Merge methods
// return early on a merge with themselves.
void AppendDrawRanges(std::vector<DrawRange>& ranges, std::span<const DrawRange> other, std::uint32_t indexBase,
                      std::uint32_t vertexBase, bool compareSecondMaterial)
{
    for (const DrawRange& source : other) {
        DrawRange shifted = source;
        shifted.indexStart += indexBase;
        shifted.indexEnd += indexBase;
        shifted.vertexStart += vertexBase;
        shifted.vertexEnd += vertexBase;
        // Only the last range can grow, and only when the shifted one starts exactly where it
        // ends. This also joins neighbours within the source list, as each is tested after the
        // previous one was added.
        if (!ranges.empty() && ExtendsDrawRange(ranges.back(), shifted, compareSecondMaterial)) {
            ranges.back().indexEnd = shifted.indexEnd;
            ranges.back().vertexEnd = shifted.vertexEnd;
        } else {
            ranges.push_back(shifted);
        }
    }
}

// Fills order with the old position of each range in its new place and sorted with the ranges
// packed from 0. Types 2 and 1 with 6 and 3 indices give order {1, 0} and index spans 0..3 and
// 3..9. Returns false when the order is already right, which lets the caller leave the geometry
// alone.
bool OrderDrawRanges(const std::vector<DrawRange>& ranges, std::vector<std::uint32_t>& order,
                     std::vector<DrawRange>& sorted)
{
    order.resize(ranges.size());
    std::iota(order.begin(), order.end(), 0u);
    // Stability keeps ranges of equal type in their recorded order, so a list that is already
    // sorted yields the identity order and counts as not moved.
    std::stable_sort(order.begin(), order.end(), [&ranges](std::uint32_t a, std::uint32_t b) {
        return SortByteOf(ranges[a]) < SortByteOf(ranges[b]);
    });
    sorted.clear();
    sorted.reserve(ranges.size());
    std::uint32_t index = 0;
    std::uint32_t vertex = 0;
    bool moved = false;
    for (std::size_t k = 0; k < order.size(); ++k) {
        DrawRange range = ranges[order[k]];
        moved = moved || order[k] != k;
        // The lengths are read before the starts and ends are overwritten with the packed
        // positions.
        const std::uint32_t indexCount = range.indexEnd - range.indexStart;
        const std::uint32_t vertexCount = range.vertexEnd - range.vertexStart;
        range.indexStart = index;
        range.indexEnd = index + indexCount;
        range.vertexStart = vertex;
        range.vertexEnd = vertex + vertexCount;
        index += indexCount;
        vertex += vertexCount;
        sorted.push_back(range);
    }
    return moved;
}

template <class Geometry>
static void ReorderPartRanges(std::vector<DrawRange>& ranges, Geometry* geometry)
{
    if (ranges.size() < 2)
        return;
    std::vector<std::uint32_t> order;
    std::vector<DrawRange> sorted;
    // When nothing moved, the packed list is dropped and the ranges keep their present spans.
    if (!OrderDrawRanges(ranges, order, sorted))
        return;
    // The geometry needs the old spans together with the new order, so they are collected before
    // the range list is swapped. Without geometry only the ranges are sorted.
    if (geometry != nullptr) {
        std::vector<GeometryRange> spans;
        spans.reserve(ranges.size());
        for (const DrawRange& range : ranges)
            spans.push_back(GeometryRangeOf(range));
        geometry->Reorder(spans, order);
    }
    ranges.swap(sorted);
}

// ---- mesh groups ----

void MeshGroup::SortRanges() { ReorderPartRanges(drawRanges, geometry.Get()); }

// Returns the first refusal found, or MergeRefusal_Allowed. Flags are compared by XOR under a
// mask, so a difference in any other material flag does not refuse the merge. With checkCounts off
// the caller has to keep the index and vertex limits itself, as Merge merely asserts them.
std::int32_t MeshGroup::CanMerge(const MeshGroup& other, bool checkCounts, bool withSkeleton,
                                 const MaterialFitCheck* atlas) const
{
    const PassProgramSet& a = programSet;
    const PassProgramSet& b = other.programSet;
    if (a.m_alphaMode != b.m_alphaMode || a.m_materialSwitch != b.m_materialSwitch ||
        a.m_alphaThreshold != b.m_alphaThreshold || groupSettings[0] != other.groupSettings[0] ||
        groupSettings[1] != other.groupSettings[1] ||
        ((a.m_materialFlags ^ b.m_materialFlags) & kMaterialFlag_Fl7Material) != 0)
        return MergeRefusal_Settings;
    // The limits concern the sum of two geometries, so they are skipped when either group has
    // none.
    if (checkCounts && geometry && other.geometry) {
        const MeshGroupGeometry& g = *geometry;
        const MeshGroupGeometry& h = *other.geometry;
        // Indices name vertices: both counts must stay within 16-bit indices.
        if (g.indices.size() + h.indices.size() > kMergeIndexLimit ||
            g.vertices.size() + h.vertices.size() > kMergeIndexLimit + 1)
            return MergeRefusal_IndexCount;
        // The slot counters are simply added: bones or labels used by both groups count twice
        // here, unlike the bones of LodPrimitive::CanMerge.
        if (withSkeleton) {
            if (std::uint32_t{g.boneCounter} + h.boneCounter > kMergeBoneSlotLimit)
                return MergeRefusal_Bones;
            if (std::uint32_t{g.labelCounter} + h.labelCounter > kMergeLabelSlotLimit)
                return MergeRefusal_GroupLabels;
            if (std::uint32_t{g.billboardLabelCounter} + h.billboardLabelCounter > kMergeBillboardLabelSlotLimit)
                return MergeRefusal_BillboardLabels;
        }
    }
    // Asked last, so an atlas refusal means that the settings and any requested counts have
    // already passed.
    if (!MaterialsFit(atlas, materialRecords, other.materialRecords))
        return MergeRefusal_Atlas;
    return MergeRefusal_Allowed;
}

void MeshGroup::Merge(const MeshGroup& other, bool remap)
{
    // A source without geometry leaves this group untouched; its ranges and materials are not
    // taken either.
    if (&other == this || !other.geometry)
        return;
    // A group without geometry starts from an empty one, so both bases are 0 and the append fills
    // it with the source's data.
    if (!geometry)
        geometry = MeshGroupGeometry::Make();
    KOR_ASSERT(geometry->indices.size() + other.geometry->indices.size() <= kMergeIndexLimit &&
                   geometry->vertices.size() + other.geometry->vertices.size() <= kMergeIndexLimit + 1,
               "mesh group merge past 16-bit indices");
    programSet.Clear();
    // Taken before Append, which grows both arrays; read afterwards, the bases would shift the new
    // ranges past their own data.
    const auto indexBase = static_cast<std::uint32_t>(geometry->indices.size());
    const auto vertexBase = static_cast<std::uint32_t>(geometry->vertices.size());
    geometry->Append(*other.geometry, remap);
    // Ranges with different second materials stay apart here, whereas LodPrimitive::Merge lets
    // them join.
    AppendDrawRanges(drawRanges, other.drawRanges, indexBase, vertexBase, true);
    materialRecords.insert(materialRecords.end(), other.materialRecords.begin(), other.materialRecords.end());
    KOR_ASSERT(IndicesInside(*geometry, geometry->vertices.size()), "mesh group merge made an index past its vertices");
}

bool MeshGroup::IntersectSphere(const math::Vector3& centre, float radius, std::int32_t key,
                                const SlotSkeleton* skeleton, std::vector<math::Vector3>* outline,
                                std::vector<math::Vector3>* hits) const
{
    if (!geometry)
        return false;
    // Key -1 stands for the whole index list, so ranges whose own key is -1 cannot be asked for
    // separately.
    if (key == -1)
        return geometry->IntersectSphere(centre, radius, 0, 0x7FFFFFFFu, skeleton, outline, hits);
    bool hit = false;
    for (const DrawRange& range : drawRanges) {
        // The call stands left of the || so that it runs even after an earlier hit; otherwise
        // outline and hits would lack the results of later ranges. A key that no range carries
        // gives false.
        if (range.ownerKey == key && range.indexEnd > range.indexStart)
            hit = geometry->IntersectSphere(centre, radius, range.indexStart, range.indexEnd, skeleton, outline,
                                            hits) ||
                  hit;
    }
    return hit;
}

void MeshGroup::ApplyColours()
{
    if (!geometry)
        return;
    // Colours are stored per quad but written per vertex, so a vertex shared by two quads ends up
    // with the colour of the one visited last.
    MeshGroupGeometry& g = *geometry;
    const std::uint32_t* palette = math::BuildColourPaletteHsl();
    for (const DrawRange& range : drawRanges) {
        const std::size_t end = std::min<std::size_t>(range.indexEnd, g.indices.size());
        for (std::size_t i = range.indexStart; i < end; ++i) {
            // Six indices make one quad of two triangles: index 13 belongs to quad 2, which covers
            // 12..17.
            const std::size_t quad = i / 6;
            const std::uint16_t vertex = g.indices[i];
            // Quads without a colour and indices past the vertex table are skipped, leaving those
            // vertex colours as they were.
            if (quad >= g.colours.size() || vertex >= g.vertices.size())
                continue;
            const std::uint32_t rgb = palette[g.colours[quad]];
            std::uint8_t* colour = g.vertices[vertex].colour;
            // The palette entry is split from its high byte down: 0x102030 is stored as 16, 32,
            // 48. A quad without an alpha entry becomes opaque.
            colour[0] = static_cast<std::uint8_t>(rgb >> 16);
            colour[1] = static_cast<std::uint8_t>(rgb >> 8);
            colour[2] = static_cast<std::uint8_t>(rgb);
            colour[3] = quad < g.alphas.size() ? g.alphas[quad] : std::uint8_t{255};
        }
    }
}

void MeshGroup::ReleaseAnimationController()
{
    // Without a source there is no animated pose to drop, so no needless upload is requested.
    if (skinning.animationSource == nullptr)
        return;
    // The bone buffer may still hold the animation's last pose; the mark makes the next set-up
    // upload it again.
    skinning.bufferDirty = 1;
    skinning.animationSource = nullptr;
}

void MeshGroup::ResetPerDrawBuffers()
{
    // Devices without uniform buffers receive the skinning block as plain uniforms and have no use
    // for a history.
    if (!ModelDevice::Get().SupportsUniformBuffers())
        return;
    skinning.ReplacePrivateHistory(std::make_unique<UniformBufferHistory>(UniformBufferHistory::kPartBlock));
}

// Starts the totals from one group, or from nothing when id is -1. The batch stores a pointer to
// the group, not a copy, so the group must outlive its use here.
void GroupBatchCounter::Start(const MeshGroup& group, std::int32_t id, bool skeleton)
{
    groups.clear();
    batchId = id;
    withSkeleton = skeleton;
    indexCount = 0;
    vertexCount = 0;
    // Each slot total begins at 1 for the none slot. A group with 10 bones starts the batch at 11,
    // and adding one with 5 makes 16.
    boneSlots = labelSlots = billboardLabelSlots = 1;
    if (id == -1)
        return;
    groups.push_back(&group);
    if (!group.geometry)
        return;
    const MeshGroupGeometry& g = *group.geometry;
    indexCount = static_cast<std::uint32_t>(g.indices.size());
    vertexCount = static_cast<std::uint32_t>(g.vertices.size());
    if (skeleton) {
        boneSlots = static_cast<std::uint32_t>(g.boneIds.size()) + 1;
        labelSlots = static_cast<std::uint32_t>(g.labelIds.size()) + 1;
        billboardLabelSlots = static_cast<std::uint32_t>(g.billboardLabelIds.size()) + 1;
    }
}

void GroupBatchCounter::Add(const MeshGroup& group)
{
    // The group is recorded even without geometry; it then adds nothing to the totals.
    groups.push_back(&group);
    if (!group.geometry)
        return;
    const MeshGroupGeometry& g = *group.geometry;
    indexCount += static_cast<std::uint32_t>(g.indices.size());
    vertexCount += static_cast<std::uint32_t>(g.vertices.size());
    // Only the group's own entries are added, as Start has already counted the none slot. Ids
    // shared between groups count again, so the totals can exceed the number of distinct ids.
    if (withSkeleton) {
        boneSlots += static_cast<std::uint32_t>(g.boneIds.size());
        labelSlots += static_cast<std::uint32_t>(g.labelIds.size());
        billboardLabelSlots += static_cast<std::uint32_t>(g.billboardLabelIds.size());
    }
}

// ---- model primitives ----

void LodPrimitive::SortRanges()
{
    // The runs hold index positions, so they are rebuilt after the ranges have been reordered.
    ReorderPartRanges(drawRanges, GetGeometry());
    materialRuns.clear();
    const bool anyKey = std::any_of(drawRanges.begin(), drawRanges.end(),
                                    [](const DrawRange& range) { return range.ownerKey >= 0; });
    if (drawRanges.size() == 1) {
        if (anyKey)
            materialRuns.push_back({drawRanges[0].ownerKey, drawRanges[0].indexStart, drawRanges[0].indexEnd});
        return;
    }
    // When no range has a key of 0 or above, the run list stays empty. A single such key is enough
    // to give the ranges with negative keys their runs too.
    if (!anyKey)
        return;
    for (const DrawRange& range : drawRanges) {
        // Neighbours with equal keys share a run: keys 5, 5, 7 ending at 6, 9, 12 give 5 over 0..9
        // and 7 over 9..12. Keys 5, 7, 5 give three runs, because only the last run is extended.
        if (!materialRuns.empty() && materialRuns.back().key == range.ownerKey)
            materialRuns.back().indexEnd = range.indexEnd;
        else
            materialRuns.push_back({range.ownerKey, range.indexStart, range.indexEnd});
    }
}

std::int32_t LodPrimitive::CanMerge(const LodPrimitive& other, bool checkCounts, bool withSkeleton,
                                    const MaterialFitCheck* atlas) const
{
    if (ScalesDiffer(skinning.scale, other.skinning.scale))
        return MergeRefusal_Scale;
    if (!std::equal(std::begin(tint), std::end(tint), std::begin(other.tint)))
        return MergeRefusal_Tint;
    const PrimitiveGeometry* g = GetGeometry();
    const PrimitiveGeometry* h = other.GetGeometry();
    // Missing geometry counts as merge class 0, so it matches only a primitive of that class or
    // another without geometry.
    if ((g ? g->mergeClass : 0) != (h ? h->mergeClass : 0))
        return MergeRefusal_Material;
    const PassProgramSet& a = programSet;
    const PassProgramSet& b = other.programSet;
    // Only these flags must agree. Others may differ, and Merge then gives the joined primitive
    // the union of both sets.
    constexpr std::uint64_t kCompared = kMaterialFlag_Fl7Material | kMaterialFlag_CastsShadows |
                                        kMaterialFlag_DrawFlag1 | kMaterialFlag_Hidden |
                                        kMaterialFlag_OcclusionQuery;
    // The alpha threshold matters only in alpha mode 1; in other modes different values do not
    // prevent the merge.
    if (((a.m_materialFlags ^ b.m_materialFlags) & kCompared) != 0 || a.m_textureId != b.m_textureId ||
        a.m_alphaMode != b.m_alphaMode || a.m_materialSwitch != b.m_materialSwitch ||
        a.m_viewFilter != b.m_viewFilter || !std::equal(std::begin(refraction), std::end(refraction),
                                                        std::begin(other.refraction)) ||
        a.m_secondTextureId != b.m_secondTextureId ||
        (a.m_alphaMode == 1 && a.m_alphaThreshold != b.m_alphaThreshold))
        return MergeRefusal_Settings;
    if (checkCounts && g != nullptr && h != nullptr) {
        if (g->indices.size() + h->indices.size() > kMergeIndexLimit ||
            g->GetVertexCount() + h->GetVertexCount() > kMergeIndexLimit + 1)
            return MergeRefusal_IndexCount;
        if (withSkeleton) {
            if (std::uint32_t{g->labelCounter} + h->labelCounter > kMergeLabelSlotLimit)
                return MergeRefusal_PrimitiveLabels;
            const std::uint32_t bones = std::uint32_t{g->boneCounter} + h->boneCounter;
            // Shared keys are counted only when the plain sum breaks the limit, which saves the
            // lookups in the common case. Counters of 80 and 70 with 30 shared keys are judged as
            // 120.
            if (bones >= kMergeBoneSlotLimit + 1 &&
                bones - SharedBoneKeyCount(g->boneIds, h->boneIds) > kMergeBoneSlotLimit)
                return MergeRefusal_Bones;
        }
    }
    if (!MaterialsFit(atlas, materialRecords, other.materialRecords))
        return MergeRefusal_Atlas;
    return MergeRefusal_Allowed;
}

void LodPrimitive::Merge(const LodPrimitive& other, bool remap)
{
    if (&other == this)
        return;
    PrimitiveGeometry* geometry = GetGeometry();
    const PrimitiveGeometry* incoming = other.GetGeometry();
    // Unlike a mesh group, a primitive without geometry is not given one: the merge does nothing,
    // and the source's ranges and materials are not taken.
    if (geometry == nullptr || incoming == nullptr)
        return;
    KOR_ASSERT(geometry->indices.size() + incoming->indices.size() <= kMergeIndexLimit &&
                   geometry->GetVertexCount() + incoming->GetVertexCount() <= kMergeIndexLimit + 1,
               "primitive merge past 16-bit indices");
    // The GPU data describes the arrays as they were before the append, so it is dropped before
    // they change.
    ReleaseGpu();
    const auto indexBase = static_cast<std::uint32_t>(geometry->indices.size());
    const auto vertexBase = static_cast<std::uint32_t>(geometry->GetVertexCount());
    geometry->Append(*incoming, remap);
    // The second material is not compared, so a joined range keeps the second material id of the
    // earlier one.
    AppendDrawRanges(drawRanges, other.drawRanges, indexBase, vertexBase, false);
    programSet.m_materialFlags |= other.programSet.m_materialFlags;
    materialRecords.insert(materialRecords.end(), other.materialRecords.begin(), other.materialRecords.end());
    // The draw flags are derived from the material flags, so this has to follow the union above.
    RefreshShadowFlags();
    KOR_ASSERT(IndicesInside(*geometry, geometry->GetVertexCount()), "primitive merge made an index past its vertices");
}

void LodPrimitive::ReleaseGpu()
{
    // The running computation writes into this state's staged arrays, so it is finished before the
    // state is altered.
    skinning.WaitForPose();
    // With no private history left, later draws upload through the program's history until a new
    // one is set.
    skinning.ReplacePrivateHistory(nullptr);
    programSet.Clear();
    if (PrimitiveGeometry* geometry = GetGeometry())
        geometry->gpu.Reset();
}

void LodPrimitive::RefreshShadowFlags()
{
    const std::uint64_t flags = programSet.m_materialFlags;
    // Rewrites bits 0 and 1 alone and keeps the rest of the draw flags. Needed after each change
    // to the material flags, as nothing here updates these bits by itself.
    m_drawFlags = (m_drawFlags & ~3u) | ((flags & kMaterialFlag_CastsShadows) != 0 ? 1u : 0u) |
                ((flags & kMaterialFlag_DrawFlag1) != 0 ? 2u : 0u);
}

void LodPrimitive::SetSingleRange(std::int32_t key, std::uint8_t sortByte, std::int32_t materialId)
{
    const PrimitiveGeometry* geometry = GetGeometry();
    // Replaces all ranges with one that ends at the geometry's full counts; without geometry both
    // ends are 0. Fields not assigned below, the starts among them, keep DrawRange's defaults.
    DrawRange range;
    range.ownerKey = key;
    range.type = sortByte;
    range.materialId = materialId;
    range.lightness = 64;
    range.indexEnd = geometry ? static_cast<std::uint32_t>(geometry->indices.size()) : 0;
    range.vertexEnd = geometry ? static_cast<std::uint32_t>(geometry->GetVertexCount()) : 0;
    drawRanges.assign(1, range);
}

// Gives each vertex that the ranges use the map tile it lies on, from its x and z position
// relative to the base tile. Vertices that no range's indices name keep their old tile and level.
void LodPrimitive::SetTilePositions(std::uint8_t level, const std::uint8_t base[2], const std::uint8_t clampMinimum[2],
                                    const std::uint8_t clampSize[2])
{
    PrimitiveGeometry* geometry = GetGeometry();
    if (geometry == nullptr)
        return;
    constexpr float kTileUnits = 512.0f;
    const auto tileOf = [&](int axis, float position) {
        const int lowest = clampMinimum[axis];
        // An empty clamp rectangle holds its minimum tile.
        const int highest = lowest + std::max<int>(clampSize[axis], 1) - 1;
        // floor rounds negative positions down: with base 10, position -1 falls on tile 9 and
        // position 700 on tile 11. A clamp minimum of 8 and size of 3 allow 8..10, so the latter
        // becomes 10.
        const float unclamped = std::floor((static_cast<float>(base[axis]) * kTileUnits + position) / kTileUnits);
        // The bounds are tested while the value is still a float, so a position far outside is not
        // cast to an int that cannot hold it.
        int tile = unclamped < static_cast<float>(lowest) ? lowest
                   : unclamped > static_cast<float>(highest) ? highest
                                                             : static_cast<int>(unclamped);
        // Caps the tile at 63 even where the clamp rectangle reaches further.
        return static_cast<std::uint8_t>(std::min(63, tile));
    };
    // Both arrays are read with the same vertex number, so the shorter one sets the bound.
    const std::size_t vertexCount = std::min(geometry->vertices.size(), geometry->positions.size());
    for (const DrawRange& range : drawRanges) {
        const std::size_t end = std::min<std::size_t>(range.indexEnd, geometry->indices.size());
        for (std::size_t i = range.indexStart; i < end; ++i) {
            const std::uint16_t v = geometry->indices[i];
            if (v >= vertexCount)
                continue;
            ModelVertex& vertex = geometry->vertices[v];
            vertex.tileLevel = level;
            vertex.tile[0] = tileOf(0, geometry->positions[v].x);
            vertex.tile[1] = tileOf(1, geometry->positions[v].z);
        }
    }
}

bool LodPrimitive::IntersectSphere(const math::Vector3& centre, float radius, std::int32_t key,
                                   const SlotSkeleton* skeleton, std::vector<math::Vector3>* outline,
                                   std::vector<math::Vector3>* hits) const
{
    const PrimitiveGeometry* geometry = GetGeometry();
    if (geometry == nullptr)
        return false;
    constexpr std::uint32_t kAllTests = math::kSphereTestFace | math::kSphereTestEdge | math::kSphereTestVertex;
    // The end is an open bound for the whole index list, not a real count.
    if (key == -1)
        return geometry->IntersectSphere(centre, radius, kAllTests, 0, 0x7FFFFFFFu, skeleton, outline, hits);
    bool hit = false;
    for (const DrawRange& range : drawRanges) {
        // As in the mesh group's test, the call comes before || so that each matching range adds
        // its outline and hits.
        if (range.ownerKey == key && range.indexEnd > range.indexStart)
            hit = geometry->IntersectSphere(centre, radius, kAllTests, range.indexStart, range.indexEnd, skeleton,
                                            outline, hits) ||
                  hit;
    }
    return hit;
}

bool LodPrimitive::IntersectRay(const math::Vector3& origin, const math::Vector3& direction, std::int32_t key,
                                const SlotSkeleton* skeleton, float& nearest) const
{
    const PrimitiveGeometry* geometry = GetGeometry();
    if (geometry == nullptr)
        return false;
    if (key == -1)
        return geometry->IntersectRay(origin, direction, 0, 0x7FFFFFFFu, skeleton, nearest);
    bool hit = false;
    for (const DrawRange& range : drawRanges)
        if (range.ownerKey == key && range.indexEnd > range.indexStart)
            hit = geometry->IntersectRay(origin, direction, range.indexStart, range.indexEnd, skeleton, nearest) || hit;
    return hit;
}

}  // namespace kor::graphics

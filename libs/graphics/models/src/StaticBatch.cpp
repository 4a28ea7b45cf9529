/*
 * Joins the primitives and mesh groups of models so that fewer draws are needed, either within one
 * model or from many sources into one target. For static batches the order is Begin, Add for each
 * source, then Finish. Add only decides which target takes each source and counts the sizes to
 * come; sources that fit no target are copied in as new targets. Finish does the queued joins in
 * one go, then smooths normals and sorts ranges. The batch lists run parallel to the target's
 * primitive and group lists, index by index.
 */
#include "graphics/models/StaticBatch.h"

#include "heap/Assert.h"
#include "core/util/PrimeRehashPolicy.h"
#include "graphics/models/MeshGroupGeometry.h"
#include "graphics/models/Model.h"
#include "graphics/models/PositionMaps.h"

#include <algorithm>

namespace kor::graphics {

namespace {

// Inverted bounds on a single axis make the whole box invalid, so Add does not let them into the
// target's box.
bool StaticBatchBoundsValid(const float (&low)[3], const float (&high)[3])
{
    return low[0] <= high[0] && low[1] <= high[1] && low[2] <= high[2];
}

bool StaticBatchUsesVertexAlpha(const LodPrimitive& primitive)
{
    return (primitive.flags & kPrimitiveFlag_Alpha) != 0;
}

// Geometry can be hidden by its own field or by the primitive's flag; either one is enough.
bool StaticBatchDrawnGeometry(const LodPrimitive& primitive)
{
    const PrimitiveGeometry* geometry = primitive.GetGeometry();
    return geometry != nullptr && !geometry->hidden && (primitive.flags & kPrimitiveFlag_Hidden) == 0;
}

// Sort key of MergePrimitives: the alpha mode, then the sort byte of the first range (-1 without).
template <class Part>
std::pair<std::int32_t, std::int32_t> StaticMergeOrderKey(const Part& part)
{
    // Pairs compare by alpha mode first, so {0, 5} sorts before {2, -1}, and a part without ranges
    // comes ahead of parts with ranges in the same mode.
    return {part.programSet.m_alphaMode, part.drawRanges.empty() ? -1 : std::int32_t{part.drawRanges[0].type}};
}

// The join pass of MergePrimitives over one list: item i - 1 takes every later item it can merge;
// a refused blended item ends the scan so that blended draws keep their order.
template <class Handle>
void StaticMergeList(std::vector<Handle>& items, const MaterialFitCheck* atlas)
{
    // The stable sort keeps items with equal keys in the order they had, which matters for blended
    // draws.
    std::stable_sort(items.begin(), items.end(), [](const Handle& a, const Handle& b) {
        return StaticMergeOrderKey(*a) < StaticMergeOrderKey(*b);
    });
    for (std::size_t i = 1; i < items.size(); ++i) {
        std::size_t j = i;
        while (j < items.size()) {
            const std::int32_t refusal = items[i - 1]->CanMerge(*items[j], true, true, atlas);
            if (refusal == MergeRefusal_Allowed) {
                items[i - 1]->Merge(*items[j], true);
                // The erase moves the next item into slot j, so j must not advance here; otherwise
                // that item would be passed over.
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(j));
                continue;
            }
            // Only a refusal over settings ends the scan in alpha mode 2. After other refusals the
            // scan goes on with the next item.
            if (refusal == MergeRefusal_Settings && items[i - 1]->programSet.m_alphaMode == 2)
                break;
            ++j;
        }
    }
}

bool StaticBatchHasSlots(const PrimitiveGeometry& geometry)
{
    return !geometry.boneIds.empty() || !geometry.labelIds.empty() || !geometry.skinBoneIds.empty();
}

// One source joined into its target primitive as a merge joins it, without the merge's per-join
// checks and resets (Finish checks and resets once); slots are remapped only when either side has any.
void StaticBatchJoin(LodPrimitive& target, const LodPrimitive& source)
{
    PrimitiveGeometry* geometry = target.GetGeometry();
    const PrimitiveGeometry* incoming = source.GetGeometry();
    if (geometry == nullptr || incoming == nullptr || &source == &target)
        return;
    // Both bases must be read before Append makes the geometry longer. If the target holds 900
    // indices and 300 vertices, the source's draw ranges are appended with bases 900 and 300.
    const auto indexBase = static_cast<std::uint32_t>(geometry->indices.size());
    const auto vertexBase = static_cast<std::uint32_t>(geometry->GetVertexCount());
    geometry->Append(*incoming, StaticBatchHasSlots(*geometry) || StaticBatchHasSlots(*incoming));
    AppendDrawRanges(target.drawRanges, source.drawRanges, indexBase, vertexBase, false);
    target.programSet.m_materialFlags |= source.programSet.m_materialFlags;
    // Records are appended with their duplicates here, unlike in StaticBatchAddMaterials, which
    // keeps one for each material id.
    target.materialRecords.insert(target.materialRecords.end(), source.materialRecords.begin(),
                                  source.materialRecords.end());
}

// Adds the records whose materials the list does not hold yet.
void StaticBatchAddMaterials(std::vector<MaterialRecord>& held, const std::vector<MaterialRecord>& records)
{
    for (const MaterialRecord& record : records) {
        const bool present = std::any_of(held.begin(), held.end(), [&record](const MaterialRecord& h) {
            return h.materialId == record.materialId;
        });
        if (!present)
            held.push_back(record);
    }
}

// The atlas test of one batch: the materials the batch has recorded so far (its target's among
// them) with the source's.
class StaticBatchMaterialFit final : public MaterialFitCheck {
public:
    StaticBatchMaterialFit(const MaterialFitCheck& atlas, const std::vector<MaterialRecord>& recorded)
        : m_atlas(atlas), m_recorded(recorded)
    {
    }
    // The first argument is ignored on purpose: the target's own records do not yet include the
    // sources queued for it, since these are joined only in Finish. The recorded list does include
    // them.
    bool CanHoldBoth(std::span<const MaterialRecord>, std::span<const MaterialRecord> second) const override
    {
        return m_atlas.CanHoldBoth(m_recorded, second);
    }

private:
    // Both members are references, so the object must not outlive the atlas check or the batch's
    // list; StaticBatchMergeTest keeps it on the stack for a single call.
    const MaterialFitCheck& m_atlas;
    const std::vector<MaterialRecord>& m_recorded;
};

// The merge test of a batch's target and a source, with the batch's atlas test.
template <class Part>
std::int32_t StaticBatchMergeTest(const Part& target, const Part& source, const MaterialFitCheck* atlas,
                                  const std::vector<MaterialRecord>& recorded)
{
    if (atlas == nullptr)
        return target.CanMerge(source, false, false, nullptr);
    const StaticBatchMaterialFit fit(*atlas, recorded);
    return target.CanMerge(source, false, false, &fit);
}

}  // namespace

// ---- one model ----

void Model::MergePrimitives(const MaterialFitCheck* atlas)
{
    // Each level is merged on its own, so primitives never move from one level to another.
    for (const LodMeshHandle& mesh : lodMeshes)
        StaticMergeList(mesh->primitives, atlas);
    StaticMergeList(meshGroups, atlas);
}

// Gives vertices at the same position a common basis for their normals, even across primitives.
// For each level it marks flat vertices, collects the positions that need smoothing, sums the
// normals found there, and then lets each geometry rewrite its normals from those sums.
void Model::SmoothNormals()
{
    std::vector<PrimitiveGeometry*> smoothed;
    std::vector<std::vector<std::uint8_t>> flat;
    for (const LodMeshHandle& mesh : lodMeshes) {
        // One map a level: the levels are drawn apart, so their vertices never meet.
        smoothed.clear();
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            if (!StaticBatchDrawnGeometry(*primitive) || primitive->GetGeometry()->mergeClass == 0)
                continue;
            smoothed.push_back(primitive->GetGeometry());
        }
        // Vertices on flat faces keep their normals: only the positions of the others need their
        // sums (of every vertex there), and with none nothing changes.
        if (flat.size() < smoothed.size())
            flat.resize(smoothed.size());
        bool anyToSmooth = false;
        // MarkFlatVertices stands on the left of the || so that it runs for each geometry. The
        // other way round, the first true result would skip the later calls and leave their flat
        // lists unfilled or holding marks of an earlier level.
        for (std::size_t k = 0; k < smoothed.size(); ++k)
            anyToSmooth = smoothed[k]->MarkFlatVertices(flat[k]) || anyToSmooth;
        if (!anyToSmooth)
            continue;
        // A geometry held twice is smoothed twice, the second time from normals the first one
        // changed: then every position is gathered.
        std::vector<PrimitiveGeometry*> distinct = smoothed;
        // Sorting the pointers puts equal ones side by side, where adjacent_find can detect a
        // geometry held twice. The copy is sorted because smoothed must keep its order to match
        // flat.
        std::sort(distinct.begin(), distinct.end());
        const bool everyPosition = std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end();
        PositionNormalMap normals;
        normals.Rehash(util::PrimeRehashPolicy::NextPrime(513));
        // This first pass only creates entries for the positions that matter. The sums wait for
        // the next pass, because a flat vertex may come before the vertex that creates the entry
        // for their shared position.
        for (std::size_t k = 0; k < smoothed.size(); ++k) {
            const PrimitiveGeometry& geometry = *smoothed[k];
            for (std::size_t i = 0; i < flat[k].size(); ++i) {
                if (everyPosition || !flat[k][i]) {
                    const VertexPosition& p = geometry.positions[i];
                    normals.Insert({p.x, p.y, p.z}, {});
                }
            }
        }
        for (std::size_t k = 0; k < smoothed.size(); ++k) {
            const PrimitiveGeometry& geometry = *smoothed[k];
            for (std::size_t i = 0; i < flat[k].size(); ++i) {
                const VertexPosition& p = geometry.positions[i];
                auto* node = normals.Find({p.x, p.y, p.z});
                // No entry means that only flat vertices lie at this position, so no sum is
                // needed.
                if (node == nullptr)
                    continue;
                NormalAccumulator& entry = node->value;
                // Flat vertices add to the sum too when they share the position. Normals are
                // scaled from integer steps, so a stored 127 adds 1.0 and -127 adds -1.0.
                ++entry.count;
                for (int c = 0; c < 3; ++c)
                    entry.sum[c] += geometry.vertices[i].normal[c] * (1.0f / 127.0f);
            }
        }
        // Rewriting starts only after the sums are complete; otherwise later sums would take in
        // normals that were already smoothed.
        for (PrimitiveGeometry* geometry : smoothed)
            geometry->SmoothNormals(normals);
    }
}

void Model::SortRanges()
{
    for (const LodMeshHandle& mesh : lodMeshes)
        for (const LodPrimitiveHandle& primitive : mesh->primitives)
            primitive->SortRanges();
    for (const MeshGroupHandle& group : meshGroups)
        group->SortRanges();
}

// ---- static batches ----

bool StaticBatchBuilder::PrimitiveBatchTakes(const PrimitiveBatchCounter& batch, const LodPrimitive& target,
                                             const LodPrimitive& source, bool slotLimits)
{
    // A source without geometry is refused here, which lets Add dereference the geometry once this
    // test has passed.
    const PrimitiveGeometry* g = source.GetGeometry();
    if (g == nullptr)
        return false;
    // The counter already includes the queued sources, so the limits hold for the joined result
    // and not just for the present target. Reaching a limit exactly is allowed.
    if (batch.indexCount + g->indices.size() > kStaticBatchIndexLimit ||
        batch.vertexCount + g->GetVertexCount() > kStaticBatchVertexLimit)
        return false;
    // Vertex alpha must be used by both sides or by neither.
    if (StaticBatchUsesVertexAlpha(target) != StaticBatchUsesVertexAlpha(source))
        return false;
    // Bone ids and skin bone ids draw on one shared budget, while labels have their own.
    if (slotLimits) {
        if (batch.boneSlots + g->boneIds.size() + g->skinBoneIds.size() > kStaticBatchBoneSlotLimit)
            return false;
        if (batch.labelSlots + g->labelIds.size() > kStaticBatchLabelSlotLimit)
            return false;
    }
    return true;
}

// Works like PrimitiveBatchTakes, but billboard labels are counted against a separate limit and
// there is no test of vertex alpha.
bool StaticBatchBuilder::GroupBatchTakes(const GroupBatchCounter& batch, const MeshGroup& source, bool slotLimits)
{
    if (!source.geometry)
        return false;
    const MeshGroupGeometry& g = *source.geometry;
    if (batch.indexCount + g.indices.size() > kStaticBatchIndexLimit ||
        batch.vertexCount + g.vertices.size() > kStaticBatchVertexLimit)
        return false;
    if (slotLimits) {
        if (batch.boneSlots + g.boneIds.size() > kStaticBatchBoneSlotLimit ||
            batch.labelSlots + g.labelIds.size() > kStaticBatchGroupLabelSlotLimit ||
            batch.billboardLabelSlots + g.billboardLabelIds.size() > kStaticBatchBillboardLabelSlotLimit)
            return false;
    }
    return true;
}

// Swapping with empty temporaries gives the memory back, whereas clear would keep the capacity.
void StaticBatchBuilder::ReleaseLists()
{
    std::vector<std::vector<PrimitiveBatch>>().swap(m_levels);
    std::vector<GroupBatchCounter>().swap(m_groups);
    std::vector<std::vector<MaterialRecord>>().swap(m_groupMaterials);
}

// Drops whatever an earlier unfinished batch had queued. From here until Finish the sources must
// stay alive and unchanged, because the batches keep plain pointers to their primitives.
void StaticBatchBuilder::Begin(Model* target)
{
    m_target = target;
    m_slotLimits = false;
    m_atlasRefusals = 0;
    ReleaseLists();
}

void StaticBatchBuilder::Add(const Model& source, const MaterialFitCheck* atlas)
{
    KOR_ASSERT(m_target != nullptr, "static batch Add without Begin");
    if (m_target == nullptr || m_target == &source)
        return;
    Model& target = *m_target;
    // The wait must come before the source's state and lists are read below.
    source.WaitForUpload();
    const std::uint8_t sourceState = source.loadState.load();
    // A target in state 0 takes over the source's state and gains the levels it lacks. After that
    // the lower nonzero state wins: 3 in the target and 2 in the source give 2, while a source in
    // state 0 changes nothing.
    if (target.loadState.load() == 0) {
        target.loadState = sourceState;
        while (target.lodMeshes.size() < source.lodMeshes.size())
            target.AddLodMesh();
    } else if (sourceState != 0) {
        target.loadState = std::min(target.loadState.load(), sourceState);
    }
    if (StaticBatchBoundsValid(source.boundsMin, source.boundsMax)) {
        for (int axis = 0; axis < 3; ++axis) {
            target.boundsMin[axis] = std::min(target.boundsMin[axis], source.boundsMin[axis]);
            target.boundsMax[axis] = std::max(target.boundsMax[axis], source.boundsMax[axis]);
        }
        // The old radius no longer matches the enlarged box, so it is replaced by -1.
        target.radius = -1.0f;
    }
    target.mergedModelIds.push_back(source.modelId);
    target.tilePositions = target.tilePositions || source.tilePositions;
    target.emitters.insert(target.emitters.end(), source.emitters.begin(), source.emitters.end());
    target.shortEmitters.insert(target.shortEmitters.end(), source.shortEmitters.begin(), source.shortEmitters.end());

    if (m_levels.size() < target.lodMeshes.size())
        m_levels.resize(target.lodMeshes.size());
    const std::size_t levels = std::min(target.lodMeshes.size(), source.lodMeshes.size());
    for (std::size_t w = 0; w < levels; ++w) {
        LodMesh& mesh = *target.lodMeshes[w];
        std::vector<PrimitiveBatch>& batches = m_levels[w];
        for (const LodPrimitiveHandle& p : source.lodMeshes[w]->primitives) {
            bool taken = false;
            // The first target that accepts the source gets it; later ones are not tried, even if
            // they would fit better.
            for (std::size_t j = 0; j < mesh.primitives.size() && !taken; ++j) {
                LodPrimitive& targetPrimitive = *mesh.primitives[j];
                // Primitives the target held before this batch get their entry when they are first
                // visited. Since j rises one by one, the new entry always lands at index j.
                if (batches.size() <= j) {
                    PrimitiveBatch& batch = batches.emplace_back();
                    if (const PrimitiveGeometry* g = targetPrimitive.GetGeometry())
                        batch.counter.Start(*g, static_cast<std::int32_t>(j), m_slotLimits);
                    StaticBatchAddMaterials(batch.materials, targetPrimitive.materialRecords);
                }
                PrimitiveBatch& batch = batches[j];
                const std::int32_t refusal = StaticBatchMergeTest(targetPrimitive, *p, atlas, batch.materials);
                // The count rises for each target tried, so one source refused by three targets
                // for the atlas adds three.
                if (refusal == MergeRefusal_Atlas)
                    ++m_atlasRefusals;
                if (refusal != MergeRefusal_Allowed ||
                    !PrimitiveBatchTakes(batch.counter, targetPrimitive, *p, m_slotLimits))
                    continue;
                // No geometry moves yet. If the target has 100 vertices and two sources of 50 are
                // queued, the counter says 200 while the geometry still holds 100.
                batch.counter.Add(*p->GetGeometry());
                batch.sources.push_back(p.get());
                StaticBatchAddMaterials(batch.materials, p->materialRecords);
                taken = true;
            }
            if (taken)
                continue;
            // All targets have been visited by now, so both lists have equal length, and adding
            // one element to each keeps them in step.
            mesh.primitives.push_back(LodPrimitive::MakeCopy(&mesh, *p, false));
            PrimitiveBatch& batch = batches.emplace_back();
            if (const PrimitiveGeometry* g = mesh.primitives.back()->GetGeometry())
                batch.counter.Start(*g, static_cast<std::int32_t>(mesh.primitives.size() - 1), m_slotLimits);
            StaticBatchAddMaterials(batch.materials, mesh.primitives.back()->materialRecords);
        }
    }

    // Mesh groups follow the same first-fit scheme, with one list for the whole model instead of
    // one for each level. m_groups and m_groupMaterials must grow together.
    for (const MeshGroupHandle& p : source.meshGroups) {
        bool taken = false;
        for (std::size_t i = 0; i < target.meshGroups.size() && !taken; ++i) {
            MeshGroup& targetGroup = *target.meshGroups[i];
            if (m_groups.size() <= i) {
                m_groups.emplace_back().Start(targetGroup, static_cast<std::int32_t>(i), m_slotLimits);
                StaticBatchAddMaterials(m_groupMaterials.emplace_back(), targetGroup.materialRecords);
            }
            const std::int32_t refusal = StaticBatchMergeTest(targetGroup, *p, atlas, m_groupMaterials[i]);
            if (refusal == MergeRefusal_Atlas)
                ++m_atlasRefusals;
            if (refusal != MergeRefusal_Allowed || !GroupBatchTakes(m_groups[i], *p, m_slotLimits))
                continue;
            m_groups[i].Add(*p);
            StaticBatchAddMaterials(m_groupMaterials[i], p->materialRecords);
            taken = true;
        }
        if (taken)
            continue;
        target.meshGroups.push_back(MeshGroup::MakeCopy(&target, *p, false));
        const auto index = static_cast<std::int32_t>(target.meshGroups.size() - 1);
        m_groups.emplace_back().Start(*target.meshGroups.back(), index, m_slotLimits);
        StaticBatchAddMaterials(m_groupMaterials.emplace_back(), target.meshGroups.back()->materialRecords);
    }
}

void StaticBatchBuilder::Finish()
{
    if (m_target == nullptr)
        return;
    Model& target = *m_target;
    for (std::size_t w = 0; w < m_levels.size() && w < target.lodMeshes.size(); ++w) {
        LodMesh& mesh = *target.lodMeshes[w];
        for (std::size_t j = 0; j < m_levels[w].size() && j < mesh.primitives.size(); ++j) {
            PrimitiveBatch& batch = m_levels[w][j];
            LodPrimitive& primitive = *mesh.primitives[j];
            PrimitiveGeometry* g = primitive.GetGeometry();
            if (g != nullptr && !batch.sources.empty()) {
                // The counter holds the final totals, so one reserve covers all the joins.
                // Optional streams the target lacks get no space reserved.
                const std::size_t vertices = batch.counter.vertexCount;
                g->indices.reserve(batch.counter.indexCount);
                g->colours.reserve(g->colours.empty() ? 0 : vertices);
                g->alphas.reserve(g->alphas.empty() ? 0 : vertices);
                g->vertices.reserve(vertices);
                g->positions.reserve(vertices);
                g->skins.reserve(g->skins.empty() ? 0 : vertices);
                for (const LodPrimitive* source : batch.sources)
                    StaticBatchJoin(primitive, *source);
                // These resets cover all the joins at once, because StaticBatchJoin leaves them
                // out.
                primitive.programSet.Clear();
                primitive.skinning.bufferDirty = 1;
                primitive.RefreshShadowFlags();
                KOR_ASSERT(g->indices.size() <= kStaticBatchIndexLimit, "static batch past 16-bit indices");
                const std::size_t count = g->GetVertexCount();
                KOR_ASSERT(std::all_of(g->indices.begin(), g->indices.end(),
                                       [count](std::uint16_t index) { return index < count; }),
                           "static batch index past its vertices");
            }
            batch.counter = PrimitiveBatchCounter{};
            batch.sources.clear();
        }
    }
    for (std::size_t i = 0; i < m_groups.size() && i < target.meshGroups.size(); ++i) {
        GroupBatchCounter& batch = m_groups[i];
        MeshGroup& group = *target.meshGroups[i];
        // A group batch needs more than one entry before anything is merged, while a primitive
        // batch needs only one queued source.
        if (group.geometry && batch.groups.size() > 1) {
            MeshGroupGeometry& g = *group.geometry;
            g.indices.reserve(batch.indexCount);
            // Space for one colour and one alpha is reserved for every six indices: 600 indices
            // give 100 of each.
            g.colours.reserve(batch.indexCount / 6);
            g.alphas.reserve(batch.indexCount / 6);
            g.vertices.reserve(batch.vertexCount);
            for (const MeshGroup* source : batch.groups)
                group.Merge(*source, true);
            KOR_ASSERT(g.indices.size() <= kStaticBatchIndexLimit, "static batch past 16-bit indices");
        }
        batch = GroupBatchCounter{};
    }
    // Smoothing has to follow the joins, so that it works on the final vertex lists.
    target.SmoothNormals();
    target.SortRanges();
    // Clearing the target turns a second Finish into a no-op, and a new Begin is needed before the
    // next Add.
    m_target = nullptr;
    m_slotLimits = false;
    ReleaseLists();
}

}  // namespace kor::graphics

/*
 * Fills one table of buckets per pass type from drawables and runs a render list's passes over
 * them. Render refills before it prepares, so a pass's Prepare sees the entries of this call;
 * RenderWithPrepare prepares first, so Prepare sees whatever the previous refill left. Listed
 * objects add their entries before the culled drawables or the scene subtree do. All of them write
 * to the same m_tables, which each refill empties first.
 */
#include "graphics/view/DrawList.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/FullscreenPass.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "hal/render/state/DrawState.h"

#include <algorithm>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kSceneStampSlot = 8;
constexpr std::uint32_t kSortKindBuckets[] = {0, 1, 7, 8};

// Null and repeated objects are dropped silently. The search is linear, and insertion order is
// kept because it is the order in which objects are later asked for entries.
void AddUnique(std::vector<RenderObject*>& list, RenderObject* object)
{
    if (object != nullptr && std::find(list.begin(), list.end(), object) == list.end())
        list.push_back(object);
}

// View-space depth at normalised depth z: the inverse projection applied to (0, 0, z, 1), z / w.
float ViewDepthAt(const math::Matrix4& inverseProjection, float z)
{
    // With x and y zero and w one, only the third and fourth columns of the matrix contribute, so
    // the full product is not needed.
    const float outZ = z * inverseProjection.m[2][2] + inverseProjection.m[3][2];
    const float outW = z * inverseProjection.m[2][3] + inverseProjection.m[3][3];
    return outZ / outW;
}

}  // namespace

DrawList::DrawList(Renderer& renderer, const std::vector<BucketConfigEntry>& config, std::size_t updaterCapacity,
                   std::size_t objectCapacity)
    : m_renderer(renderer)
{
    // The tables already hold their default sort kinds here; a table without a config entry keeps
    // them.
    ReserveBuckets(m_tables, config);
    m_updaters.reserve(updaterCapacity);
    m_objects.reserve(objectCapacity);
}

void DrawList::ReserveBuckets(BucketTable* tables, const std::vector<BucketConfigEntry>& config)
{
    // Entries apply in order. Two for the same table, with capacities 64 and 16, leave room for at
    // least 64 but the sort kind of the second.
    for (const BucketConfigEntry& entry : config) {
        if (entry.table >= kBucketTableCount)
            continue;
        BucketTable& table = tables[entry.table];
        for (std::uint32_t b : kSortKindBuckets)
            table[b].sortKind = entry.sortKind;
        for (std::uint32_t b = 0; b < kBucketsPerTable; ++b) {
            if (table[b].entries.capacity() < entry.capacity)
                table[b].entries.reserve(entry.capacity);
        }
    }
}

void DrawList::ClearBuckets(BucketTable* tables)
{
    for (std::uint32_t t = 0; t < kBucketTableCount; ++t) {
        for (std::uint32_t b = 0; b < kBucketsPerTable; ++b)
            tables[t][b].Clear();
    }
}

// The pointer is not owned and no method takes it out again, so the object must stay alive for as
// long as this list renders.
void DrawList::AddObject(RenderObject* object)
{
    AddUnique(m_objects, object);
}

void DrawList::AddUpdater(RenderObject* object)
{
    AddUnique(m_updaters, object);
}

void DrawList::CollectObjects(const std::vector<CulledDrawable>& items, const RenderList& list,
                              EffectRegistry& registry)
{
    for (const CulledDrawable& item : items) {
        if (item.drawable != nullptr)
            item.drawable->CollectDrawEntries(m_tables, m_renderer, item.node, list, registry);
    }
}

void DrawList::CollectSceneNode(std::int32_t stamp, const RenderList& list, CollectNode* node, std::uint32_t slot,
                                EffectRegistry& registry)
{
    // The stamp is tested before anything else, so one unstamped node hides its whole subtree,
    // even children that carry the stamp.
    if (node == nullptr || !node->IsStamped(slot, stamp))
        return;
    // A stamped node without a drawable adds nothing itself, but its children are still visited.
    if (RenderObject* drawable = node->GetDrawable()) {
        node->UpdateBounds();
        drawable->CollectDrawEntries(m_tables, m_renderer, node, list, registry);
    }
    const std::size_t children = node->GetChildCount();
    for (std::size_t i = 0; i < children; ++i)
        CollectSceneNode(stamp, list, node->GetChild(i), slot, registry);
}

void DrawList::RefillBuckets(const RenderList& list, EffectRegistry& registry)
{
    ClearBuckets(m_tables);
    // Clearing a bucket leaves its sort kind alone, so these two are set again at each refill and
    // override what ReserveBuckets chose for them.
    m_tables[PassType_ForwardLighting][0].sortKind = 2;
    m_tables[PassType_ForwardLighting][1].sortKind = 2;
    // These objects have no scene node, hence the null; their CollectDrawEntries has to accept it.
    for (RenderObject* object : m_objects)
        object->CollectDrawEntries(m_tables, m_renderer, nullptr, list, registry);
    for (RenderObject* object : m_updaters)
        object->CollectDrawEntries(m_tables, m_renderer, nullptr, list, registry);
}

void DrawList::Render(const std::vector<CulledDrawable>& items, const RenderList& list, EffectRegistry& registry,
                      PassMask mask)
{
    RefillBuckets(list, registry);
    CollectObjects(items, list, registry);
    Prepare(list, registry, mask);
    Execute(list, m_renderer.context, registry, mask);
}

void DrawList::RenderWithPrepare(std::int32_t stamp, const RenderList& list, CollectNode* node,
                                 EffectRegistry& registry)
{
    Prepare(list, registry, 0);
    RefillBuckets(list, registry);
    CollectSceneNode(stamp, list, node, kSceneStampSlot, registry);
    Execute(list, m_renderer.context, registry, 0);
}

void DrawList::Prepare(const RenderList& list, EffectRegistry& registry, PassMask mask)
{
    for (FullscreenPass* pass : list.m_passes) {
        if (IsPassSelected(mask, pass->GetPassType()))
            pass->Prepare(m_renderer, registry, list, m_tables);
    }
    // An empty pass list leaves the view-transform block untouched. A mask that selects no pass
    // does not: the block is still written.
    if (list.m_passes.empty())
        return;
    auto* effect =
        dynamic_cast<ViewTransformsEffect*>(registry.GetEffect(static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS)));
    if (effect == nullptr)
        return;
    render::ViewTransforms& block = effect->m_block;
    render::ViewTransforms::SetFromMatrices(block, list.m_view.view, list.m_view.projection);
    // A copy, because the inversion works in place and the list's own projection must stay as it
    // is.
    math::Matrix4 inverseProjection = list.m_view.projection;
    math::Matrix4Inverse(inverseProjection);
    const float a = ViewDepthAt(inverseProjection, 1.0f);
    const float b = ViewDepthAt(inverseProjection, -1.0f);
    // For a perspective projection, x / (z + y * d) turns a depth d in 0..1 back into view depth.
    // With a = -100 and b = -1 this holds 100, 99, -100, -1: d = 0 gives 100 / -100 = -1 and d = 1
    // gives 100 / -1 = -100.
    block.uZBufferParams = {a * b, b - a, a, b};
    // Comes last so that the upload includes the depth parameters. Without uniform buffers only
    // the block in memory changes.
    if (registry.HasUniformBuffers())
        effect->UploadBlock();
}

void DrawList::Execute(const RenderList& list, render::RenderContext* context, EffectRegistry& registry,
                       PassMask mask)
{
    for (FullscreenPass* pass : list.m_passes) {
        if (!IsPassSelected(mask, pass->GetPassType()))
            continue;
        render::DrawState drawState;
        if (pass->Begin(drawState, context, registry, list, m_tables)) {
            pass->Render(m_renderer, drawState, registry, list, m_tables);
            pass->End(drawState, context, registry, m_tables);
        }
        // Runs even when Begin answered false, since Begin may already have leased state; End runs
        // only after a Begin that answered true.
        drawState.Release();
    }
}

}  // namespace kor::graphics

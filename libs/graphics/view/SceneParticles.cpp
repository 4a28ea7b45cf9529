/*
 * Turns particle systems and attached effect sets into keyed draw-list entries and draws them
 * through one batching renderer. While a view is collected, a drawable takes items from a shared
 * pool, fills them and adds them to the bucket tables of the view's passes. When a bucket is
 * drawn, its items hand themselves to the particle renderer, and the closing DrawPass flushes
 * whatever is still pending. Releasing an item clears it and returns it to the pool. The particle
 * renderer borrows its backend and shader programs from SceneParticles, so these are detached
 * before they are destroyed.
 */
#include "graphics/view/SceneParticles.h"

#include "core/log/Logger.h"
#include "graphics/forgeline7/particles/AttachedEffectSet.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/FullscreenPass.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderList.h"
#include "hal/render/RenderDevice.h"

#include <cmath>
#include <mutex>
#include <string>

namespace kor::graphics {

namespace {

// One particle render item: what the renderer's batch needs of the system for one list.
class ParticleDrawItem final : public DrawObject {
public:
    // Defined further down because it needs the pool, which in turn needs this class to be
    // complete.
    void Release() override;
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list, std::uint32_t passType,
              EffectRegistry& registry) override
    {
        if (renderer.m_particles == nullptr)
            return;
        // Built the same way as in DrawPass, so an item and the flush that ends its bucket agree
        // on features, pass kind and sort matrix.
        const ParticlePass pass = SceneParticles::MakePass(renderer.context, drawState, list, passType, &registry);
        renderer.m_particles->GetRenderer().RenderItem(item, pass);
    }

    ParticleItem item;
};

// Render items in blocks whose sizes double the total (64, 64, 128 ...); a released item's slot is
// taken again first. Main thread (the thread that builds the draw lists).
class ParticleDrawItemPool {
public:
    // Hands out the most recently freed slot. Callers get it in the cleared state that Give or
    // construction left it in, so they set only the fields that differ from the defaults.
    ParticleDrawItem* Take()
    {
        if (m_free.empty()) {
            const std::size_t size = m_capacity == 0 ? 64 : m_capacity;
            m_blocks.push_back(std::make_unique<ParticleDrawItem[]>(size));
            // Pushed from last to first, so that pop_back hands out the new block in ascending
            // order from slot 0.
            for (std::size_t i = size; i-- > 0;)
                m_free.push_back(&m_blocks.back()[i]);
            m_capacity += size;
        }
        ParticleDrawItem* item = m_free.back();
        m_free.pop_back();
        ++m_used;
        return item;
    }
    // Takes back a pointer obtained from Take, once per Take; a second Give would list the slot
    // twice and two entries would then share it.
    void Give(ParticleDrawItem* item)
    {
        // The reset matters for reuse: ParticleSystemDrawable::AddItem does not write the set or
        // the variant flag, so those left by an attached set would otherwise show up in a system's
        // item.
        item->item = {};
        m_free.push_back(item);
        --m_used;
    }
    std::size_t Used() const { return m_used; }

private:
    // Blocks are kept until the pool is destroyed and their arrays never move, so item pointers in
    // the draw lists stay valid while the pool grows.
    std::vector<std::unique_ptr<ParticleDrawItem[]>> m_blocks;
    std::vector<ParticleDrawItem*> m_free;
    // Slots over all blocks; free slots plus used slots add up to this.
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
};

// One pool serves all views. It is constructed on first use, so it does not depend on static
// initialisation order.
ParticleDrawItemPool& ParticleItemPool()
{
    static ParticleDrawItemPool pool;
    return pool;
}

void ParticleDrawItem::Release()
{
    ParticleItemPool().Give(this);
}

}  // namespace

std::size_t CountParticleDrawItems()
{
    return ParticleItemPool().Used();
}

// Buckets are sorted by ascending key, so even modes put near items first and odd modes, which
// invert the distance, put far items first. A distance of 10.4 rounds to 10 (0xA): mode 0 gives
// 0x020000000AFF0000, mode 1 0x02FFFFFFF5000000, mode 2 0x0200000000000AFF, mode 3
// 0x020000FFFFFFF500, mode 4 0x0000000A02FF0000 and mode 5 0xFFFFFFF502000000. In this example
// modes 2 and 3 leave bits 40 to 55 zero, which ScenePass::SortBucketByProgramDepth reads as
// program 0.
std::uint64_t ParticleDrawKey(std::int32_t mode, float distance)
{
    // Keep the test as a greater-than: NaN fails it and becomes 0, whereas converting NaN to an
    // unsigned integer is undefined.
    const std::uint64_t r = distance > 0.0f ? static_cast<std::uint64_t>(distance + 0.5f) : 0u;
    switch (mode) {
    case 0: return (r << 24) | 0x0200000000FF0000ull;
    case 1: return (((~r) & 0xFFFFFFFFull) | 0x200000000ull) << 24;
    case 2: return ((r & 0xFFFFFFFFull) << 8) | 0x02000000000000FFull;
    case 3: return ((0xFFFFFFFFull - r) << 8) | 0x0200000000000000ull;
    case 4: return (r << 32) | 0x2FF0000ull;
    case 5: return ((~r) << 32) | 0x2000000ull;
    default: return 0;
    }
}

// The member order counts: the renderer is declared before the backend, so its vertex layout
// already exists when the backend is given a copy of it.
SceneParticles::SceneParticles(ThreadPool* sortingPool)
    : m_renderer(sortingPool), m_backend(MakeShared<render::VertexLayout>(*m_renderer.GetVertexLayout())),
      m_defaultTextures(MakeShared<ParticleTextureSet>())
{
    m_renderer.SetBackend(&m_backend);
}

SceneParticles::~SceneParticles()
{
    // Members are destroyed in reverse order, the backend before the renderer, so the renderer
    // must drop its batch and its backend pointer here.
    m_renderer.DiscardBatch();
    m_renderer.SetBackend(nullptr);
}

// Without a shader manager no programs are made, but the materials still get their types and the
// backend its resources. After a failure the programs stay in place until Release or destruction.
bool SceneParticles::Init(ShaderManager* shaders, EffectRegistry* registry)
{
    if (shaders != nullptr) {
        m_programs = std::make_unique<ParticleShaderPrograms>(*shaders, registry, m_backend.m_uniformBuffers, 1);
        // A borrowed pointer: m_programs keeps ownership, and Release clears this copy before it
        // destroys the programs.
        m_renderer.Materials().m_programs = m_programs.get();
    }
    for (std::uint32_t t = 0; t < ParticleMaterialSet::kVariants; ++t)
        m_renderer.Materials().m_materials[t].SetType(t);
    m_backend.m_registry = registry;
    if (!m_backend.CreateResources())
        return false;
    core::Logger::Get().Write("particles: renderer ready: six materials, quad index buffer of " +
                                  std::to_string(kParticleQuadIndexBytes) + " bytes, " +
                                  (m_backend.MapType() == render::BufferMap_PersistentWrite ? "persistently mapped"
                                                                                             : "unsynchronised") +
                                  " stream buffers",
                              kLogInfo);
    return true;
}

void SceneParticles::Release(render::RenderContext* context)
{
    // The order is from user to used: pending work goes first, then what the materials hold of the
    // programs, then the programs themselves, then the backend's resources. The backend stays
    // attached to the renderer; the destructor detaches it.
    m_renderer.DiscardBatch();
    m_renderer.Materials().ReleasePrograms();
    m_renderer.Materials().m_programs = nullptr;
    m_programs.reset();
    m_backend.ReleaseResources(context);
}

void SceneParticles::OnFrameEnd()
{
    m_renderer.OnFrameEnd();
    // The developer switch takes effect from the next frame on.
    m_renderer.SetOverdrawView(GetParticleOverdrawView());
}

ParticlePass SceneParticles::MakePass(render::RenderContext* context, render::DrawState& drawState,
                                      const RenderList& list, std::uint32_t passType, const EffectRegistry* registry)
{
    ParticlePass pass;
    pass.context = context;
    pass.drawState = &drawState;
    // The water-clamp reflection is drawn as an ordinary reflection; other types pass through,
    // narrowed to eight bits.
    pass.passKind = static_cast<std::uint8_t>(passType == PassType_ReflectionWaterClamp ? std::uint32_t{PassType_Reflection} : passType);
    if (registry != nullptr)
        pass.features = registry->GetEnabled();
    // Set after the registry's mask is copied in, since that assignment would overwrite it.
    pass.features.Set(Feature::VIEW_TRANSFORMS);
    pass.sortMatrix = list.m_view.view;
    return pass;
}

void SceneParticles::DrawPass(render::RenderContext* context, render::DrawState& drawState, const RenderList& list,
                              std::uint32_t passType, EffectRegistry& registry)
{
    // Runs after each drawn bucket, including those without particles, so the idle case leaves
    // before a pass is built. Both counts must be zero, as a waiting sort job alone still calls
    // for a flush.
    if (m_renderer.PendingParticles() == 0 && m_renderer.PendingSortJobs() == 0)
        return;
    m_renderer.FlushBatch(MakePass(context, drawState, list, passType, &registry));
}

ParticleSystemDrawable::ParticleSystemDrawable(kor::shared_ptr<ParticleSystem> system) : m_system(std::move(system))
{
}

void ParticleSystemDrawable::AddItem(BucketTable& table, std::uint32_t bucket, std::uint64_t key, float distance,
                                     bool firstList, bool distortion, const SceneParticles* particles)
{
    ParticleDrawItem* drawItem = ParticleItemPool().Take();
    drawItem->item.system = m_system;
    // The texture set and the viewport map index come from the same place: the resolved source if
    // it has textures, otherwise the default set with the drawable's own index.
    if (m_source.textures) {
        drawItem->item.textures = m_source.textures;
        drawItem->item.viewportMapTexture = m_source.viewportMapTexture;
    } else {
        drawItem->item.textures = particles != nullptr ? particles->DefaultTextures() : nullptr;
        drawItem->item.viewportMapTexture = m_viewportMapTexture;
    }
    drawItem->item.isFirstList = firstList;
    drawItem->item.isDistortion = distortion;
    // Bounds, depth and flags are what ScenePass works with: the box and flags for the occlusion
    // test, the depth for the mean per program.
    drawItem->m_bounds = m_system->m_bounds;
    drawItem->m_depth = distance;
    drawItem->m_flags = static_cast<std::uint8_t>(m_system->m_drawFlags);
    table[bucket].Add(key, drawItem, this);
}

void ParticleSystemDrawable::CollectDrawEntries(BucketTable* tables, Renderer& renderer, CollectNode*,
                                                const RenderList& list, EffectRegistry& registry)
{
    ParticleSystem& system = *m_system;
    if (system.m_hidden || !system.m_definition || (system.m_definition->m_emitterFlags & m_viewMask) == 0 ||
        system.m_particleCount == 0)
        return;
    const math::AABB& bounds = system.m_bounds;
    // A box inverted on any axis counts as empty; one of zero thickness is kept.
    if (bounds.max.x < bounds.min.x || bounds.max.y < bounds.min.y || bounds.max.z < bounds.min.z)
        return;
    // Retried at every collection until every material is loaded.
    const SceneParticles* side = renderer.m_particles.get();
    const ParticleMaterialTable* table = m_materialTable;
    ParticleAtlasSource* atlas = m_atlas;
    // If either pointer is missing, both are replaced, so a table is not paired with an atlas from
    // another owner.
    if ((table == nullptr || atlas == nullptr) && side != nullptr) {
        table = side->GetMaterialTable();
        atlas = side->GetAtlas();
    }
    if (m_source.texturesPending && table != nullptr && atlas != nullptr &&
        m_source.ResolveMaterials(system, *table, *atlas))
        m_source.texturesPending = false;
    // Passes sort with the list's view matrix, so an order cached for an earlier view would not
    // fit this one.
    system.InvalidateSortCache();
    const float distance = bounds.DistanceTo(list.m_view.position);
    // Bit 0 asks for the first list, bit 1 for the second and bit 2 for distortion. A value of 5
    // gives a forward pass one distortion item and one first-list item, but a reflection pass only
    // the first-list item.
    const std::uint8_t summary = system.m_definition->m_summaryFlags;
    const FeatureMask& features = registry.GetEnabled();
    const SceneParticles* particles = renderer.m_particles.get();
    for (FullscreenPass* pass : list.m_passes) {
        if (pass == nullptr)
            continue;
        const std::uint32_t type = pass->GetPassType();
        if (type >= kBucketTableCount)
            continue;
        BucketTable& table = tables[type];
        if (type == PassType_ShadowMap) {
            // Shadows need bit 0 of the system's draw flags, at least one of the two lists and the
            // translucent shadow feature.
            if ((system.m_drawFlags & 1) == 0 || (summary & 3) == 0 || !features.Test(Feature::TRANSLUCENT_SHADOWS))
                continue;
            // Shadow entries use mode 1, farthest first, whatever the bucket's own sort kind is.
            const std::uint64_t key = ParticleDrawKey(1, distance);
            if (summary & 1)
                AddItem(table, kParticleBucketFirst, key, distance, true, false, particles);
            if (summary & 2)
                AddItem(table, kParticleBucketSecond, key, distance, false, false, particles);
            continue;
        }
        if (type != PassType_Reflection && type != PassType_ForwardLighting)
            continue;
        if (type == PassType_ForwardLighting && (summary & 4) && features.Test(Feature::DISTORTION_PARTICLES)) {
            // The mode is read from the destination bucket, so the key matches that bucket's
            // ordering.
            const std::uint64_t key = ParticleDrawKey(table[kParticleBucketDistortion].sortKind, distance);
            AddItem(table, kParticleBucketDistortion, key, distance, false, true, particles);
        }
        if (summary & 1)
            AddItem(table, kParticleBucketFirst, ParticleDrawKey(table[kParticleBucketFirst].sortKind, distance),
                    distance, true, false, particles);
        if (summary & 2)
            AddItem(table, kParticleBucketSecond, ParticleDrawKey(table[kParticleBucketSecond].sortKind, distance),
                    distance, false, false, particles);
    }
}

namespace {

// Turns an attached set's item requests into bucket entries of the view's passes.
class AttachedSetEntrySink final : public ParticleItemSink {
public:
    // Keeps references to the list and the prototype item, so it must not outlive the collection
    // call that creates it.
    AttachedSetEntrySink(BucketTable* tables, const RenderList& list, const ParticleItem& item, RenderObject* source)
        : m_tables(tables), m_list(list), m_item(item), m_source(source)
    {
    }
    void AddItem(const ParticleItemRequest& request) override
    {
        // The request names a position in the list's passes, not a pass type; the type is looked
        // up from it.
        if (request.pass >= m_list.m_passes.size() || m_list.m_passes[request.pass] == nullptr)
            return;
        const std::uint32_t type = m_list.m_passes[request.pass]->GetPassType();
        if (type >= kBucketTableCount)
            return;
        ParticleDrawItem* drawItem = ParticleItemPool().Take();
        drawItem->item = m_item;
        // Two separate request fields are in play: isFirstList is stored in the item, while
        // firstList below picks the bucket.
        drawItem->item.isFirstList = request.isFirstList != 0;
        request.bounds.ToAABB(drawItem->m_bounds);
        drawItem->m_depth = request.distance;
        drawItem->m_flags = static_cast<std::uint8_t>(request.drawFlags);
        const std::uint32_t bucket = request.firstList ? kParticleBucketFirst : kParticleBucketSecond;
        m_tables[type][bucket].Add(ParticleDrawKey(request.sortMode, request.distance), drawItem, m_source);
    }

private:
    BucketTable* m_tables;
    const RenderList& m_list;
    const ParticleItem& m_item;
    RenderObject* m_source;
};

}  // namespace

AttachedEffectSetDrawable::AttachedEffectSetDrawable(kor::shared_ptr<AttachedEffectSet> set) : m_set(std::move(set))
{
}

void AttachedEffectSetDrawable::CollectDrawEntries(BucketTable* tables, Renderer& renderer, CollectNode*,
                                                   const RenderList& list, EffectRegistry& registry)
{
    ParticleCollectView view;
    for (FullscreenPass* pass : list.m_passes) {
        ParticleViewPass viewPass;
        if (pass != nullptr && pass->GetPassType() < kBucketTableCount) {
            viewPass.type = pass->GetPassType();
            viewPass.sortMode = tables[viewPass.type][kParticleBucketFirst].sortKind;
        } else {
            // A null or out-of-range pass still gets an entry, because requests refer to passes by
            // position. For shadow, null, forward the set sees three entries, and a request for
            // pass 2 reaches the forward pass.
            viewPass.type = kPassTypeCount;
        }
        view.passes.push_back(viewPass);
    }
    const SceneParticles* side = renderer.m_particles.get();
    if (m_materialTable != nullptr && m_atlas != nullptr)
        m_set->ResolveMaterials(*m_materialTable, *m_atlas);
    else if (side != nullptr && side->GetMaterialTable() != nullptr)
        m_set->ResolveMaterials(*side->GetMaterialTable(), *side->GetAtlas());
    // Read after the resolving above, so that the mask, textures and flags below reflect it.
    const ParticleMaterial& material = m_set->Material();
    view.position = list.m_view.position;
    view.particleMask = m_viewMask;
    view.materialPassMask = material.m_passKindMask;
    view.featureFlags = registry.GetEnabled().words[0];
    view.overdraw = renderer.m_particles && renderer.m_particles->GetRenderer().IsOverdrawView();
    // The prototype that the sink copies for each request; only the list flag is changed per copy.
    ParticleItem item;
    item.set = m_set;
    item.textures = material.m_textureSet;
    if (!item.textures && renderer.m_particles)
        item.textures = renderer.m_particles->DefaultTextures();
    item.variantFlag = (material.m_flags & ParticleMaterial::kFlagFl7) != 0;
    item.viewportMapTexture = material.m_viewportMapTexture;
    AttachedSetEntrySink sink(tables, list, item, this);
    m_set->CollectRenderItems(view, sink);
}

}  // namespace kor::graphics

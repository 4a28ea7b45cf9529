#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "graphics/forgeline7/particles/ParticleArrays.h"
#include "graphics/forgeline7/particles/ParticleMaterial.h"

#include <array>
#include <cstdint>
#include <future>
#include <vector>

namespace kor {
class ThreadPool;
}
namespace kor::render {
class DrawState;
class RenderContext;
}  // namespace kor::render

namespace kor::graphics {

class AttachedEffectSet;
class AttachedEmitter;
class ParticleEmitterInstance;
class ParticleSystem;

// The static quad index buffer: set A (one quad per particle) then set B (links between
// consecutive particles of a trail), 16,383 quads each, 16-bit indices.
inline constexpr std::uint32_t kParticleQuadsPerSet = 16383;
inline constexpr std::uint32_t kParticleTrailFirstIndex = kParticleQuadsPerSet * 6;
inline constexpr std::uint32_t kParticleQuadIndexBytes = kParticleQuadsPerSet * 6 * 2 * 2;
std::vector<std::uint16_t> BuildParticleQuadIndices();

// A batch of particles never holds more than this (a lone instance may go up to the quad limit).
inline constexpr std::uint32_t kParticleBatchLimit = 10000;
inline constexpr std::uint32_t kParticleStreamCount = 8;
// Bytes per particle (four vertices) of each vertex stream.
inline constexpr std::uint32_t kParticleStreamBytes[kParticleStreamCount] = {64, 32, 16, 16, 16, 64, 48, 48};

// The "ParticleConsts" block as the GPU reads it (std140).
inline constexpr std::uint32_t kParticleConstsSize = 1056;
inline constexpr std::uint32_t kParticleEmittersPerBatch = 8;
namespace particle_consts {
inline constexpr std::uint32_t kInvSoftScale = 0;
inline constexpr std::uint32_t kAtlasMeta = 16;
inline constexpr std::uint32_t kTransformRanges = 32;
inline constexpr std::uint32_t kTransforms = 160;
inline constexpr std::uint32_t kScrollRanges = 672;
inline constexpr std::uint32_t kScrollRegions = 800;
inline constexpr std::uint32_t kScrollRates = 928;
}  // namespace particle_consts

// The 64-bit content hash the constants cache keys its buffers by.
std::uint64_t HashParticleConsts(const std::uint8_t* block);

// Per-stream ring of batch buffers: how many buffers of the front go at a frame end. A buffer lives
// until the second frame end after the one that counted it; the newest one never goes.
struct ParticleRingCounters {
    std::size_t older = 0;
    std::size_t old = 0;
    std::size_t newest = 0;
};
std::size_t AgeParticleRing(ParticleRingCounters& counters, std::size_t buffers);

// The pending multi-draw: element counts and byte offsets of the first index.
struct ParticleDrawRanges {
    std::vector<std::int32_t> counts;
    std::vector<std::uint64_t> offsets;
    void Add(std::uint32_t count, std::uint32_t firstIndex)
    {
        counts.push_back(static_cast<std::int32_t>(count));
        offsets.push_back(std::uint64_t{firstIndex} * 2);
    }
    void Clear()
    {
        counts.clear();
        offsets.clear();
    }
};

// A local-space instance's transform, or a UV-scrolling instance's scroll, for particles [first, end).
struct ParticleLocalTransform {
    std::uint16_t first = 0;
    std::uint16_t end = 0;
    math::Matrix4 matrix;
};
struct ParticleUVScroll {
    std::uint16_t first = 0;
    std::uint16_t end = 0;
    float region[4] = {};
    float rate[4] = {};
};

// One pass as the draws of its items see it.
struct ParticlePass {
    render::RenderContext* context = nullptr;
    render::DrawState* drawState = nullptr;
    std::uint8_t passKind = kParticlePassKindForward;
    FeatureMask features;
    // The view's sort matrix for this pass kind.
    math::Matrix4 sortMatrix;
};

// One batch's draw as the GPU side receives it.
// The developer overdraw view, process-wide (off by default): renderers take it at their frame end.
bool GetParticleOverdrawView();
void SetParticleOverdrawView(bool on);

struct ParticleBatchDraw {
    const ParticlePass* pass = nullptr;
    ParticleMaterial* material = nullptr;
    ShaderProgram* program = nullptr;
    const ParticleTextureSet* textures = nullptr;
    std::int32_t viewportMapTexture = -1;
    const std::uint8_t* consts = nullptr;
    const ParticleDrawRanges* ranges = nullptr;
    // The overdraw view: drawn additively into the overdraw target instead of the pass's output.
    bool overdraw = false;
};

// The GPU side of the renderer: fresh mapped stream buffers per batch and the draw itself. The GL
// form in the program; a recording form in tests. The thread that runs the passes.
class ParticleDrawBackend {
public:
    virtual ~ParticleDrawBackend() = default;
    // A fresh buffer of bytes for stream k, mapped for writing; null when it cannot be made.
    virtual void* MapStream(std::uint32_t stream, std::uint32_t bytes) = 0;
    // Ends every mapping made since the last call.
    virtual void UnmapStreams() = 0;
    // Draws the ranges from the streams just written.
    virtual void Draw(const ParticleBatchDraw& draw) = 0;
    // A presented frame ended.
    virtual void OnFrameEnd() {}
};

// What a particle render item hands the renderer: a particle system's instances, or an attached
// effect set's emitters (with the set material's variant flag).
struct ParticleItem {
    kor::shared_ptr<ParticleSystem> system;
    kor::shared_ptr<AttachedEffectSet> set;
    bool variantFlag = false;
    kor::shared_ptr<const ParticleTextureSet> textures;
    std::int32_t viewportMapTexture = -1;
    bool isDistortion = false;
    bool isFirstList = false;
};

// Turns the particles of the render items of each pass into batched multi-draws: items append
// their emitter instances to the pending batch (each item starting one sort job on the worker
// pool), and the batch is drawn when the next piece cannot join it and after each draw list.
// The thread that runs the passes.
class ParticleSystemRenderer {
public:
    // sortingPool: the renderer's worker pool; null sorts on the caller.
    explicit ParticleSystemRenderer(ThreadPool* sortingPool);
    ~ParticleSystemRenderer();
    ParticleSystemRenderer(const ParticleSystemRenderer&) = delete;
    ParticleSystemRenderer& operator=(const ParticleSystemRenderer&) = delete;

    // Null: nothing is drawn (batches are still formed, waited for and reset).
    void SetBackend(ParticleDrawBackend* backend) { m_backend = backend; }
    ParticleMaterialSet& Materials() { return m_materials; }
    const render::VertexLayout* GetVertexLayout() const { return m_vertexLayout.Get(); }
    // The overdraw view: every item with variant 3, no pass filter.
    void SetOverdrawView(bool on) { m_overdrawView = on; }
    bool IsOverdrawView() const { return m_overdrawView; }

    // Appends the item's instances to the batch for the pass, drawing the batch first where one
    // cannot join it.
    void RenderItem(const ParticleItem& item, const ParticlePass& pass);
    // Draws the pending batch, waits for every sort job and empties the batch.
    void FlushBatch(const ParticlePass& pass);
    // Drops the pending batch without drawing (jobs are waited for).
    void DiscardBatch();
    // After a presented frame: programs are selected again.
    void OnFrameEnd();

    // The CPU copy of the last constants block.
    const std::uint8_t* Consts() const { return m_consts.data(); }
    std::uint32_t PendingParticles() const { return m_batchCount; }
    std::size_t PendingSortJobs() const { return m_sortJobs.size(); }
    // Batches and particles drawn since the counters were last taken, the batches of them drawn
    // with the distortion material, and the systems and attached sets drawn from (sources; sets: the
    // sets among them), each counted once in every frame ended since (however many batches, lists
    // and passes drew it).
    struct Counts {
        std::uint64_t batches = 0;
        std::uint64_t particles = 0;
        std::uint64_t distortionBatches = 0;
        std::uint64_t sources = 0;
        std::uint64_t sets = 0;
    };
    Counts TakeCounts();

private:
    struct BatchItem {
        kor::shared_ptr<ParticleSystem> owner;
        kor::shared_ptr<AttachedEffectSet> set;
        ParticleEmitterInstance* instance = nullptr;
        AttachedEmitter* emitter = nullptr;
        std::uint16_t materialSlot = 0;
        bool trail = false;
        std::size_t sortJob = 0;
        // The item's own local-transform and UV-scroll records (-1: none).
        std::int32_t localRecord = -1;
        std::int32_t scrollRecord = -1;
    };

    bool AddInstance(const ParticleItem& item, const ParticlePass& pass, ParticleEmitterInstance& instance,
                     std::size_t variant, bool& sortStarted);
    bool AddEmitter(const ParticleItem& item, const ParticlePass& pass, AttachedEmitter& emitter, std::size_t variant,
                    bool& sortStarted);
    // The emitter's particles in front of the view, into the staging arrays; how many.
    std::uint32_t StageEmitterParticles(const BatchItem& item);
    bool CanAppend(std::uint32_t n, std::int32_t viewportMap, const ParticleMaterial* material,
                   const ParticleTextureSet* textures, std::uint32_t kind, bool local, bool scroll) const;
    void StartSortJob(const ParticleItem& item, const ParticlePass& pass);
    std::uint32_t FillBatchBuffers();
    // The batch's systems and attached sets join those drawn from this frame.
    void NoteBatchSources();
    std::uint32_t CopyBatchData(std::uint8_t* const* streams);
    void SetBatchConstants(const ParticleMaterial& material, std::uint8_t passKind);
    void WaitForSortJobs();
    void ResetBatch();
    // The item's own records become empty at cursor and later records move down by dropped.
    void DropItemRanges(const BatchItem& item, std::uint32_t cursor, std::uint32_t dropped);

    ThreadPool* m_sortingThreadPool;
    ParticleDrawBackend* m_backend = nullptr;
    ParticleMaterialSet m_materials;
    kor::shared_ptr<render::VertexLayout> m_vertexLayout;
    std::vector<std::future<void>> m_sortJobs;
    std::vector<BatchItem> m_items;
    std::vector<const void*> m_frameSources;
    std::uint64_t m_frameSets = 0;
    kor::shared_ptr<const ParticleTextureSet> m_batchTextures;
    ParticleMaterial* m_batchMaterial = nullptr;
    std::int32_t m_batchViewportMap = -1;
    std::uint32_t m_batchCount = 0;
    std::uint32_t m_batchKind = 0;
    ParticleDrawRanges m_drawRanges;
    std::vector<ParticleLocalTransform> m_localTransforms;
    std::vector<ParticleUVScroll> m_uvScrollEmitters;
    ParticleArrays m_stagingArrays;
    std::vector<ParticleArrays::EmitterParticle> m_stagingParticles;
    std::array<std::uint8_t, kParticleConstsSize> m_consts{};
    bool m_softScaleSeen = false;
    bool m_overdrawView = false;
    Counts m_counts;
};

}  // namespace kor::graphics

/*
 * Gathers the emitters of particle items into batches and draws each batch from a group of vertex
 * streams and one constant block. RenderItem picks the material, starts one sort job per item and
 * appends its emitters; when the next emitter does not fit, FlushBatch draws what has gathered.
 * Filling the streams waits for the sorts, drops particles behind the view and may shift the
 * recorded ranges, so the constants are written afterwards. The last batch stays open after
 * RenderItem, so the caller has to flush or discard it.
 */
#include "graphics/forgeline7/particles/ParticleSystemRenderer.h"

#include "core/threadpool/ThreadPool.h"
#include "graphics/forgeline7/particles/AttachedEffectSet.h"
#include "graphics/forgeline7/particles/ParticleEmitterType.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/vertex/VertexLayout.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace kor::graphics {

namespace {

constexpr std::uint8_t kParticleFormatFloat2 = 1;
constexpr std::uint8_t kParticleFormatFloat3 = 2;
constexpr std::uint8_t kParticleFormatFloat4 = 3;
constexpr std::uint8_t kParticleFormatUByte4 = 12;

kor::shared_ptr<render::VertexLayout> MakeParticleVertexLayout()
{
    // The number after each name is also the index of the stream that CopyBatchData fills with
    // that data, so the two lists have to change together.
    const VertexAttribute attributes[] = {
        {"aParticleOrigin_CreationTime", 0, kParticleFormatFloat4, false, 15},
        {"aParticleOffset", 1, kParticleFormatFloat2, false, 15},
        {"aVertexColour", 2, kParticleFormatUByte4, true, 11},
        {"aMaterialSettingsSlotXY_Rotation", 3, kParticleFormatUByte4, false, 15},
        {"aParticleUVAnimationData", 4, kParticleFormatUByte4, false, 15},
        {"aParticleVelocityAndUVScrollOffset", 5, kParticleFormatFloat4, false, 15},
        {"aParticleAlignmentUpAxis", 6, kParticleFormatFloat3, false, 15},
        {"aParticleAlignmentForwardAxis", 7, kParticleFormatFloat3, false, 15},
    };
    return kor::MakeShared<render::VertexLayout>(attributes, std::size(attributes));
}

// The row-major product: row r is the sum over j of a[r][j] times row j of b.
math::Matrix4 ParticleRowProduct(const math::Matrix4& a, const math::Matrix4& b)
{
    math::Matrix4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int j = 0; j < 4; ++j)
                sum += a.m[r][j] * b.m[j][c];
            out.m[r][c] = sum;
        }
    }
    return out;
}

template <class T>
void PutConst(std::uint8_t* block, std::uint32_t offset, const T& value)
{
    std::memcpy(block + offset, &value, sizeof value);
}

// Copies one array of vertex data (four values per particle) into a stream at particle cursor.
template <class T>
void CopyParticleStream(std::uint8_t* stream, std::uint32_t bytesPerParticle, std::uint32_t cursor,
                        const ParticleVector<T>& source, std::uint32_t n)
{
    // An emitter without this kind of data leaves its part of the stream as it was mapped.
    // Otherwise the source must hold at least n particles.
    if (source.empty())
        return;
    std::memcpy(stream + std::size_t{cursor} * bytesPerParticle, source.data(), std::size_t{n} * bytesPerParticle);
}

}  // namespace

std::vector<std::uint16_t> BuildParticleQuadIndices()
{
    // Indices are 16-bit, hence half the byte size. The first part holds one quad per particle,
    // and the part from kParticleTrailFirstIndex holds the links between neighbours.
    std::vector<std::uint16_t> indices(kParticleQuadIndexBytes / 2);
    std::uint16_t* a = indices.data();
    std::uint16_t* b = indices.data() + kParticleTrailFirstIndex;
    for (std::uint32_t i = 0; i < kParticleQuadsPerSet; ++i) {
        const std::uint32_t v = 4 * i;
        // Particle i owns corners 4i to 4i + 3. Particle 1 gives the triangles 6, 5, 4 and 7, 6,
        // 4.
        const std::uint16_t quad[6] = {static_cast<std::uint16_t>(v + 2), static_cast<std::uint16_t>(v + 1),
                                       static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(v + 3),
                                       static_cast<std::uint16_t>(v + 2), static_cast<std::uint16_t>(v)};
        // A link spans from the last two corners of one particle to the first two of the next: for
        // i = 0 it is 4, 3, 2 and 5, 4, 2. A trail of n particles therefore uses n - 1 links.
        const std::uint16_t link[6] = {static_cast<std::uint16_t>(v + 4), static_cast<std::uint16_t>(v + 3),
                                       static_cast<std::uint16_t>(v + 2), static_cast<std::uint16_t>(v + 5),
                                       static_cast<std::uint16_t>(v + 4), static_cast<std::uint16_t>(v + 2)};
        std::copy(quad, quad + 6, a + 6 * i);
        std::copy(link, link + 6, b + 6 * i);
    }
    return indices;
}

std::uint64_t HashParticleConsts(const std::uint8_t* block)
{
    // The hash covers the whole block, also the entries past the range terminators that
    // SetBatchConstants leaves untouched.
    return ContentHash(block, kParticleConstsSize);
}

std::size_t AgeParticleRing(ParticleRingCounters& counters, std::size_t buffers)
{
    // The last buffer is never released, so with one or none there is nothing to do.
    if (buffers <= 1)
        return 0;
    // The counters are lengths measured from the front of the ring, so each one moves on a step in
    // age and loses the released buffers. With older 2, old 3, newest 4 and 6 buffers, 2 are
    // released and the counters become 1, 2 and 3. The new newest leaves out the last buffer.
    const std::size_t released = std::min(counters.older, buffers - 1);
    counters.older = counters.old - std::min(counters.old, released);
    counters.old = counters.newest - std::min(counters.newest, released);
    counters.newest = buffers - released - 1;
    return released;
}

ParticleSystemRenderer::ParticleSystemRenderer(ThreadPool* sortingPool)
    : m_sortingThreadPool(sortingPool), m_vertexLayout(MakeParticleVertexLayout())
{
    m_localTransforms.reserve(kParticleEmittersPerBatch);
    m_uvScrollEmitters.reserve(kParticleEmittersPerBatch);
    m_stagingArrays.ReserveVertexData(1000);
}

ParticleSystemRenderer::~ParticleSystemRenderer()
{
    DiscardBatch();
    m_materials.ReleasePrograms();
}

ParticleSystemRenderer::Counts ParticleSystemRenderer::TakeCounts()
{
    // Sources and sets of the running frame are added only by OnFrameEnd, so a call before it
    // misses them.
    const Counts counts = m_counts;
    m_counts = {};
    return counts;
}

void ParticleSystemRenderer::RenderItem(const ParticleItem& item, const ParticlePass& pass)
{
    if (!item.system && !item.set)
        return;
    m_materials.SelectPassPrograms(pass.passKind, pass.features, m_vertexLayout.Get());
    // Slot 3 is the overdraw view and slot 2 is distortion. The rest combine two flags:
    // variantFlag adds 4 and a viewport map adds 1, so both give 5 and neither gives 0.
    std::size_t variant = 0;
    if (m_overdrawView) {
        variant = 3;
    } else if (item.isDistortion) {
        if (!pass.features.Test(Feature::DISTORTION_PARTICLES))
            return;
        variant = 2;
    } else {
        variant = 4 * (item.variantFlag ? 1 : 0) + (item.viewportMapTexture != -1 ? 1 : 0);
    }
    // Leaving here starts no sort and adds nothing to the batch, so an item whose program is not
    // ready is skipped for this pass.
    if (!m_materials.IsProgramReady(m_materials.m_materials[variant], pass.passKind))
        return;
    bool sortStarted = false;
    if (item.system) {
        for (ParticleEmitterInstance& instance : item.system->m_emitters)
            AddInstance(item, pass, instance, variant, sortStarted);
    } else {
        for (AttachedEmitter& emitter : item.set->Emitters())
            AddEmitter(item, pass, emitter, variant, sortStarted);
    }
}

bool ParticleSystemRenderer::AddEmitter(const ParticleItem& item, const ParticlePass& pass, AttachedEmitter& emitter,
                                        std::size_t variant, bool& sortStarted)
{
    if (emitter.Particles().empty() || emitter.IsHidden() || emitter.m_materialSlot == 0)
        return false;
    if (pass.passKind == kParticlePassKindReflection || pass.passKind == kParticlePassKindForward) {
        // An emitter without a type counts as outside the first list here. Other passes do not
        // look at the list.
        const bool firstList = emitter.Type() != nullptr && emitter.Type()->m_firstList != 0;
        if (firstList != item.isFirstList)
            return false;
    }
    // A batch never needs more quads than one index set holds.
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(emitter.Particles().size(), kParticleQuadsPerSet));
    ParticleMaterial* material = &m_materials.m_materials[variant];
    const void* atlas = item.textures ? item.textures->atlas : nullptr;
    const void* batchAtlas = m_batchTextures ? m_batchTextures->atlas : nullptr;
    // Textures are compared by atlas, so different sets that share one atlas can stay in a batch.
    // An empty batch accepts anything.
    if (m_batchCount != 0 && (m_batchCount + n > kParticleBatchLimit || item.viewportMapTexture != m_batchViewportMap ||
                              material != m_batchMaterial || atlas != batchAtlas))
        FlushBatch(pass);
    // The sort starts after a possible flush, because the flush waits for and clears m_sortJobs
    // and would take this job with it.
    if (!sortStarted) {
        StartSortJob(item, pass);
        sortStarted = true;
    }
    BatchItem batchItem;
    batchItem.set = item.set;
    batchItem.emitter = &emitter;
    batchItem.materialSlot = emitter.m_materialSlot;
    // If a flush has emptied m_sortJobs since this item's sort began, size() - 1 wraps to a huge
    // index. The bounds check in CopyBatchData then skips the wait, which is right because the
    // flush already waited for that job.
    batchItem.sortJob = m_sortJobs.size() - 1;
    m_items.push_back(std::move(batchItem));
    m_batchMaterial = material;
    m_batchViewportMap = item.viewportMapTexture;
    m_batchTextures = item.textures;
    m_batchKind = 0;
    m_batchCount += n;
    return true;
}

std::uint32_t ParticleSystemRenderer::StageEmitterParticles(const BatchItem& item)
{
    // The staging arrays are reused for each emitter, so the caller must copy them out before
    // staging the next one.
    m_stagingArrays.Clear();
    const std::vector<AttachedParticle>& particles = item.emitter->Particles();
    const std::size_t count = std::min<std::size_t>(particles.size(), kParticleQuadsPerSet);
    // The negated test also drops the emitter when the depth is NaN. It relies on the sort having
    // finished, with the farthest particle first.
    if (count == 0 || !(particles[0].viewDepth > 0.0f))
        return 0;
    std::size_t n = count;
    // When the last depth is not negative the whole run is kept without a search. Depths 9, 4 and
    // -2 go to the search, which keeps 2.
    if (!(particles[count - 1].viewDepth >= 0.0f)) {
        // Farthest first: the first particle at or behind the view ends the run.
        const auto end = std::partition_point(particles.begin(), particles.begin() + static_cast<std::ptrdiff_t>(count),
                                              [](const AttachedParticle& p) { return p.viewDepth > 0.0f; });
        n = static_cast<std::size_t>(end - particles.begin());
    }
    m_stagingParticles.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const AttachedParticle& from = particles[i];
        ParticleArrays::EmitterParticle& to = m_stagingParticles[i];
        to.position = from.position;
        // The packed colour is read from the top byte down: 0x11223344 becomes 0x11, 0x22, 0x33,
        // 0x44.
        to.colour[0] = static_cast<std::uint8_t>(from.colour >> 24);
        to.colour[1] = static_cast<std::uint8_t>(from.colour >> 16);
        to.colour[2] = static_cast<std::uint8_t>(from.colour >> 8);
        to.colour[3] = static_cast<std::uint8_t>(from.colour);
        to.size = from.size;
        to.rotation = from.rotation;
    }
    m_stagingArrays.AppendEmitterParticles(m_stagingParticles.data(), n, item.materialSlot);
    return static_cast<std::uint32_t>(n);
}

bool ParticleSystemRenderer::CanAppend(std::uint32_t n, std::int32_t viewportMap, const ParticleMaterial* material,
                                       const ParticleTextureSet* textures, std::uint32_t kind, bool local,
                                       bool scroll) const
{
    if (m_batchCount == 0)
        return true;
    if (m_batchCount + n > kParticleBatchLimit)
        return false;
    if (viewportMap != m_batchViewportMap || material != m_batchMaterial)
        return false;
    const void* atlas = textures ? textures->atlas : nullptr;
    const void* batchAtlas = m_batchTextures ? m_batchTextures->atlas : nullptr;
    if (atlas != batchAtlas)
        return false;
    // A batch of kind 0 or 1 takes either of the two and refuses the others.
    if (kind != m_batchKind && ((m_batchKind == 0 && kind != 1) || (m_batchKind == 1 && kind != 0)))
        return false;
    // Each local-space emitter takes its own slot in the constant block, which is filled for at
    // most kParticleEmittersPerBatch of them.
    if (local && m_localTransforms.size() >= kParticleEmittersPerBatch)
        return false;
    if (scroll && m_uvScrollEmitters.size() >= kParticleEmittersPerBatch)
        return false;
    return true;
}

void ParticleSystemRenderer::StartSortJob(const ParticleItem& item, const ParticlePass& pass)
{
    // The job holds the system or set alive until it has run.
    kor::shared_ptr<ParticleSystem> system = item.system;
    kor::shared_ptr<AttachedEffectSet> set = item.set;
    // The matrix is copied, since the job may run after pass has gone.
    const math::Matrix4 view = pass.sortMatrix;
    const auto sort = [system, set, view]() {
        if (system)
            system->SortForView(view);
        else if (set)
            set->SortForView(view);
    };
    // Without a pool the sort runs at once and leaves a ready future, so the waiting code needs no
    // second path.
    if (m_sortingThreadPool == nullptr) {
        std::promise<void> done;
        sort();
        done.set_value();
        m_sortJobs.push_back(done.get_future());
        return;
    }
    m_sortJobs.push_back(m_sortingThreadPool->Submit(sort));
}

bool ParticleSystemRenderer::AddInstance(const ParticleItem& item, const ParticlePass& pass,
                                         ParticleEmitterInstance& instance, std::size_t variant, bool& sortStarted)
{
    const ParticleArrays& particles = instance.m_particles;
    // A batch never needs more quads than one index set holds.
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(particles.Count(), kParticleQuadsPerSet));
    // A zero in the low 16 bits of the first particle's slot value skips the emitter, as a zero
    // slot does in AddEmitter.
    if (n == 0 || (particles.m_materialSlotsAndRotations[0][0] & 0xFFFFu) == 0)
        return false;
    const ParticleEmitterDefinition& d = *instance.m_definition;
    const std::uint32_t kind = d.m_renderType;
    // The overdraw view skips these filters and takes each kind in any pass.
    if (!m_overdrawView) {
        // Kind 2 goes only to distortion items. The others need kind 0 and header bit 0 for
        // shadows, or header bit 1 equal to the item's list flag for reflection and forward; any
        // other pass rejects them.
        if (kind == 2) {
            if (!item.isDistortion)
                return false;
        } else {
            if (item.isDistortion)
                return false;
            if (pass.passKind == kParticlePassKindShadow) {
                if (kind != 0 || (d.m_headerFlags & 1u) == 0)
                    return false;
            } else if (pass.passKind == kParticlePassKindReflection || pass.passKind == kParticlePassKindForward) {
                if (((d.m_headerFlags >> 1) & 1u) != (item.isFirstList ? 1u : 0u))
                    return false;
            } else {
                return false;
            }
        }
    }
    const bool scroll = !(d.m_uvScrollRate[0] == 0.0f) || !(d.m_uvScrollRate[1] == 0.0f);
    const bool local = (d.m_headerFlags & kParticleLocalSpace) != 0;
    ParticleMaterial* material = &m_materials.m_materials[variant];
    if (!CanAppend(n, item.viewportMapTexture, material, item.textures.Get(), kind, local, scroll))
        FlushBatch(pass);
    if (!sortStarted) {
        StartSortJob(item, pass);
        sortStarted = true;
    }
    BatchItem batchItem;
    batchItem.owner = item.system;
    batchItem.instance = &instance;
    batchItem.trail = d.m_settingA == 1;
    batchItem.sortJob = m_sortJobs.size() - 1;
    m_items.push_back(std::move(batchItem));
    m_batchMaterial = material;
    m_batchViewportMap = item.viewportMapTexture;
    m_batchTextures = item.textures;
    m_batchKind = kind;
    // Read after the flush, which resets the count to 0. With 100 particles queued and 20 more
    // added, the records below cover 100 to 120, end excluded.
    const std::uint32_t first = m_batchCount;
    m_batchCount += n;
    if (scroll) {
        ParticleUVScroll record;
        record.first = static_cast<std::uint16_t>(first);
        record.end = static_cast<std::uint16_t>(m_batchCount);
        record.region[0] = d.m_uvScrollRange[0];
        record.region[1] = d.m_uvScrollRange[1];
        record.region[2] = d.m_uvRegionSize[0];
        record.region[3] = d.m_uvRegionSize[1];
        record.rate[0] = d.m_uvScrollRate[0];
        record.rate[1] = d.m_uvScrollRate[1];
        record.rate[2] = d.m_radialFalloff[0];
        record.rate[3] = d.m_radialFalloff[1];
        // The index lets CopyBatchData find this item's own record if its particles are dropped.
        m_items.back().scrollRecord = static_cast<std::int32_t>(m_uvScrollEmitters.size());
        m_uvScrollEmitters.push_back(record);
    }
    if (local) {
        const ParticleSystem& system = *item.system;
        const math::Matrix4& w = system.Transform();
        const math::Matrix4& t = system.m_hasTargetTransform ? system.m_targetTransform : w;
        math::Matrix4 s = w;
        // Setting 1 takes the target's matrix, 2 and 3 combine the two matrices in opposite
        // orders, and the rest keep the system's own. Without a target, t equals w.
        switch (d.m_settingD) {
        case 1: s = t; break;
        case 2: s = ParticleAimedAt(w, t); break;
        case 3: s = ParticleAimedAt(t, w); break;
        default: break;
        }
        ParticleLocalTransform record;
        record.first = static_cast<std::uint16_t>(first);
        record.end = static_cast<std::uint16_t>(m_batchCount);
        // The local matrix is the left factor, so its rows are carried through s. Swapping the
        // factors would give a different placement.
        record.matrix = ParticleRowProduct(d.m_localTransform, s);
        m_items.back().localRecord = static_cast<std::int32_t>(m_localTransforms.size());
        m_localTransforms.push_back(record);
    }
    return true;
}

namespace {
// Relaxed order is enough for this flag because no other data is published with it.
std::atomic<bool> g_particleOverdrawView{false};
}  // namespace

bool GetParticleOverdrawView() { return g_particleOverdrawView.load(std::memory_order_relaxed); }

void SetParticleOverdrawView(bool on) { g_particleOverdrawView.store(on, std::memory_order_relaxed); }

void ParticleSystemRenderer::FlushBatch(const ParticlePass& pass)
{
    ParticleMaterial* material = m_batchMaterial;
    if (m_batchTextures && material != nullptr && m_batchCount != 0 && m_backend != nullptr &&
        m_materials.IsProgramReady(*material, pass.passKind)) {
        // This has to come before SetBatchConstants: the copy may drop particles and move the
        // ranges that the constants are built from.
        const std::uint32_t written = FillBatchBuffers();
        if (written > 0) {
            SetBatchConstants(*material, pass.passKind);
            ParticleBatchDraw draw;
            draw.pass = &pass;
            draw.material = material;
            draw.program = material->m_passPrograms[pass.passKind].program.Get();
            draw.textures = m_batchTextures.Get();
            draw.viewportMapTexture = m_batchViewportMap;
            draw.consts = m_consts.data();
            draw.ranges = &m_drawRanges;
            draw.overdraw = m_overdrawView;
            m_backend->Draw(draw);
            ++m_counts.batches;
            m_counts.particles += written;
            if (material == &m_materials.m_materials[2])
                ++m_counts.distortionBatches;
            NoteBatchSources();
        }
    }
    // Even an empty batch waits for its jobs before the arrays they sort can change again.
    WaitForSortJobs();
    ResetBatch();
}

void ParticleSystemRenderer::NoteBatchSources()
{
    // Pointers serve only as identities here. A source drawn in several batches is counted once
    // per frame, and one without an owner counts as a set.
    for (const BatchItem& item : m_items) {
        const void* source = item.owner ? static_cast<const void*>(item.owner.Get()) : item.set.Get();
        if (source == nullptr)
            continue;
        if (std::find(m_frameSources.begin(), m_frameSources.end(), source) == m_frameSources.end()) {
            m_frameSources.push_back(source);
            m_frameSets += item.owner ? 0u : 1u;
        }
    }
}

void ParticleSystemRenderer::DiscardBatch()
{
    WaitForSortJobs();
    ResetBatch();
}

void ParticleSystemRenderer::OnFrameEnd()
{
    m_counts.sources += m_frameSources.size();
    m_counts.sets += m_frameSets;
    m_frameSources.clear();
    m_frameSets = 0;
    m_materials.ResetSelection();
    if (m_backend != nullptr)
        m_backend->OnFrameEnd();
}

std::uint32_t ParticleSystemRenderer::FillBatchBuffers()
{
    std::uint8_t* streams[kParticleStreamCount] = {};
    bool all = true;
    for (std::uint32_t k = 0; k < kParticleStreamCount; ++k) {
        // Each stream is sized for the full batch, which is the most the copy will write; it may
        // use less.
        streams[k] = static_cast<std::uint8_t*>(m_backend->MapStream(k, m_batchCount * kParticleStreamBytes[k]));
        all = all && streams[k] != nullptr;
    }
    // One failed mapping cancels the copy, but UnmapStreams still runs for the streams that did
    // map.
    const std::uint32_t written = all ? CopyBatchData(streams) : 0;
    m_backend->UnmapStreams();
    return written;
}

namespace {

template <class Record>
void MoveParticleRecordsDown(std::vector<Record>& records, std::int32_t own, std::uint32_t cursor,
                             std::uint32_t dropped)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record& record = records[i];
        // The item's own record becomes empty. With cursor 10 and 5 particles dropped, its range
        // becomes 10 to 10 and a later record of 15 to 25 becomes 10 to 20. Other records at or
        // before the cursor belong to items already handled and stay.
        if (static_cast<std::int32_t>(i) == own) {
            record.first = static_cast<std::uint16_t>(cursor);
            record.end = static_cast<std::uint16_t>(cursor);
        } else if (record.first > cursor) {
            record.first = static_cast<std::uint16_t>(record.first - dropped);
            record.end = static_cast<std::uint16_t>(record.end - dropped);
        }
    }
}

}  // namespace

void ParticleSystemRenderer::DropItemRanges(const BatchItem& item, std::uint32_t cursor, std::uint32_t dropped)
{
    MoveParticleRecordsDown(m_localTransforms, item.localRecord, cursor, dropped);
    MoveParticleRecordsDown(m_uvScrollEmitters, item.scrollRecord, cursor, dropped);
}

std::uint32_t ParticleSystemRenderer::CopyBatchData(std::uint8_t* const* streams)
{
    m_drawRanges.Clear();
    std::uint32_t cursor = 0;
    std::uint32_t rangeStart = 0;
    for (BatchItem& item : m_items) {
        // The particle order read below is settled only once this item's sort has run.
        if (item.sortJob < m_sortJobs.size() && m_sortJobs[item.sortJob].valid())
            m_sortJobs[item.sortJob].wait();
        std::uint32_t count = 0;
        std::uint32_t n = 0;
        if (item.emitter != nullptr) {
            count = static_cast<std::uint32_t>(std::min<std::size_t>(item.emitter->Particles().size(), kParticleQuadsPerSet));
            n = StageEmitterParticles(item);
        } else {
            const ParticleArrays& particles = item.instance->m_particles;
            count = static_cast<std::uint32_t>(std::min<std::size_t>(particles.Count(), kParticleQuadsPerSet));
            n = count;
            // An instance is kept or dropped whole, judged by its first sort key. A negative or
            // NaN distance drops it, and so does having no keys.
            if (particles.m_sortKeys.empty() || !(particles.m_sortKeys[0].distance >= 0.0f))
                n = 0;
        }
        const ParticleArrays& source = item.emitter != nullptr ? m_stagingArrays : item.instance->m_particles;
        if (n < count)
            DropItemRanges(item, cursor, count - n);
        if (n > 0) {
            // The streams were mapped for m_batchCount particles, so anything beyond would be
            // written outside them.
            if (cursor + n > m_batchCount)
                return cursor;
            // A trail uses other indices, so the plain run before it is closed first.
            if (item.trail && cursor != rangeStart) {
                m_drawRanges.Add((cursor - rangeStart) * 6, rangeStart * 6);
                rangeStart = cursor;
            }
            CopyParticleStream(streams[0], kParticleStreamBytes[0], cursor, source.m_positionsAndCreationTimes, n);
            CopyParticleStream(streams[1], kParticleStreamBytes[1], cursor, source.m_offsets, n);
            CopyParticleStream(streams[2], kParticleStreamBytes[2], cursor, source.m_colours, n);
            CopyParticleStream(streams[3], kParticleStreamBytes[3], cursor, source.m_materialSlotsAndRotations, n);
            CopyParticleStream(streams[4], kParticleStreamBytes[4], cursor, source.m_uvAnimationData, n);
            CopyParticleStream(streams[5], kParticleStreamBytes[5], cursor, source.m_velocitiesAndUVScrollOffsets, n);
            CopyParticleStream(streams[6], kParticleStreamBytes[6], cursor, source.m_upAxes, n);
            CopyParticleStream(streams[7], kParticleStreamBytes[7], cursor, source.m_forwardAxes, n);
            if (item.trail && n > 1) {
                // Five trail particles at cursor 10 draw 4 links, which is 24 indices, starting 60
                // after kParticleTrailFirstIndex. A single particle has no link and is left in the
                // plain run.
                m_drawRanges.Add((n - 1) * 6, kParticleTrailFirstIndex + rangeStart * 6);
                rangeStart = cursor + n;
            }
        }
        cursor += n;
    }
    if (cursor != rangeStart)
        m_drawRanges.Add((cursor - rangeStart) * 6, rangeStart * 6);
    return cursor;
}

void ParticleSystemRenderer::SetBatchConstants(const ParticleMaterial& material, std::uint8_t passKind)
{
    using namespace particle_consts;
    std::uint8_t* block = m_consts.data();
    // Once a soft-particle program has been seen, the flag keeps the scale at 0.025 for later
    // batches too.
    if (material.m_passPrograms[passKind].active.Test(Feature::SOFT_PARTICLES))
        m_softScaleSeen = true;
    PutConst(block, kInvSoftScale, m_softScaleSeen ? 0.025f : 0.0f);
    const std::array<float, 4> atlasMeta = m_batchTextures ? m_batchTextures->atlasMeta : std::array<float, 4>{};
    PutConst(block, kAtlasMeta, atlasMeta);
    const math::Matrix4 identity;
    const std::uint32_t terminator[2] = {0, 0xFFFF};
    const float zero[4] = {};
    for (std::size_t i = 0; i < m_localTransforms.size(); ++i) {
        // Records count particles but the block wants vertices, four per particle, so 100 to 120
        // becomes 400 to 480.
        const std::uint32_t range[2] = {4u * m_localTransforms[i].first, 4u * m_localTransforms[i].end};
        PutConst(block, kTransformRanges + static_cast<std::uint32_t>(16 * i), range);
        PutConst(block, kTransforms + static_cast<std::uint32_t>(64 * i), m_localTransforms[i].matrix.m);
    }
    // The first free slot gets an identity matrix and the range 0 to 0xFFFF. Slots after it are
    // not written, and a full table gets no such entry.
    if (m_localTransforms.size() < kParticleEmittersPerBatch) {
        const std::uint32_t i = static_cast<std::uint32_t>(m_localTransforms.size());
        PutConst(block, kTransformRanges + 16 * i, terminator);
        PutConst(block, kTransforms + 64 * i, identity.m);
    }
    for (std::size_t i = 0; i < m_uvScrollEmitters.size(); ++i) {
        const ParticleUVScroll& record = m_uvScrollEmitters[i];
        const std::uint32_t range[2] = {4u * record.first, 4u * record.end};
        const std::uint32_t at = static_cast<std::uint32_t>(16 * i);
        PutConst(block, kScrollRanges + at, range);
        PutConst(block, kScrollRegions + at, record.region);
        PutConst(block, kScrollRates + at, record.rate);
    }
    if (m_uvScrollEmitters.size() < kParticleEmittersPerBatch) {
        const std::uint32_t at = static_cast<std::uint32_t>(16 * m_uvScrollEmitters.size());
        PutConst(block, kScrollRanges + at, terminator);
        PutConst(block, kScrollRegions + at, zero);
        PutConst(block, kScrollRates + at, zero);
    }
}

void ParticleSystemRenderer::WaitForSortJobs()
{
    // wait does not rethrow, so a sort that threw does not stop the batch from being reset.
    for (std::future<void>& job : m_sortJobs) {
        if (job.valid())
            job.wait();
    }
    m_sortJobs.clear();
}

void ParticleSystemRenderer::ResetBatch()
{
    // Items hold raw pointers to emitters, which rely on the owner or set stored beside them, so
    // both are let go together.
    m_items.clear();
    m_batchTextures = {};
    m_batchMaterial = nullptr;
    m_batchCount = 0;
    m_batchKind = 0;
    m_localTransforms.clear();
    m_uvScrollEmitters.clear();
    m_batchViewportMap = -1;
}

}  // namespace kor::graphics

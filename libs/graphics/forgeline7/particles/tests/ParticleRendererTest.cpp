// The particle renderer without GL: the quad index sets, ring ageing, the materials' feature masks
// and program selection, batching and the batch draw's ranges and constants, through a backend
// that records what a flush maps, writes and draws.
#include "graphics/forgeline7/particles/AttachedEffectSet.h"
#include "graphics/forgeline7/particles/ParticleMaterial.h"
#include "graphics/forgeline7/particles/ParticleMaterialResolve.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"
#include "graphics/forgeline7/particles/ParticleSystemRenderer.h"
#include "graphics/forgeline7/particles/tests/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace kor::graphics {
namespace {

using F = Feature;

// Programs that are always ready; counts fetches and polls.
class RendererTestPrograms final : public ParticleProgramSource {
public:
    // Makes a new program for each request, so nothing is shared here and the length of fetches
    // shows how often the caller really asked.
    kor::shared_ptr<ShaderProgram> GetProgram(std::uint32_t type, const FeatureMask& mask,
                                              const render::VertexLayout*) override
    {
        fetches.push_back({type, mask});
        return kor::MakeShared<ShaderProgram>(type, mask, 0, 0);
    }
    void Poll(ShaderProgram&) override { ++polls; }
    bool IsReady(ShaderProgram&) override { return true; }

    struct Fetch {
        std::uint32_t type;
        FeatureMask mask;
    };
    std::vector<Fetch> fetches;
    int polls = 0;
};

// Records every flush: the stream bytes written, the ranges, the constants block and the variant.
class RendererTestBackend final : public ParticleDrawBackend {
public:
    // Fills the stream with 0xCD, so bytes the renderer leaves unwritten do not pass for zeros. A
    // refused stream returns null and is not counted in mapped. Mapping a stream again replaces
    // its old contents, so streams holds what the latest flush wrote.
    void* MapStream(std::uint32_t stream, std::uint32_t bytes) override
    {
        if (failStream == static_cast<int>(stream))
            return nullptr;
        streams[stream].assign(bytes, 0xCD);
        ++mapped;
        return streams[stream].data();
    }
    // Moves the open mappings into the running total, so a call with nothing mapped adds zero.
    void UnmapStreams() override { unmapped += mapped, mapped = 0; }
    // Copies the ranges, the constants and stream 0, because the next flush overwrites the
    // streams. The material stays a plain pointer, which the tests compare by address.
    void Draw(const ParticleBatchDraw& draw) override
    {
        Batch batch;
        batch.counts = draw.ranges->counts;
        batch.offsets = draw.ranges->offsets;
        batch.consts.assign(draw.consts, draw.consts + kParticleConstsSize);
        batch.material = draw.material;
        batch.positions = streams[0];
        batches.push_back(std::move(batch));
    }

    struct Batch {
        std::vector<std::int32_t> counts;
        std::vector<std::uint64_t> offsets;
        std::vector<std::uint8_t> consts;
        const ParticleMaterial* material = nullptr;
        std::vector<std::uint8_t> positions;
    };
    std::vector<Batch> batches;
    std::map<std::uint32_t, std::vector<std::uint8_t>> streams;
    int mapped = 0;
    int unmapped = 0;
    int failStream = -1;
};

// The tests fill this by position, so the order of the fields matters: {5, 0, 0, 1} is five
// particles of kind 0 with no header flags and settingA 1, which makes the emitter a trail.
struct RenderedEmitter {
    std::uint32_t particles = 1;
    std::uint32_t renderType = 0;
    std::uint32_t headerFlags = 0;
    std::uint32_t settingA = 0;
    float scrollRate = 0.0f;
    float depth = 10.0f;  // view distance of every particle (negative: behind the view)
};

// Joins a renderer to the recording backend and program source. A test queues items with Render or
// RenderItem, calls FlushBatch to have the last batch drawn, and then reads m_backend.batches; a
// batch also goes out early when the next instance cannot join it.
class ParticleRendererTest : public testing::ParticleTest {
protected:
    ParticleRendererTest() : m_renderer(nullptr)
    {
        m_renderer.SetBackend(&m_backend);
        m_renderer.Materials().m_programs = &m_programs;
        for (std::uint32_t t = 0; t < 6; ++t)
            m_renderer.Materials().m_materials[t].SetType(t);
        // Tests that need another pass kind change m_pass themselves. They flush or discard what
        // is pending first, so a batch is not drawn under a different pass from the one it was
        // gathered for.
        m_pass.passKind = kParticlePassKindForward;
        m_textures = kor::MakeShared<ParticleTextureSet>();
    }

    // A system whose emitters hold the given particles, sorted for the identity view (distance =
    // |z|, so a particle at depth d has key |d|; a negative depth makes the first key negative).
    kor::shared_ptr<ParticleSystem> MakeSystem(const std::vector<RenderedEmitter>& specs)
    {
        auto definition = kor::MakeShared<ParticleSystemDefinition>();
        definition->m_emitters.resize(specs.size());
        for (std::size_t i = 0; i < specs.size(); ++i) {
            ParticleEmitterDefinition& d = definition->m_emitters[i];
            d.m_system = definition.Get();
            d.m_renderType = specs[i].renderType;
            d.m_headerFlags = specs[i].headerFlags;
            d.m_settingA = specs[i].settingA;
            d.m_uvScrollRate[0] = specs[i].scrollRate;
        }
        // The fixture keeps a reference of its own, so a definition lives until the test ends even
        // when its system was a temporary.
        m_definitions.push_back(definition);
        auto system = kor::MakeShared<ParticleSystem>(definition, ParticleAttachmentState());
        for (std::size_t i = 0; i < specs.size(); ++i) {
            ParticleArrays& arrays = system->m_emitters[i].m_particles;
            // x is the particle's index within its emitter, which lets a test recognise a particle
            // in the position stream.
            for (std::uint32_t p = 0; p < specs[i].particles; ++p)
                testing::AddTestParticle(arrays, {static_cast<float>(p), 0.0f, std::fabs(specs[i].depth)}, {});
            // The keys of one emitter are equal and in index order. They carry the signed depth,
            // while the position above uses its absolute value.
            for (std::uint32_t p = 0; p < specs[i].particles; ++p)
                arrays.m_sortKeys[p] = {p, specs[i].depth};
        }
        // The system counts as sorted for the identity view: its sort jobs leave the keys as set.
        return system;
    }

    ParticleItem Item(const kor::shared_ptr<ParticleSystem>& system, bool firstList = false)
    {
        ParticleItem item;
        item.system = system;
        item.textures = m_textures;
        item.isFirstList = firstList;
        return item;
    }

    // Only queues the system's instances; unless the batch has to be flushed to make room, nothing
    // reaches the backend until FlushBatch.
    void Render(const kor::shared_ptr<ParticleSystem>& system) { m_renderer.RenderItem(Item(system), m_pass); }

    // The renderer holds plain pointers to the programs and the backend. Both are declared before
    // it and so are destroyed after it.
    RendererTestPrograms m_programs;
    RendererTestBackend m_backend;
    ParticleSystemRenderer m_renderer;
    ParticlePass m_pass;
    kor::shared_ptr<const ParticleTextureSet> m_textures;
    std::vector<kor::shared_ptr<ParticleSystemDefinition>> m_definitions;
};

// Copies the bytes, since the block is a plain byte vector that should not be read through a
// pointer of another type. The caller keeps offset + 4 within the block.
std::uint32_t ParticleConstWord(const std::vector<std::uint8_t>& block, std::uint32_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, block.data() + offset, 4);
    return value;
}

float ParticleConstFloat(const std::vector<std::uint8_t>& block, std::uint32_t offset)
{
    float value = 0;
    std::memcpy(&value, block.data() + offset, 4);
    return value;
}

TEST(ParticleQuadIndicesTest, TwoSetsOfQuadsAndTrailLinks)
{
    const std::vector<std::uint16_t> indices = BuildParticleQuadIndices();
    // Two sets of 16383 quads with 6 indices each make 196596 indices, or 393192 bytes at 2 bytes
    // apiece. The second set starts at 16383 * 6 = 98298.
    ASSERT_EQ(indices.size() * 2, 393192u);
    ASSERT_EQ(kParticleTrailFirstIndex, 98298u);
    // The first two quads, one from the middle and the last one of the set.
    for (std::uint32_t i : {0u, 1u, 7000u, 16382u}) {
        const std::uint32_t v = 4 * i;
        const std::uint16_t* a = &indices[6 * i];
        const std::uint16_t* b = &indices[98298 + 6 * i];
        EXPECT_EQ(std::vector<std::uint32_t>(a, a + 6), (std::vector<std::uint32_t>{v + 2, v + 1, v, v + 3, v + 2, v}));
        // A link joins the last two vertices of one quad to the first two of the next, v + 2 to v
        // + 5, so a trail of n particles needs n - 1 links.
        EXPECT_EQ(std::vector<std::uint32_t>(b, b + 6),
                  (std::vector<std::uint32_t>{v + 4, v + 3, v + 2, v + 5, v + 4, v + 2}));
    }
    // The last quad starts at vertex 4 * 16382 = 65528 and ends at 65531; its link reaches 65533.
    // A link one quad further on would need vertex 65537, which 16 bits cannot hold.
    EXPECT_EQ(*std::max_element(indices.begin(), indices.begin() + 98298), 65531);
    EXPECT_EQ(*std::max_element(indices.begin() + 98298, indices.end()), 65533);
}

TEST(ParticleRingTest, BuffersGoTwoFrameEndsAfterUseAndTheNewestStays)
{
    ParticleRingCounters counters;
    // A ring of one buffer never ages.
    EXPECT_EQ(AgeParticleRing(counters, 1), 0u);
    EXPECT_EQ(counters.newest, 0u);
    // Frame 1 draws into buffers 0 and 1, frame 2 into buffer 2, later frames draw nothing. Each
    // counted buffer passes through old and older before it goes; the newest never goes.
    std::size_t ring = 2;
    std::vector<std::size_t> released;
    for (int frame = 1; frame <= 6; ++frame) {
        // The buffer added during frame 2 has to be in the ring before that frame's end is
        // counted.
        if (frame == 2)
            ++ring;
        // The function returns how many buffers to drop, and the caller shrinks the ring itself,
        // so the next call gets the new size. After the six frame ends the ring holds 2, 3, 3, 2,
        // 1 and 1 buffers.
        const std::size_t gone = AgeParticleRing(counters, ring);
        released.push_back(gone);
        ring -= gone;
    }
    EXPECT_EQ(released, (std::vector<std::size_t>{0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(ring, 1u);
}

TEST(ParticleMaterialTest, FeatureSetsByType)
{
    ParticleMaterial materials[6];
    for (std::uint32_t t = 0; t < 6; ++t)
        materials[t].SetType(t);
    // Index 5 is the forward pass, the slot that a forward selection fills in
    // PassProgramSelection.
    const auto forward = [&](std::uint32_t t) { return materials[t].m_passPrograms[5].allowed; };
    FeatureMask onlyView;
    onlyView.Set(F::VIEW_TRANSFORMS);
    EXPECT_EQ(forward(3), onlyView);
    EXPECT_TRUE(forward(1).Test(F::VIEWPORTMAP));
    EXPECT_FALSE(forward(1).Test(F::FOG_DISTANCE));
    EXPECT_TRUE(forward(0).Test(F::FOG_DISTANCE));
    EXPECT_FALSE(forward(0).Test(F::VIEWPORTMAP));
    for (std::uint32_t t = 0; t < 6; ++t) {
        // 0x25 sets bits 0, 2 and 5, the same pass kinds whose programs are looked at here.
        EXPECT_EQ(materials[t].m_passKindMask, 0x25u);
        EXPECT_EQ(forward(t).Test(F::FL7_MATERIAL), t == 4 || t == 5) << t;
        EXPECT_EQ(materials[t].m_passPrograms[2].allowed.Test(F::FL7_MATERIAL), t == 4 || t == 5) << t;
        FeatureMask shadow;
        shadow.Set(F::VIEW_TRANSFORMS);
        shadow.Set(F::TIME);
        EXPECT_EQ(materials[t].m_passPrograms[0].allowed, shadow);
    }
    ParticleMaterial flagged[6];
    for (std::uint32_t t = 0; t < 6; ++t) {
        // Set before SetType, which works out the allowed features; the flag would come too late
        // afterwards.
        flagged[t].m_flags = ParticleMaterial::kFlagFl7;
        flagged[t].SetType(t);
        // Type 3 keeps its single forward feature even with the flag, yet gains the material
        // feature in slot 2 like the other types.
        EXPECT_EQ(flagged[t].m_passPrograms[5].allowed.Test(F::FL7_MATERIAL), t != 3) << t;
        EXPECT_TRUE(flagged[t].m_passPrograms[2].allowed.Test(F::FL7_MATERIAL)) << t;
    }
}

// Walks one material set through a series of selections. The programs picked earlier stay in their
// slots, so each step depends on the ones before it; clearing fetches between steps isolates what
// a single selection asks for.
TEST(ParticleMaterialTest, PassProgramSelection)
{
    RendererTestPrograms programs;
    ParticleMaterialSet set;
    set.m_programs = &programs;
    for (std::uint32_t t = 0; t < 6; ++t)
        set.m_materials[t].SetType(t);
    FeatureMask features;
    features.Set(F::VIEW_TRANSFORMS);
    features.Set(F::LIT_PARTICLES);
    features.Set(F::SUNLIGHT_DIRECT_LIGHTING);
    features.Set(F::SUNLIGHT_SHADOWS);
    features.Set(F::HDR_SCALE);
    set.SelectPassPrograms(kParticlePassKindReflection, features, nullptr);
    // Materials 0, 1, 4 and 5 take lit programs; 2 and 3 none in a reflection pass.
    ASSERT_EQ(programs.fetches.size(), 4u);
    for (const RendererTestPrograms::Fetch& fetch : programs.fetches) {
        EXPECT_EQ(fetch.type, kParticleProgramLit);
        EXPECT_TRUE(fetch.mask.Test(F::SUNLIGHT_DIRECT_LIGHTING));
        EXPECT_TRUE(fetch.mask.Test(F::SUNLIGHT_SHADOWS));
        EXPECT_FALSE(fetch.mask.Test(F::HDR_SCALE));  // no HDR controller flag
    }
    // The same selection again changes nothing.
    const int polls = programs.polls;
    set.SelectPassPrograms(kParticlePassKindReflection, features, nullptr);
    EXPECT_EQ(programs.fetches.size(), 4u);
    EXPECT_EQ(programs.polls, polls);
    // Shadow pass: type 12 for 0, 1, 4, 5 only.
    programs.fetches.clear();
    set.SelectPassPrograms(kParticlePassKindShadow, features, nullptr);
    ASSERT_EQ(programs.fetches.size(), 4u);
    EXPECT_FALSE(set.m_materials[2].m_passPrograms[0].program);
    EXPECT_FALSE(set.m_materials[3].m_passPrograms[0].program);
    // Forward without distortion: material 2 keeps what it had (nothing), 3 takes the overdraw type.
    programs.fetches.clear();
    set.SelectPassPrograms(kParticlePassKindForward, features, nullptr);
    EXPECT_FALSE(set.m_materials[2].m_passPrograms[5].program);
    ASSERT_TRUE(set.m_materials[3].m_passPrograms[5].program);
    EXPECT_EQ(set.m_materials[3].m_passPrograms[5].program->type, kParticleProgramOverdraw);
    // The changed features alone are enough for a new selection in the same pass; no reset is
    // needed.
    features.Set(F::DISTORTION_PARTICLES);
    set.SelectPassPrograms(kParticlePassKindForward, features, nullptr);
    ASSERT_TRUE(set.m_materials[2].m_passPrograms[5].program);
    EXPECT_EQ(set.m_materials[2].m_passPrograms[5].program->type, kParticleProgramDistortion);
}

// Lit materials scatter in the haze only while the frame has the haze with the sun's light and
// shadows and the environment's haze shows; the others never.
TEST(ParticleMaterialTest, TheHazeGateFollowsTheFeaturesAndTheEnvironment)
{
    RendererTestPrograms programs;
    ParticleMaterialSet set;
    set.m_programs = &programs;
    for (std::uint32_t t = 0; t < 6; ++t)
        set.m_materials[t].SetType(t);
    bool visible = true;
    // Captures the local by reference, so changing visible below changes the answer at the next
    // selection.
    set.m_volumetricVisible = [&visible] { return visible; };
    FeatureMask features;
    for (F f : {F::VIEW_TRANSFORMS, F::VOLUMETRIC_SCATTERING, F::SUNLIGHT_DIRECT_LIGHTING, F::SUNLIGHT_SHADOWS})
        features.Set(f);
    // Reads active, the features of the current selection, and not allowed, which is what the type
    // could take at most.
    const auto hazed = [&](std::size_t v) {
        return set.m_materials[v].m_passPrograms[kParticlePassKindForward].active.Test(F::VOLUMETRIC_SCATTERING);
    };
    set.SelectPassPrograms(kParticlePassKindForward, features, nullptr);
    for (std::size_t v = 0; v < ParticleMaterialSet::kVariants; ++v)
        EXPECT_EQ(hazed(v), v != 2 && v != 3) << v;
    visible = false;
    // The pass and the features are the same as before, and visible is not part of either. Without
    // the reset the selection would count as a repeat and the haze would stay on.
    set.ResetSelection();
    set.SelectPassPrograms(kParticlePassKindForward, features, nullptr);
    EXPECT_FALSE(hazed(0));
    visible = true;
    // The haze is visible again here, so the missing sun shadows are what turns it off.
    features.Clear(F::SUNLIGHT_SHADOWS);
    set.ResetSelection();
    set.SelectPassPrograms(kParticlePassKindForward, features, nullptr);
    EXPECT_FALSE(hazed(0));
}

TEST_F(ParticleRendererTest, AnEmptyBatchTakesALargeInstanceUpToOneIndexSet)
{
    Render(MakeSystem({{12000}}));
    EXPECT_EQ(m_renderer.PendingParticles(), 12000u);
    // 12000 + 20000 particles do not fit together, so the first batch goes out and the now empty
    // one takes 16383 of the 20000. The remaining particles of that instance are not carried into
    // another batch.
    Render(MakeSystem({{20000}}));  // flushes the first; capped at the quads one set holds
    EXPECT_EQ(m_renderer.PendingParticles(), kParticleQuadsPerSet);
    m_renderer.FlushBatch(m_pass);
    ASSERT_EQ(m_backend.batches.size(), 2u);
    EXPECT_EQ(m_backend.batches[0].counts, (std::vector<std::int32_t>{12000 * 6}));
    EXPECT_EQ(m_backend.batches[1].counts, (std::vector<std::int32_t>{static_cast<std::int32_t>(kParticleQuadsPerSet * 6)}));
    // Stream 0 takes 64 bytes per particle and is sized for the capped count, not for the 20000
    // asked for.
    EXPECT_EQ(m_backend.streams[0].size(), kParticleQuadsPerSet * 64u);
}

TEST_F(ParticleRendererTest, NineLocalOrScrollingInstancesMakeTwoBatches)
{
    // The first round uses instances in local space, the second scrolling ones. Either kind needs
    // an entry in a table of eight in the constants block, so the ninth instance starts a new
    // batch.
    for (const RenderedEmitter spec : {RenderedEmitter{2, 0, kParticleLocalSpace}, RenderedEmitter{2, 0, 0, 0, 0.5f}}) {
        m_backend.batches.clear();
        Render(MakeSystem(std::vector<RenderedEmitter>(9, spec)));
        m_renderer.FlushBatch(m_pass);
        ASSERT_EQ(m_backend.batches.size(), 2u);
        // Eight instances of 2 particles with 6 indices each give 96, in one range because they
        // lie next to each other.
        EXPECT_EQ(m_backend.batches[0].counts, (std::vector<std::int32_t>{8 * 2 * 6}));
        EXPECT_EQ(m_backend.batches[1].counts, (std::vector<std::int32_t>{2 * 6}));
    }
}

// The counts take each system drawn in a frame once, however many of its emitters were drawn and
// however many batches and passes drew it.
TEST_F(ParticleRendererTest, CountsTakeEachSystemOncePerFrame)
{
    const kor::shared_ptr<ParticleSystem> pair = MakeSystem({{2}, {3}});
    Render(pair);
    Render(MakeSystem({{4}}));
    m_renderer.FlushBatch(m_pass);
    Render(pair);  // a second pass
    m_renderer.FlushBatch(m_pass);
    // The frame has to end before the counts are taken, so that its set of drawn systems is added
    // to the sources.
    m_renderer.OnFrameEnd();
    ParticleSystemRenderer::Counts counts = m_renderer.TakeCounts();
    EXPECT_EQ(counts.batches, 2u);
    // The first batch holds 2 + 3 + 4 = 9 particles and the second pass draws the pair's 5 again.
    // Particles count once per draw, while the pair counts as one source.
    EXPECT_EQ(counts.particles, 14u);
    EXPECT_EQ(counts.sources, 2u);
    for (int frame = 0; frame < 2; ++frame) {
        Render(MakeSystem(std::vector<RenderedEmitter>(9, RenderedEmitter{2, 0, kParticleLocalSpace})));
        m_renderer.FlushBatch(m_pass);
        m_renderer.OnFrameEnd();
    }
    counts = m_renderer.TakeCounts();
    // Nine local instances need two batches, and that happens in each of the two frames.
    EXPECT_EQ(counts.batches, 4u);
    EXPECT_EQ(counts.sources, 2u) << "one system in each of two frames";
    // Taking the counts also resets them, so a second call without new frames gives zero.
    EXPECT_EQ(m_renderer.TakeCounts().sources, 0u) << "taken";
}

TEST_F(ParticleRendererTest, KindsZeroAndOneShareABatchKindTwoDoesNot)
{
    // With the material the same for all, a split between batches can only come from the kind.
    m_renderer.SetOverdrawView(true);  // one material for every kind
    Render(MakeSystem({{1, 0}, {1, 1}, {1, 0}}));
    EXPECT_EQ(m_backend.batches.size(), 0u);
    // The kind 2 instance cannot join, so the three particles waiting are drawn first, as 3 * 6 =
    // 18 indices, and it waits in a batch of its own.
    Render(MakeSystem({{1, 2}}));
    EXPECT_EQ(m_backend.batches.size(), 1u);
    m_renderer.FlushBatch(m_pass);
    ASSERT_EQ(m_backend.batches.size(), 2u);
    EXPECT_EQ(m_backend.batches[0].counts, (std::vector<std::int32_t>{18}));
}

// Runs the filters one after another on a single renderer. The flush before each change of pass
// empties the batch, so PendingParticles counts just the instances taken by the step that follows.
TEST_F(ParticleRendererTest, PassFilters)
{
    // A distortion item draws only kind-2 instances, and only where the pass has distortion.
    ParticleItem distortion = Item(MakeSystem({{3, 2}, {4, 0}}));
    distortion.isDistortion = true;
    m_renderer.RenderItem(distortion, m_pass);
    EXPECT_EQ(m_renderer.PendingParticles(), 0u);
    m_pass.features.Set(F::DISTORTION_PARTICLES);
    m_renderer.RenderItem(distortion, m_pass);
    EXPECT_EQ(m_renderer.PendingParticles(), 3u);
    m_renderer.FlushBatch(m_pass);
    ASSERT_EQ(m_backend.batches.size(), 1u);
    EXPECT_EQ(m_backend.batches[0].material, &m_renderer.Materials().m_materials[2]);
    EXPECT_EQ(m_renderer.TakeCounts().distortionBatches, 1u);
    // Shadow pass: kind 0 with header bit 0 only.
    m_pass.passKind = kParticlePassKindShadow;
    // The 5 lack the header bit and the 7 have it but are of kind 1, which leaves the 6.
    Render(MakeSystem({{5, 0, 0}, {6, 0, 1}, {7, 1, 1}}));
    EXPECT_EQ(m_renderer.PendingParticles(), 6u);
    // Forward: header bit 1 must match the item's list.
    m_renderer.FlushBatch(m_pass);
    m_pass.passKind = kParticlePassKindForward;
    // The item is on the first list, so the emitter with header flag value 2 is taken and the one
    // without it is left out.
    m_renderer.RenderItem(Item(MakeSystem({{5, 0, 0}, {6, 0, 2}}), true), m_pass);
    EXPECT_EQ(m_renderer.PendingParticles(), 6u);
    // Other pass kinds draw no instance.
    m_renderer.FlushBatch(m_pass);
    // Kind 3 is not among the materials' pass kinds 0, 2 and 5.
    m_pass.passKind = 3;
    Render(MakeSystem({{5}}));
    EXPECT_EQ(m_renderer.PendingParticles(), 0u);
}

// A flush waits for the pending sort jobs and clears them. Had the second item started its job
// before the flush it caused, that job would be gone too and the count below would be 0 instead of
// 1.
TEST_F(ParticleRendererTest, ASortJobStartsAfterTheFlushItsItemCaused)
{
    Render(MakeSystem({{9000}}));
    EXPECT_EQ(m_renderer.PendingSortJobs(), 1u);
    // 9000 + 2000 would fit into the 16383 quads of a set, but a batch that already holds
    // something has a lower limit than an empty one, which takes 12000 at once.
    Render(MakeSystem({{2000}}));  // flushes first, then starts its own job
    EXPECT_EQ(m_backend.batches.size(), 1u);
    EXPECT_EQ(m_renderer.PendingSortJobs(), 1u);
    EXPECT_EQ(m_renderer.PendingParticles(), 2000u);
}

TEST_F(ParticleRendererTest, AFlushWithoutTexturesStillWaitsAndResets)
{
    ParticleItem item = Item(MakeSystem({{4}}));
    // Without textures there is nothing to draw with, but the sort job has been started all the
    // same and has to be finished before the batch is reset.
    item.textures = {};
    m_renderer.RenderItem(item, m_pass);
    EXPECT_EQ(m_renderer.PendingSortJobs(), 1u);
    m_renderer.FlushBatch(m_pass);
    EXPECT_EQ(m_renderer.PendingSortJobs(), 0u);
    EXPECT_EQ(m_renderer.PendingParticles(), 0u);
    EXPECT_TRUE(m_backend.batches.empty());
}

// Plain instances are drawn from the first index set, 6 indices per particle. Trails of two or
// more are drawn from the second, 6 indices per link, and each gets a range of its own, since a
// shared range would link the end of one trail to the start of the next.
TEST_F(ParticleRendererTest, TrailRanges)
{
    // Plain 3, trail 5, trail 1, plain 2, trail 4, trail 3.
    Render(MakeSystem({{3}, {5, 0, 0, 1}, {1, 0, 0, 1}, {2}, {4, 0, 0, 1}, {3, 0, 0, 1}}));
    m_renderer.FlushBatch(m_pass);
    ASSERT_EQ(m_backend.batches.size(), 1u);
    const RendererTestBackend::Batch& batch = m_backend.batches[0];
    // Set A [0, 3); links of the trail at 3; the 1-particle trail joins the run [8, 11); links at
    // 11 and at 15.
    EXPECT_EQ(batch.counts, (std::vector<std::int32_t>{18, 24, 18, 18, 12}));
    // Offsets are in bytes: 2 per index, and 6 indices per particle before the range. The trail at
    // particle 11 starts at 98298 + 11 * 6 = 98298 + 66 in the second set.
    EXPECT_EQ(batch.offsets, (std::vector<std::uint64_t>{0, 2 * (98298 + 18), 2 * 48, 2 * (98298 + 66),
                                                         2 * (98298 + 90)}));
}

TEST_F(ParticleRendererTest, LocalTransformsAndTheirTerminator)
{
    Render(MakeSystem(std::vector<RenderedEmitter>(3, RenderedEmitter{2, 0, kParticleLocalSpace})));
    m_renderer.FlushBatch(m_pass);
    ASSERT_EQ(m_backend.batches.size(), 1u);
    const std::vector<std::uint8_t>& block = m_backend.batches[0].consts;
    using namespace particle_consts;
    // Ranges count vertices, 4 per particle, with the end excluded. Each instance has 2 particles,
    // so entry 1 covers 8 to 16.
    EXPECT_EQ(ParticleConstWord(block, kTransformRanges + 16), 8u);
    EXPECT_EQ(ParticleConstWord(block, kTransformRanges + 20), 16u);
    // Entry 3 follows the last instance and ends the list with the pair 0 and 0xFFFF; the matrix
    // in the same place is the identity.
    EXPECT_EQ(ParticleConstWord(block, kTransformRanges + 48), 0u);
    EXPECT_EQ(ParticleConstWord(block, kTransformRanges + 52), 0xFFFFu);
    const math::Matrix4 identity;
    EXPECT_EQ(std::memcmp(block.data() + kTransforms + 3 * 64, identity.m, 64), 0);
    EXPECT_EQ(ParticleConstWord(block, kScrollRanges + 4), 0xFFFFu);  // no scrolling instance: entry 0 ends

    m_backend.batches.clear();
    // Eight instances fill the table, so entry 7 is a real range, 7 * 4 = 28 to 32, and there is
    // no terminator after them.
    Render(MakeSystem(std::vector<RenderedEmitter>(8, RenderedEmitter{1, 0, kParticleLocalSpace})));
    m_renderer.FlushBatch(m_pass);
    ASSERT_EQ(m_backend.batches.size(), 1u);
    EXPECT_EQ(ParticleConstWord(m_backend.batches[0].consts, kTransformRanges + 7 * 16), 28u);
    EXPECT_EQ(ParticleConstWord(m_backend.batches[0].consts, kTransformRanges + 7 * 16 + 4), 32u);
}

// How many particles lie in front of the view is settled by the flush, after the ranges were
// handed out in order. Ranges behind a dropped instance therefore have to move down with their
// vertices, or its neighbours would be drawn with the wrong transform.
TEST_F(ParticleRendererTest, AnInstanceBehindTheViewMovesLaterRangesDown)
{
    Render(MakeSystem({{2, 0, kParticleLocalSpace}, {3, 0, kParticleLocalSpace, 0, 0.0f, -1.0f},
                       {4, 0, kParticleLocalSpace}}));
    m_renderer.FlushBatch(m_pass);
    ASSERT_EQ(m_backend.batches.size(), 1u);
    const RendererTestBackend::Batch& batch = m_backend.batches[0];
    // 2 + 4 particles remain, and with the gap closed they form a single range of 6 * 6 indices.
    EXPECT_EQ(batch.counts, (std::vector<std::int32_t>{36}));
    using namespace particle_consts;
    const auto range = [&](int i) {
        return std::pair(ParticleConstWord(batch.consts, kTransformRanges + 16 * i),
                         ParticleConstWord(batch.consts, kTransformRanges + 16 * i + 4));
    };
    EXPECT_EQ(range(0), std::pair(0u, 8u));
    EXPECT_EQ(range(1), std::pair(8u, 8u));  // the dropped instance covers nothing
    // Starts at vertex 2 * 4 = 8 and covers 4 * 4 = 16 vertices.
    EXPECT_EQ(range(2), std::pair(8u, 24u));
    // The third instance's particles follow the first's directly.
    float x = 0;
    std::memcpy(&x, batch.positions.data() + 2 * 64, 4);
    EXPECT_EQ(x, 0.0f);
    // Slot 5 tells the layouts apart: it holds particle 3 of the third instance when the gap is
    // closed, but would hold its particle 0 if the dropped three still took up room.
    std::memcpy(&x, batch.positions.data() + 5 * 64, 4);
    EXPECT_EQ(x, 3.0f);
}

// Builds the whole block from literal offsets instead of the named constants, so a change to the
// layout shows up here. One emitter scrolls and the other is in local space, which fills one entry
// in each table.
TEST_F(ParticleRendererTest, TheConstantsBlockMatchesOneBuiltByHand)
{
    const auto system = MakeSystem({{2, 0, 0, 0, 0.25f}, {1, 0, kParticleLocalSpace}});
    // The system sees its definition as const, but MakeSystem created it as a mutable object, so
    // the cast may write to it. This has to happen before the item is rendered.
    ParticleEmitterDefinition& scroll = const_cast<ParticleEmitterDefinition&>(*system->m_emitters[0].m_definition);
    scroll.m_uvScrollRange[0] = 1.0f;
    scroll.m_uvScrollRange[1] = 2.0f;
    scroll.m_uvRegionSize[0] = 3.0f;
    scroll.m_uvRegionSize[1] = 4.0f;
    scroll.m_uvScrollRate[1] = 0.5f;
    scroll.m_radialFalloff[0] = 6.0f;
    scroll.m_radialFalloff[1] = 7.0f;
    system->Transform().m[3][0] = 100.0f;
    auto textures = kor::MakeShared<ParticleTextureSet>();
    textures->atlasMeta = {256.0f, 16.0f, 1.0f / 4096.0f, 4.0f};
    ParticleItem item = Item(system);
    item.textures = textures;
    m_renderer.RenderItem(item, m_pass);
    m_renderer.FlushBatch(m_pass);
    ASSERT_EQ(m_backend.batches.size(), 1u);

    // Starts from zeros and is compared as a whole, so the bytes that no instance uses have to be
    // zero in the drawn block too.
    std::vector<std::uint8_t> expected(kParticleConstsSize, 0);
    const auto put = [&](std::uint32_t offset, const void* data, std::size_t size) {
        std::memcpy(expected.data() + offset, data, size);
    };
    const float meta[4] = {256.0f, 16.0f, 1.0f / 4096.0f, 4.0f};
    put(16, meta, 16);
    // The local emitter comes after 2 particles, or 8 vertices, and its one particle covers
    // vertices 8 to 12.
    const std::uint32_t localRange[2] = {8, 12};
    put(32, localRange, 8);
    math::Matrix4 moved;
    moved.m[3][0] = 100.0f;
    put(160, moved.m, 64);
    // Goes into entry 1, at 32 + 16 = 48, right after the one range in use. The matrix table has
    // the identity in the matching place, at 160 + 64.
    const std::uint32_t terminator[2] = {0, 0xFFFF};
    put(48, terminator, 8);
    const math::Matrix4 identity;
    put(160 + 64, identity.m, 64);
    const std::uint32_t scrollRange[2] = {0, 8};
    put(672, scrollRange, 8);
    // The first two values are the scroll range and the last two the region size.
    const float region[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    put(800, region, 16);
    // The scroll rate shares its entry with the radial falloff: 0.25 comes from the emitter's spec
    // and the other three are set above.
    const float rate[4] = {0.25f, 0.5f, 6.0f, 7.0f};
    put(928, rate, 16);
    put(672 + 16, terminator, 8);
    EXPECT_EQ(m_backend.batches[0].consts, expected);
    EXPECT_EQ(ParticleConstFloat(expected, 0), 0.0f);
    EXPECT_EQ(HashParticleConsts(expected.data()), HashParticleConsts(m_backend.batches[0].consts.data()));
}

TEST_F(ParticleRendererTest, AStreamThatCannotBeMappedDrawsNothing)
{
    m_backend.failStream = 5;
    Render(MakeSystem({{4}}));
    m_renderer.FlushBatch(m_pass);
    EXPECT_TRUE(m_backend.batches.empty());
    // The seven streams that did map are handed back although the draw is skipped, and the batch
    // is reset as after a normal flush.
    EXPECT_EQ(m_backend.unmapped, 7);
    EXPECT_EQ(m_renderer.PendingParticles(), 0u);
}

// An attached set whose emitters hold particles at the given depths (identity view: depth = z),
// material slot 1 unless given.
kor::shared_ptr<AttachedEffectSet> MakeAttachedSet(const std::vector<std::vector<float>>& emitterDepths,
                                                   std::uint16_t slot = 1)
{
    auto set = kor::MakeShared<AttachedEffectSet>(nullptr, 7u);
    for (const std::vector<float>& depths : emitterDepths) {
        auto attachment = kor::MakeShared<ParticleEmitterAttachment>();
        // The emitter gets a plain pointer to the set that holds it. The reference below is
        // fetched anew in each round, so none is kept across a later emplace_back.
        set->Emitters().emplace_back(attachment, nullptr, set.Get());
        AttachedEmitter& emitter = set->Emitters().back();
        emitter.m_materialSlot = slot;
        for (float depth : depths) {
            AttachedParticle p;
            // x is ten times the depth, so a drawn particle can be traced back to its depth from
            // the position stream.
            p.position = {depth * 10.0f, 0.0f, depth};
            p.size = 2.0f;
            p.colour = 0x11223344u;
            emitter.Particles().push_back(p);
        }
    }
    return set;
}

TEST_F(ParticleRendererTest, AttachedEmittersDrawTheirParticlesInFrontOfTheView)
{
    // The first emitter is partly behind the view: its front two (farthest first) are drawn and the
    // second emitter's particles follow them directly.
    const auto set = MakeAttachedSet({{5.0f, -1.0f, 9.0f}, {3.0f, 4.0f}});
    ParticleItem item;
    item.set = set;
    item.textures = m_textures;
    m_renderer.RenderItem(item, m_pass);
    // Particles behind the view still count while the batch is pending; they drop out during the
    // flush, which is why 4 of the 5 are drawn.
    EXPECT_EQ(m_renderer.PendingParticles(), 5u);
    m_renderer.FlushBatch(m_pass);
    ASSERT_EQ(m_backend.batches.size(), 1u);
    EXPECT_EQ(m_backend.batches[0].counts, (std::vector<std::int32_t>{4 * 6}));
    const auto x = [&](std::size_t particle) {
        float value = 0;
        std::memcpy(&value, m_backend.batches[0].positions.data() + particle * 64, 4);
        return value;
    };
    EXPECT_EQ(x(0), 90.0f);
    EXPECT_EQ(x(1), 50.0f);
    EXPECT_EQ(x(2), 40.0f);
    EXPECT_EQ(x(3), 30.0f);
    // Colour bytes R, G, B, A from the particle's colour word.
    const std::vector<std::uint8_t>& colours = m_backend.streams[2];
    EXPECT_EQ((std::vector<std::uint8_t>(colours.begin(), colours.begin() + 4)),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
    // The frame's counts name the set among the sources drawn from.
    Render(MakeSystem({{2}}));
    m_renderer.FlushBatch(m_pass);
    m_renderer.OnFrameEnd();
    const ParticleSystemRenderer::Counts counts = m_renderer.TakeCounts();
    EXPECT_EQ(counts.sources, 2u);
    EXPECT_EQ(counts.sets, 1u) << "the set, not the system";
    EXPECT_EQ(counts.distortionBatches, 0u);
}

TEST_F(ParticleRendererTest, AttachedEmittersWithoutASlotOrOnTheOtherListAreLeftOut)
{
    ParticleItem item;
    item.textures = m_textures;
    // Slot 0 means that the emitter has no material slot yet, so it is skipped.
    item.set = MakeAttachedSet({{5.0f}}, 0);
    m_renderer.RenderItem(item, m_pass);
    EXPECT_EQ(m_renderer.PendingParticles(), 0u);
    // Emitters without a type count as second-list emitters.
    item.set = MakeAttachedSet({{5.0f}});
    item.isFirstList = true;
    m_renderer.RenderItem(item, m_pass);
    EXPECT_EQ(m_renderer.PendingParticles(), 0u);
    // Shadow passes take every emitter.
    m_pass.passKind = kParticlePassKindShadow;
    // The item is still marked as first list, which the forward pass has just refused; the shadow
    // pass does not look at the list.
    m_renderer.RenderItem(item, m_pass);
    EXPECT_EQ(m_renderer.PendingParticles(), 1u);
    // Drops the shadow particle without drawing it, so the single batch expected below is the
    // forward one.
    m_renderer.DiscardBatch();
    // The set material's flag picks variants 4 and 5.
    m_pass.passKind = kParticlePassKindForward;
    item.isFirstList = false;
    item.variantFlag = true;
    m_renderer.RenderItem(item, m_pass);
    m_renderer.FlushBatch(m_pass);
    ASSERT_EQ(m_backend.batches.size(), 1u);
    EXPECT_EQ(m_backend.batches[0].material, &m_renderer.Materials().m_materials[4]);
}

// A material table of ids 0..9 (present as given) and an atlas that knows which are loaded.
class ResolveTestTable final : public ParticleMaterialTable {
public:
    ResolveTestTable()
    {
        // Id 7 alone has a fourth value, 70, which the test expects back as the viewport map
        // texture.
        for (std::int32_t id = 0; id < 10; ++id)
            entries[static_cast<std::size_t>(id)] = {1, 0, id, id == 7 ? 70 : -1};
        entries[3].present = 0;
        // Id 99 lies outside the table, so a list that contains it must have used the default.
        fallback = {1, 0, 99, -1};
    }
    std::uint64_t Count() const override { return 10; }
    // Does not check the index; the caller has to compare it with Count first.
    const ParticleMaterialEntry& At(std::uint64_t index) const override { return entries[index]; }
    const ParticleMaterialEntry& Default() const override { return fallback; }

    ParticleMaterialEntry entries[10];
    ParticleMaterialEntry fallback;
};

class ResolveTestAtlas final : public ParticleAtlasSource {
public:
    kor::shared_ptr<const ParticleTextureSet> MaterialSet(const std::vector<ParticleMaterialEntry>& list) override
    {
        // Keeps each request, so the number of lists tells how many texture sets were made.
        lists.push_back(list);
        return kor::MakeShared<ParticleTextureSet>();
    }
    kor::shared_ptr<const ParticleTextureSet> DefaultSet() override { return kor::MakeShared<ParticleTextureSet>(); }
    bool IsLoaded(const ParticleTextureSet&, std::int32_t id) override { return loaded.count(id) != 0; }
    std::uint16_t Slot(const ParticleTextureSet&, std::int32_t id) override
    {
        // For ids from 0 up the low byte runs from 1 to 42, so a slot given out here is not 0, the
        // value for no slot. Id 5 gives 6, id 7 gives 8 and id 42 gives 257.
        return static_cast<std::uint16_t>((id / 42) << 8 | (id % 42 + 1));
    }

    std::vector<std::vector<ParticleMaterialEntry>> lists;
    std::set<std::int32_t> loaded;
};

TEST_F(ParticleRendererTest, MaterialsResolveOnceAndStayPendingUntilLoaded)
{
    const auto system = MakeSystem({{1}, {1}, {1}, {1}});
    const std::uint32_t ids[4] = {5, 5, 7, 3};  // 3 has no present entry: the default stands in
    for (std::size_t i = 0; i < 4; ++i)
        const_cast<ParticleEmitterDefinition*>(system->m_emitters[i].m_definition)->m_materialId = ids[i];
    ResolveTestTable table;
    ResolveTestAtlas atlas;
    ParticleRenderSource source;
    atlas.loaded = {5};
    // Emitters get their slots as their materials load: those with id 5 have theirs after this
    // call, while the one with id 7 stays at 0 and keeps the result false.
    EXPECT_FALSE(source.ResolveMaterials(*system, table, atlas));  // 7 still loading
    ASSERT_EQ(atlas.lists.size(), 1u);
    ASSERT_EQ(atlas.lists[0].size(), 3u);  // 5 once, 7, and the default for 3
    // The entries stand in the order in which the emitters first use them, with the repeated id 5
    // taken once.
    EXPECT_EQ(atlas.lists[0][2].materialId, 99);
    EXPECT_EQ(source.viewportMapTexture, 70);
    EXPECT_EQ(system->m_emitters[0].m_materialSlot, 6u);
    EXPECT_EQ(system->m_emitters[1].m_materialSlot, 6u);
    EXPECT_EQ(system->m_emitters[2].m_materialSlot, 0u);
    EXPECT_EQ(system->m_emitters[3].m_materialSlot, 0u);
    atlas.loaded.insert(7);
    // The emitter with id 3 does not hold the result back: the default in its place is not loaded
    // and its slot is still 0, yet the set counts as resolved.
    EXPECT_TRUE(source.ResolveMaterials(*system, table, atlas));
    EXPECT_EQ(atlas.lists.size(), 1u);  // the texture set is made once
    EXPECT_EQ(system->m_emitters[2].m_materialSlot, 8u);
    EXPECT_EQ(system->m_emitters[3].m_materialSlot, 0u);  // no present entry: never drawn
}

}  // namespace
}  // namespace kor::graphics

// Terrain patches submitted to recording buckets: which passes and buckets they reach, the sort
// keys, the draw calls' contents, and the program chosen per pass from a counting program source.
#include "graphics/forgeline7/terrain/TerrainDrawCall.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/forgeline7/terrain/TerrainMaterial.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"
#include "graphics/forgeline7/terrain/TerrainProgram.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/vertex/VertexLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

using F = Feature;

// A program source that counts its calls and answers a new program with key 0x123 each time.
class CountingTerrainSource final : public TerrainProgramSource {
public:
    // One recorded request. The stride stands for the vertex layout asked for, and the mask is
    // kept whole so that tests can check single features.
    struct Call {
        std::uint32_t type;
        FeatureMask mask;
        std::uint32_t stride;
        std::uint8_t flags;
        std::uint8_t pass;
    };
    // Nothing is cached here: a repeated request is recorded again, so the length of the list
    // shows how well the patch itself avoids asking twice.
    ProgramHandle GetProgram(std::uint32_t programType, EffectRegistry*, const FeatureMask& mask,
                             const render::VertexLayout& layout, std::uint8_t flags, std::uint8_t pass) override
    {
        calls.push_back({programType, mask, layout.GetStrides()[0], flags, pass});
        auto program = MakeShared<ShaderProgram>(programType, mask, pass, flags);
        // This number turns up in the program field of the sort keys, which is how a test sees
        // that an entry was keyed by its program.
        program->serial = 0x123;
        return program;
    }
    std::vector<Call> calls;
};

// A render-form patch of one level whose local bounds span relief in y, uploaded (no device: the
// streams stay on the CPU), with draw groups 0 and 2.
std::unique_ptr<TerrainPatch> UploadedPatch(std::int32_t level, float relief, bool upload = true)
{
    std::vector<TerrainGpuVertex> vertices(12);
    std::vector<TerrainPositionVertex> positions(12);
    TerrainBatchTable batches;
    batches[0] = TerrainBatch{0, 0, 1, 2, 0, 0, 0, 0};
    batches[2] = TerrainBatch{2, 6, 1, 2, 1, 1, 1, 1};
    // The box is relative to the origin below and lies flat at y = 0 when relief is 0. Relief is
    // its full height, which the shadow test sets against a threshold.
    math::AABB bounds;
    bounds.min = {-512.0f, 0.0f, -512.0f};
    bounds.max = {512.0f, relief, 512.0f};
    // Three squares of 32768 along x and five along z, giving (98304, 0, 163840). Floats hold
    // these exactly, so tests may compare the translation with EXPECT_EQ.
    const float origin[3] = {3.0f * 32768.0f, 0.0f, 5.0f * 32768.0f};
    auto patch = std::make_unique<TerrainPatch>(level, bounds, std::move(vertices), std::move(positions), 2, 512,
                                                std::move(batches), origin);
    if (upload)
        patch->StartUpload();
    return patch;
}

// Holds all that a submission touches: the passes, the render list that names the active ones, the
// bucket tables that receive entries, and the view that ties them together. A test picks passes,
// submits a patch, then reads the entries and the recorded program requests. Buckets are not
// emptied between submissions, so a test that counts afresh clears them itself.
class TerrainSubmitTest : public ::testing::Test {
protected:
    TerrainSubmitTest()
    {
        // One pass per table, in order, so that a pass type can index m_passes directly.
        for (std::uint32_t pass = 0; pass < kBucketTableCount; ++pass)
            m_passes.push_back(std::make_unique<testing::RecordingPass>(pass, "pass", &m_log));
        math::Matrix4 view;
        // The eye is 5000 above and 10000 in front of the patch's origin, looking straight at it.
        // The distance of about 11180 lies well between the planes 10 and 100000 set below.
        math::LookAtMatrix(view, {3.0f * 32768.0f, 5000.0f, 5.0f * 32768.0f - 10000.0f},
                           {3.0f * 32768.0f, 0.0f, 5.0f * 32768.0f}, {0.0f, 1.0f, 0.0f}, 0.0f);
        math::Matrix4 projection;
        math::PerspectiveMatrix(projection, 0.8f, 1.0f, 10.0f, 100000.0f, true);
        m_list = testing::CameraList(view, projection);
        m_view.features.Set(F::VIEW_TRANSFORMS);
        m_view.choice.source = &m_source;
    }
    // Entries hold references to pooled draw calls, and Live() counts those across tests. Without
    // this release, a test expecting Live() to be 0 could see another test's calls.
    ~TerrainSubmitTest() override { DrawList::ClearBuckets(m_tables); }

    // Replaces the active passes. The list and its mask are reset together, since AddPass only
    // adds to them. Entries already in the tables stay.
    void UsePasses(std::initializer_list<std::uint32_t> passes)
    {
        m_list.m_passes.clear();
        m_list.m_passMask = 0;
        for (std::uint32_t pass : passes)
            m_list.AddPass(m_passes[pass].get());
    }
    // Submits the patch to the tables through the fixture's view.
    void Submit(TerrainPatch& patch, std::span<const std::uint8_t> filter = {})
    {
        // Tables and list are set on each submission, not in the constructor, so a test that only
        // calls IsReadyFor passes a view in which the fixture has not set them.
        m_view.tables = m_tables;
        m_view.list = &m_list;
        patch.Submit(m_view, filter);
    }
    Bucket& At(std::uint32_t pass, std::uint32_t bucket) { return m_tables[pass][bucket]; }
    // Sums over all buckets of the pass, so a zero also rules out an entry in an unexpected
    // bucket.
    std::size_t CountIn(std::uint32_t pass) const { return m_tables[pass].CountEntries(); }
    // The cast is unchecked. It holds because only terrain patches are submitted to these tables.
    static const TerrainDrawCall& CallOf(const DrawEntry& entry) { return *static_cast<TerrainDrawCall*>(entry.item); }

    // Declared before the passes that point at it, so it is destroyed after them.
    std::vector<std::string> m_log;
    std::vector<std::unique_ptr<testing::RecordingPass>> m_passes;
    RenderList m_list;
    BucketTable m_tables[kBucketTableCount];
    CountingTerrainSource m_source;
    TerrainSubmitView m_view;
};

TEST(TerrainDrawSortKey, FormsByMode)
{
    // Layer 4 is in the top byte, the depth 2.4 rounded to 2 in the next 32 bits, then FF, then
    // the program key in the low 16 bits.
    EXPECT_EQ(MakeDrawSortKey(0, 4, 0x123, 2.4f), 0x400000002FF0123ull);
    // The depth field is inverted for farthest first: 2.5 rounds to 3, and ~3 is FFFFFFFC.
    EXPECT_EQ(MakeDrawSortKey(1, 1, 0x123, 2.5f), 0x1FFFFFFFC000123ull);
    // Here the program comes right after the layer and ahead of the depth. The negative depth is
    // clamped to 0.
    EXPECT_EQ(MakeDrawSortKey(2, 2, 0x123, -5.0f), 0x2012300000000FFull);
    // Program before inverted depth: 1000.49 rounds to 1000, which is 3E8, and its complement is
    // FFFFFC17.
    EXPECT_EQ(MakeDrawSortKey(3, 4, 0x123, 1000.49f), 0x40123FFFFFC1700ull);
    // Depth outranks the layer in this form: 7.5 rounds to 8 in the top 32 bits, with layer 4 in
    // the byte below.
    EXPECT_EQ(MakeDrawSortKey(4, 4, 0x123, 7.5f), 0x804FF0123ull);
    // The inverted twin of the form above: depth 0 becomes FFFFFFFF, with layer 2 beneath it.
    EXPECT_EQ(MakeDrawSortKey(5, 2, 0x123, 0.0f), 0xFFFFFFFF02000123ull);
    // A mode past the known ones gives key 0, whatever the other arguments.
    EXPECT_EQ(MakeDrawSortKey(6, 4, 0x123, 7.5f), 0u);
}

TEST(TerrainDrawSortKey, PointLightSquareKeyFromTheTranslation)
{
    math::Matrix4 model;
    model.m[3][0] = 3.0f * 32768.0f;
    model.m[3][2] = 5.0f * 32768.0f;
    // The translation divided by 32768 gives square (3, 5): x goes in the low byte and z in the
    // next, so 5 * 256 + 3 = 0x503.
    EXPECT_EQ(PointLightSquareKey(model), 0x503u);
    model.m[3][0] = 1e20f;
    // Only x is out of range while z is still 5 squares, so the checks mask the low byte and the
    // top bit instead of comparing the whole key.
    EXPECT_EQ(PointLightSquareKey(model) & 0xFFu, 0u) << "out of range gives 0x80000000";
    EXPECT_EQ(PointLightSquareKey(model) & 0x80000000u, 0x80000000u);
}

TEST_F(TerrainSubmitTest, ShadowEntriesNeedReliefOnLevelZeroAndUseThePositionStream)
{
    UsePasses({PassType_ShadowMap});
    // One unit below the relief at which a level 0 patch starts to cast; 1850 itself casts.
    auto flat = UploadedPatch(0, 1849.0f);
    Submit(*flat);
    EXPECT_EQ(CountIn(PassType_ShadowMap), 0u);
    auto hilly = UploadedPatch(0, 1850.0f);
    Submit(*hilly);
    ASSERT_EQ(At(PassType_ShadowMap, 0).entries.size(), 1u);
    EXPECT_EQ(CallOf(At(PassType_ShadowMap, 0).entries[0]).StreamFor(PassType_ShadowMap), 1);
    auto upper = UploadedPatch(1, 0.0f);
    Submit(*upper);
    // The hilly patch's entry is still in the bucket, so the second entry is the new one, cast
    // with no relief at all.
    EXPECT_EQ(At(PassType_ShadowMap, 0).entries.size(), 2u) << "levels above 0 always cast";
}

TEST_F(TerrainSubmitTest, FadingSquaresGoToBucketThreeOnLayerOneOnlyWithTransitions)
{
    UsePasses({PassType_ForwardLighting, PassType_Reflection, PassType_Geometry});
    auto patch = UploadedPatch(0, 0.0f);
    m_view.fade = -0.5f;
    Submit(*patch);
    for (std::uint32_t pass : {PassType_ForwardLighting, PassType_Reflection}) {
        ASSERT_EQ(At(pass, 0).entries.size(), 1u) << "without TRANSITIONS";
        // The layer is the top byte of the key in the forms used by buckets 0 and 3, so the same
        // shift reads both.
        EXPECT_EQ(At(pass, 0).entries[0].key >> 56, 4u) << pass;
    }
    // Drops the first round's entries, so the zero count expected in bucket 0 below speaks for the
    // second submission alone.
    DrawList::ClearBuckets(m_tables);

    m_view.features.Set(F::TRANSITIONS);
    Submit(*patch);
    for (std::uint32_t pass : {PassType_ForwardLighting, PassType_Reflection}) {
        ASSERT_EQ(At(pass, 3).entries.size(), 1u) << pass;
        EXPECT_EQ(At(pass, 0).entries.size(), 0u);
        // Bucket 3 sorts farthest first with the layer on top.
        EXPECT_EQ(At(pass, 3).entries[0].key >> 56, 1u) << pass;
        EXPECT_EQ(CallOf(At(pass, 3).entries[0]).fade, -0.5f);
    }
    ASSERT_EQ(At(PassType_Geometry, 3).entries.size(), 1u);
    EXPECT_EQ(At(PassType_Geometry, 3).entries[0].key >> 56, 4u) << "the geometry pass keeps layer 4";
}

TEST_F(TerrainSubmitTest, MinimapRaisesTheMatrixAndQueryNeedsMaterialFlagTwelve)
{
    UsePasses({PassType_ForwardLighting, PassType_Minimap, PassType_Query});
    auto patch = UploadedPatch(0, 0.0f);
    Submit(*patch);
    ASSERT_EQ(At(PassType_Minimap, 0).entries.size(), 1u);
    // Both references name the same call, since a submission's entries share one. The differences
    // below come from the pass given to WorldMatrixFor and StreamFor.
    const TerrainDrawCall& lit = CallOf(At(PassType_ForwardLighting, 0).entries[0]);
    const TerrainDrawCall& minimap = CallOf(At(PassType_Minimap, 0).entries[0]);
    const math::Matrix4 litWorld = lit.WorldMatrixFor(PassType_ForwardLighting);
    const math::Matrix4 minimapWorld = minimap.WorldMatrixFor(PassType_Minimap);
    EXPECT_EQ(litWorld.m[3][0], 3.0f * 32768.0f) << "the origin's translation";
    EXPECT_EQ(minimapWorld.m[3][1], litWorld.m[3][1] + 100.0f);
    EXPECT_EQ(minimapWorld.m[3][2], litWorld.m[3][2]);
    EXPECT_EQ(lit.StreamFor(PassType_ForwardLighting), 0);
    EXPECT_EQ(CountIn(PassType_Query), 0u);

    // The material is read at each submission, so a flag set after the upload takes effect on the
    // next one.
    patch->GetMaterial().m_materialFlags |= kMaterialFlag_OcclusionQuery;
    Submit(*patch);
    ASSERT_EQ(At(PassType_Query, 0).entries.size(), 1u);
    // The lit and minimap programs are already held with unchanged masks, so the last request is
    // the query pass's, which uses the geometry program type.
    EXPECT_EQ(m_source.calls.back().type, kTerrainProgram_Geometry);
    EXPECT_EQ(m_source.calls.back().pass, PassType_Query);
}

TEST_F(TerrainSubmitTest, NothingWithoutTheUploadOrAMatchingPass)
{
    UsePasses({PassType_ForwardLighting});
    auto pending = UploadedPatch(0, 0.0f, false);
    Submit(*pending);
    EXPECT_EQ(CountIn(PassType_ForwardLighting), 0u) << "upload not started";
    UsePasses({PassType_WaterDepth, PassType_Caustics, PassType_ObjectHighlight});
    auto patch = UploadedPatch(0, 0.0f);
    Submit(*patch);
    for (std::uint32_t pass = 0; pass < kBucketTableCount; ++pass)
        EXPECT_EQ(CountIn(pass), 0u) << pass;
    EXPECT_TRUE(m_source.calls.empty());
    // Both patches are still alive, and a patch keeps its call once it has taken one, so 0 means
    // that none was ever taken.
    EXPECT_EQ(TerrainDrawCall::Live(), 0);
}

TEST_F(TerrainSubmitTest, ReadyForAPassOnceUploadedWithItsProgramBuilt)
{
    auto pending = UploadedPatch(0, 0.0f, false);
    EXPECT_FALSE(pending->IsReadyFor(PassType_Minimap, m_view)) << "upload not started";
    EXPECT_TRUE(m_source.calls.empty());

    // Uploaded: the pass's program is asked for once and waits while it is not built.
    auto patch = UploadedPatch(0, 0.0f);
    // The source returns a program that is never built, so the answer stays false. The second
    // question must reuse the program held from the first, leaving one request.
    EXPECT_FALSE(patch->IsReadyFor(PassType_Minimap, m_view));
    EXPECT_FALSE(patch->IsReadyFor(PassType_Minimap, m_view));
    ASSERT_EQ(m_source.calls.size(), 1u);
    EXPECT_EQ(m_source.calls[0].pass, PassType_Minimap);
    EXPECT_EQ(m_source.calls[0].flags, 1);

    // Nothing to wait for: a pass the patch takes no part in, or no program source.
    EXPECT_TRUE(patch->IsReadyFor(PassType_WaterDepth, m_view));
    // A copy, so that removing the source does not affect the fixture's view.
    TerrainSubmitView unsourced = m_view;
    unsourced.choice.source = nullptr;
    // A fresh patch is needed here: the one above already holds an unbuilt program and would go on
    // waiting for it.
    EXPECT_TRUE(UploadedPatch(0, 0.0f)->IsReadyFor(PassType_Minimap, unsourced));
    EXPECT_EQ(m_source.calls.size(), 1u);
}

TEST_F(TerrainSubmitTest, DrawCallsCarryTheFilterDepthAndGoBackToThePool)
{
    UsePasses({PassType_ForwardLighting});
    auto patch = UploadedPatch(0, 0.0f);
    const std::uint8_t filter[] = {0, 9, 2};
    Submit(*patch, filter);
    ASSERT_EQ(At(PassType_ForwardLighting, 0).entries.size(), 1u);
    const TerrainDrawCall& call = CallOf(At(PassType_ForwardLighting, 0).entries[0]);
    EXPECT_EQ(std::vector<std::uint8_t>(call.GetFilter().begin(), call.GetFilter().end()),
              std::vector<std::uint8_t>({0, 9, 2}));
    EXPECT_EQ(call.patch, patch.get());
    // The nearest corner along the camera's forward axis (0, -5000, 10000) normalised: the box's
    // near top edge, 5000 below and 10000 - 512 ahead of the eye.
    const float length = std::sqrt(5000.0f * 5000.0f + 10000.0f * 10000.0f);
    // Relative to the eye the corner is 5000 down and 9488 ahead, so the projection is (25000000 +
    // 94880000) / 11180.34, about 10722.4. The x offset drops out because the forward axis has no
    // x part.
    EXPECT_NEAR(call.viewDepth, (5000.0f * 5000.0f + (10000.0f - 512.0f) * 10000.0f) / length, 0.5f);
    EXPECT_EQ(TerrainDrawCall::Live(), 1);
    DrawList::ClearBuckets(m_tables);
    EXPECT_EQ(TerrainDrawCall::Live(), 1) << "kept by its patch";
    // Reading the call after its entries are gone is valid only because the patch still holds it.
    EXPECT_FALSE(call.IsInUse());

    // The next frame fills the same call again.
    const void* first = &call;
    const std::uint8_t other[] = {4};
    Submit(*patch, other);
    EXPECT_EQ(At(PassType_ForwardLighting, 0).entries[0].item, first);
    EXPECT_EQ(CallOf(At(PassType_ForwardLighting, 0).entries[0]).GetFilter().size(), 1u);
    DrawList::ClearBuckets(m_tables);

    // A patch in several passes: the entries share one call, held until the last of them goes.
    UsePasses({PassType_Reflection, PassType_ForwardLighting, PassType_Minimap});
    Submit(*patch, filter);
    ASSERT_EQ(CountIn(PassType_Reflection) + CountIn(PassType_ForwardLighting) + CountIn(PassType_Minimap), 3u);
    EXPECT_EQ(TerrainDrawCall::Live(), 1);
    // Two of the three entries let go, and the call must stay in use for the third.
    At(PassType_Reflection, 0).Clear();
    At(PassType_ForwardLighting, 0).Clear();
    const TerrainDrawCall& kept = CallOf(At(PassType_Minimap, 0).entries[0]);
    EXPECT_TRUE(kept.IsInUse());
    // A second submission while an entry still holds it takes another call from the pool.
    Submit(*patch, other);
    EXPECT_EQ(TerrainDrawCall::Live(), 2);
    // Refilling the shared call would have replaced this filter with the single id 4 while the old
    // minimap entry still needed it.
    EXPECT_EQ(std::vector<std::uint8_t>(kept.GetFilter().begin(), kept.GetFilter().end()),
              std::vector<std::uint8_t>({0, 9, 2}));
    EXPECT_NE(At(PassType_Minimap, 0).entries[1].item, &kept);
    DrawList::ClearBuckets(m_tables);
    EXPECT_EQ(TerrainDrawCall::Live(), 1) << "the second call went back";

    // A patch that goes while entries hold its call: the call goes back with the last entry.
    Submit(*patch, filter);
    // The forward, reflection and minimap entries still refer to the call at this point, so the
    // patch gives up only its own hold.
    patch.reset();
    EXPECT_EQ(TerrainDrawCall::Live(), 1);
    DrawList::ClearBuckets(m_tables);
    EXPECT_EQ(TerrainDrawCall::Live(), 0);
    // And at once when none holds it.
    auto idle = UploadedPatch(0, 0.0f);
    Submit(*idle);
    DrawList::ClearBuckets(m_tables);
    EXPECT_EQ(TerrainDrawCall::Live(), 1);
    idle.reset();
    EXPECT_EQ(TerrainDrawCall::Live(), 0);
}

TEST_F(TerrainSubmitTest, LongFiltersKeepTheirFirst256IdsInOrderAndTheirBlocksGoBack)
{
    UsePasses({PassType_ForwardLighting});
    auto patch = UploadedPatch(0, 0.0f);
    const auto idsOf = [](const TerrainDrawCall& call) {
        return std::vector<std::uint8_t>(call.GetFilter().begin(), call.GetFilter().end());
    };
    // Counts the id blocks in use over the whole pool. The pool is shared, so the test compares
    // with the count taken at its start instead of with 0.
    const auto liveBlocks = [] {
        ObjectPool<TerrainFilterIds>& pool = TerrainFilterIds::Pool();
        std::uint64_t live = 0;
        for (std::size_t i = 0; i < pool.GetBlockCount(); ++i)
            live += pool.GetBlock(i).live;
        return live;
    };
    const std::uint64_t blocksBefore = liveBlocks();
    for (const std::size_t length : {std::size_t{16}, std::size_t{17}, std::size_t{300}}) {
        std::vector<std::uint8_t> filter(length);
        for (std::size_t i = 0; i < length; ++i)
            filter[i] = static_cast<std::uint8_t>(255 - i % 256);
        Submit(*patch, filter);
        ASSERT_EQ(At(PassType_ForwardLighting, 0).entries.size(), 1u);
        filter.resize(std::min<std::size_t>(length, 256));
        EXPECT_EQ(idsOf(CallOf(At(PassType_ForwardLighting, 0).entries[0])), filter) << length << " ids";
        DrawList::ClearBuckets(m_tables);
        // The patch's kept call holds a block only while its filter needs one.
        EXPECT_EQ(liveBlocks(), blocksBefore + (length > TerrainDrawCall::kInlineFilter ? 1 : 0)) << length;
    }
    patch.reset();
    EXPECT_EQ(liveBlocks(), blocksBefore) << "the block went with the patch's call";
    // A call filtered again with a short list gives its block back at once.
    const std::uint8_t many[40] = {7};
    const std::uint8_t few[] = {3, 1};
    TerrainDrawCall* call = TerrainDrawCall::Create();
    call->SetFilter(many);
    EXPECT_EQ(liveBlocks(), blocksBefore + 1);
    call->SetFilter(few);
    EXPECT_EQ(liveBlocks(), blocksBefore);
    EXPECT_EQ(idsOf(*call), std::vector<std::uint8_t>({3, 1}));
    // This call was taken directly from Create, with no patch or entry to release it, so the test
    // must do so.
    call->Release();
}

TEST_F(TerrainSubmitTest, ProgramsAreAskedForOnlyWhenTheirMaskChanges)
{
    // Five passes with different needs, hence five requests from one submission. The patch is of
    // level 1 because a flat level 0 patch would cast no shadow and ask for no shadow program.
    UsePasses({PassType_ShadowMap, PassType_Reflection, PassType_Geometry, PassType_ForwardLighting,
               PassType_Minimap});
    auto patch = UploadedPatch(1, 0.0f);
    Submit(*patch);
    struct Expected {
        std::uint32_t type;
        std::uint8_t flags;
        std::uint8_t pass;
        std::uint32_t stride;
    };
    // Keyed by pass, so the order of the requests does not matter. Only the shadow program takes
    // the 8-byte position layout, and only the minimap has flags 1.
    const std::map<std::uint8_t, Expected> expected = {
        {PassType_ForwardLighting, {6, 3, 5, 32}}, {PassType_Reflection, {6, 3, 2, 32}},
        {PassType_Geometry, {7, 3, 3, 32}},        {PassType_ShadowMap, {8, 3, 0, 8}},
        {PassType_Minimap, {6, 1, 6, 32}},
    };
    ASSERT_EQ(m_source.calls.size(), expected.size());
    for (const CountingTerrainSource::Call& call : m_source.calls) {
        // at() throws for a pass that is not in the table, so an unexpected request fails the test
        // instead of being skipped.
        const Expected& e = expected.at(call.pass);
        EXPECT_EQ(call.type, e.type) << int(call.pass);
        EXPECT_EQ(call.flags, e.flags) << int(call.pass);
        EXPECT_EQ(call.stride, e.stride) << int(call.pass);
    }
    // The entry's key carries the program's key (bucket 0 sorts by program first).
    EXPECT_EQ(At(PassType_ForwardLighting, 0).entries[0].key >> 40 & 0xFFFF, 0x123u);

    Submit(*patch);
    EXPECT_EQ(m_source.calls.size(), expected.size()) << "masks unchanged: no new programs";

    m_view.features.Set(F::SUNLIGHT_DIRECT_LIGHTING);
    Submit(*patch);
    // The lit, reflection and minimap masks take the sun; geometry and shadow keep theirs.
    ASSERT_EQ(m_source.calls.size(), expected.size() + 3);
    for (std::size_t i = expected.size(); i < m_source.calls.size(); ++i)
        EXPECT_TRUE(m_source.calls[i].mask.Test(F::SUNLIGHT_DIRECT_LIGHTING));
}

TEST_F(TerrainSubmitTest, HdrScaleFollowsTheSettingsAndPointLightingTheFoundRecord)
{
    UsePasses({PassType_ForwardLighting});
    m_view.features.Set(F::HDR_SCALE);
    m_view.features.Set(F::POINT_LIGHTING);
    int lookups = 0;
    std::uint32_t lookedUp = 0;
    struct Lookup {
        int* count;
        std::uint32_t* key;
        bool found;
    } lookup{&lookups, &lookedUp, false};
    m_view.pointLightContext = &lookup;
    // The lambda captures nothing: its counter, key and answer are reached through the context
    // pointer, so lookup must outlive the submissions.
    m_view.findPointLights = [](void* context, std::uint32_t key) {
        auto* l = static_cast<Lookup*>(context);
        ++*l->count;
        *l->key = key;
        return l->found;
    };
    auto missed = UploadedPatch(0, 0.0f);
    Submit(*missed);
    Submit(*missed);
    EXPECT_EQ(lookups, 1) << "looked up once per patch";
    // The key comes from m_modelMatrix and not from the origin, which would have given square (3,
    // 5) and the key 0x503.
    EXPECT_EQ(lookedUp, 0u) << "the patch's own model matrix is the identity";
    ASSERT_EQ(m_source.calls.size(), 1u);
    EXPECT_FALSE(m_source.calls[0].mask.Test(F::POINT_LIGHTING)) << "a miss counts as not found";
    EXPECT_TRUE(m_source.calls[0].mask.Test(F::HDR_SCALE));

    lookup.found = true;
    // A new patch is needed because the first keeps its miss and would not look again. Its matrix
    // is set before the first submission, as the key is formed when the lookup is made.
    auto found = UploadedPatch(0, 0.0f);
    found->m_modelMatrix.m[3][0] = 3.0f * 32768.0f;
    found->m_modelMatrix.m[3][2] = 5.0f * 32768.0f;
    m_view.choice.hdrScale = false;
    Submit(*found);
    EXPECT_EQ(lookedUp, 0x503u);
    ASSERT_EQ(m_source.calls.size(), 2u);
    // The two features are decided apart: the found record keeps POINT_LIGHTING in the mask, while
    // the cleared setting removes HDR_SCALE even though the view still asks for it.
    EXPECT_TRUE(m_source.calls[1].mask.Test(F::POINT_LIGHTING));
    EXPECT_FALSE(m_source.calls[1].mask.Test(F::HDR_SCALE)) << "the settings' HDR-scale byte is clear";
}

TEST_F(TerrainSubmitTest, TheSquaresPointLightEffectRidesTheForwardDrawsOnly)
{
    UsePasses({PassType_ForwardLighting, PassType_Minimap});
    m_view.features.Set(F::POINT_LIGHTING);
    Effect grid;
    struct Lookup {
        Effect* effect;
        std::uint32_t key;
    } lookup{nullptr, 0};
    m_view.pointLightContext = &lookup;
    // Unlike the found-or-not lookup in the test above, a null answer is not final: the patch asks
    // again on its next submission.
    m_view.pointLightEffect = [](void* context, std::uint32_t key) -> Effect* {
        auto* l = static_cast<Lookup*>(context);
        l->key = key;
        return l->effect;
    };
    auto patch = UploadedPatch(0, 0.0f);
    patch->m_modelMatrix.m[3][0] = 3.0f * 32768.0f;
    patch->m_modelMatrix.m[3][2] = 5.0f * 32768.0f;
    Submit(*patch);
    EXPECT_EQ(CallOf(At(PassType_ForwardLighting, 0).entries[0]).PointLightsFor(PassType_ForwardLighting), nullptr)
        << "no grid yet";
    ASSERT_FALSE(m_source.calls.empty());
    // The view asks for POINT_LIGHTING, but without an effect to supply the lights the program is
    // requested without it.
    EXPECT_FALSE(m_source.calls.back().mask.Test(F::POINT_LIGHTING));

    // The grid arrives after the ground: the next frame's draws take it and the lit program.
    lookup.effect = &grid;
    Submit(*patch);
    EXPECT_EQ(lookup.key, 0x503u);
    // The first submission's entries were not cleared, so index 1 is the new draw. The old entry
    // still holds its call, so the new one is filled separately.
    ASSERT_EQ(At(PassType_ForwardLighting, 0).entries.size(), 2u);
    EXPECT_EQ(CallOf(At(PassType_ForwardLighting, 0).entries[1]).PointLightsFor(PassType_ForwardLighting), &grid);
    // The minimap entry shares the forward entry's call, which carries the grid. PointLightsFor
    // withholds it because of the pass.
    EXPECT_EQ(CallOf(At(PassType_Minimap, 0).entries[1]).PointLightsFor(PassType_Minimap), nullptr);
    EXPECT_TRUE(m_source.calls.back().mask.Test(F::POINT_LIGHTING));
}

}  // namespace
}  // namespace kor::graphics

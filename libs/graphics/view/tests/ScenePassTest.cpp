/*
 * Checks how scene passes register themselves, submit, sort and draw bucket entries, and drop
 * objects hidden behind a depth grid. Typical tests build recording passes and items that append
 * to a shared log, fill the bucket tables by hand, call one pass method and compare the log or the
 * rewritten keys with the expected order. The tables hold raw item pointers and belong to the
 * fixture, so tests that fill them also clear them while their local items are still alive. The
 * pass registry and the CPU occlusion switch are global: registry checks start from the size found
 * on entry, and the switch is turned back on right after use.
 */
#include "core/math/Matrix.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/FullscreenPass.h"
#include "graphics/view/OcclusionBuffer.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using testing::CountingBucketExtra;
using testing::RecordingDrawItem;
using testing::RecordingObject;
using testing::RecordingPass;

// Members are destroyed in reverse order of declaration, so the log outlives whatever writes to
// it, and the particle counter outlives the renderer that holds its address. Passes local to a
// test go before any member does.
class ScenePassTest : public ::testing::Test {
protected:
    // With the counter hooked into the renderer, a test can tell how often a bucket draw reached
    // the particle step and with which pass type.
    ScenePassTest() { m_renderer.particleRenderer = &m_particles; }

    std::vector<std::string> m_log;
    CountingBucketExtra m_particles;
    Renderer m_renderer;
    EffectRegistry m_registry{nullptr, false};
    RenderList m_list;
    BucketTable m_tables[kBucketTableCount];
    render::DrawState m_drawState;
};

// Copies the global registry from index `from` on. Passing the size taken at the start of a test
// hides passes that were registered earlier, so only the test's own passes are compared.
std::vector<FullscreenPass*> RegistryContents(std::size_t from)
{
    std::vector<FullscreenPass*> passes;
    for (std::size_t i = from; i < GetPassRegistry().GetSize(); ++i)
        passes.push_back(GetPassRegistry()[i]);
    return passes;
}

TEST_F(ScenePassTest, RegistryListsLivePassesInConstructionOrder)
{
    const std::size_t before = GetPassRegistry().GetSize();
    auto a = std::make_unique<RecordingPass>(1, "a", &m_log);
    // The type 0x105 reads back as 5 below, so the 0x100 bit does not become part of the pass
    // type.
    auto b = std::make_unique<RecordingPass>(0x105, "b", &m_log);
    auto c = std::make_unique<RecordingPass>(3, "c", &m_log);
    EXPECT_EQ(b->GetPassType(), 5u);
    b.reset();
    EXPECT_EQ(RegistryContents(before), (std::vector<FullscreenPass*>{a.get(), c.get()}));
    // The address of the log belongs to no pass. Removing an entry that was not registered must
    // leave the list and its order as they were.
    GetPassRegistry().Remove(reinterpret_cast<FullscreenPass*>(&m_log));
    EXPECT_EQ(RegistryContents(before), (std::vector<FullscreenPass*>{a.get(), c.get()}));
    a.reset();
    c.reset();
    EXPECT_EQ(GetPassRegistry().GetSize(), before);
}

TEST_F(ScenePassTest, RegistryGrowsOneTwoFour)
{
    // A registry of its own keeps these made-up addresses out of the global one, where live passes
    // are listed.
    PassRegistry registry;
    std::vector<std::size_t> capacities;
    for (std::size_t i = 0; i < 5; ++i) {
        registry.Add(reinterpret_cast<FullscreenPass*>(0x100 + i * 16));
        capacities.push_back(registry.GetCapacity());
    }
    // Capacity doubles when an Add finds the array full: the adds at sizes 0, 1, 2 and 4 grow it
    // to 1, 2, 4 and 8, while the fourth add still fits in 4.
    EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 2, 4, 4, 8}));
    registry.Remove(reinterpret_cast<FullscreenPass*>(0x110));
    ASSERT_EQ(registry.GetSize(), 4u);
    // Removing 0x110 at index 1 moves the later entries down by one, so 0x120 takes its place.
    // Filling the gap with the last entry would put 0x140 there and lose construction order.
    EXPECT_EQ(registry[1], reinterpret_cast<FullscreenPass*>(0x120));
}

TEST_F(ScenePassTest, DrawBucketEntriesOnEmptyBucketStillDrawsParticlesOnce)
{
    // Bucket 4 has no entries, yet the particle step must still run, once, and receive the pass
    // type given here.
    ScenePass::DrawBucketEntries(m_tables, m_renderer, m_drawState, m_list, 4, PassType_Geometry, m_registry);
    EXPECT_EQ(m_particles.m_calls, 1);
    EXPECT_EQ(m_particles.m_lastPassType, static_cast<std::uint32_t>(PassType_Geometry));
}

TEST_F(ScenePassTest, SubmitAllBucketsVisitsBucketsZeroToTwelveInOrder)
{
    RecordingPass pass(PassType_Query, "q", &m_log);
    RecordingObject object("o");
    std::vector<std::unique_ptr<RecordingDrawItem>> items;
    // The buckets are filled out of order, so the ascending result can only come from the walk
    // over bucket indices and not from the order of insertion.
    for (std::uint32_t b : {12u, 0u, 7u, 3u}) {
        items.push_back(std::make_unique<RecordingDrawItem>(std::to_string(b)));
        m_tables[PassType_Query][b].Add(b, items.back().get(), &object);
    }
    // An entry in another pass type's table. It shares the object, so submitting it by mistake
    // would show up in `m_submitted` under the wrong type and as an extra name.
    RecordingDrawItem otherTable("other");
    m_tables[PassType_Geometry][0].Add(0, &otherTable, &object);
    pass.SubmitAllBuckets(m_tables);
    std::vector<std::string> order;
    for (const auto& [passType, item] : object.m_submitted) {
        EXPECT_EQ(passType, static_cast<std::uint32_t>(PassType_Query));
        order.push_back(static_cast<RecordingDrawItem*>(item)->m_name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"0", "3", "7", "12"}));
    // Clearing releases the entries, so it has to happen before the local items and the object are
    // destroyed.
    DrawList::ClearBuckets(m_tables);
}

// Statistics are taken over on every 17th Prepare and averaged over the calls that summed them.
TEST_F(ScenePassTest, PrepareStatisticsAverageOverTheCallsSummed)
{
    RecordingPass pass(PassType_Geometry, "g", &m_log);
    OcclusionBuffer& buffer = pass.GetOcclusionBuffer();
    for (int round = 0; round < 2; ++round) {
        for (int call = 1; call <= 17; ++call) {
            // After 17 calls the first two sums are 170 and 51, giving averages of 10 and 3. The
            // third is 289 in the first round and 578 in the second, giving 17 and 34.
            buffer.m_accumulated[0] += 10;
            buffer.m_accumulated[1] += 3;
            buffer.m_accumulated[2] += 17 * (round + 1);
            pass.Prepare(m_renderer, m_registry, m_list, m_tables);
            if (call < 17) {
                // Between takeovers the shown value must not move: it is still 0 throughout the
                // first round and stays at the previous average, 10, during the second.
                EXPECT_EQ(buffer.m_shown[0], round == 0 ? 0u : 10u) << call;
            }
        }
        EXPECT_EQ(buffer.m_shown[0], 10u);
        EXPECT_EQ(buffer.m_shown[1], 3u);
        EXPECT_EQ(buffer.m_shown[2], 17u * (round + 1));
        // The sums and the call counter restart from zero at a takeover. Without that the second
        // round would average over old data as well.
        EXPECT_EQ(buffer.m_accumulated[0].load(), 0u);
        EXPECT_EQ(buffer.m_frameCounter, 0u);
    }
}

// Builds a sort key with the program number from bit 40 upwards and `low` beneath it. `low` has to
// stay below 2^40 or it would spill into the program number.
std::uint64_t Key(std::uint64_t program, std::uint64_t low)
{
    return (program << 40) | low;
}

// Kind 2 puts programs with the smallest mean depth first and kind 3 those with the largest. Kinds
// 0 and 1 leave the keys alone, which keeps programs in numeric order.
struct SortCase {
    std::int32_t kind;
    // Program order after sorting by key, first to last.
    std::vector<std::uint64_t> programsInKeyOrder;
};

TEST_F(ScenePassTest, SortBucketByProgramDepthOrdersProgramsByMeanDepthOncePerFrame)
{
    // Program 1 at mean depth 30, program 2 at mean 5, program 3 at mean 100 (keys restate low bits).
    const std::vector<SortCase> cases = {{2, {2, 1, 3}}, {3, {3, 1, 2}}, {1, {1, 2, 3}}, {0, {1, 2, 3}}};
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.kind);
        RecordingPass pass(PassType_Geometry, "g", &m_log);
        // Program numbers run from 1 to 3, so a count of 4 covers indices 0 to 3.
        m_renderer.programCount = 4;
        std::vector<std::unique_ptr<RecordingDrawItem>> items;
        Bucket& bucket = m_tables[PassType_Geometry][2];
        bucket.sortKind = c.kind;
        const std::vector<std::pair<std::uint64_t, float>> entries = {{1, 20.0f}, {2, 4.0f}, {3, 100.0f},
                                                                      {1, 40.0f}, {2, 6.0f}};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            items.push_back(std::make_unique<RecordingDrawItem>(std::to_string(entries[i].first), nullptr, 0,
                                                                entries[i].second));
            // The low bits carry the insertion index, which makes every key distinct and lets the
            // test see that rewriting the upper part preserves them.
            bucket.Add(Key(entries[i].first, i), items.back().get(), nullptr);
        }
        std::vector<std::uint64_t> before;
        for (const DrawEntry& e : bucket.entries)
            before.push_back(e.key);
        pass.SortBucketByProgramDepth(m_renderer, m_tables, 2);
        // Pointers are sorted instead of the entries, so `bucket.entries` keeps its insertion
        // order and can still be compared index by index with the saved keys.
        std::vector<DrawEntry*> sorted;
        for (DrawEntry& e : bucket.entries)
            sorted.push_back(&e);
        std::stable_sort(sorted.begin(), sorted.end(), [](DrawEntry* a, DrawEntry* b) { return a->key < b->key; });
        std::vector<std::uint64_t> order;
        for (DrawEntry* e : sorted) {
            // The item's name holds the original program number, which can no longer be read from
            // the key once its upper part has been replaced by a depth.
            const std::uint64_t program = std::stoull(static_cast<RecordingDrawItem*>(e->item)->m_name);
            // Only changes of program are recorded. A program whose entries were not adjacent
            // after sorting would appear twice and fail the comparison.
            if (order.empty() || order.back() != program)
                order.push_back(program);
        }
        EXPECT_EQ(order, c.programsInKeyOrder);
        if (c.kind == 2) {
            // Entry 0 belongs to program 1, whose depths 20 and 40 average to 30. That mean
            // replaces the program number, and the low bits stay 0.
            EXPECT_EQ(bucket.entries[0].key, Key(30, 0));
        }
        if (c.kind < 2) {
            for (std::size_t i = 0; i < before.size(); ++i)
                EXPECT_EQ(bucket.entries[i].key, before[i]);
        }
        // The second call of the frame keeps the keys.
        std::vector<std::uint64_t> once;
        for (const DrawEntry& e : bucket.entries)
            once.push_back(e.key);
        // Depths are changed so that a second computation would be noticed: with kind 2 every
        // program would then have a mean of 1000 and the keys would differ.
        for (auto& item : items)
            item->m_depth = 1000.0f;
        pass.SortBucketByProgramDepth(m_renderer, m_tables, 2);
        for (std::size_t i = 0; i < once.size(); ++i)
            EXPECT_EQ(bucket.entries[i].key, once[i]);
        DrawList::ClearBuckets(m_tables);
    }
}

TEST_F(ScenePassTest, DrawBucketDrawsEveryEntryOnBothPathsAndParticlesOnce)
{
    RecordingPass pass(PassType_Geometry, "g", &m_log);
    pass.GetOcclusionBuffer().Resize(96, 54);
    RecordingDrawItem skip("skip", &m_log, kDrawFlag_NeverOcclusionTested), tested("tested", &m_log);
    Bucket& bucket = m_tables[PassType_Geometry][3];
    // Keys are added in descending order, so logging "skip" before "tested" also shows that the
    // bucket is drawn by ascending key.
    bucket.Add(2, &tested, nullptr);
    bucket.Add(1, &skip, nullptr);
    struct Case {
        std::uint32_t frame;
        std::uint32_t lastUpdate;
    };
    // Stale (updated 5 frames ago): whole-bucket path; fresh: tested walk.
    for (const Case& c : {Case{105, 100}, Case{104, 100}}) {
        m_log.clear();
        m_particles.m_calls = 0;
        m_renderer.frameNumber = c.frame;
        pass.GetOcclusionBuffer().m_lastUpdateFrame = c.lastUpdate;
        // An age of 5 frames is already stale and 4 is still fresh, so the two cases sit on either
        // side of the limit.
        EXPECT_EQ(pass.GetOcclusionBuffer().IsFresh(c.frame), c.frame - c.lastUpdate < 5);
        pass.DrawBucket(m_renderer, m_drawState, m_registry, m_list, m_tables, 3, true);
        EXPECT_EQ(m_log, (std::vector<std::string>{"draw skip", "draw tested"}));
        EXPECT_EQ(m_particles.m_calls, 1);
    }
    DrawList::ClearBuckets(m_tables);
}

// A grid drawn by a camera at the origin looking along +z: a near wall over the left half of the
// view (0.9), nothing over the right half (0.0), accepted at frame 100.
void FeedHalfWall(OcclusionBuffer& buffer, RenderList& list)
{
    buffer.Resize(96, 54);
    std::vector<float> grid(96 * 54, 0.0f);
    for (std::size_t cell = 0; cell < grid.size(); ++cell) {
        // Cells are stored row by row, 96 to a row, so columns 0 to 47 of each row form the left
        // half.
        if (cell % 96 < 48)
            grid[cell] = 0.9f;
    }
    buffer.ConvertReadback(grid.data(), grid.size() * sizeof(float), render::TextureFormat_R32F, 100);
    math::Matrix4 view, projection;
    math::LookAtMatrix(view, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f);
    math::PerspectiveMatrix(projection, 1.0f, 1.0f, 1.0f, 100.0f, true);
    // Replaces the whole list, so anything a caller had put in it before is gone.
    list = testing::CameraList(view, projection);
}

// The geometry bucket [a visible, b hidden, c hidden but never tested, d hidden] (keys 3 down to 0)
// and the forward bucket of the same index with the same objects and one more: a fresh grid drops
// b and d from both, releasing each once, and the rest is drawn in key order; a stale grid or no
// test asked keeps everything.
TEST_F(ScenePassTest, DrawBucketCullingForwardDropsHiddenObjectsFromBothBuckets)
{
    RecordingPass pass(PassType_Geometry, "g", &m_log);
    FeedHalfWall(pass.GetOcclusionBuffer(), m_list);
    // Neither box crosses x = 0, so each one projects entirely into one half of the grid: this one
    // behind the wall, the other into the empty half.
    const math::AABB behindWall{{-3, -1, 20}, {-1, 1, 25}};
    const math::AABB inOpenView{{1, -1, 20}, {3, 1, 25}};
    struct Case {
        const char* what;
        std::uint32_t frame;
        bool test;
        bool culled;
    };
    const std::vector<Case> cases = {{"fresh", 101, true, true}, {"no test", 101, false, false},
                                     {"stale", 105, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        m_particles.m_calls = 0;
        m_renderer.frameNumber = c.frame;
        const std::vector<std::pair<std::string, bool>> objects = {{"a", false}, {"b", true}, {"c", true}, {"d", true}};
        std::vector<std::unique_ptr<RecordingDrawItem>> items, companions;
        std::vector<std::unique_ptr<RecordingObject>> sources;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const auto& [name, hidden] = objects[i];
            const std::uint8_t flags = name == "c" ? kDrawFlag_NeverOcclusionTested : 0;
            items.push_back(std::make_unique<RecordingDrawItem>(name, &m_log, flags));
            items.back()->m_bounds = hidden ? behindWall : inOpenView;
            // Each companion shares the key and source object of its geometry item. It has no log,
            // so `m_log` shows the geometry draws alone.
            companions.push_back(std::make_unique<RecordingDrawItem>(name + "'", nullptr, flags));
            sources.push_back(std::make_unique<RecordingObject>(name));
            // Keys count down from 3 to 0 as the objects are added, so drawing in key order gives
            // d, c, b, a, the reverse of insertion.
            const std::uint64_t key = objects.size() - 1 - i;
            m_tables[PassType_Geometry][3].Add(key, items.back().get(), sources.back().get());
            m_tables[PassType_ForwardLighting][3].Add(key, companions.back().get(), sources.back().get());
        }
        // This forward entry has no object and no geometry partner, so dropping hidden objects
        // must not touch it.
        RecordingDrawItem extra("e'");
        m_tables[PassType_ForwardLighting][3].Add(9, &extra, nullptr);

        pass.DrawBucketCullingForward(m_renderer, m_drawState, m_registry, m_list, m_tables, 3, c.test);
        const std::vector<std::string> drawn = {"draw d", "draw c", "draw b", "draw a"};
        const std::vector<std::string> drawnCulled = {"draw c", "draw a"};
        EXPECT_EQ(m_log, c.culled ? drawnCulled : drawn);
        EXPECT_EQ(m_particles.m_calls, 1);
        std::vector<std::string> forward;
        // The forward bucket is only filtered here, not drawn. What remains is expected in
        // insertion order although the keys are 3, 1 and 9.
        for (const DrawEntry& entry : m_tables[PassType_ForwardLighting][3].entries)
            forward.push_back(static_cast<RecordingDrawItem*>(entry.item)->m_name);
        const std::vector<std::string> kept = {"a'", "b'", "c'", "d'", "e'"};
        const std::vector<std::string> keptCulled = {"a'", "c'", "e'"};
        EXPECT_EQ(forward, c.culled ? keptCulled : kept);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const int dropped = c.culled && (objects[i].first == "b" || objects[i].first == "d") ? 1 : 0;
            EXPECT_EQ(items[i]->m_releases, dropped) << objects[i].first;
            EXPECT_EQ(companions[i]->m_releases, dropped) << objects[i].first;
        }
        DrawList::ClearBuckets(m_tables);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            // Dropped items were released during the draw and the others are released by the
            // clear. A count of 1 for both shows that dropped entries really left the buckets and
            // are not released a second time.
            EXPECT_EQ(items[i]->m_releases, 1) << objects[i].first;
            EXPECT_EQ(companions[i]->m_releases, 1) << objects[i].first;
        }
    }
}

// The depth display follows the grid only while the pass is enabled with objects, its buffer is
// sized and its depth is shown.
TEST_F(ScenePassTest, SubmitAllBucketsRefreshesTheShownDepthOnlyWhenItCanShow)
{
    RecordingPass pass(PassType_Geometry, "g", &m_log);
    OcclusionBuffer& buffer = pass.GetOcclusionBuffer();
    // Showing the depth is requested from the start, so the missing texture in the next checks is
    // due to the pass being disabled and then to the buffer having no size.
    buffer.m_showDepth = true;
    pass.SubmitAllBuckets(m_tables);
    EXPECT_EQ(buffer.GetDebugTexture(), nullptr);
    SetCpuOcclusionAvailable(false);
    pass.SetEnabled(true);
    SetCpuOcclusionAvailable(true);
    pass.SubmitAllBuckets(m_tables);
    EXPECT_EQ(buffer.GetDebugTexture(), nullptr);

    // The pass is already enabled, but without resources. Switching it off and on again repeats
    // the enabling while CPU occlusion is available, which creates the texture.
    pass.SetEnabled(false);
    pass.SetEnabled(true);
    ASSERT_NE(buffer.GetDebugTexture(), nullptr);
    std::vector<float> grid(96 * 54, 0.0f);
    grid[0] = 1.0f;
    grid[1] = 0.0025f;
    grid[2] = 0.01f;
    buffer.ConvertReadback(grid.data(), grid.size() * sizeof(float), render::TextureFormat_R32F, 10);
    const OcclusionDebugTexture& shown = *buffer.GetDebugTexture();
    buffer.m_showDepth = false;
    pass.SubmitAllBuckets(m_tables);
    EXPECT_EQ(shown.GetRevision(), 0u);
    buffer.m_showDepth = true;
    pass.SubmitAllBuckets(m_tables);
    EXPECT_EQ(shown.GetRevision(), 1u);
    ASSERT_EQ(shown.GetImage().size(), grid.size());
    // 4 x the square root, on 0..255.
    EXPECT_EQ(shown.GetImage()[0], 255);
    // 0.0025 has the root 0.05, times 4 is 0.2, and 0.2 of 255 is 51; likewise 0.01 gives 0.4 and
    // 102. The value 1.0 would reach 4 and is limited to 255.
    EXPECT_EQ(shown.GetImage()[1], 51);
    EXPECT_EQ(shown.GetImage()[2], 102);
    EXPECT_EQ(shown.GetImage()[3], 0);

    // A reprojecting pass without an occlusion source has no objects this frame.
    pass.SetReprojector(std::make_unique<OcclusionReprojector>(3, false));
    RenderList occluding;
    occluding.m_occlusion = true;
    pass.Prepare(m_renderer, m_registry, occluding, m_tables);
    ASSERT_FALSE(pass.HasObjects());
    pass.SubmitAllBuckets(m_tables);
    // The buffer is still sized and its depth still shown, so the lack of objects alone holds back
    // a second refresh.
    EXPECT_EQ(shown.GetRevision(), 1u);
}

TEST_F(ScenePassTest, NewPassIsDisabledWithoutOcclusionResources)
{
    RecordingPass pass(PassType_Geometry, "g", &m_log);
    EXPECT_FALSE(pass.IsEnabled());
    EXPECT_EQ(pass.GetReadback(), nullptr);
    EXPECT_EQ(pass.GetOcclusionBuffer().GetWidth(), 0u);
    EXPECT_EQ(pass.GetOcclusionBuffer().GetHeight(), 0u);
}

TEST_F(ScenePassTest, WithCpuOcclusionUnavailableEnablingCreatesNothing)
{
    RecordingPass pass(PassType_Geometry, "g", &m_log);
    SetCpuOcclusionAvailable(false);
    pass.SetEnabled(true);
    // Availability counts at the moment of enabling. Turning it back on restores the global switch
    // for later tests and does not create the resources afterwards: the pass is enabled, yet its
    // buffer stays 0 wide.
    SetCpuOcclusionAvailable(true);
    EXPECT_TRUE(pass.IsEnabled());
    EXPECT_EQ(pass.GetOcclusionBuffer().GetWidth(), 0u);
    EXPECT_EQ(pass.GetReadback(), nullptr);
}

TEST(OcclusionReadbackFormatTest, FollowsVendorAndStorageSupport)
{
    struct Case {
        render::GpuVendor vendor;
        bool storage;
        std::int32_t format;
        std::uint32_t width;
    };
    // Intel gets RGBA8 with or without storage buffers. For the other two vendors, R32F goes with
    // storage support at the full requested width, and BGRA8 is used without it. The 8-bit formats
    // halve the width from 96 to 48.
    const Case cases[] = {
        {render::GpuVendor::Intel, true, render::TextureFormat_RGBA8, 48},
        {render::GpuVendor::Intel, false, render::TextureFormat_RGBA8, 48},
        {render::GpuVendor::Unknown, true, render::TextureFormat_R32F, 96},
        {render::GpuVendor::AMD, false, render::TextureFormat_BGRA8, 48},
    };
    for (const Case& c : cases) {
        render::DeviceCaps caps;
        caps.m_GLShaderStorageBufferObject = c.storage;
        const OcclusionReadbackFormat choice = ChooseOcclusionReadbackFormat(c.vendor, caps, 96);
        EXPECT_EQ(choice.format, c.format);
        EXPECT_EQ(choice.width, c.width);
    }
}

}  // namespace
}  // namespace kor::graphics

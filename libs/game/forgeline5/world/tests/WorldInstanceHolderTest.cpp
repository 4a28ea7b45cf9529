/*
 * These tests drive a holder that owns at most one current world: region messages, zone focusing
 * or a direct create call put a world in place, and Reset removes it. Calls for ground heights and
 * cube face rendering go through the holder to that world, and the tests check the answers before
 * a world exists, before its squares load and after it is gone. The fixture's recorded calls show
 * when squares are unloaded, and a recording view side shows which faces were requested. The last
 * two tests need no fixture: one checks the camera matrix of each cube face, the other how many
 * buffers a new holder leaves in the shared pools.
 */
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/CubeFaces.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/testing/FakeDevice.h"

namespace kor::game {
namespace {

using testing::MakeSubstitutionTable;
using testing::WorldFixture;
using WorldInstanceHolderTest = WorldFixture;

TEST_F(WorldInstanceHolderTest, RegionMessagesMakeSquareBoundsFromTheirOrigin)
{
    WorldInstanceHolder holder(Context());
    EXPECT_EQ(holder.GetCurrentWorld(), nullptr);
    // The origin is in tiles, 64 to a square, so 3200 gives square 50. An extent of 104 adds 104 /
    // 8 = 13 squares, which makes the maximum 63.
    EXPECT_TRUE(holder.CreateWorldFromPacket({0, 3200, 3200}, 104, 104, MakeShared<RegionChunkGrid>(400, 400), 5));
    const World* world = holder.GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetMinX(), 50);
    EXPECT_EQ(world->GetMinZ(), 50);
    EXPECT_EQ(world->GetMaxX(), 63);
    EXPECT_EQ(world->GetMaxZ(), 63);
    EXPECT_EQ(world->GetMapSetKind(), 5);
    EXPECT_TRUE(world->GetChunkGrid());
    // A message whose extent is negative makes a world without squares, not a huge grid.
    EXPECT_TRUE(holder.CreateWorldFromPacket({0, 3200, 3200}, -64, 104, {}, 5));
    EXPECT_EQ(holder.GetCurrentWorld()->GetColumnCount(), 0u);
    // With no squares to wait for, the focus update reports 100 at once, so a caller waiting for
    // loading to end does not hang.
    EXPECT_EQ(holder.GetCurrentWorld()->UpdateFocus(false, {50.5f * 32768, 0, 50.5f * 32768}, nullptr, 0), 100);
    holder.Reset();
    EXPECT_EQ(holder.GetCurrentWorld(), nullptr);
}

TEST_F(WorldInstanceHolderTest, FocusZoneWorldKeepsItsWorldForTheSameTable)
{
    WorldInstanceHolder holder(Context());
    auto table = MakeSubstitutionTable(50, {});
    const std::int32_t loaded = holder.FocusZoneWorld(false, table, {0, 1000, 2000}, nullptr);
    World* first = holder.GetCurrentWorld();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(loaded, 100);
    EXPECT_EQ(first->GetMaxX(), 98);
    EXPECT_EQ(first->GetMaxZ(), 198);
    // The nine are the 3 x 3 squares around the focus.
    EXPECT_EQ(first->CountLoadedSquares(), 9);
    // Forget the calls of the first load, so that the counts below see only what later focus calls
    // unload.
    step.calls.clear();
    holder.FocusZoneWorld(false, table, {0, 1000, 2000}, nullptr);
    EXPECT_EQ(holder.GetCurrentWorld(), first);
    EXPECT_EQ(std::count_if(step.calls.begin(), step.calls.end(),
                            [](const std::string& s) { return s.rfind("unload", 0) == 0; }),
              0);
    // An equal position with another table is enough to replace the world. The new one is told
    // apart by its table, not its address, because a freed world's address can be used again.
    holder.FocusZoneWorld(false, MakeSubstitutionTable(51, {}), {0, 1000, 2000}, nullptr);
    World* second = holder.GetCurrentWorld();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->GetSubstitutions(), table);
    EXPECT_EQ(second->GetMinX(), 0);
    EXPECT_EQ(second->GetMaxZ(), 198);
    // The first world's squares were released when it was replaced.
    EXPECT_EQ(std::count_if(step.calls.begin(), step.calls.end(),
                            [](const std::string& s) { return s.rfind("unload", 0) == 0; }),
              9);
}

TEST_F(WorldInstanceHolderTest, GroundQuestionsAndBrightness)
{
    WorldInstanceHolder holder(Context());
    std::int32_t heights[5] = {7, 7, 7, 7, 7};
    EXPECT_FALSE(holder.GetTileLevelHeights(heights, {100, 0, 100}));
    // Set before there is a world: the holder keeps the offset, here 2 * 0.25 = 0.5, and gives it
    // to the world created next.
    holder.SetBrightnessOffset((4 - 2) * 0.25f);
    holder.CreateWorld(MakeSubstitutionTable(50, {}), 1, 1, 3, 3);
    EXPECT_EQ(holder.GetCurrentWorld()->GetBrightness(), 0.5f);
    EXPECT_TRUE(holder.IsEnvironmentRefreshWanted());
    // The point lies in square (2, 2), inside the bounds 1..3, but no focus has loaded it yet. A
    // failed question leaves the caller's array as it was.
    EXPECT_FALSE(holder.GetTileLevelHeights(heights, {2.5f * 32768, 0, 2.5f * 32768}));
    EXPECT_EQ(heights[0], 7);
    holder.GetCurrentWorld()->UpdateFocus(false, {2.5f * 32768, 0, 2.5f * 32768}, nullptr, 0);
    EXPECT_TRUE(holder.GetTileLevelHeights(heights, {2.5f * 32768, 0, 2.5f * 32768}));
    EXPECT_EQ(heights[0], 100);
    EXPECT_EQ(heights[3], 400);
    // The fifth entry lies 4096 above the fourth: 400 + 4096.
    EXPECT_EQ(heights[4], 4496);
    // Square 40 is outside the bounds 1..3.
    EXPECT_FALSE(holder.GetTileLevelHeights(heights, {40 * 32768, 0, 2.5f * 32768}));

    // The results fit steps of 512 units on every axis, height included: 1000 and 1023 both fall
    // in step 1 and 300 and 500 in step 0, while 520 and 1030 start new ones. The distance moved
    // does not matter.
    EXPECT_FALSE(holder.HasTileChanged({1000, 300, 1000}, {1020, 500, 1023}));
    EXPECT_TRUE(holder.HasTileChanged({1000, 300, 1000}, {1000, 520, 1000}));
    EXPECT_TRUE(holder.HasTileChanged({1000, 300, 1000}, {1030, 300, 1000}));
}

TEST_F(WorldInstanceHolderTest, CubeFacesTakeFaceCodesAndTheirFlags)
{
    WorldInstanceHolder holder(Context());
    testing::RecordingViewSide side;
    holder.SetViewSide(&side);
    // A world with a focus square: its faces are drawn.
    holder.FocusZoneWorld(false, MakeSubstitutionTable(50, {}), {0, 1000, 2000}, nullptr);
    const std::int32_t viewport[4] = {0, 0, 300, 200};
    const math::Vector3 eye{10.0f, 20.0f, 30.0f};
    // Clears the recorded calls first, so that each check sees one run only, and returns the
    // number of faces the holder counted as drawn.
    auto render = [&](std::int32_t first, std::int32_t count, bool flags) {
        side.calls.clear();
        return holder.RenderCubeFaces(eye, 512.0f, 65536.0f, viewport, 7, 4, 9, first, count, flags, 0x1D);
    };
    struct Case {
        std::int32_t first;
        std::int32_t count;
        std::vector<std::string> faces;
    };
    // Codes run from 0x8515 (34069, GL's +X face) to 0x851A (34074, -Z), and -1 stands for all
    // six. A run that passes the last face is cut there, so 0x851A with count 6 draws one. A start
    // outside the codes draws nothing, even 0 with count 6, which never reaches them.
    const Case cases[] = {
        {-1, 6, {"face 34069", "face 34070", "face 34071", "face 34072", "face 34073", "face 34074"}},
        {0x8517, 1, {"face 34071"}},
        {0x851A, 6, {"face 34074"}},
        {0x8514, 1, {}},
        {0x851B, 1, {}},
        {0, 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(render(c.first, c.count, false), static_cast<std::int32_t>(c.faces.size()));
        EXPECT_EQ(side.calls, c.faces);
    }
    const WorldViewRequest& request = side.requests.back();
    // A quarter turn, pi / 2, so that six views meet at the cube's edges. The aspect below comes
    // from the viewport, 300 / 200 = 1.5.
    EXPECT_EQ(request.fieldOfView, 1.5707964f);
    EXPECT_EQ(request.aspect, 1.5f);
    EXPECT_EQ(request.nearPlane, 512.0f);
    EXPECT_EQ(request.farPlane, 65536.0f);
    EXPECT_EQ(request.frameId, 7);
    EXPECT_EQ(request.levelLimit, 4);
    EXPECT_EQ(request.environmentMode, 9);
    EXPECT_EQ(request.drawFlags, 0x1Du);

    // Face flags in use with only face 2 on: one face.
    holder.GetCaptureFaceFlags() = {0, 0, 1, 0, 0, 0};
    EXPECT_EQ(render(-1, 6, true), 1);
    EXPECT_EQ(side.calls, (std::vector<std::string>{"face 34071"}));
    // Without the flags argument the face flags set above are ignored.
    EXPECT_EQ(render(-1, 6, false), 6);
    // A view that was not drawn is not counted; nor is one the world does not draw (no side).
    holder.SetViewSide(nullptr);
    EXPECT_EQ(holder.GetCurrentWorld()->DrawView(nullptr, request), false);
    holder.SetViewSide(&side);
    side.drawn = false;
    EXPECT_EQ(render(-1, 6, false), 0);
    // All six faces were still tried; only the count leaves them out.
    EXPECT_EQ(side.calls.size(), 6u);
    // No world: the empty view per face, nothing counted.
    holder.Reset();
    EXPECT_EQ(render(-1, 6, false), 0);
    EXPECT_EQ(side.calls.size(), 6u);
    EXPECT_EQ(side.calls.front(), "empty 34069");
}

// Builds a direction for each face, works out GL's face coordinates for it, and expects the face's
// camera to project it to the same place. For face 0 and sample (0.5, -0.25), r = (2, -0.25, 0.5)
// gives sc = -0.5 and tc = 0.25, so the point must appear at (-0.25, 0.125) with depth 2.
TEST(CubeFaceOrientationTest, FaceCamerasFollowGLsFaceSelection)
{
    // GL's rule: the major axis picks the face; s = sc / |ma| and t = tc / |ma| (in -1..1) with
    // +X (-rz, -ry), -X (rz, -ry), +Y (rx, rz), -Y (rx, -rz), +Z (rx, -ry), -Z (-rx, -ry). A face camera
    // must see direction r at screen (s, t) with depth |ma|.
    const math::Vector3 eye{100.0f, -50.0f, 25.0f};
    // Both values stay below 2 in size, so the major axis always decides the face. The last sample
    // is the face's centre.
    const float samples[][2] = {{0.5f, -0.25f}, {-0.75f, 0.6f}, {0.0f, 0.0f}};
    for (std::int32_t face = 0; face < 6; ++face) {
        math::Matrix4 view;
        CubeFaceViewMatrix(view, eye, face);
        for (const auto& sample : samples) {
            const float a = sample[0];
            const float b = sample[1];
            // A direction with major axis 2 on this face and two minor components.
            math::Vector3 r;
            switch (face) {
            case 0: r = {2.0f, b, a}; break;
            case 1: r = {-2.0f, b, a}; break;
            case 2: r = {a, 2.0f, b}; break;
            case 3: r = {a, -2.0f, b}; break;
            case 4: r = {a, b, 2.0f}; break;
            default: r = {a, b, -2.0f}; break;
            }
            float sc = 0.0f;
            float tc = 0.0f;
            switch (face) {
            case 0: sc = -r.z, tc = -r.y; break;
            case 1: sc = r.z, tc = -r.y; break;
            case 2: sc = r.x, tc = r.z; break;
            case 3: sc = r.x, tc = -r.z; break;
            case 4: sc = r.x, tc = -r.y; break;
            default: sc = -r.x, tc = -r.y; break;
            }
            // The eye is away from the origin, so a matrix that left out its translation would
            // fail here.
            math::Vector3 seen = eye + r;
            seen.Transform(view);
            SCOPED_TRACE(face);
            EXPECT_NEAR(seen.z, 2.0f, 1e-3f);
            EXPECT_NEAR(seen.x / seen.z, sc / 2.0f, 1e-4f);
            EXPECT_NEAR(seen.y / seen.z, tc / 2.0f, 1e-4f);
        }
    }
}

TEST(WorldBufferWarmUpTest, PoolsGetEveryCommonSizeWithAndWithoutUniformBuffers)
{
    auto total = [](const std::vector<WorldInstanceHolder::BufferWarmUp>& table) {
        std::size_t sum = 0;
        for (const auto& entry : table)
            sum += static_cast<std::size_t>(entry.count);
        return sum;
    };
    // Counts the free permanent buffers over all size classes of a pool.
    auto pooled = [](render::BufferPool& pool) {
        std::size_t sum = 0;
        for (const auto& [size, sizeClass] : pool.GetSizeClasses())
            sum += sizeClass.permanentFree.size();
        return sum;
    };
    EXPECT_EQ(total(WorldInstanceHolder::UniformBufferWarmUp()), 2704u);
    EXPECT_EQ(total(WorldInstanceHolder::IndexBufferWarmUp()), 44u);
    EXPECT_EQ(total(WorldInstanceHolder::VertexBufferWarmUp()), 1276u);
    for (bool uniform : {true, false}) {
        SCOPED_TRACE(uniform);
        render::FakeDevice fake;
        ASSERT_TRUE(fake.Create());
        // The holder's constructor reads this capability, so it must be set first. Without uniform
        // buffer objects only the uniform pool stays empty.
        fake.device->deviceCaps.m_GLUniformBufferObject = uniform;
        {
            // The holder is gone before the pools are counted: the buffers belong to the pools and
            // outlive it.
            WorldInstanceHolder holder(WorldContext{}, fake.device);
        }
        EXPECT_EQ(pooled(render::BufferPool::GetUniformBufferPool()), uniform ? 2704u : 0u);
        EXPECT_EQ(pooled(render::BufferPool::GetIndexBufferPool()), 44u);
        EXPECT_EQ(pooled(render::BufferPool::GetVertexBufferPool()), 1276u);
        EXPECT_EQ(render::BufferPool::GetVertexBufferPool().GetSizeClasses().at(49152).permanentFree.size(), 32u);
        // The pools are shared by both passes. Left filled, they would add this pass's buffers to
        // the next count and outlive the fake device that made them.
        render::BufferPool::DestroyPools();
    }
}

}  // namespace
}  // namespace kor::game

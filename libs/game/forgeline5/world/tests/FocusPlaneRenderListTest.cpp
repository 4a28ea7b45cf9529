#include "game/forgeline5/world/FocusPlaneRenderList.h"

#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/MapSquareTerrain.h"
#include "game/forgeline5/world/TerrainBuilder.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

constexpr float kFocusSquareFine = 32768.0f;

// A 2 x 2-square world (squares 10 and 11 each way) whose squares get terrains of one level piece
// each, and a view over all four: planes at the region's sides, the view-projection mapping it onto
// -1..1 (w 1).
class FocusPlaneTest : public testing::WorldFixture {
protected:
    void SetUp() override
    {
        world = Make(10, 10, 11, 11);
        const float low = 10 * kFocusSquareFine;
        const float high = 12 * kFocusSquareFine;
        view.frustum.planes[0] = {-1.0f, 0.0f, 0.0f, high};
        view.frustum.planes[1] = {1.0f, 0.0f, 0.0f, -low};
        view.frustum.planes[2] = {0.0f, 1.0f, 0.0f, 10000.0f};
        view.frustum.planes[3] = {0.0f, -1.0f, 0.0f, 10000.0f};
        view.frustum.planes[4] = {0.0f, 0.0f, -1.0f, high};
        view.frustum.planes[5] = {0.0f, 0.0f, 1.0f, -low};
        view.viewProjection.m[0][0] = 1.0f / kFocusSquareFine;
        view.viewProjection.m[1][1] = 1.0e-4f;
        view.viewProjection.m[2][2] = 1.0f / kFocusSquareFine;
        view.viewProjection.m[3][0] = -11.0f;
        view.viewProjection.m[3][2] = -11.0f;
    }
    // Square (x, z) with one level piece over the local box.
    void AddPiece(std::int32_t x, std::int32_t z, const math::Vector3& min, const math::Vector3& max)
    {
        auto square = ObjectPool<MapSquare>::MakeShared(graphics::SceneNode::Create(0), shared_ptr<WorldServices>(),
                                                        static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(z),
                                                        shared_ptr<SquareChunkTable>(), nullptr);
        graphics::SceneNode* node = graphics::SceneNode::Create(0);
        node->localPosition = {static_cast<float>(x) * kFocusSquareFine, 0.0f, static_cast<float>(z) * kFocusSquareFine};
        node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
        auto terrain = std::make_unique<MapSquareTerrain>(node, shared_ptr<WorldServices>());
        auto result = MakeShared<TerrainBuildResult>();
        auto level = MakeShared<TerrainLevelResult>();
        level->bounds.min = min;
        level->bounds.max = max;
        level->vertices.resize(1);
        result->levels[0] = level;
        terrain->TakeBuildResult(result.Get());
        terrain->UpdateBounds();
        square->SetTerrain(std::move(terrain));
        world->GetSquareSlot(x, z).square = square;
        squares.push_back(square);
    }

    shared_ptr<World> world;
    std::vector<shared_ptr<MapSquare>> squares;
    graphics::ViewListCamera view;
    graphics::FocusPlaneRenderList list;
};

TEST_F(FocusPlaneTest, TheNearestVisiblePieceGivesThePlane)
{
    AddPiece(10, 10, {0.0f, 300.0f, 0.0f}, {kFocusSquareFine, 400.0f, kFocusSquareFine});
    AddPiece(10, 11, {0.0f, 150.5f, 0.0f}, {kFocusSquareFine, 200.0f, kFocusSquareFine});
    // A piece shrunk to a point next to the focus is never chosen, but counts for the screen box.
    AddPiece(11, 10, {100.0f, 100.0f, 100.0f}, {100.0f, 100.0f, 100.0f});
    list.SetWorld(world.Get(), {10.5f * kFocusSquareFine, 0.0f, 11.0f * kFocusSquareFine + 10.0f});

    graphics::ViewListFrame frame;
    frame.flags = graphics::ViewListFrame::kFocusPlane;
    list.SetUp(frame, view);
    ASSERT_TRUE(list.IsFound());
    EXPECT_TRUE(list.IsMirrored());
    // No tile value there: the piece's lowest point, truncated.
    EXPECT_EQ(list.GetPlaneHeight(), 150);
    // The screen box reaches the point piece's corner of the view (z 0.0015).
    EXPECT_LT(frame.screenBox.min.z, 0.01f);
    EXPECT_EQ(frame.screenBox.max.z, 1.0f);

    // Without bit 21 nothing is searched and the plane stays.
    graphics::ViewListFrame plain;
    list.SetWorld(world.Get(), {10.5f * kFocusSquareFine, 0.0f, 10.5f * kFocusSquareFine});
    list.SetUp(plain, view);
    EXPECT_FALSE(list.IsFound());
    EXPECT_FALSE(list.IsMirrored());
    EXPECT_EQ(list.GetPlaneHeight(), 150);
    EXPECT_TRUE(plain.screenBox.IsEmpty());

    // A piece the frustum leaves out is not chosen, however near: the view over square 10 only.
    view.frustum.planes[4] = {0.0f, 0.0f, -1.0f, 11.0f * kFocusSquareFine - 1.0f};
    list.SetUp(frame, view);
    EXPECT_EQ(list.GetPlaneHeight(), 300);
}

TEST_F(FocusPlaneTest, NoPieceNoPlane)
{
    AddPiece(11, 11, {5.0f, 5.0f, 5.0f}, {5.0f, 5.0f, 5.0f});
    list.SetWorld(world.Get(), {11.0f * kFocusSquareFine, 0.0f, 11.0f * kFocusSquareFine});
    graphics::ViewListFrame frame;
    frame.flags = graphics::ViewListFrame::kFocusPlane;
    list.SetUp(frame, view);
    EXPECT_FALSE(list.IsFound());
    EXPECT_EQ(list.GetPlaneHeight(), 0);
    EXPECT_FALSE(frame.screenBox.IsEmpty());
}

}  // namespace
}  // namespace kor::game

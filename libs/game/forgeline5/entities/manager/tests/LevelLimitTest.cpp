#include "game/forgeline5/entities/manager/tests/SceneManagerTestSupport.h"

namespace kor {
namespace {

using game::TilePosition;

// Tile centre in fine units.
math::Vector3 At(std::int32_t tileX, std::int32_t tileZ, float y = 0.0f)
{
    return {(static_cast<float>(tileX) + 0.5f) * 512.0f, y, (static_cast<float>(tileZ) + 0.5f) * 512.0f};
}

class LevelLimitTest : public testing::SceneManagerFixture {
protected:
    void SetUp() override
    {
        MakeWorld(0, 1);
        AttachView();
        SetPlayer(At(10, 10), 1);
    }
    void Roof(std::int32_t level, std::int32_t x, std::int32_t z, std::int32_t value = 4)
    {
        flags.flags[{level, x, z}] = value;
    }
};

TEST_F(LevelLimitTest, OptionsOneAndOthersAndNoEntity)
{
    sides.player->level = 2;
    view.roofOption = 1;
    cameras.position = At(30, 30, 5000.0f);
    EXPECT_EQ(manager.ComputeLevelLimit(1), 2);
    EXPECT_EQ(manager.GetFocus().level, 2);
    view.roofOption = 0;
    EXPECT_EQ(manager.ComputeLevelLimit(1), 4);
    view.roofOption = 3;
    sides.player->hasEntity = false;
    EXPECT_EQ(manager.ComputeLevelLimit(1), 4);
    sides.player.reset();
    EXPECT_EQ(manager.ComputeLevelLimit(1), 4);
}

TEST_F(LevelLimitTest, OptionThreeDecidesFromTheCamera)
{
    view.roofOption = 3;
    cameras.position = At(20, 20, 3000.0f);
    cameras.lookAt = At(10, 10);
    // Open sky everywhere: every level but the top one is left to the camera: 3.
    EXPECT_EQ(manager.ComputeLevelLimit(1), 3);
    // The look-at point under a roof: the player's level, even with the camera outside.
    Roof(1, 10, 10);
    EXPECT_EQ(manager.ComputeLevelLimit(1), 1);
    flags.flags.clear();
    // The camera under a roof: the player's level unless it looks steeply down.
    Roof(1, 20, 20);
    cameras.direction = {0.0f, -0.5f, 0.866f};
    EXPECT_EQ(manager.ComputeLevelLimit(1), 1);
    cameras.direction = {0.0f, -0.95f, 0.31f};
    EXPECT_EQ(manager.ComputeLevelLimit(1), 3);
    // On a bridge tile: below level 3's ground the player's level, above it 3.
    flags.flags.clear();
    Roof(1, 20, 20, 2);
    ground.heights[{3, 20, 20}] = 4000;
    EXPECT_EQ(manager.ComputeLevelLimit(1), 1);
    cameras.position.y = 4500.0f;
    EXPECT_EQ(manager.ComputeLevelLimit(1), 3);
    // Disabled roof hiding keeps the player's level.
    manager.SetRoofHidingOverride(true, {-1, 0, 0});
    EXPECT_EQ(manager.ComputeLevelLimit(1), 1);
    manager.SetRoofHidingOverride(false, {-1, 0, 0});
    // The free camera: the player's level only under a roof at the camera's tile.
    manager.SetFreeCamera(true);
    EXPECT_EQ(manager.ComputeLevelLimit(1), 4);
    Roof(1, 20, 20);
    EXPECT_EQ(manager.ComputeLevelLimit(1), 1);
}

TEST_F(LevelLimitTest, OptionTwoMarksRoofsAlongTheSightLine)
{
    view.roofOption = 2;
    cameras.position = At(10, 20);
    cameras.lookAt = At(10, 10);
    for (std::int32_t z = 11; z <= 18; ++z)
        Roof(1, 10, z);
    Roof(1, 11, 14);
    EXPECT_EQ(manager.ComputeLevelLimit(7), 4);
    const std::vector<TilePosition>& marks = manager.GetRoofMarks();
    ASSERT_GE(marks.size(), 4u);
    EXPECT_EQ(marks[0], (TilePosition{1, 10, 10}));  // the player
    EXPECT_EQ(marks[1], (TilePosition{1, 10, 20}));  // the camera
    EXPECT_EQ(marks[2], (TilePosition{1, 10, 10}));  // the look-at tile
    EXPECT_EQ(std::count(marks.begin(), marks.end(), TilePosition{1, 11, 14}), 1);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), TilePosition{1, 10, 15}), 1);

    // A cinematic camera hides only the first roofed tile met, plus the look-at tile's.
    cameras.gameMode = 2;
    manager.ComputeLevelLimit(8);
    EXPECT_EQ(manager.GetRoofMarks(),
              (std::vector<TilePosition>{{1, 10, 10}, {1, 10, 18}}));

    // Camera and look-at on one tile: only that tile (and the player's when not cinematic).
    cameras.gameMode = 0;
    cameras.position = At(12, 12, 4000.0f);
    cameras.lookAt = At(12, 12);
    manager.ComputeLevelLimit(9);
    EXPECT_EQ(manager.GetRoofMarks(), (std::vector<TilePosition>{{1, 10, 10}, {1, 12, 12}}));

    // The override tile replaces the search.
    manager.SetRoofHidingOverride(false, {2, 40, 41});
    manager.ComputeLevelLimit(10);
    EXPECT_EQ(manager.GetRoofMarks(), (std::vector<TilePosition>{{2, 40, 41}}));
}

}  // namespace
}  // namespace kor

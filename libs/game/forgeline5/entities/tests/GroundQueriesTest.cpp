/*
 * Checks the queries that turn a position into a level and a ground height, and the making of a
 * marker entity. GroundedWorld supplies tile flags keyed by level, x and z, plus a height
 * function, and records what it was asked. A height query first finds the effective level from the
 * tile flags, then asks the world for the height on that level. Without a world the queries fall
 * back to the entity's own level and to -1 for the height.
 */
#include "game/forgeline5/entities/moving/GroundQueries.h"
#include "game/forgeline5/entities/testing/GroundedWorld.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

using graphics::SceneNode;
using testing::GroundedWorld;

struct GroundStander {
    GroundStander(shared_ptr<WorldServices> world, std::int32_t level, float x, float z)
        : entity(SceneNode::Create(0), std::move(world), static_cast<std::int8_t>(EntityKind::Npc), level)
    {
        entity.GetNode()->SetOwner(&entity);
        entity.SetPosition({x, 0.0f, z});
    }
    Entity entity;
};

TEST(GroundQueriesTest, ABridgeTileLiftsTheEffectiveLevelByOne)
{
    auto world = GroundedWorld::Make();
    world->flags[{1, 0, 0}] = WorldTileFlags::kBridge;
    world->flags[{1, 3, 4}] = WorldTileFlags::kBridge | WorldTileFlags::kRoofed;
    // As a bit mask -1 has every bit set, yet the row on tile (5, 5) expects no lift from level 2.
    world->flags[{1, 5, 5}] = -1;
    world->flags[{0, 6, 6}] = WorldTileFlags::kBridge;  // only level 1's flags count
    // Tiles are 512 units wide and the division truncates toward zero: -1 and -511 still fall on
    // tile 0 and get its bridge, while -512 is tile -1 and gets none.
    struct Case {
        std::int32_t level, x, z, expected;
    } const cases[] = {
        {0, 3 * 512 + 10, 4 * 512, 1}, {1, 3 * 512, 4 * 512 + 511, 2}, {0, 2 * 512, 4 * 512, 0},
        {0, -1, 100, 1},               {0, -511, -511, 1},              {0, -512, 0, 0},
        {2, 5 * 512, 5 * 512, 2},      {0, 6 * 512, 6 * 512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << " " << c.x << "," << c.z);
        // Stands at the origin in every row, so the tile must come from the coordinates passed in,
        // not from the entity.
        GroundStander standing(world, c.level, 0, 0);
        EXPECT_EQ(GetEffectiveLevel(standing.entity, c.x, c.z), c.expected);
    }
}

TEST(GroundQueriesTest, HeightsAskTheWorldOnTheEffectiveLevelWithTheKind)
{
    auto world = GroundedWorld::Make();
    world->flags[{1, 2, 2}] = WorldTileFlags::kBridge;
    // Lets level, x and z all show in the result: level 1 at (1100, 1030) gives 1070.
    world->height = [](std::int32_t level, std::int32_t x, std::int32_t z) { return level * 1000 + x - z; };
    GroundStander standing(world, 0, 1100.7f, 1030.2f);
    // Both coordinates lie on bridge tile (2, 2), so level 0 is asked as 1; 1030.9 is cut to 1030
    // and the y of 99 plays no part.
    EXPECT_EQ(GetGroundHeightAtPoint(standing.entity, {1100.7f, 99.0f, 1030.9f}, 2), 1000.0f + 1100 - 1030);
    ASSERT_EQ(world->asked.size(), 1u);
    EXPECT_EQ(world->asked[0], std::make_tuple(1, 1100, 1030, 2));

    // Offsets from the node's world position, truncated after the addition.
    EXPECT_EQ(GetGroundHeightAt(standing.entity, 0, 0, 0), 1000.0f + 1100 - 1030);
    // 1100.7 - 600 is cut to 500, on tile 0, which has no bridge: the level stays 0 and the height
    // is -540.
    EXPECT_EQ(GetGroundHeightAt(standing.entity, -600, 10, 1), 500.0f - 1040);
    EXPECT_EQ(world->asked.back(), std::make_tuple(0, 500, 1040, 1));
}

TEST(GroundQueriesTest, WithoutAWorldTheOwnLevelAndNoGround)
{
    GroundStander standing({}, 2, 700, 700);
    EXPECT_EQ(GetEffectiveLevel(standing.entity, 700, 700), 2);
    EXPECT_EQ(GetGroundHeightAtPoint(standing.entity, {700, 0, 700}, 1), -1.0f);
    EXPECT_EQ(GetGroundHeightAt(standing.entity, 0, 0, 1), -1.0f);
    EXPECT_EQ(standing.entity.GetLoadWeight(), 0.0f);
}

TEST(GroundQueriesTest, TheMarkerEntityStandsWhereItIsMade)
{
    auto world = GroundedWorld::Make();
    // The arguments run x, z, then height, so the 500 ends up as y in the world position.
    shared_ptr<Entity> marker = MakeMarkerEntity(3 * 512 + 256, 7 * 512 + 256, 300 + 200, world);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->GetKind(), static_cast<std::int8_t>(EntityKind::ScriptedObject));
    // The kind is a signed byte, so 255 reads back as -1 unless cast to unsigned.
    EXPECT_EQ(static_cast<std::uint8_t>(marker->GetKind()), 255);
    EXPECT_EQ(marker->GetLevel(), 0);
    EXPECT_EQ(marker->GetOwnerWorld().Get(), world.Get());
    SceneNode* node = marker->GetNode();
    // The world is kept as owner, but the node is not attached to its scene.
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(node->GetWorldPosition(), (math::Vector3{1792.0f, 500.0f, 3840.0f}));
    EXPECT_EQ(node->localRotation.w, 1.0f);
    EXPECT_EQ(node->localRotation.y, 0.0f);
}

}  // namespace
}  // namespace kor::game

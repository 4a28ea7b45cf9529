/*
 * Checks which of several entities standing on one tile stay drawn. Entities are first counted on
 * the tiles they cover, then each is told whether it is hidden, all within a window of tiles
 * around the local player. The fake entity remembers the last value it was told, so the tests can
 * tell being shown from being left alone. One test runs a table of crowds; the other covers
 * levels, exemptions, routes and the window's edge.
 */
#include "game/forgeline5/entities/manager/TileStacking.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor {
namespace {

class FakeEntity final : public StackableEntity {
public:
    // Takes tiles and stores fine units: 105.5 is the centre of tile 105, at 54016. An entity two
    // tiles wide is centred on a tile corner, so 106.0 covers tiles 105 and 106.
    FakeEntity(float tileX, float tileZ, std::int16_t priority, std::int32_t size = 1, std::int32_t level = 0)
        : position{tileX * 512.0f, 0.0f, tileZ * 512.0f}, size(size), level(level), priority(priority)
    {
    }
    std::int32_t GetLevel() const override { return level; }
    math::Vector3 GetWorldPosition() const override { return position; }
    std::int32_t GetSizeTiles() const override { return size; }
    std::int16_t GetStackPriority() const override { return priority; }
    void SetStackPriority(std::int16_t value) override { priority = value; }
    bool IsStackingExempt() const override { return exempt; }
    bool HasRouteAhead() const override { return routeAhead; }
    void SetStackedHidden(bool value) override { hidden = value ? 1 : 0; }

    math::Vector3 position;
    std::int32_t size;
    std::int32_t level;
    std::int16_t priority;
    bool exempt = false;
    bool routeAhead = false;
    int hidden = -1;  // -1: never written
};

// The local player stands on tile (100, 100) (its centre).
const math::Vector3 kPlayer{100.5f * 512.0f, 0.0f, 100.5f * 512.0f};

// The pointers hold only until the vector grows. Order is preserved because it decides the
// outcome: of equal entities the last one stays drawn.
std::vector<StackableEntity*> All(std::vector<FakeEntity>& entities)
{
    std::vector<StackableEntity*> out;
    for (FakeEntity& entity : entities)
        out.push_back(&entity);
    return out;
}

TEST(TileStackingTest, OneOfTheTopPriorityStaysDrawnPerTile)
{
    struct Case {
        const char* name;
        std::vector<FakeEntity> players;
        std::vector<FakeEntity> npcs;
        std::vector<int> playersHidden;
        std::vector<int> npcsHidden;
    };
    std::vector<Case> cases = {
        {"two equal NPCs: the first hidden", {}, {{105.5f, 105.5f, 1}, {105.5f, 105.5f, 1}}, {}, {1, 0}},
        {"three equal: all but the last", {{105.5f, 105.5f, 1}}, {{105.5f, 105.5f, 1}, {105.5f, 105.5f, 1}}, {1},
         {1, 0}},
        {"an NPC of priority 2 over a player of 1", {{105.5f, 105.5f, 1}}, {{105.5f, 105.5f, 2}}, {1}, {0}},
        {"a walker is not counted and not hidden", {}, {{105.5f, 105.5f, 1}, {105.7f, 105.5f, 1}}, {}, {0, 0}},
        {"a two-tile NPC alone at the top of one tile stays", {}, {{106.0f, 106.0f, 1, 2}, {105.5f, 105.5f, 1}}, {},
         {0, 1}},
        {"a two-tile NPC under a higher priority on all tiles", {},
         {{106.0f, 106.0f, 1, 2}, {105.5f, 105.5f, 3}, {106.5f, 105.5f, 3}, {105.5f, 106.5f, 3}, {106.5f, 106.5f, 3}},
         {},
         {1, 0, 0, 0, 0}},
        {"different tiles do not stack", {}, {{105.5f, 105.5f, 1}, {106.5f, 105.5f, 1}}, {}, {0, 0}},
        {"not stacked (-1) is not hidden", {}, {{105.5f, 105.5f, -1}, {105.5f, 105.5f, 1}}, {}, {0, 0}},
    };
    // The walker is 40 units off the centre but still on tile 105. The third NPC added here gives
    // the first one a standing partner, so the first is hidden while the walker between them is
    // left out.
    cases[3].npcs[1].position.x = 105.5f * 512.0f + 40.0f;
    cases[3].npcs.push_back({105.5f, 105.5f, 1});
    cases[3].npcsHidden = {1, 0, 0};
    // Shared by all cases, which reuse the same tiles, so counts left over from one Update would
    // spoil the next case.
    TileStacking stacking;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<StackableEntity*> players = All(c.players);
        const std::vector<StackableEntity*> npcs = All(c.npcs);
        stacking.Update(&kPlayer, 1, players, npcs);
        for (std::size_t i = 0; i < c.players.size(); ++i)
            EXPECT_EQ(c.players[i].hidden, c.playersHidden[i]) << "player " << i;
        for (std::size_t i = 0; i < c.npcs.size(); ++i)
            EXPECT_EQ(c.npcs[i].hidden, c.npcsHidden[i]) << "npc " << i;
    }
}

TEST(TileStackingTest, LevelsExemptionsRoutesAndTheWindow)
{
    TileStacking stacking;
    const TileStacking::Origin origin = TileStacking::OriginOf(kPlayer, 1);
    EXPECT_EQ(origin.x, 100);
    EXPECT_EQ(TileStacking::KeyOf(-320, -320), 0);
    // The window reaches 320 tiles each way, 2 * 320 + 1 = 641 per side, so keys run from 0 to
    // 410880 and -1 means outside.
    EXPECT_EQ(TileStacking::KeyOf(320, 320), 641 * 641 - 1);
    EXPECT_EQ(TileStacking::KeyOf(321, 0), -1);
    EXPECT_EQ(TileStacking::KeyOf(0, -321), -1);

    // Another level keeps what its own level wrote.
    std::vector<FakeEntity> npcs = {{105.5f, 105.5f, 1, 1, 1}, {105.5f, 105.5f, 1, 1, 1}, {105.5f, 105.5f, 1}};
    npcs[0].hidden = 1;
    // Counting must be complete before any entity is resolved, hence two loops. Both calls pass
    // level 0, so the two NPCs on level 1 are skipped.
    for (FakeEntity& npc : npcs)
        stacking.CountStackOnTiles(npc, 0, origin);
    for (FakeEntity& npc : npcs)
        stacking.ResolveStackHiding(npc, 0, origin);
    EXPECT_EQ(npcs[0].hidden, 1);
    EXPECT_EQ(npcs[1].hidden, -1);
    EXPECT_EQ(npcs[2].hidden, 0);
    // Update handles both levels, so now the level 1 pair is resolved too.
    stacking.Update(&kPlayer, 1, {}, All(npcs));
    EXPECT_EQ(npcs[0].hidden, 1);
    EXPECT_EQ(npcs[1].hidden, 0);

    // Exempt entities and those with a route ahead neither count nor hide.
    std::vector<FakeEntity> crowd = {{105.5f, 105.5f, 1}, {105.5f, 105.5f, 1}, {105.5f, 105.5f, 1}};
    crowd[1].exempt = true;
    crowd[2].routeAhead = true;
    stacking.Update(&kPlayer, 1, {}, All(crowd));
    EXPECT_EQ(crowd[0].hidden, 1);  // the routed one still counts
    // 0 and not -1: exempt entities are also written, as drawn.
    EXPECT_EQ(crowd[1].hidden, 0);
    EXPECT_EQ(crowd[2].hidden, 0);

    // Outside the 641 x 641 window: not counted, priority -1, not hidden.
    std::vector<FakeEntity> far = {{100.5f + 321.0f, 100.5f, 1}, {100.5f + 320.0f, 100.5f, 1},
                                   {100.5f + 320.0f, 100.5f, 1}, {100.0f + 321.0f, 100.0f, 1, 2}};
    // Offsets count from tile 100: 421.5 is tile 421, offset 321 and outside, while 420.5 gives
    // 320, the last column inside. The two-tile entity at 421.0 covers 420 and 421, and one
    // outside tile is enough to rule it out.
    stacking.Update(&kPlayer, 1, {}, All(far));
    EXPECT_EQ(far[0].priority, -1);
    EXPECT_EQ(far[0].hidden, 0);
    EXPECT_EQ(far[1].hidden, 1);
    EXPECT_EQ(far[2].hidden, 0);
    EXPECT_EQ(far[3].priority, -1);  // its second column lies outside

    // Without the local player nothing is written.
    std::vector<FakeEntity> untouched = {{105.5f, 105.5f, 1}};
    stacking.Update(nullptr, 1, {}, All(untouched));
    EXPECT_EQ(untouched[0].hidden, -1);
    EXPECT_GE(stacking.GetCapacity(), 1024u);
}

}  // namespace
}  // namespace kor

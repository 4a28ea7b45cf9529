/*
 * Checks the mounts that tie an interface to an NPC, a player, a piece of scenery or an item on
 * the ground. UpdateSubject looks its subject up through MountSubjectWorld, runs the trigger for
 * it and returns whether the mount may stay. The tests change the fake world between calls and
 * compare the recorded runs, so they cover both the answer and what the trigger was given.
 */
#include "ui/SubjectMounts.h"

#include "game/forgeline5/entities/Entity.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <tuple>
#include <vector>

namespace kor::ui {
namespace {

// Entities are told apart by address, so two of the same kind still count as different subjects.
kor::shared_ptr<game::Entity> MountEntity(std::int8_t kind)
{
    return kor::MakeShared<game::Entity>(nullptr, nullptr, kind, 0);
}

// NPCs, player slots, the local player, scenery and piles by key; every trigger run is recorded.
class FakeMountWorld final : public MountSubjectWorld {
public:
    // Holds the subject as a bare address for comparison and does not keep it alive.
    struct Run {
        std::int32_t type;
        std::int32_t interfaceId;
        const game::Entity* subject;
        Slot slot;
        std::int64_t argument;
        bool operator==(const Run&) const = default;
    };

    kor::shared_ptr<game::Entity> FindNpc(std::int32_t index) override
    {
        const auto it = npcs.find(index);
        return it == npcs.end() ? nullptr : it->second;
    }
    kor::shared_ptr<game::Entity> FindPlayer(std::int32_t index) override
    {
        // Logged before the lookup, so reads of empty slots are seen too.
        playerReads.push_back(index);
        const auto it = players.find(index);
        return it == players.end() ? nullptr : it->second;
    }
    kor::shared_ptr<game::Entity> GetLocalPlayer() override { return local; }
    // Matches on the definition id alone. The square and cell do not affect the answer; they are
    // logged for the test to compare.
    SceneryMountLookup FindScenery(const SceneryMountKey& key, std::int32_t squareX, std::int32_t squareZ,
                                   std::int32_t cellX, std::int32_t cellZ) override
    {
        sceneryQueries.push_back({squareX, squareZ, cellX, cellZ});
        return key.definitionId == scenery.definitionId ? scenery : SceneryMountLookup{};
    }
    kor::shared_ptr<game::Entity> FindPile(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override
    {
        const auto it = piles.find({level, tileX, tileZ});
        return it == piles.end() ? nullptr : it->second;
    }
    bool PileHolds(const game::Entity& pile, std::int32_t itemId) override
    {
        for (const auto& [held, item] : pileItems)
            if (held == &pile && item == itemId)
                return true;
        return false;
    }
    void RunTrigger(std::int32_t type, std::int32_t interfaceId, const kor::shared_ptr<game::Entity>& subject, Slot slot,
                    std::int64_t argument) override
    {
        runs.push_back({type, interfaceId, subject.Get(), slot, argument});
    }

    std::map<std::int32_t, kor::shared_ptr<game::Entity>> npcs;
    std::map<std::int32_t, kor::shared_ptr<game::Entity>> players;
    kor::shared_ptr<game::Entity> local;
    SceneryMountLookup scenery;
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, kor::shared_ptr<game::Entity>> piles;
    // Pairs rather than a map, so one pile can hold several items.
    std::vector<std::pair<const game::Entity*, std::int32_t>> pileItems;
    std::vector<std::int32_t> playerReads;
    std::vector<std::array<std::int32_t, 4>> sceneryQueries;
    std::vector<Run> runs;
};

constexpr std::int32_t kInterface = 700;
// Packs 5 into the upper 16 bits and 2 into the lower, which makes 327682.
constexpr std::int32_t kParent = 5 << 16 | 2;

TEST(SubjectMountsTest, NpcMountsFollowTheirNpc)
{
    FakeMountWorld world;
    NpcMount mount(world, kInterface, kParent, 1, 12);
    EXPECT_FALSE(mount.UpdateSubject());
    const auto npc = MountEntity(1);
    world.npcs[12] = npc;
    EXPECT_TRUE(mount.UpdateSubject());
    // A second update with the same NPC runs the trigger again; it is not limited to the moment
    // the subject appears.
    EXPECT_TRUE(mount.UpdateSubject());
    const FakeMountWorld::Run run{24, kInterface, npc.Get(), MountSubjectWorld::Slot::Character, 12};
    EXPECT_EQ(world.runs, (std::vector<FakeMountWorld::Run>{run, run}));
    // The local handle still keeps the entity alive, so the false below comes from a fresh lookup
    // and not from an expired subject.
    world.npcs.clear();
    EXPECT_FALSE(mount.UpdateSubject());
    EXPECT_EQ(world.runs.size(), 2u);
}

TEST(SubjectMountsTest, PlayerMountsFallBackToTheLocalPlayer)
{
    FakeMountWorld world;
    const auto other = MountEntity(2);
    const auto local = MountEntity(2);
    world.players[40] = other;
    struct Case {
        std::int32_t index;
        bool hasLocal;
        bool present;
        const game::Entity* subject;
    };
    // Slot 40 is filled. Slot 41 is empty, and -1, 2048 and 65535 lie outside the slots, so these
    // take the local player or, without one, report the subject gone.
    for (const Case& c : {Case{40, false, true, other.Get()}, Case{41, true, true, local.Get()},
                          Case{41, false, false, nullptr}, Case{-1, true, true, local.Get()},
                          Case{2048, true, true, local.Get()}, Case{65535, false, false, nullptr}}) {
        SCOPED_TRACE(c.index);
        // Only the runs are cleared; playerReads collects over all cases for the loop at the end.
        world.runs.clear();
        world.local = c.hasLocal ? local : nullptr;
        PlayerMount mount(world, kInterface, kParent, 1, c.index);
        EXPECT_EQ(mount.UpdateSubject(), c.present);
        if (c.present) {
            ASSERT_EQ(world.runs.size(), 1u);
            // The argument stays the index asked for, even when the local player stands in as the
            // subject.
            EXPECT_EQ(world.runs[0], (FakeMountWorld::Run{25, kInterface, c.subject, MountSubjectWorld::Slot::Character,
                                                          c.index}));
        } else {
            EXPECT_TRUE(world.runs.empty());
        }
    }
    // Indexes outside the slots never read them.
    for (const std::int32_t read : world.playerReads)
        EXPECT_TRUE(read >= 0 && read < 2048) << read;
}

TEST(SubjectMountsTest, SceneryMountsLookInTheirSquareAndCell)
{
    FakeMountWorld world;
    SceneryMountKey key;
    key.definitionId = 1530;
    key.tileX = 130;
    key.tileZ = 70;
    SceneryMount mount(world, kInterface, kParent, 1, key);
    EXPECT_FALSE(mount.UpdateSubject());
    ASSERT_EQ(world.sceneryQueries.size(), 1u);
    // Squares are 64 tiles wide: 130 is 2 * 64 + 2 and 70 is 1 * 64 + 6, giving squares 2 and 1
    // and cells 2 and 6.
    EXPECT_EQ(world.sceneryQueries[0], (std::array<std::int32_t, 4>{2, 1, 2, 6}));
    const auto door = MountEntity(0);
    world.scenery = {true, 1, door, 1530};
    EXPECT_TRUE(mount.UpdateSubject());
    // Form 3 keeps the mount open as well, with the same trigger and argument.
    world.scenery.form = 3;
    EXPECT_TRUE(mount.UpdateSubject());
    const FakeMountWorld::Run run{26, kInterface, door.Get(), MountSubjectWorld::Slot::Location, 1530};
    EXPECT_EQ(world.runs, (std::vector<FakeMountWorld::Run>{run, run}));
    // A group in its place closes the mount; an object without a shared handle runs nothing.
    world.scenery.form = 2;
    // The lookup still returns the door here, so it is the form alone that closes the mount.
    EXPECT_FALSE(mount.UpdateSubject());
    world.scenery = {true, 1, nullptr, 1530};
    EXPECT_TRUE(mount.UpdateSubject());
    // Still the two runs from before: neither the closed mount nor the one without a handle added
    // any.
    EXPECT_EQ(world.runs.size(), 2u);
}

TEST(SubjectMountsTest, GroundItemMountsNeedTheirItemOnTheTile)
{
    FakeMountWorld world;
    const auto pile = MountEntity(3);
    world.piles[{0, 100, 101}] = pile;
    world.pileItems = {{pile.Get(), 1511}, {pile.Get(), 995}};
    // Tiles are 512 units wide. The last coordinate is 101 * 512 + 511 = 52223, the far edge of
    // tile 101, so it must round down and not to 102.
    GroundItemMount mount(world, kInterface, kParent, 1, 995, 0, 100 * 512.0f, 0.0f, 101 * 512.0f + 511.0f);
    EXPECT_TRUE(mount.UpdateSubject());
    ASSERT_EQ(world.runs.size(), 1u);
    // The argument is the sought item, not the pile's first entry.
    EXPECT_EQ(world.runs[0], (FakeMountWorld::Run{27, kInterface, pile.Get(), MountSubjectWorld::Slot::ItemPile, 995}));
    // Removes 995 and leaves 1511, so the pile is still found but no longer holds the sought item.
    world.pileItems.pop_back();
    EXPECT_FALSE(mount.UpdateSubject());
    world.piles.clear();
    EXPECT_FALSE(mount.UpdateSubject());
    // Without a coordinate nothing is found.
    world.piles[{0, 0, 0}] = pile;
    world.pileItems = {{pile.Get(), 995}};
    // The pile at level 0, tile 0, 0 holds the item, so this mount would find it if level -1 were
    // taken as 0.
    GroundItemMount nowhere(world, kInterface, kParent, 1, 995, -1, 0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(nowhere.UpdateSubject());
    EXPECT_EQ(world.runs.size(), 1u);
}

}  // namespace
}  // namespace kor::ui

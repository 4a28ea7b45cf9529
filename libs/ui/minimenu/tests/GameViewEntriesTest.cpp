/*
 * Checks how the menu turns a pointer position in the game view into lines for the ground, NPCs,
 * players and item piles. FakeWorld has a camera simple enough to work out the expected tiles by
 * hand, and its public fields let a test choose what lies under the pointer. HillyWorld instead
 * logs its queries, so that the menu's ground search can be held against a plain sample-by-sample
 * one. Line tests call AddGameViewEntries or one of the narrower Add methods and read the entries
 * back from index 1. The tick counter or an explicit stamp marks a build, so tests that add the
 * same entity again move it on.
 */
#include "ui/minimenu/GameViewWorld.h"
#include "ui/minimenu/testing/MenuFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor::ui::testing {
namespace {

using namespace menu_actions;
using ::testing::ElementsAre;

// A camera looking straight down on tile (3200, 3200) from height 1000 to -1000 over flat ground at 0:
// the view's x is the world's x, its y the world's z, 10 tiles across.
class FakeWorld final : public GameViewWorld {
public:
    FakeWorld()
    {
        // A tile is 512 units, so s is ten tiles and c the corner of tile 3200. Points are row
        // vectors with the translation in row 3: view x is (x - c) / s, and one tile right of the
        // centre gives 512 / 5120 = 0.1. Height 1000 maps to depth -1 and height -1000 to depth 1,
        // which makes a view ray run straight down.
        const float s = 5120.0f;
        const float c = 3200.0f * 512.0f;
        auto& m = m_view.viewProjection.m;
        m[0][0] = 1 / s; m[0][1] = 0; m[0][2] = 0; m[0][3] = 0;
        m[1][0] = 0; m[1][1] = 0; m[1][2] = -1.0f / 1000.0f; m[1][3] = 0;
        m[2][0] = 0; m[2][1] = 1 / s; m[2][2] = 0; m[2][3] = 0;
        m[3][0] = -c / s; m[3][1] = -c / s; m[3][2] = 0; m[3][3] = 1;
        m_view.depthAxis = {0, 1, 0};
        m_local = kor::MakeShared<GameViewEntity>();
        m_local->kind = 2;
        m_local->index = 1;
        m_local->name = "Me";
        // The 256 is half a tile, which puts the player in the middle of tile (3200, 3200).
        m_local->x = m_local->z = 3200 * 512 + 256;
    }
    const MenuSceneView* GetSceneView() override { return m_hasView ? &m_view : nullptr; }
    std::int32_t GetGroundHeight(std::int32_t, std::int32_t x, std::int32_t z) override
    {
        ++m_groundQueries;
        m_badQueries += x < 0 || z < 0;  // samples left of or above the map are skipped
        return 0;
    }
    // -1 means the tile has no flags. It has to be told apart before bits are tested, as its bits
    // are all set.
    std::int32_t GetTileFlags(std::int32_t, std::int32_t, std::int32_t) override { return -1; }
    kor::shared_ptr<GameViewEntity> GetLocalPlayer() override { return m_local; }
    void CollectInRect(std::uint32_t, const MenuSceneView&, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       std::vector<kor::shared_ptr<GameViewEntity>>& out) override
    {
        // The rectangle is ignored: a test decides through m_collected what the pointer hits.
        out = m_collected;
    }
    kor::shared_ptr<GameViewEntity> GetNpcAt(std::size_t position) override
    {
        // Positions past the end give null rather than an error.
        return position < m_npcs.size() ? m_npcs[position] : nullptr;
    }
    void ForEachPlayer(const std::function<void(const kor::shared_ptr<GameViewEntity>&)>& visit) override
    {
        // The local player is visited as well, ahead of the others, so code that looks for other
        // players has to expect it.
        visit(m_local);
        for (const auto& player : m_players)
            visit(player);
    }
    const MenuItemType* FindItemType(std::int32_t itemId) override
    {
        auto found = m_items.find(itemId);
        return found == m_items.end() ? nullptr : &found->second;
    }
    // The second colour is the one the pile test below finds in its line, as <col=0xffffff>.
    std::array<std::int32_t, 2> GetItemNameColours() override { return {0xff9040, 0xffffff}; }

    bool m_hasView = true;
    MenuSceneView m_view;
    std::int32_t m_groundQueries = 0;
    std::int32_t m_badQueries = 0;
    kor::shared_ptr<GameViewEntity> m_local;
    std::vector<kor::shared_ptr<GameViewEntity>> m_collected;
    std::vector<kor::shared_ptr<GameViewEntity>> m_npcs;
    std::vector<kor::shared_ptr<GameViewEntity>> m_players;
    std::map<std::int32_t, MenuItemType> m_items;
};

class GameViewEntriesTest : public MenuFixture {
protected:
    GameViewEntriesTest() { m_menu->SetGameViewWorld(&m_world); }
    // The type must not be null, since its name is read here, and it has to outlive the entity,
    // which keeps only the pointer. Kind 1 marks an NPC; players below use kind 2 and piles kind
    // 3.
    kor::shared_ptr<GameViewEntity> Npc(std::int32_t index, const MenuNpcType* type, float x, float z,
                                        std::int32_t level = 0)
    {
        auto npc = kor::MakeShared<GameViewEntity>();
        npc->kind = 1;
        npc->index = index;
        npc->name = type->name;
        npc->npc = type;
        npc->x = x;
        npc->z = z;
        npc->combatLevel = level;
        return npc;
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        // Skips the entry at index 0. The bar is written even when the target is empty, so a tile
        // line reads "Walk here|".
        for (std::size_t i = 1; i < m_menu->m_entries.size(); ++i)
            lines.push_back(m_menu->m_entries[i]->m_optionText + "|" + m_menu->m_entries[i]->m_targetText);
        return lines;
    }
    FakeWorld m_world;
};

TEST_F(GameViewEntriesTest, GroundHitAndTile)
{
    // The ray falls from 1000 to -1000 over ground at 0, so its height is 1000 - 2000t and it
    // meets the ground at t = 0.5.
    const std::array<float, 3> a{1638400, 1000, 1638400}, b{1638400, -1000, 1638400};
    const float t = m_menu->FindGroundHit(m_world.m_view, a, b, 4);
    EXPECT_NEAR(t, 0.5f, 0.0011f);
    // Drops the queries of the direct search above, so the limit below applies to the menu build
    // alone.
    m_world.m_groundQueries = 0;
    m_menu->AddGameViewEntries(50, 50, 100, 100);
    // Step widths of 0.004, 0.003, 0.002 and 0.001 allow at most about 251 + 335 + 501 + 1001 =
    // 2088 samples, so 2100 just covers one complete search.
    EXPECT_LT(m_world.m_groundQueries, 2100);
    EXPECT_THAT(Lines(), ElementsAre("Walk here|"));
    const MiniMenuEntry& walk = *m_menu->m_entries[1];
    EXPECT_EQ(walk.m_param2, 0);
    // The centre of the view is x = 1638400, and 1638400 / 512 = 3200. Parameter 3 is the tile's
    // x, parameter 4 its z, and the group id packs both as x << 16 | z.
    EXPECT_EQ(walk.m_param3, 3200);
    EXPECT_EQ(walk.m_param4, 3200);
    EXPECT_EQ(walk.m_groupId, (3200 << 16) | 3200);
    EXPECT_EQ(m_menu->m_rememberedEntries.size(), 1u);

    // Face-here mode; targeting without the tile bit has no tile line.
    m_menu->Clear(true);
    m_menu->m_faceHereMode = true;
    m_menu->m_faceHereText = "Face here";
    m_menu->AddGameViewEntries(50, 50, 100, 100);
    EXPECT_THAT(Lines(), ElementsAre("Face here|"));
    m_menu->Clear(true);
    m_manager->m_targeting = true;
    // Only the NPC bit is set. The tile line is a target like any other while targeting, so it has
    // to go.
    m_manager->m_targetMask = 2;
    m_menu->AddGameViewEntries(50, 50, 100, 100);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(GameViewEntriesTest, RaysThatCannotBeFormedAddNothing)
{
    // A view whose inverse gives the centre ray a fourth component of 0.
    math::Matrix4 inverse;
    // The centre of the view is (0, 0, z, 1), so row 3 decides its result: x becomes 1 and the
    // fourth component 0, and there is nothing to divide by.
    inverse.m[0][0] = 0; inverse.m[0][3] = 1;  // x goes to w
    inverse.m[3][0] = 1; inverse.m[3][3] = 0;  // w goes to x
    // Turns the matrix built above into the view matrix whose inverse it is, since the view stores
    // the forward direction.
    math::Matrix4Inverse(inverse);
    m_world.m_view.viewProjection = inverse;
    m_menu->AddGameViewEntries(50, 50, 100, 100);
    EXPECT_TRUE(Lines().empty());
    // The ray is rejected before any sampling starts, not after a search that found nothing.
    EXPECT_EQ(m_world.m_groundQueries, 0);
    // Not-a-number and infinite views.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // A fresh world supplies an intact matrix on each pass, so only the one bad element
        // differs and the infinite case does not inherit the not-a-number.
        FakeWorld fresh;
        m_world.m_view = fresh.m_view;
        m_world.m_view.viewProjection.m[3][0] = bad;
        m_menu->AddGameViewEntries(50, 50, 100, 100);
        EXPECT_TRUE(Lines().empty());
        // -1 is the result for no hit. It cannot be mistaken for a position on the ray, as those
        // start at 0.
        EXPECT_EQ(m_menu->FindGroundHit(m_world.m_view, {bad, 0, 0}, {0, 0, 0}, 4), -1.0f);
    }
    EXPECT_EQ(m_world.m_badQueries, 0);
    m_world.m_hasView = false;
    m_menu->AddGameViewEntries(50, 50, 100, 100);
    EXPECT_TRUE(Lines().empty());
}

// Hills that differ by level, bridges on every third tile, and a log of the queries asked.
class HillyWorld final : public GameViewWorld {
public:
    // No view is needed here: the test passes one to FindGroundHit itself and this world only
    // answers height, flag and player queries.
    const MenuSceneView* GetSceneView() override { return nullptr; }
    std::int32_t GetGroundHeight(std::int32_t level, std::int32_t x, std::int32_t z) override
    {
        // Logged in order, so a comparison catches a skipped, repeated or reordered sample as well
        // as a wrong one.
        queries.push_back({level, x, z});
        // For coordinates of 0 and up the height lies between -200 and 199 on level 0, and 150
        // lower for each level above. Asking on the wrong level therefore changes the result.
        return static_cast<std::int32_t>((static_cast<std::int64_t>(x) / 7 + static_cast<std::int64_t>(z) / 13) % 400) -
               200 - 150 * level;
    }
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override
    {
        // Bridge flags are read from level 1 whatever level the player is on.
        EXPECT_EQ(level, 1);
        // Three cases by tile: 2 has the bridge bit, -1 means no flags, and 1 has a flag but not
        // the bridge bit. Code that tested the bit without ruling out -1 would take the second for
        // a bridge.
        return (tileX + tileZ) % 3 == 0 ? 2 : ((tileX + tileZ) % 3 == 1 ? -1 : 1);
    }
    kor::shared_ptr<GameViewEntity> GetLocalPlayer() override { return local; }
    void CollectInRect(std::uint32_t, const MenuSceneView&, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       std::vector<kor::shared_ptr<GameViewEntity>>&) override
    {
    }
    kor::shared_ptr<GameViewEntity> GetNpcAt(std::size_t) override { return nullptr; }
    void ForEachPlayer(const std::function<void(const kor::shared_ptr<GameViewEntity>&)>&) override {}
    const MenuItemType* FindItemType(std::int32_t) override { return nullptr; }
    std::array<std::int32_t, 2> GetItemNameColours() override { return {0, 0}; }

    kor::shared_ptr<GameViewEntity> local = kor::MakeShared<GameViewEntity>();
    std::vector<std::array<std::int32_t, 3>> queries;
};

// The search sample by sample as described, with conversions clamped to the 32-bit range.
float SearchSampleBySample(GameViewWorld& world, std::array<float, 3> a, std::array<float, 3> b, int depth)
{
    // 2147483520 is the largest float below 2^31. Converting 2^31 itself to a 32-bit integer would
    // be undefined, and one of the rays below gets that far.
    const auto toInt = [](float v) { return static_cast<std::int32_t>(std::clamp(v, -2147483648.0f, 2147483520.0f)); };
    const float step = static_cast<float>(depth) * 0.001f;
    std::array<float, 3> above{};
    bool haveAbove = false;
    for (int k = 0;; ++k) {
        // Multiplied out from k instead of summed up, so rounding does not pile up; the results
        // are later compared for exact equality.
        const float t = static_cast<float>(k) * step;
        // The extra step lets a sample fall at or just past the end of the ray. At depth 3 the
        // samples 0.999 and 1.002 both count, so the last stretch is not missed.
        if (!(t < 1.0f + step))
            return -1.0f;
        const std::array<float, 3> p{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
        // Samples off the map ask nothing and do not become the last point above ground, but the
        // search goes on, as the ray may enter the map later.
        if (p[0] < 0.0f || p[2] < 0.0f)
            continue;
        std::int32_t level = world.GetLocalPlayer()->level;
        // Level 3 is the highest, so there is none to move up to and the flags are not even asked
        // for. Below it, a bridge makes the ground of the next level count.
        if (level < 3) {
            const std::int32_t flags = world.GetTileFlags(1, toInt(p[0] / 512.0f), toInt(p[2] / 512.0f));
            level += flags != -1 && (flags & 2) ? 1 : 0;
        }
        // Strictly greater: a sample exactly on the ground still counts as above it.
        if (static_cast<float>(world.GetGroundHeight(level, toInt(p[0]), toInt(p[2]))) > p[1]) {
            if (depth == 1)
                return t;
            // The start of the interval that holds the crossing, kept at 0 when the very first
            // sample is already under the ground.
            const float t0 = t > 0.0f ? t - step : 0.0f;
            // Searches the stretch between the last sample above ground and this one with a finer
            // step, then scales the fraction back. At depth 4 with t0 = 0.5, an inner result of
            // 0.25 gives 0.5 + 0.25 * 0.004 = 0.501. Without a sample above, the stretch shrinks
            // to the single point p, which is under the ground at once and adds 0.
            return SearchSampleBySample(world, haveAbove ? above : p, p, depth - 1) * (0.001f * static_cast<float>(depth)) +
                   t0;
        }
        above = p;
        haveAbove = true;
    }
}

TEST_F(GameViewEntriesTest, GroundSearchAsksWhatTheSampleBySampleSearchAsks)
{
    HillyWorld world;
    m_menu->SetGameViewWorld(&world);
    struct Ray {
        std::array<float, 3> a, b;
        std::int32_t level;
    };
    const Ray rays[] = {
        {{1638400, 1000, 1638400}, {1643520, -1000, 1641000}, 0},  // down a slope across many tiles and blocks
        {{-40000, 900, 5000}, {90000, -900, -3000}, 1},            // starts left of the map, ends above it
        {{1000, 5000, 1000}, {200000, 4000, 150000}, 0},           // never reaches the ground
        {{2.0e9f, 800, 7.0e8f}, {3.0e9f, -800, 9.0e8f}, 2},        // hits beyond the 32-bit range on x
        {{300000, 100000, 300000}, {300400, -100000, 300100}, 3},  // steep, no bridges above level 2
        {{5000, 0, 5000}, {6000, -100, 5000}, 0},                  // under the ground at the first sample
    };
    for (const Ray& ray : rays) {
        world.local->level = ray.level;
        world.queries.clear();
        const float expected = SearchSampleBySample(world, ray.a, ray.b, 4);
        // Copied before the log is cleared, as both searches write to the same one.
        const auto expectedQueries = world.queries;
        world.queries.clear();
        // Exact equality is intended: a faster search has to arrive at the same float, not a near
        // one.
        EXPECT_EQ(m_menu->FindGroundHit(m_world.m_view, ray.a, ray.b, 4), expected) << ray.a[0];
        EXPECT_EQ(world.queries, expectedQueries) << ray.a[0];
        // Two empty logs would also be equal, so each ray has to have asked something.
        EXPECT_GT(expectedQueries.size(), 0u);
    }
}

TEST_F(GameViewEntriesTest, LevelColoursAndPlayerSuffixes)
{
    struct Case {
        std::int32_t other;
        const char* tag;
    };
    // The argument is the player's own level minus the other's: against level 12 it is 2 - 12 =
    // -10 and red, against 5 it is -3, at equal levels 0, and against level 1 it is 1, the start
    // of green.
    for (const Case& c : {Case{12, "<col=0xff0000>"}, Case{5, "<col=0xffb000>"}, Case{2, "<col=0xffff00>"},
                          Case{1, "<col=0xc0ff00>"}})
        EXPECT_STREQ(MiniMenu::LevelColour(2 - c.other), c.tag) << c.other;
    m_world.m_local->combatLevel = 2;
    MenuNpcType goblin{"Goblin"};
    // Six option slots; the empty ones produce no line.
    goblin.options = {"Talk-to", "", "", "", "", ""};
    m_menu->AddNpcEntries(Npc(3, &goblin, 0, 0, 12), false, 9);
    EXPECT_THAT(Lines(), ElementsAre("Talk-to|<col=ffff00>Goblin<col=0xff0000> (level: 12)"));

    m_menu->Clear(true);
    // What can be done to players comes from the menu's own table, not from the entity, so without
    // this there would be no line to check.
    m_menu->m_playerOptions[0] = {"Follow", -1, false};
    struct PlayerCase {
        std::int32_t level, extra, skill;
        const char* target;
    };
    // The second level is shown as a surplus, 80 - 75 = 5, hence "75+5". A skill total of 0 leaves
    // the level suffix in place, -1 removes the suffix, and 1234 replaces the level. The green tag
    // follows from 90 - 75 = 15.
    for (const PlayerCase& c : {PlayerCase{75, 80, 0, "<col=ffffff>Zed<col=0x00ff00> (level: 75+5)"},
                                PlayerCase{75, 75, -1, "<col=ffffff>Zed"},
                                PlayerCase{75, 75, 1234, "<col=ffffff>Zed (skill: 1234)"}}) {
        m_menu->Clear(true);
        // A new entity for each case, so the same stamp 10 can serve all three.
        auto zed = kor::MakeShared<GameViewEntity>();
        zed->kind = 2;
        zed->index = 4;
        zed->name = "Zed";
        zed->combatLevel = c.level;
        zed->combatLevelExtra = c.extra;
        zed->skillTotal = c.skill;
        m_world.m_local->combatLevel = 90;
        m_menu->AddEntityEntries(zed, 10);
        ASSERT_EQ(m_menu->m_entries.size(), 2u);
        EXPECT_EQ(m_menu->m_entries[1]->m_targetText, c.target);
        EXPECT_EQ(m_menu->m_entries[1]->m_action, &PlayerOptions[0]);
    }
}

TEST_F(GameViewEntriesTest, NpcAttackOptionSettings)
{
    MenuNpcType guard{"Guard"};
    guard.options = {"Talk-to", "Attack", "Examine", "", "", ""};
    guard.attackFlag = 1;
    struct Case {
        std::int32_t setting;
        std::vector<std::string> lines;
        bool low;
    };
    // Lines are in list order, so the last one is the top row. Setting 4 yields the slots in
    // reverse, which puts "Talk-to" on top; 0 and 2 yield them in slot order; 3 leaves "Attack"
    // out.
    const Case cases[] = {
        {0, {"Talk-to", "Attack", "Examine"}, false},  // deferred by the flag, not lowered
        {2, {"Talk-to", "Attack", "Examine"}, true},
        {3, {"Examine", "Talk-to"}, false},
        {4, {"Examine", "Attack", "Talk-to"}, false},
    };
    for (const Case& c : cases) {
        m_menu->Clear(true);
        m_world.m_local->npcAttackSetting = c.setting;
        m_menu->AddNpcEntries(Npc(7, &guard, 0, 0), false, 20 + c.setting);
        std::vector<std::string> options;
        for (std::size_t i = 1; i < m_menu->m_entries.size(); ++i)
            options.push_back(m_menu->m_entries[i]->m_optionText);
        EXPECT_EQ(options, c.lines) << c.setting;
        // "Attack" is at index 2 wherever it is present. For setting 3 the index only keeps the
        // access in range, as that entry is not checked.
        const MiniMenuEntry& attack = *m_menu->m_entries[c.setting == 3 ? 1 : 2];
        if (c.setting != 3) {
            EXPECT_EQ(attack.m_priorityClass, 0);
            // Slot 1 is "Attack". Only setting 2 switches it to the low action, although its
            // priority class is 0 in each of the three cases.
            EXPECT_EQ(attack.m_action == &NpcOptionsLow[1], c.low) << c.setting;
        }
    }
}

TEST_F(GameViewEntriesTest, OccupantsOfTheClickedTileOnceEach)
{
    MenuNpcType cow{"Cow"};
    cow.options = {"Milk", "", "", "", "", ""};
    const float centre = 3200 * 512 + 256;
    auto a = Npc(1, &cow, centre, centre);
    auto b = Npc(2, &cow, centre, centre);
    // 100 units off the centre is still inside the tile, 256 + 100 = 356 of 512, but marks the NPC
    // as walking. The next one is a full tile away and must not be listed.
    auto walker = Npc(3, &cow, centre + 100, centre);
    auto far = Npc(4, &cow, centre + 512, centre);
    m_world.m_npcs = {a, b, walker, far};
    // The pointer hits only a and b; the walker can be found only through the list of NPCs.
    m_world.m_collected = {a, b};
    m_host.m_tickCounter = 50;
    m_menu->AddGameViewEntries(50, 50, 100, 100);
    std::vector<std::int32_t> indices;
    for (const auto& entry : m_menu->m_entries)
        if (entry->m_action == &NpcOptions[0])
            indices.push_back(entry->m_param2);
    // b and the NPC within the same tile's span come as a's occupants, then a; b is not added again.
    EXPECT_THAT(indices, ElementsAre(2, 3, 1));
    // A walking NPC gets only its own lines.
    m_menu->Clear(true);
    m_world.m_collected = {walker};
    // A new tick starts a new build, in which NPCs already listed at tick 50 may be listed again.
    m_host.m_tickCounter = 51;
    m_menu->AddGameViewEntries(50, 50, 100, 100);
    indices.clear();
    for (const auto& entry : m_menu->m_entries)
        if (entry->m_action == &NpcOptions[0])
            indices.push_back(entry->m_param2);
    EXPECT_THAT(indices, ElementsAre(3));
}

// The game view builds the lines on the frame's last tick and on any tick the pointer moved, and
// inserts the remembered ones again on its other ticks. A move before the frame ends replaces the
// remembered lines: the ticks after it bring back only the new build's, not a second "Walk here"
// on the old tile or the lines of an NPC the pointer has left.
TEST_F(GameViewEntriesTest, APointerMoveWithinAFrameReplacesTheRememberedLines)
{
    MenuNpcType cow{"Cow"};
    cow.options = {"Milk", "", "", "", "", ""};
    const float centre = 3200 * 512 + 256;
    const auto reinsertRemembered = [this] {
        for (const bool primaryOnly : {false, true})
            for (std::size_t i = 0; i < m_menu->GetRememberedEntries(primaryOnly).size(); ++i) {
                // The handle is copied and the list fetched anew on each step, so no reference
                // into it is held while InsertEntry runs.
                const MiniMenuEntryHandle entry = m_menu->GetRememberedEntries(primaryOnly)[i];
                m_menu->InsertEntry(entry, false, primaryOnly);
            }
    };
    // Collects the tile x of each walk line. A leftover from an older build would show up as a
    // second number.
    const auto walkTiles = [this] {
        std::vector<std::int32_t> tiles;
        for (std::size_t i = 0; i < m_menu->m_entries.size(); ++i)
            if (m_menu->m_entries[i]->m_action == &WalkHere)
                tiles.push_back(m_menu->m_entries[i]->m_param3);
        return tiles;
    };
    // The last tick of a frame: over the cow.
    m_world.m_collected = {Npc(1, &cow, centre, centre)};
    m_host.m_tickCounter = 10;
    m_menu->Clear(true);
    m_menu->AddGameViewEntries(50, 50, 100, 100);
    ASSERT_THAT(walkTiles(), ElementsAre(3200));
    ASSERT_EQ(Lines().size(), 2u);
    // The next frame's first tick: the pointer moved two tiles right, off the cow.
    m_world.m_collected.clear();
    m_host.m_tickCounter = 11;
    // Clearing with false keeps the remembered lines, which the resting ticks below depend on. It
    // is therefore up to the build that follows to replace them.
    m_menu->Clear(false);
    // Pointer x 60 of 100 is 0.2 right of the centre, 0.2 * 5120 = 1024 units or two tiles, so
    // tile 3202.
    m_menu->AddGameViewEntries(60, 50, 100, 100);
    EXPECT_THAT(walkTiles(), ElementsAre(3202));
    // Ticks with the pointer at rest, then the frame's last tick.
    for (std::uint32_t tick = 12; tick < 14; ++tick) {
        m_host.m_tickCounter = tick;
        m_menu->Clear(false);
        reinsertRemembered();
        EXPECT_THAT(Lines(), ElementsAre("Walk here|")) << tick;
        EXPECT_THAT(walkTiles(), ElementsAre(3202)) << tick;
    }
    m_menu->Clear(true);
    m_menu->AddGameViewEntries(60, 50, 100, 100);
    EXPECT_THAT(walkTiles(), ElementsAre(3202));
    EXPECT_EQ(m_menu->GetRememberedEntries(false).size(), 1u);
    // While the menu is open it takes no lines, and the remembered ones stay for the ticks after.
    m_menu->m_open = true;
    // The pointer is back at the first position, so a build that wrongly ran would add to or
    // replace what is remembered.
    m_menu->AddGameViewEntries(50, 50, 100, 100);
    EXPECT_EQ(m_menu->GetRememberedEntries(false).size(), 1u);
}

TEST_F(GameViewEntriesTest, PilesStopAtAMissingDefinition)
{
    MenuItemType coins;
    coins.name = "Coins";
    coins.groundOptions = {"", "", "Take", "", "", ""};
    m_world.m_items[995] = coins;
    m_world.m_items[996] = coins;
    auto pile = kor::MakeShared<GameViewEntity>();
    pile->kind = 3;
    // 10 units into the tile, so dividing by 512 has to round down to 3200, and to 3201 for z.
    pile->x = 3200 * 512 + 10;
    pile->z = 3201 * 512 + 10;
    // The pile is worked through from its end: 996 gets a line, 555 has no definition and ends the
    // walk, and 995 is never reached although its definition exists.
    pile->items = {995, 555, 996};
    m_menu->AddGroundItemEntries(pile);
    ASSERT_THAT(Lines(), ElementsAre("Take|<col=0xffffff>Coins"));
    const MiniMenuEntry& take = *m_menu->m_entries[1];
    EXPECT_EQ(take.m_action, &GroundItemOptions[2]);
    EXPECT_EQ(take.m_param2, 996);
    EXPECT_EQ(take.m_param3, 3200);
    EXPECT_EQ(take.m_param4, 3201);
    EXPECT_EQ(take.m_groupId, 2);
}

TEST_F(GameViewEntriesTest, TargetParameterRule)
{
    // Each list holds parameter 5, once with the value 5 and once with 0. The NPC types point at
    // these vectors, which have to live as long as the types are used.
    std::vector<MenuParam> five{{5, false, 5}}, zero{{5, false, 0}};
    MenuNpcType holds{"A"}, lacks{"B"}, zeroed{"C"};
    holds.params = &five;
    zeroed.params = &zero;
    auto zed = kor::MakeShared<GameViewEntity>();
    zed->kind = 2;
    zed->index = 9;
    zed->name = "Zed";
    m_manager->m_targeting = true;
    // Bit 2 admits NPCs and bit 8 players.
    m_manager->m_targetMask = 2 | 8;
    m_manager->m_targetText = "Use";
    m_manager->m_targetOptionText = "Rope";
    // The NPCs are new on each call but zed is shared, so each call passes another stamp; with a
    // repeated one he could count as already listed.
    auto targeted = [&](std::uint32_t stamp) {
        m_menu->Clear(true);
        m_menu->AddNpcEntries(Npc(1, &holds, 0, 0), false, stamp);
        m_menu->AddNpcEntries(Npc(2, &lacks, 0, 0), false, stamp);
        m_menu->AddNpcEntries(Npc(3, &zeroed, 0, 0), false, stamp);
        m_menu->AddEntityEntries(zed, stamp);
        std::vector<std::int32_t> got;
        for (std::size_t i = 1; i < m_menu->m_entries.size(); ++i)
            got.push_back(m_menu->m_entries[i]->m_param2);
        return got;
    };
    m_manager->m_targetParam = 5;
    EXPECT_THAT(targeted(1), ElementsAre(1, 2, 3, 9));  // definition not loaded
    m_host.m_paramDefaults[5] = 0;
    // Once the default 0 is known, only the NPC holding 5 is left. Holding 0 is no better than
    // lacking the parameter, and the player, who has none, drops out too.
    EXPECT_THAT(targeted(2), ElementsAre(1));
    // -1 turns the parameter rule off, so the targets match those of the first call even though
    // the definition is loaded now.
    m_manager->m_targetParam = -1;
    EXPECT_THAT(targeted(3), ElementsAre(1, 2, 3, 9));
    EXPECT_EQ(m_menu->m_entries[1]->m_targetText, "Rope -> <col=ffff00>A");
    EXPECT_EQ(m_menu->m_entries[1]->m_optionText, "Use");
}

}  // namespace
}  // namespace kor::ui::testing

/*
 * Tests the commands that work on a current subject, be it a location, a ground item pile or a
 * character, and those that turn subjects and coordinates into screen positions. Rows load the
 * stacks, run an opcode and compare the code, stacks and error text. The commands reach the world
 * through m_sides.subjects, which points at FakeSubjects, and leave what they found in the slots
 * of State(). Those slots last for a whole test, so later rows depend on earlier ones. Outgoing
 * messages are collected in m_game and m_sent.
 */
#include "core/math/Matrix.h"
#include "game/forgeline5/entities/Entity.h"
#include "sk2client/commands/opcodes/SubjectSide.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/tests/FamilyCountSweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kor::opcode::testing {
// Named apart: the tests share unity batches.
namespace script_subject_commands {
namespace {

using game::ScriptError;
constexpr std::int32_t kRan = ScriptError::kContinue;
constexpr std::int32_t kFailed = ScriptError::kError;

// An entity standing at a fine position, with a model height and an entity reference.
class PlacedEntity final : public game::Entity {
public:
    // The kind is narrowed to the 8-bit type that the base constructor takes.
    PlacedEntity(game::EntityKind kind, std::int32_t level, math::Vector3 position)
        : Entity(nullptr, nullptr, static_cast<std::int8_t>(kind), level), m_position(position)
    {
    }
    math::Vector3 GetPosition() const override { return m_position; }
    std::int32_t GetModelHeight() const override { return m_modelHeight; }
    game::EntityRef GetEntityRef() const override { return m_ref; }

    // In fine units, 512 to a tile.
    math::Vector3 m_position;
    std::int32_t m_modelHeight = 0;
    game::EntityRef m_ref;
};

// The height y comes last, after z, because most entities here stand at 0.
shared_ptr<PlacedEntity> Place(game::EntityKind kind, std::int32_t level, float x, float z, float y = 0.0f)
{
    return MakeShared<PlacedEntity>(kind, level, math::Vector3{x, y, z});
}

// The scripted world: locations by (id, tile), piles with entries, item definitions, names, views.
class FakeSubjects final : public SubjectSide {
public:
    // Packed tiles are compared, so level, x and z must all match. A removed location is still
    // returned here; whether it counts is left to IsAlive.
    shared_ptr<game::Entity> FindLocation(std::int32_t locationId, const TileCoordinate& tile) override
    {
        for (const auto& [id, location] : locations)
            if (id == locationId && EntityTileCoordinate(*location) == PackTileCoordinate(tile))
                return location;
        return {};
    }
    std::optional<std::string> LocationName(const game::Entity&) override { return locationName; }
    // Returns the piles nearest first, with removed ones still among them. From tile (101, 100)
    // the near pile has squared distance 1 and the far one 4, so near leads whatever the order of
    // the list.
    std::vector<shared_ptr<game::Entity>> PilesNear(const TileCoordinate& tile, std::int32_t radius,
                                                    std::int32_t itemId) override
    {
        // A multimap keeps piles at equal distance, where a map would drop all but one.
        std::multimap<std::int32_t, shared_ptr<game::Entity>> byDistance;
        for (const auto& [pile, entries] : piles) {
            const std::optional<TileCoordinate> at = UnpackTileCoordinate(EntityTileCoordinate(*pile));
            const std::int32_t dx = at->x - tile.x;
            const std::int32_t dz = at->z - tile.z;
            // Item -1 accepts every pile, even one without entries.
            bool holds = itemId == -1;
            for (const PileEntryView& entry : entries)
                holds = holds || entry.itemId == itemId;
            // The squares avoid a root, and a pile exactly on the radius is included.
            if (at->level == tile.level && dx * dx + dz * dz <= radius * radius && holds)
                byDistance.emplace(dx * dx + dz * dz, pile);
        }
        std::vector<shared_ptr<game::Entity>> found;
        for (auto& [distance, pile] : byDistance)
            found.push_back(pile);
        return found;
    }
    shared_ptr<game::Entity> PileOnTile(const TileCoordinate&) override { return {}; }
    shared_ptr<game::Entity> PlayerAtIndex(std::int32_t) override { return {}; }
    // Removal is only a mark by address: the entity object itself lives on in the fixture, as it
    // does when the world drops something that a slot still holds.
    bool IsAlive(const game::Entity& entity) override { return !removed.count(&entity); }
    std::vector<PileEntryView> PileEntries(const game::Entity& pile) override
    {
        for (const auto& [held, entries] : piles)
            if (held.Get() == &pile)
                return entries;
        return {};
    }
    // Item 1511 gets no definition in the fixture, which lets the tests reach the case of an entry
    // without one.
    std::optional<GroundItemDefinitionView> GroundItem(std::int32_t itemId) override
    {
        const auto it = items.find(itemId);
        return it == items.end() ? std::nullopt : std::optional<GroundItemDefinitionView>(it->second);
    }
    std::array<std::string, 2> OptionWords() override { return {"Attack", "Examine"}; }
    void WalkToPile(const shared_ptr<game::Entity>&, std::int32_t level, std::int32_t fineX, std::int32_t fineZ) override
    {
        // Only records the walk, so that a test can check its target and that no other walk was
        // asked for.
        walks.push_back({level, fineX, fineZ});
    }
    std::string NpcName(const game::Entity&) override { return "Guard"; }
    std::string PlayerDisplayName(const game::Entity&) override { return "Sir Ann"; }
    std::optional<game::EntityRef> LocalPlayerRef() override { return localRef; }
    std::int32_t CharacterHeight(const game::Entity&) override { return 150; }
    // One view serves all entities, whichever is asked about.
    WorldViewSnapshot WorldView(const game::Entity*) override { return view; }
    std::optional<float> GroundHeight(std::int32_t, float, float) override { return ground; }
    EntityScreenRect ScreenRect(const game::Entity& entity) override
    {
        // An entity without a stored rectangle gets a default one, which the commands report as
        // five zeros.
        const auto it = rects.find(&entity);
        return it == rects.end() ? EntityScreenRect{} : it->second;
    }
    std::optional<ScreenCircle> CubeOnScreen(const math::Vector3& centre, float halfWidth) override
    {
        // Recorded before answering, so an empty list proves that the command never asked.
        cubes.push_back({centre.x, centre.y, centre.z, halfWidth});
        return cube;
    }
    std::optional<std::array<float, 2>> CameraDirection() override { return camera; }
    // Hands out the member itself, so a switch made by one command is seen by the next and by the
    // test.
    WorldViewReveal* Reveal() override { return &reveal; }
    void SetFadingIds(std::int32_t first, std::int32_t second) override { fading = {first, second}; }

    std::vector<std::pair<std::int32_t, shared_ptr<game::Entity>>> locations;
    std::optional<std::string> locationName;
    std::vector<std::pair<shared_ptr<game::Entity>, std::vector<PileEntryView>>> piles;
    std::set<const game::Entity*> removed;
    std::map<std::int32_t, GroundItemDefinitionView> items;
    std::vector<std::array<std::int32_t, 3>> walks;
    std::optional<game::EntityRef> localRef;
    WorldViewSnapshot view;
    // Empty means that no ground height is known, which is not the same as ground at 0.
    std::optional<float> ground;
    std::map<const game::Entity*, EntityScreenRect> rects;
    std::vector<std::array<float, 4>> cubes;
    std::optional<ScreenCircle> cube;
    std::optional<std::array<float, 2>> camera;
    WorldViewReveal reveal;
    std::array<std::int32_t, 2> fading{};
};

std::int32_t Coord(std::int32_t level, std::int32_t x, std::int32_t z)
{
    return PackTileCoordinate({level, x, z});
}

// Location 7 "Door" on tile (10, 20) level 1; piles on level 0: near (3200 >> 9 = tile 100, 100)
// holding a coin (995 x 12, "Take" / "Examine") and a log (1511), far (tile 103, 100) with a log; a
// third on level 1. Game messages go to m_game.
class ScriptSubjectCommandsTest : public CommandFixture {
protected:
    ScriptSubjectCommandsTest()
    {
        // 10 * 512 + 100 = 5220, and 5220 / 512 rounds down to tile 10; likewise z gives tile 20.
        // The offset of 100 inside the tile does not change the tile.
        m_door = Place(game::EntityKind::Scenery, 1, 10 * 512 + 100, 20 * 512 + 100);
        m_door->m_modelHeight = 240;
        m_side.locations = {{7, m_door}};
        m_side.locationName = "Door";
        // 100 * 512 = 51200 fine units is the low edge of tile 100, so a tile's centre lies 256
        // further on.
        m_near = Place(game::EntityKind::GroundItemPile, 0, 100 * 512, 100 * 512);
        m_near->m_modelHeight = 30;
        m_far = Place(game::EntityKind::GroundItemPile, 0, 103 * 512, 100 * 512);
        m_upper = Place(game::EntityKind::GroundItemPile, 1, 100 * 512, 100 * 512);
        // The far pile is listed before the near one, so a nearest-first answer has to come from
        // the distances.
        m_side.piles = {{m_far, {{1511, 1}}}, {m_near, {{995, 12}, {1511, 1}}}, {m_upper, {{995, 1}}}};
        GroundItemDefinitionView coins;
        coins.name = "Coins";
        coins.options = {"", "", "Take", "", "", "Examine"};
        // Commands count options from 1: option 1 reads options[0], option 2 the empty options[1]
        // and option 6 "Examine" at options[5].
        coins.options[0] = "Take";
        m_side.items[995] = coins;
        m_sides.subjects = &m_side;
        m_sides.sendGameMessage = [this](std::int32_t opcode, std::span<const std::uint8_t> body) {
            // The body is a view of bytes owned elsewhere, so it is copied to outlast the call.
            m_game.push_back({opcode, std::vector<std::uint8_t>(body.begin(), body.end())});
        };
    }
    // m_side is destroyed before the CommandFixture base, which must not be left with a pointer to
    // it.
    ~ScriptSubjectCommandsTest() override { m_sides.subjects = nullptr; }

    // Runs the rows in order on the same state: a row that fills a slot prepares the ones after
    // it.
    void RunRows(const std::vector<CommandRow>& rows)
    {
        for (const CommandRow& row : rows)
            RunRow(row);
    }

    FakeSubjects m_side;
    shared_ptr<PlacedEntity> m_door, m_near, m_far, m_upper;
    std::vector<SentMessage> m_game;
};

TEST_F(ScriptSubjectCommandsTest, EveryRowKeepsItsCountsWithEmptySlots)
{
    // The predicate singles out loc_name, which fails on an empty slot, as the 1987 row below
    // shows.
    const std::size_t swept = SweepFamilyCounts(*this, {"game/ScriptSubjectCommands"}, [](const ManifestRow& row) {
        return row.name == "loc_name";
    });
    // The fixed number makes a row that drops out of the sweep fail the test.
    EXPECT_EQ(swept, 15u);
    // With every slot empty the readers give their empty results.
    RunRows({{1275, 0, {}, kRan, {{0}}},
             {1350, 0, {}, kRan, {{-1}}},
             {1777, 0, {{0}}, kRan, {{-1}}},
             {1808, 0, {{0}}, kRan, {{}, {""}}},
             {668, 0, {{0, 1}}, kRan, {{0}}},
             {2175, 0, {}, kRan, {{}, {""}}},
             {567, 0, {}, kRan, {{}, {""}}},
             {1848, 0, {}, kRan, {{0}}},
             {171, 0, {}, kRan, {{0}}},
             {260, 0, {}, kRan, {{0}}},
             {2135, 0, {}, kRan, {{0}}},
             {1987, 0, {}, kFailed, {}, "loc_name: client_loc pointer null"}});
    EXPECT_TRUE(m_game.empty());
}

TEST_F(ScriptSubjectCommandsTest, LocationFindNameAndHeight)
{
    // Three near misses: the next tile along z, the coordinate -1 and another location id. Each
    // answers 0 without an error and leaves the slot empty.
    RunRows({{850, 0, {{Coord(1, 10, 21), 7}}, kRan, {{0}}},
             {850, 0, {{-1, 7}}, kRan, {{0}}},
             {850, 0, {{Coord(1, 10, 20), 8}}, kRan, {{0}}}});
    EXPECT_FALSE(State().m_subjectScenery);
    // The find fills the slot, and the name and height commands then read it without any argument.
    RunRows({{850, 0, {{Coord(1, 10, 20), 7}}, kRan, {{1}}},
             {1987, 0, {}, kRan, {{}, {"Door"}}},
             {260, 0, {}, kRan, {{240}}}});
    EXPECT_EQ(State().m_subjectScenery.Get(), m_door.Get());
    // A location that has left the world is not found; the slot keeps what it held.
    m_side.removed.insert(m_door.Get());
    RunRow({850, 0, {{Coord(1, 10, 20), 7}}, kRan, {{0}}});
    EXPECT_EQ(State().m_subjectScenery.Get(), m_door.Get());
}

TEST_F(ScriptSubjectCommandsTest, PileFindNextAndEntries)
{
    // Count 0 picks the nearest and queues nothing.
    RunRows({{396, 0, {{Coord(0, 101, 100), -1, 5, 0}}, kRan, {{1}}}, {531, 0, {}, kRan, {{0}}}});
    // The pile on level 1 shares x and z with this one but is ruled out by its level.
    EXPECT_EQ(State().m_subjectGroundItem.Get(), m_near.Get());
    // Count 2 queues the near and the far pile (a removed one is passed over).
    RunRows({{396, 0, {{Coord(0, 101, 100), 1511, 5, 2}}, kRan, {{1}}},
             {531, 0, {}, kRan, {{1}}},
             {531, 0, {}, kRan, {{1}}},
             {531, 0, {}, kRan, {{0}}}});
    // The last 531 found its queue empty and left the slot on the pile before it.
    EXPECT_EQ(State().m_subjectGroundItem.Get(), m_far.Get());
    // PilesNear still returns the removed pile, so the single success of 531 below shows that the
    // commands check IsAlive.
    m_side.removed.insert(m_near.Get());
    RunRows({{396, 0, {{Coord(0, 101, 100), 1511, 5, 2}}, kRan, {{1}}},
             {531, 0, {}, kRan, {{1}}},
             {531, 0, {}, kRan, {{0}}}});
    m_side.removed.clear();
    // Nothing qualifies: 0, the slot unchanged.
    RunRows({{396, 0, {{Coord(0, 101, 100), 4151, 9, 1}}, kRan, {{0}}},
             {396, 0, {{-1, -1, 9, 1}}, kRan, {{0}}}});
    EXPECT_EQ(State().m_subjectGroundItem.Get(), m_far.Get());
    // Set directly, since the finds above left the slot on the far pile. The near pile has two
    // entries, so the indexes -1 and 2 below lie just outside and give -1, and entry 1 has no
    // definition and so an empty name.
    State().m_subjectGroundItem = m_near;
    RunRows({{1275, 0, {}, kRan, {{2}}},
             {1350, 0, {}, kRan, {{Coord(0, 100, 100)}}},
             {1777, 0, {{0}}, kRan, {{995}}},
             {1777, 0, {{-1}}, kRan, {{-1}}},
             {1777, 0, {{2}}, kRan, {{-1}}},
             {1002, 0, {{0}}, kRan, {{12}}},
             {1002, 0, {{2}}, kRan, {{-1}}},
             {1808, 0, {{0}}, kRan, {{}, {"Coins"}}},
             {1808, 0, {{1}}, kRan, {{}, {""}}},
             {2135, 0, {}, kRan, {{30}}}});
}

TEST_F(ScriptSubjectCommandsTest, PileEntryOptionSendsTheGroundMessage)
{
    State().m_subjectGroundItem = m_near;
    // Options outside 1..6, an empty option, an entry without a definition, an index past the end.
    RunRows({{668, 0, {{0, 0}}, kRan, {{0}}},
             {668, 0, {{0, 7}}, kRan, {{0}}},
             {668, 0, {{0, 2}}, kRan, {{0}}},
             {668, 0, {{1, 1}}, kRan, {{0}}},
             {668, 0, {{2, 1}}, kRan, {{0}}}});
    // A refused option sends nothing at all, besides answering 0.
    EXPECT_TRUE(m_game.empty());
    // Option 1 with the control key down, then up: tile (100, 100) = 0x64, item 995 = 0x03E3.
    m_input.modifiers = 1u << 2;
    RunRow({668, 0, {{0, 1}}, kRan, {{1}}});
    m_input.modifiers = 0;
    RunRow({668, 0, {{0, 1}}, kRan, {{1}}});
    // The two messages are alike but for the third byte, which follows the control key: 0xFF while
    // it is down, 0x00 once it is up.
    const std::vector<SentMessage> expected{{72, {0xE4, 0x00, 0xFF, 0x00, 0xE4, 0x03, 0x63}},
                                            {72, {0xE4, 0x00, 0x00, 0x00, 0xE4, 0x03, 0x63}}};
    EXPECT_EQ(m_game, expected);
    // "Take" is neither word: the player walks to the tile's centre; examine (option 6) does not walk.
    ASSERT_EQ(m_side.walks.size(), 2u);
    // 100 * 512 + 256 = 51456 on both axes, although the pile itself stands at 51200.
    EXPECT_EQ(m_side.walks[0], (std::array<std::int32_t, 3>{0, 100 * 512 + 256, 100 * 512 + 256}));
    RunRow({668, 0, {{0, 6}}, kRan, {{1}}});
    // Examine goes out under its own message opcode, 95 instead of 72.
    EXPECT_EQ(m_game.back().opcode, 95);
    EXPECT_EQ(m_side.walks.size(), 2u);
}

// 2175 names only an npc and 567 only a player; for the other kind each gives an empty string, not
// an error.
TEST_F(ScriptSubjectCommandsTest, SubjectCharacterOfEachKind)
{
    auto npc = Place(game::EntityKind::Npc, 0, 0, 0);
    npc->m_ref = {5, 1};
    State().m_subject = npc;
    RunRows({{2175, 0, {}, kRan, {{}, {"Guard"}}},
             {567, 0, {}, kRan, {{}, {""}}},
             {171, 0, {}, kRan, {{150}}},
             {1848, 0, {}, kRan, {{0}}}});
    // 1848 asks whether the subject is the local player by comparing references, so an npc with an
    // equal reference also answers 1.
    m_side.localRef = game::EntityRef{5, 1};
    RunRow({1848, 0, {}, kRan, {{1}}});
    // The first number still matches, but both parts must be equal.
    m_side.localRef = game::EntityRef{5, 2};
    RunRow({1848, 0, {}, kRan, {{0}}});
    State().m_subject = Place(game::EntityKind::Player, 0, 0, 0);
    RunRows({{2175, 0, {}, kRan, {{}, {""}}}, {567, 0, {}, kRan, {{}, {"Sir Ann"}}}});
    // A pile in the location slot is not a location.
    State().m_subjectScenery = m_near;
    RunRow({1987, 0, {}, kFailed, {}, "loc_name: client_loc pointer null"});
}

// ---- Screen positions and scripted movement ------------------------------------------------------

// A camera at the origin looking along +z: view = identity, perspective 90 degrees (x and y over z),
// w = z; viewport 100, 50, 800 x 600.
WorldViewSnapshot LookingAlongZ()
{
    WorldViewSnapshot view;
    view.present = true;
    // With this entry at 1 and the constant one at 0, w becomes z, so dividing by w makes distant
    // points move towards the centre.
    view.viewProjection.m[2][3] = 1.0f;
    view.viewProjection.m[3][3] = 0.0f;
    view.viewport = {100.0f, 50.0f, 800.0f, 600.0f};
    return view;
}

// The same projection on the CPU, independently: the screen point of (x, y, z).
std::array<std::int32_t, 3> Reference(float x, float y, float z)
{
    // The y is negated because screen rows grow downwards: a point above the axis lands above row
    // 350, the middle of the viewport.
    return {static_cast<std::int32_t>((x / z + 1.0f) * 400.0f + 100.0f),
            static_cast<std::int32_t>((-y / z + 1.0f) * 300.0f + 50.0f), static_cast<std::int32_t>(z)};
}

game::ScriptValue::Coordinate At(float x, float y, float z) { return {0, x, y, z}; }

// Keeps the world of the base fixture and adds a way to pass coordinate values.
class ScreenPositionCommandsTest : public ScriptSubjectCommandsTest {
protected:
    void LoadCoordinate(std::vector<std::int32_t> ints, const game::ScriptValue::Coordinate& coordinate)
    {
        Load({std::move(ints)});
        // A coordinate value sits on the string stack, so it is pushed by hand after Load, and
        // raising the count makes it visible to the command.
        State().m_stringStack[State().m_stringCount++].SetCoordinate(coordinate);
    }
};

TEST_F(ScreenPositionCommandsTest, EveryRowKeepsItsCounts)
{
    // The predicate singles out the two commands on coordinates; the tests below feed such
    // commands through LoadCoordinate.
    const std::size_t swept =
        SweepFamilyCounts(*this, {"game/ScreenPositionScriptedMovementCommands"}, [](const ManifestRow& row) {
            return row.name == "coord_screenpos" || row.name == "coord_screenrect";
        });
    EXPECT_EQ(swept, 13u);
}

TEST_F(ScreenPositionCommandsTest, SubjectsProjectWithTheirWorldsView)
{
    m_side.view = LookingAlongZ();
    // Empty slots: the viewport's origin with depth -1.
    RunRows({{1978, 0, {{0}}, kRan, {{100, 50, -1}}}, {474, 0, {{0}}, kRan, {{100, 50, -1}}}});
    State().m_subject = Place(game::EntityKind::Npc, 0, 300.0f, 1000.0f, 20.0f);
    // The argument 100 is added to the npc's own height of 20, hence y 120. The point lands at x
    // (0.3 + 1) * 400 + 100 = 620 and y (-0.12 + 1) * 300 + 50 = 314, with depth 1000.
    const auto npc = Reference(300.0f, 120.0f, 1000.0f);
    RunRow({1978, 0, {{100}}, kRan, {{npc[0], npc[1], npc[2]}}});
    State().m_subjectGroundItem = Place(game::EntityKind::GroundItemPile, 0, -512.0f, 1024.0f);
    // A pile is projected from the centre of its tile: -512 + 256 = -256 and 1024 + 256 = 1280.
    // The npc above was projected from its exact position.
    const auto pile = Reference(-256.0f, 0.0f, 1280.0f);
    RunRow({474, 0, {{0}}, kRan, {{pile[0], pile[1], pile[2]}}});
    // Behind the camera the point itself stands for the normalised one, with depth 1.
    State().m_subjectScenery = Place(game::EntityKind::Scenery, 0, 2.0f, -10.0f);
    // At z -10 there is no division, so x 2 is used as it is: (2 + 1) * 400 + 100 = 1300. It may
    // lie outside the viewport, whose right edge is at 900.
    RunRow({753, 0, {{0}}, kRan, {{static_cast<std::int32_t>(3.0f * 400.0f + 100.0f), 350, 1}}});
    // No world view: the viewport's origin.
    m_side.view.present = false;
    RunRow({1978, 0, {{100}}, kRan, {{100, 50, -1}}});
}

TEST_F(ScreenPositionCommandsTest, CoordinatesSnapToTheGroundOrNot)
{
    m_side.view = LookingAlongZ();
    m_side.ground = 40.0f;
    // Snap 0: the ground and the coordinate's own y are ignored; height 100 projects y = 100.
    const auto flat = Reference(50.0f, 100.0f, 500.0f);
    // The ints are the height and then the snap flag. The odd y of 999 would show up in the result
    // if it were used.
    LoadCoordinate({100, 0}, At(50.0f, 999.0f, 500.0f));
    EXPECT_EQ(Run(797).code, kRan);
    EXPECT_EQ(Stacks(), (StackImage{{flat[0], flat[1], flat[2]}}));
    // Snapping puts the height on top of the ground: 40 + 100 = 140.
    const auto snapped = Reference(50.0f, 140.0f, 500.0f);
    LoadCoordinate({100, 1}, At(50.0f, 999.0f, 500.0f));
    EXPECT_EQ(Run(797).code, kRan);
    EXPECT_EQ(Stacks(), (StackImage{{snapped[0], snapped[1], snapped[2]}}));
    m_side.ground.reset();
    LoadCoordinate({100, 1}, At(50.0f, 0.0f, 500.0f));
    EXPECT_EQ(Run(797).code, kRan);
    // Without a ground height the answer is three zeros, not the viewport's origin that an empty
    // slot gives.
    EXPECT_EQ(Stacks(), (StackImage{{0, 0, 0}}));
    // 1832 takes the half-width of the cube as a third int.
    LoadCoordinate({0, 1, 8}, At(50.0f, 0.0f, 500.0f));
    EXPECT_EQ(Run(1832).code, kRan);
    EXPECT_EQ(Stacks(), (StackImage{{0, 0, 0, 0, 0}}));
    // The missing ground ends the command before it asks for a cube.
    EXPECT_TRUE(m_side.cubes.empty());
    // The cube's square, y counted from the viewport's bottom.
    m_side.cube = ScreenCircle{300.0f, 200.0f, 10.0f};
    LoadCoordinate({30, 0, 8}, At(50.0f, 0.0f, 500.0f));
    EXPECT_EQ(Run(1832).code, kRan);
    // After the flag come the low and the high corner. x runs from 300 - 10 to 300 + 10, and y is
    // turned over the viewport height first: 600 - 200 = 400, then 390 to 410.
    EXPECT_EQ(Stacks(), (StackImage{{1, 290, 390, 310, 410}}));
    // With snap 0 the centre's y is just the height, 30.
    EXPECT_EQ(m_side.cubes.back(), (std::array<float, 4>{50.0f, 30.0f, 500.0f, 8.0f}));
}

TEST_F(ScreenPositionCommandsTest, CubesCoverTheBoxOfTheirCornersOnScreen)
{
    const WorldViewSnapshot view = LookingAlongZ();
    // Half-width 10 around (50, 20, 500): x 40..60, y 10..30, z 490..510, each corner over its z.
    const std::optional<ScreenCircle> circle = CubeScreenCircle(view, math::Vector3{50.0f, 20.0f, 500.0f}, 10.0f);
    ASSERT_TRUE(circle);
    // The extremes come from different depths: the left edge from x 40 at the far side, z 510, and
    // the right edge from x 60 at the near side, z 490, where things look larger.
    const float left = (40.0f / 510.0f + 1.0f) * 400.0f + 100.0f;
    const float right = (60.0f / 490.0f + 1.0f) * 400.0f + 100.0f;
    const float top = (-30.0f / 490.0f + 1.0f) * 300.0f + 50.0f;
    const float bottom = (-10.0f / 510.0f + 1.0f) * 300.0f + 50.0f;
    EXPECT_NEAR(circle->x, (left + right) / 2.0f, 1e-3f);
    // The circle counts y from the bottom, so the middle row, about 337.9, becomes about 262.1.
    EXPECT_NEAR(circle->y, 600.0f - (top + bottom) / 2.0f, 1e-3f);
    // The longer side decides: the box is about 17.6 wide and 12.5 high, so the radius is about
    // 8.8.
    EXPECT_NEAR(circle->radius, std::max(right - left, bottom - top) / 2.0f, 1e-3f);
    // Behind the camera, reaching behind it, beside the viewport, or without a view: none.
    for (const math::Vector3& centre : {math::Vector3{0.0f, 0.0f, -500.0f}, math::Vector3{0.0f, 0.0f, 5.0f},
                                        math::Vector3{5000.0f, 0.0f, 500.0f}})
        EXPECT_FALSE(CubeScreenCircle(view, centre, 10.0f));
    EXPECT_FALSE(CubeScreenCircle(WorldViewSnapshot{}, math::Vector3{50.0f, 20.0f, 500.0f}, 10.0f));
}

// A location that kept no rectangle is measured from its model's box: the box its corners cover,
// without margin; an empty box, one reaching behind the camera, or no view: not valid.
TEST_F(ScreenPositionCommandsTest, LocationsWithoutAKeptRectangleAreMeasuredFromTheirBox)
{
    const WorldViewSnapshot view = LookingAlongZ();
    // The same box as the cube of the test before, but the answer is a rectangle, with its y still
    // counted from the top.
    const EntityScreenRect rect =
        LocationBoxScreenRect(view, math::AABB{{40.0f, 10.0f, 490.0f}, {60.0f, 30.0f, 510.0f}});
    ASSERT_TRUE(rect.valid);
    EXPECT_NEAR(rect.x1, (40.0f / 510.0f + 1.0f) * 400.0f + 100.0f, 1e-3f);
    EXPECT_NEAR(rect.y1, (-30.0f / 490.0f + 1.0f) * 300.0f + 50.0f, 1e-3f);
    EXPECT_NEAR(rect.x2, (60.0f / 490.0f + 1.0f) * 400.0f + 100.0f, 1e-3f);
    EXPECT_NEAR(rect.y2, (-10.0f / 510.0f + 1.0f) * 300.0f + 50.0f, 1e-3f);
    EXPECT_EQ(rect.margin, 0.0f);
    EXPECT_FALSE(LocationBoxScreenRect(view, math::AABB::Empty()).valid);
    // z runs from -10 to 10, so some corners lie behind the camera and have no usable projection.
    EXPECT_FALSE(LocationBoxScreenRect(view, math::AABB{{-10.0f, 0.0f, -10.0f}, {10.0f, 10.0f, 10.0f}}).valid);
    EXPECT_FALSE(LocationBoxScreenRect(WorldViewSnapshot{}, math::AABB{{40.0f, 10.0f, 490.0f}, {60.0f, 30.0f, 510.0f}}).valid);
}

TEST_F(ScreenPositionCommandsTest, KeptRectanglesWithTheirMargins)
{
    auto npc = Place(game::EntityKind::Npc, 0, 0, 0);
    State().m_subject = npc;
    // A filled slot whose entity has no rectangle reads like an empty one.
    RunRow({331, 0, {}, kRan, {{0, 0, 0, 0, 0}}});
    // The corners are given in reverse, (40, 90) before (10, 30). The command puts them in order
    // and widens them by the margin of 2: 10 - 2 = 8 and 30 - 2 = 28, then 40 + 2 = 42 and 90 + 2
    // = 92.
    m_side.rects[npc.Get()] = EntityScreenRect{true, 40.0f, 90.0f, 10.0f, 30.0f, 2.0f};
    RunRows({{331, 0, {}, kRan, {{1, 8, 28, 42, 92}}}, {831, 0, {}, kRan, {{0, 0, 0, 0, 0}}}});
}

TEST_F(ScreenPositionCommandsTest, MoveScriptedChecksThenSends)
{
    // The row with speed 7 and coordinate -1 is wrong in both and reports the coordinate, which
    // fixes the order of the checks. Speeds 3 and -1 are refused, while 0 and 1 pass further down.
    RunRows({{1135, 0, {{1, -1}}, kFailed, {}, "%s: invalid coordinate set : -1"},
             {1135, 0, {{7, -1}}, kFailed, {}, "%s: invalid coordinate set : -1"},
             {1135, 0, {{3, Coord(0, 3200, 3200)}}, kFailed, {}, "%s invalid movespeed set : %i"},
             {1135, 0, {{-1, Coord(0, 3200, 3200)}}, kFailed, {}, "%s invalid movespeed set : %i"}});
    // Both checks come before the send, so a refused move leaves no message.
    EXPECT_TRUE(m_sent.empty());
    RunRow({1135, 0, {{1, Coord(2, 3200, 3200)}}, kRan, {}});
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0], (SentMessage{70, {0x00, 0x0C, 0x0C, 0x80, 0x7F}}));
    // No connection: the command still succeeds.
    m_sides.sendMessage = nullptr;
    RunRow({1135, 0, {{0, Coord(0, 1, 2)}}, kRan, {}});
}

TEST_F(ScreenPositionCommandsTest, FacingTileAlongTheCamera)
{
    LocalPlayerView player;
    player.level = 1;
    player.x = 100 * 512 + 200;
    player.z = 50 * 512 + 300;
    // Neither a camera nor a player is set yet; the next row has the camera but still no player.
    // Both give -1.
    RunRow({834, 0, {{2}}, kRan, {{-1}}});
    m_side.camera = std::array<float, 2>{1.0f, 0.0f};
    RunRow({834, 0, {{2}}, kRan, {{-1}}});
    m_sides.localPlayer = &player;
    const float half = std::sqrt(0.5f);
    struct Case {
        std::array<float, 2> direction;
        std::int32_t n;
        std::int32_t x, z;
    };
    // The first component of the direction runs along z and the second along x: (1, 0) with n 2
    // leads from z 50 to 52, and n -2 back to 48. On a diagonal both axes move by n tiles, so n 3
    // with (half, -half) gives 97, 53. The last direction is turned by about 10 degrees and ends
    // at z 53 with x unchanged. The level is the player's.
    for (const Case& c : {Case{{1.0f, 0.0f}, 0, 100, 50}, Case{{1.0f, 0.0f}, 2, 100, 52},
                          Case{{1.0f, 0.0f}, -2, 100, 48}, Case{{half, half}, 2, 102, 52},
                          Case{{half, half}, 1, 101, 51}, Case{{half, -half}, 3, 97, 53},
                          Case{{0.0f, 1.0f}, 3, 103, 50}, Case{{0.9848078f, 0.1736482f}, 4, 100, 53}}) {
        // Names the direction and n in a failure, since all cases share one row check.
        SCOPED_TRACE(std::to_string(c.direction[0]) + ", " + std::to_string(c.direction[1]) + " n " +
                     std::to_string(c.n));
        m_side.camera = c.direction;
        RunRow({834, 0, {{c.n}}, kRan, {{Coord(1, c.x, c.z)}}});
    }
    // Exactly on a tile corner: no tile.
    player.x = 100 * 512;
    player.z = 50 * 512;
    RunRow({834, 0, {{1}}, kRan, {{-1}}});
    // player is a local of this test, so the pointer to it must go before the test returns.
    m_sides.localPlayer = nullptr;
}

TEST_F(ScreenPositionCommandsTest, RevealSwitchAndFadingIds)
{
    // The switch starts on, and a nonzero argument such as 5 reads back as 1.
    RunRows({{748, 0, {}, kRan, {{1}}},
             {731, 0, {{0}}, kRan, {}},
             {748, 0, {}, kRan, {{0}}},
             {731, 0, {{5}}, kRan, {}},
             {748, 0, {}, kRan, {{1}}},
             {795, 0, {{3}}, kRan, {}},
             {1013, 0, {}, kRan, {{1}}}});
    // A step of 0.1 brings the radius to 4800. The next step is ten times as long but adds only
    // 3200, because growth ends at 8000.
    m_side.reveal.Advance(0.1f);
    EXPECT_FLOAT_EQ(m_side.reveal.radius, 4800.0f);
    m_side.reveal.Advance(1.0f);
    EXPECT_FLOAT_EQ(m_side.reveal.radius, 8000.0f);
    // Off at radius 0: shrinking until the next tick returns it to idle.
    m_side.reveal = {};
    RunRows({{795, 0, {{0}}, kRan, {}}, {1013, 0, {}, kRan, {{0}}}});
    // 1013 already answers 0 while the mode is still 2: shrinking does not count as on.
    EXPECT_EQ(m_side.reveal.mode, 2);
    m_side.reveal.Advance(0.02f);
    EXPECT_EQ(m_side.reveal.mode, 0);
    // The ids pass through unchanged, the negative one included; the pair also differs from the
    // initial zeros, so the check proves that the call arrived.
    RunRow({1517, 0, {{-1, 12}}, kRan, {}});
    EXPECT_EQ(m_side.fading, (std::array<std::int32_t, 2>{-1, 12}));
}

}  // namespace
}  // namespace script_subject_commands
}  // namespace kor::opcode::testing

/*
 * Drives hint markers and their companions through HintMarkerSlots against a faked environment.
 * SetRequest only stores a request; Tick looks up its target and makes the marker, and later ticks
 * hang a marker back under an NPC that has returned. Markers sit under their target's node or the
 * world root, companions under the player's node. Tests steer the outcome by changing the
 * environment's entity maps, ground and player position between calls, and they call GetIconAnchor
 * or IsShown to see whether something would be drawn.
 */
#include "game/forgeline5/entities/HintMarker.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kor::game {
namespace {

using graphics::SceneNode;

struct Figure : testing::StandingEntity {
    Figure(std::int8_t kind, float x, float z) : StandingEntity(static_cast<EntityKind>(kind), x, z) {}
};

// Counts its submissions to a view.
struct CompanionModel final : HintCompanionModel {
    // Holds a reference to the environment's counter, so the environment must outlive each model
    // it hands out.
    explicit CompanionModel(std::int32_t& drawn) : drawn(drawn) {}
    void Submit(const math::Matrix4&, graphics::BucketTable*, graphics::Renderer&, const graphics::RenderList&,
                graphics::EffectRegistry&) override
    {
        ++drawn;
    }
    std::int32_t& drawn;
};

// Serves as both the environment and its ground query, so one object holds what a test changes and
// what it later inspects.
struct RecordingHintEnvironment final : testing::WithEntityMaps<HintEnvironment>, WorldGroundQuery {
    shared_ptr<WorldServices> world = testing::RootedWorld::Make();
    Figure player{static_cast<std::int8_t>(EntityKind::Player), 0.0f, 0.0f};
    std::optional<std::int32_t> ground;  // nothing: the square is loading
    std::vector<std::int32_t> modelsLoaded;
    std::int32_t companionsDrawn = 0;

    Entity* GetLocalPlayer() override { return &player.entity; }
    shared_ptr<WorldServices> GetCurrentWorld() override { return world; }
    const WorldGroundQuery* GetGroundQuery() override { return this; }
    std::int32_t GetGroundLevelAt(const SceneObject& object, const math::Vector3&) override
    {
        return object.GetLevel();
    }
    bool CanDecodeModels() override { return true; }
    // Records each id and is ready at once, so modelsLoaded shows how often a companion was really
    // loaded, and a companion has its model after a single tick.
    const LoadResult& LoadCompanionModel(std::int32_t id, shared_ptr<HintCompanionModel>& model) override
    {
        modelsLoaded.push_back(id);
        model = shared_ptr<HintCompanionModel>(new CompanionModel(companionsDrawn));
        return LoadResult::Ready();
    }
    const LoadResult& GetGroundHeight(std::int32_t& height, std::int32_t, std::int32_t, std::int32_t, std::uint8_t,
                                      std::int32_t) const override
    {
        // While ground is empty the height is -1 and the result Pending, so a caller must look at
        // the result and not at the height. A ground of 0 counts as loaded.
        height = ground.value_or(-1);
        return ground ? LoadResult::Ready() : LoadResult::Pending();
    }
};

// The defaults ask for no companion (-1) and a steady icon (blink 0).
HintMarkerRequest OnNpc(std::int32_t slot, std::int32_t index, std::int32_t companion = -1, std::int32_t blink = 0)
{
    HintMarkerRequest request;
    request.slot = slot;
    request.targetKind = kHintNpc;
    request.targetIndex = index;
    request.companionModel = companion;
    request.blink = blink;
    return request;
}

HintMarkerRequest AtTile(std::int32_t slot, std::int32_t tileX, std::int32_t tileZ, std::int32_t radius)
{
    HintMarkerRequest request;
    request.slot = slot;
    request.targetKind = kHintPosition;
    request.level = 0;
    // A tile is 512 units wide and the hint stands at its centre: tile 10 gives 10 * 512 + 256 =
    // 5376. The y of 40 is a height above the ground, added once the ground is known.
    request.x = static_cast<float>(tileX * 512 + 256);
    request.z = static_cast<float>(tileZ * 512 + 256);
    request.y = 40.0f;
    request.radius = radius;
    return request;
}

// Counts from cycle 0, so the result depends on the blink's phase as well as its period. A
// position marker must be placed beforehand, or its placing pass uses up the first cycle.
std::int32_t VisibleCycles(HintMarker& marker, std::uint32_t cycles)
{
    std::int32_t shown = 0;
    math::Vector3 anchor;
    for (std::uint32_t cycle = 0; cycle < cycles; ++cycle)
        shown += marker.GetIconAnchor(cycle, anchor) ? 1 : 0;
    return shown;
}

struct HintMarkerTest : ::testing::Test {
    // The player's node goes under the world root first, as companions are hung beneath it.
    HintMarkerTest() { environment.world->GetRootNode()->AddChild(environment.player.entity.GetNode()); }
    ~HintMarkerTest() override { slots.Clear(); }

    // Declared before slots because members are built in this order and destroyed in reverse:
    // slots is made from the environment and must go first.
    RecordingHintEnvironment environment;
    HintMarkerSlots slots{environment};
};

TEST_F(HintMarkerTest, RequestsWaitForTargetsAndMarkersFollowReturningNpcs)
{
    slots.SetRequest(OnNpc(3, 7));
    // A missing target is no failure: the request stays pending over any number of ticks, three
    // here.
    for (int tick = 0; tick < 3; ++tick) {
        slots.Tick();
        EXPECT_EQ(slots.GetMarker(3), nullptr);
        EXPECT_TRUE(slots.IsPending(3));
    }
    // Held by pointer so that the NPC can be destroyed in the middle of the test.
    auto npc = std::make_unique<Figure>(static_cast<std::int8_t>(EntityKind::Npc), 1024.0f, 1024.0f);
    environment.npcs[7] = &npc->entity;
    slots.Tick();
    ASSERT_NE(slots.GetMarker(3), nullptr);
    EXPECT_FALSE(slots.IsPending(3));
    EXPECT_EQ(slots.GetMarker(3)->GetNode()->GetParent(), npc->entity.GetNode());

    // The NPC goes: the marker loses its parent and is hung under the NPC that comes back.
    environment.npcs.clear();
    npc.reset();
    // No tick has run yet, so the NPC's own destruction must have detached the marker. The tick
    // after it finds no NPC 7 and has to leave the marker alive without a parent.
    EXPECT_EQ(slots.GetMarker(3)->GetNode()->GetParent(), nullptr);
    slots.Tick();
    EXPECT_EQ(slots.GetMarker(3)->GetNode()->GetParent(), nullptr);
    Figure back(static_cast<std::int8_t>(EntityKind::Npc), 2048.0f, 1024.0f);
    environment.npcs[7] = &back.entity;
    slots.Tick();
    EXPECT_EQ(slots.GetMarker(3)->GetNode()->GetParent(), back.entity.GetNode());
    // Clears while the returned NPC still exists; locals of the test body are destroyed before the
    // fixture's destructor runs.
    slots.Clear();
}

TEST_F(HintMarkerTest, CompanionsAreReplacedKeptOrDroppedPerRequest)
{
    Figure npc(static_cast<std::int8_t>(EntityKind::Npc), 4096.0f, 0.0f);
    environment.npcs[1] = &npc.entity;
    slots.SetRequest(OnNpc(0, 1, 100));
    slots.Tick();
    ASSERT_NE(slots.GetCompanion(0), nullptr);
    EXPECT_EQ(slots.GetCompanion(0)->GetModelId(), 100);

    slots.SetRequest(OnNpc(0, 1, 101));
    slots.Tick();
    EXPECT_EQ(slots.GetCompanion(0)->GetModelId(), 101);
    // One child, not two: the node of companion 100 must leave the player when 101 takes its
    // place.
    EXPECT_EQ(environment.player.entity.GetNode()->GetChildren().Size(), 1u);

    // No companion in the request: the slot's companion stays.
    HintCompanion* kept = slots.GetCompanion(0);
    slots.SetRequest(OnNpc(0, 1, -1));
    slots.Tick();
    EXPECT_EQ(slots.GetCompanion(0), kept);
    // Two loads for three requests, so keeping a companion does not load its model again.
    EXPECT_EQ(environment.modelsLoaded, (std::vector<std::int32_t>{100, 101}));

    // Unknown target kinds are dropped; out-of-range slots never stored.
    HintMarkerRequest odd = OnNpc(4, 1);
    odd.targetKind = 5;
    slots.SetRequest(odd);
    slots.SetRequest(OnNpc(8, 1));
    slots.SetRequest(OnNpc(-2, 1));
    slots.Tick();
    EXPECT_FALSE(slots.IsPending(4));
    EXPECT_EQ(slots.GetMarker(4), nullptr);
    // Slot 0 holds the one marker; the unknown kind and the slots 8 and -2 have added none.
    EXPECT_EQ(slots.GetMarkerCount(), 1);

    // Emptying a slot takes its marker and companion out of the tree and drops its waiting request;
    // other slots and out-of-range slots are left alone.
    slots.SetRequest(OnNpc(0, 9));
    slots.SetRequest(OnNpc(2, 9));
    slots.ClearSlot(0);
    slots.ClearSlot(8);
    slots.ClearSlot(-1);
    EXPECT_EQ(slots.GetMarker(0), nullptr);
    EXPECT_EQ(slots.GetCompanion(0), nullptr);
    EXPECT_FALSE(slots.IsPending(0));
    EXPECT_TRUE(slots.IsPending(2));
    EXPECT_EQ(npc.entity.GetNode()->GetChildren().Size(), 0u);
    EXPECT_EQ(environment.player.entity.GetNode()->GetChildren().Size(), 0u);
    // Now NPC 9 can be found. Slot 2's request resolves, while slot 0 stays empty, which proves
    // that its request was dropped and not just hidden.
    environment.npcs[9] = &npc.entity;
    slots.Tick();
    EXPECT_EQ(slots.GetMarker(0), nullptr);
    EXPECT_NE(slots.GetMarker(2), nullptr);
}

TEST_F(HintMarkerTest, PlayerSlotsOutsideTheListResolveToNothing)
{
    Figure other(static_cast<std::int8_t>(EntityKind::Player), 512.0f, 512.0f);
    // Entries exist at 0 and 2048 as well, so those two indices are refused for their range and
    // not for want of a player.
    for (std::uint16_t slot : {0, 1, 2047, 2048})
        environment.players[slot] = &other.entity;
    struct Case {
        std::int32_t index;
        bool made;
    };
    std::int32_t slot = 0;
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2047, true}, Case{2048, false}, Case{-1, false},
                         Case{70000, false}}) {
        SCOPED_TRACE(c.index);
        HintMarkerRequest request = OnNpc(slot, c.index);
        request.targetKind = kHintPlayer;
        environment.playerLookups.clear();
        slots.SetRequest(request);
        slots.Tick();
        EXPECT_EQ(slots.GetMarker(slot) != nullptr, c.made);
        // A refused index must not even reach the lookup. The key is 16 bits wide, so 70000 would
        // otherwise be cut to 4464 and could name another player.
        EXPECT_EQ(!environment.playerLookups.empty(), c.made);
        ++slot;
    }
}

TEST_F(HintMarkerTest, PositionHintsWaitForGroundAndHideOutsideTheirRadius)
{
    slots.SetRequest(AtTile(1, 10, 10, 5));
    slots.Tick();
    // The marker exists after one tick although the ground is still loading; it is its placing
    // that waits, with y left at 0 until then.
    HintMarker& marker = *slots.GetMarker(1);
    EXPECT_EQ(marker.GetNode()->GetParent(), environment.world->GetRootNode());
    math::Vector3 anchor;
    EXPECT_FALSE(marker.GetIconAnchor(0, anchor));
    EXPECT_FALSE(marker.IsPlaced());
    EXPECT_FLOAT_EQ(marker.GetPosition().y, 0.0f);

    // Ground 300 plus the request's 40 gives the 340 expected below.
    environment.ground = 300;
    EXPECT_FALSE(marker.GetIconAnchor(0, anchor));  // the placing pass draws nothing
    EXPECT_TRUE(marker.IsPlaced());
    EXPECT_FLOAT_EQ(marker.GetPosition().y, 340.0f);

    // Radius 5: shown with the player 5 tiles away, hidden at 6.
    environment.player.entity.SetPosition({(10 + 5) * 512 + 256, 0.0f, 10 * 512 + 256});
    EXPECT_TRUE(marker.GetIconAnchor(0, anchor));
    EXPECT_FLOAT_EQ(anchor.y, 340.0f);
    environment.player.entity.SetPosition({(10 + 6) * 512 + 256, 0.0f, 10 * 512 + 256});
    EXPECT_FALSE(marker.GetIconAnchor(0, anchor));
}

TEST_F(HintMarkerTest, BlinkPeriods)
{
    Figure npc(static_cast<std::int8_t>(EntityKind::Npc), 1024.0f, 1024.0f);
    environment.npcs[2] = &npc.entity;
    struct Case {
        std::int32_t blink;
        std::uint32_t cycles;
        std::int32_t shown;
    };
    // B = 1000: 25 of every 50 cycles; B = 0 steady; values leaving no period (above 50,000 or
    // negative) steady rather than dividing by zero.
    const Case cases[] = {{1000, 50, 25}, {1000, 100, 50}, {0, 50, 50}, {100000, 50, 50}, {-5, 50, 50},
                          {2000, 24, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blink);
        // Slot 0 is reused for each case: the new request replaces the marker's settings on the
        // next tick, so the marker is fetched again after it.
        slots.SetRequest(OnNpc(0, 2, -1, c.blink));
        slots.Tick();
        EXPECT_EQ(VisibleCycles(*slots.GetMarker(0), c.cycles), c.shown);
    }
    // The radius of 50 tiles keeps the player at the origin well inside, so distance hides nothing
    // here. This request sets no blink, yet the marker shows for 10 of 20 cycles.
    slots.SetRequest(AtTile(1, 2, 2, 50));
    environment.ground = 0;
    slots.Tick();
    math::Vector3 anchor;
    slots.GetMarker(1)->GetIconAnchor(0, anchor);  // places it
    EXPECT_EQ(VisibleCycles(*slots.GetMarker(1), 20), 10);
}

TEST_F(HintMarkerTest, CompanionShowsOnlyAwayFromItsTarget)
{
    Figure npc(static_cast<std::int8_t>(EntityKind::Npc), 500.0f, 0.0f);
    environment.npcs[4] = &npc.entity;
    slots.SetRequest(OnNpc(2, 4, 55));
    slots.Tick();
    HintCompanion& companion = *slots.GetCompanion(2);
    EXPECT_TRUE(companion.HasModel());
    // The view's draw list takes the model only while it shows.
    graphics::Renderer renderer;
    graphics::EffectRegistry registry(nullptr, false);
    graphics::RenderList list;
    graphics::BucketTable tables[graphics::kBucketTableCount];
    const auto collect = [&] { companion.CollectDrawEntries(tables, renderer, nullptr, list, registry); };
    // The distance at which a companion appears lies between the 500 units here and the 700 set
    // below. Nothing ticks in between, so IsShown measures anew on each call.
    EXPECT_FALSE(companion.IsShown());  // 500 units
    collect();
    EXPECT_EQ(environment.companionsDrawn, 0);
    npc.entity.SetPosition({700.0f, 0.0f, 0.0f});
    EXPECT_TRUE(companion.IsShown());
    collect();
    EXPECT_EQ(environment.companionsDrawn, 1);
    // With the target gone there is nothing to point at, so the companion hides although it still
    // exists and has its model.
    environment.npcs.clear();
    EXPECT_FALSE(companion.IsShown());

    // It turns toward the target: +x from a carrier facing +z is a quarter turn.
    environment.npcs[4] = &npc.entity;
    companion.Aim();
    const math::Quaternion& r = companion.GetNode()->localRotation;
    // A quaternion holds half the angle: a quarter turn is pi/2, so y and w are the sine and
    // cosine of pi/4, about 0.7071 each.
    EXPECT_NEAR(r.y, std::sin(0.25f * 3.14159265f), 1e-5f);
    EXPECT_NEAR(r.w, std::cos(0.25f * 3.14159265f), 1e-5f);

    // A spot companion within its radius (-1: anywhere).
    HintMarkerRequest spot = AtTile(3, 4, 0, 2);
    spot.companionModel = 56;
    slots.SetRequest(spot);
    slots.Tick();
    EXPECT_FALSE(slots.GetCompanion(3)->IsShown());  // 4.5 tiles away
    spot.radius = -1;
    slots.SetRequest(spot);
    slots.Tick();
    EXPECT_TRUE(slots.GetCompanion(3)->IsShown());
}

}  // namespace
}  // namespace kor::game

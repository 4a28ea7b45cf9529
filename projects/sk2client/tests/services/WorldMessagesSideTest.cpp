#include "sk2client/services/WorldMessagesSide.h"

#include "game/forgeline5/entities/HintMarker.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/TilePath.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/world/EnvironmentOverride.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "graphics/animation/SequenceGroupRegistry.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/ServerConnectionSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/testing/RecordingNpcListPart.h"
#include "sk2client/testing/ShellFakes.h"
#include "game-peer/PeerFields.h"
#include "test-world/LoginServer.h"
#include "test-world/RegionWorld.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// The handlers as the client's server connection part holds them.
using testing::RecordingNpcListPart;

class WorldMessagesSideTest : public ::testing::Test {
protected:
    void TearDown() override { host.ClearParts(); }

    net::HandlerResult Run(std::int32_t opcode, const std::vector<std::uint8_t>& payload)
    {
        buffer.Assign(payload);
        return dynamic_cast<ServerConnectionPart&>(*connection).GetServer()->RunHandler(opcode, buffer, nullptr);
    }

    game::WorldInstanceHolder& AdoptHolder()
    {
        std::unique_ptr<WorldHolderSide> part = MakeWorldHolderPart(host);
        game::WorldInstanceHolder& holder = part->GetHolder();
        host.AdoptPart(ClientPart::WorldHolder, std::move(part));
        return holder;
    }

    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    SubsystemHandle connection = MakeServerConnectionPart(host);
    net::Buffer buffer{5000};
};

// The holder needs no world: the record becomes its override and the next frame blends to it; a
// later cleared record replaces it.
TEST_F(WorldMessagesSideTest, EnvironmentRecordBecomesTheHoldersOverrideWithoutAWorld)
{
    game::WorldInstanceHolder& holder = AdoptHolder();
    ASSERT_FALSE(holder.GetCurrentWorld());
    const std::vector<std::vector<std::uint8_t>> bodies = testworld::MakeEnvironmentOverrideBodies();

    EXPECT_EQ(Run(171, bodies[0]), net::HandlerResult::Done);
    ASSERT_TRUE(holder.GetEnvironmentOverride());
    EXPECT_EQ(holder.GetEnvironmentOverride()->skyBoxId, std::optional<std::int32_t>(1));
    EXPECT_TRUE(holder.GetEnvironmentOverride()->fog.present);
    EXPECT_TRUE(holder.IsEnvironmentRefreshWanted());

    EXPECT_EQ(Run(171, bodies[1]), net::HandlerResult::Done);
    ASSERT_TRUE(holder.GetEnvironmentOverride());
    EXPECT_FALSE(holder.GetEnvironmentOverride()->anyPresent);
}

// A record cut short of what its mask announces is dropped: the held override stays, nothing asks
// for a refresh. Without the holder part the message is still read.
TEST_F(WorldMessagesSideTest, CutRecordIsDroppedAndTheHeldOverrideStays)
{
    const std::vector<std::vector<std::uint8_t>> bodies = testworld::MakeEnvironmentOverrideBodies();
    EXPECT_EQ(Run(171, bodies[0]), net::HandlerResult::Done);

    game::WorldInstanceHolder& holder = AdoptHolder();
    EXPECT_EQ(Run(171, bodies[0]), net::HandlerResult::Done);
    holder.ClearEnvironmentRefresh();
    std::vector<std::uint8_t> cut = bodies[1];
    cut.resize(cut.size() / 2);
    std::vector<std::uint8_t> cutFull = bodies[0];
    cutFull.resize(cutFull.size() - 1);
    for (const std::vector<std::uint8_t>& payload : {cut, cutFull}) {
        EXPECT_EQ(Run(171, payload), net::HandlerResult::Malformed);
        ASSERT_TRUE(holder.GetEnvironmentOverride());
        EXPECT_TRUE(holder.GetEnvironmentOverride()->anyPresent);
        EXPECT_FALSE(holder.IsEnvironmentRefreshWanted());
    }
}

// The object messages are read and, with no tagged objects in the client's world, change nothing.
TEST_F(WorldMessagesSideTest, ObjectMessagesAreReadWithoutAWorld)
{
    AdoptHolder();
    EXPECT_EQ(Run(203, {0xFF, 0x00, 0x81}), net::HandlerResult::Done);
    EXPECT_EQ(Run(148, {0, 0, 0, 0, 0, 0, 0, 41}), net::HandlerResult::Done);
    EXPECT_EQ(Run(185, {0, 0, 0, 0}), net::HandlerResult::Malformed);
}

// The object messages reach every object of the current world with the tag and no other.
TEST_F(WorldMessagesSideTest, ObjectMessagesChangeTheWorldsObjectsWithTheTag)
{
    using game::TaggedWorldObject;
    game::WorldInstanceHolder& holder = AdoptHolder();
    holder.CreateWorld({}, 0, 0, 1, 1);
    game::World& world = *holder.GetCurrentWorld();
    const TaggedWorldObject::Definition lit{true, 1.0f};
    std::vector<shared_ptr<TaggedWorldObject>> tagged;
    for (std::uint64_t key : {1u, 2u})
        world.GetTaggedObjects().Add(key, tagged.emplace_back(MakeShared<TaggedWorldObject>(7, lit, 0.5f)));
    const auto other = MakeShared<TaggedWorldObject>(8, lit, 0.5f);
    world.GetTaggedObjects().Add(3, other);
    const auto expectAll = [&](auto&& check, const char* what) {
        for (const auto& object : tagged)
            EXPECT_TRUE(check(*object)) << what;
    };

    // Visibility: 15 clears, 1 sets 1, 2 sets 0 and hides, 17 sets 1 without the derived values.
    struct StateCase {
        std::int32_t state;
        std::uint16_t word;
        float visibility;
    };
    for (const StateCase& c : {StateCase{2, 0x100, TaggedWorldObject::kHidden}, StateCase{15, 0, TaggedWorldObject::kShown},
                               StateCase{2, 0x100, TaggedWorldObject::kHidden}, StateCase{17, 0x101, TaggedWorldObject::kHidden},
                               StateCase{1, 0x101, TaggedWorldObject::kShown}}) {
        ASSERT_EQ(Run(203, peer::PeerFields().Negated(c.state).Field(7, "q0 q1+").Take()), net::HandlerResult::Done);
        for (const auto& object : tagged) {
            EXPECT_EQ(object->GetOverride(TaggedWorldObject::kVisibility), c.word) << c.state;
            EXPECT_EQ(object->GetVisibility(), c.visibility) << c.state;
        }
    }
    // Enable: set to 0 the effective value goes to 0; cleared the definition enables it again.
    ASSERT_EQ(Run(129, peer::PeerFields().Field(7, "q0 q1+").Negated(2).Take()), net::HandlerResult::Done);
    expectAll([](const TaggedWorldObject& o) { return o.GetEffectiveValue() == 0.0f && !o.IsEnabled(); }, "disabled");
    ASSERT_EQ(Run(129, peer::PeerFields().Field(7, "q0 q1+").Negated(15).Take()), net::HandlerResult::Done);
    expectAll([](const TaggedWorldObject& o) { return o.GetEffectiveValue() == 0.5f; }, "enabled");
    // State C: 241 clears, 255 sets 1, 0 sets 0.
    for (const auto& [value, word] : std::vector<std::pair<std::int32_t, std::uint16_t>>{{255, 0x101}, {0, 0x100}, {241, 0}}) {
        ASSERT_EQ(Run(132, peer::PeerFields().Byte(value).Field(7, "q0 q1").Take()), net::HandlerResult::Done);
        expectAll([word = word](const TaggedWorldObject& o) { return o.GetOverride(TaggedWorldObject::kC) == word; }, "C");
    }
    // Scale: 150 is 1.5, 0xFFFF clears.
    ASSERT_EQ(Run(165, peer::PeerFields().Field(7, "q0 q1+").Field(150, "q1 q0+").Take()), net::HandlerResult::Done);
    expectAll([](const TaggedWorldObject& o) { return o.GetScale() == std::optional<float>(1.5f); }, "scale");
    // Fades end 41 ms = 3 ticks from now; a target of -1 is the default value.
    tagged[0]->GetValueFade().defaultValue = 12;
    tagged[0]->GetValueFade().current = 4;
    ASSERT_EQ(Run(148, peer::PeerFields().Field(7, "q1 q0+").Field(0xFFFFFFFFu, "q1 q0 q3 q2").Field(41, "q0 q1").Take()),
              net::HandlerResult::Done);
    EXPECT_EQ(tagged[0]->GetValueFade().start, 4);
    EXPECT_EQ(tagged[0]->GetValueFade().target, 12);
    EXPECT_EQ(tagged[0]->GetValueFade().endTick - tagged[0]->GetValueFade().startTick, 3);
    ASSERT_EQ(Run(185, peer::PeerFields().Field(1, "q1 q0+").Byte(255).Field(7, "q1 q0+").Take()), net::HandlerResult::Done);
    expectAll([](const TaggedWorldObject& o) {
        return o.GetFloatFade().target == 1.0f && o.GetFloatFade().endTick - o.GetFloatFade().startTick == 1;
    }, "float fade");

    EXPECT_EQ(other->GetOverride(TaggedWorldObject::kVisibility), 0);
    EXPECT_EQ(other->GetOverride(TaggedWorldObject::kEnable), 0);
    EXPECT_FALSE(other->GetScale());
    EXPECT_EQ(other->GetFloatFade().endTick, 0);
}

// The overhead text and the sequences reach the NPC the update placed; an unknown index changes
// nothing.
TEST_F(WorldMessagesSideTest, OverheadTextReachesTheListedNpc)
{
    EXPECT_EQ(Run(210, peer::PeerFields().Negated(1).Field(11, "q1 q0").String("hi").Sub128(0).Take()),
              net::HandlerResult::Done);
    auto recording = std::make_unique<RecordingNpcListPart>();
    game::NpcList& list = recording->list;
    host.AdoptPart(ClientPart::NpcMap, std::move(recording));
    game::testing::UpdateEncoder update;
    update.Bits(8, 0);
    update.NewNpc(11, 0, 0, false, 500, 1, 2, false);
    update.Bits(16, 65535);
    update.EndBits();
    ASSERT_EQ(Run(104, update.Take()), net::HandlerResult::Done);
    ASSERT_TRUE(list.Find(11));

    EXPECT_EQ(Run(210, peer::PeerFields().Negated(1).Field(12, "q1 q0").String("no").Sub128(0).Take()),
              net::HandlerResult::Done);
    EXPECT_EQ(Run(210, peer::PeerFields().Negated(1).Field(11, "q1 q0").String("hi").Sub128(0).Take()),
              net::HandlerResult::Done);
    EXPECT_EQ(static_cast<game::testing::RecordingNpc&>(*list.Find(11)).overheadText, "hi");

    // Message 89: the four sequences and the delay reach the NPC; an unknown index changes nothing.
    const auto sequences = [](std::uint32_t npc, std::int32_t delay) {
        peer::PeerFields fields;
        fields.Add128(delay).Field(npc, "q0 q1+");
        for (const std::uint32_t id : {7u, 0xFFFFFFFFu, 9u, 0xFFFFFFFFu})
            fields.Field(id, "q2 q3 q0 q1");
        return fields.Take();
    };
    ASSERT_EQ(Run(89, sequences(12, 5)), net::HandlerResult::Done);
    ASSERT_EQ(Run(89, sequences(11, 3)), net::HandlerResult::Done);
    const auto& npc = static_cast<game::testing::RecordingNpc&>(*list.Find(11));
    EXPECT_EQ(npc.sequences, (std::array<std::int32_t, 4>{7, -1, 9, -1}));
    EXPECT_EQ(npc.sequenceDelay, 3);

    // Message 36: the listed NPCs drop the spot animations they carry.
    struct Carried final : game::SpotAnimation {
        void Tick(std::int32_t) override {}
        bool IsFinished() const override { return false; }
        bool IsPlaybackDone() const override { return false; }
        std::int32_t GetId() const override { return 9; }
        std::int32_t GetStartCycle() const override { return 0; }
        std::int32_t GetRestartMode() const override { return -1; }
        std::int32_t GetSequencePriority() const override { return -1; }
        std::int32_t GetStillMode() const override { return -1; }
        std::int32_t GetMoveMode() const override { return -1; }
        void RestartInPlace(std::int32_t, std::int32_t) override {}
        void MarkForRebuild() override {}
    } carried;
    game::Npc& carrier = *list.Find(11);
    carrier.Put(5, &carried, -1);
    ASSERT_EQ(carrier.GetPendingSpotAnims().size(), 1u);
    EXPECT_EQ(Run(36, {}), net::HandlerResult::Done);
    EXPECT_TRUE(carrier.GetPendingSpotAnims().empty());
    EXPECT_TRUE(carrier.GetSpotAnims().empty());
}

// The program keeps no marker model list: a hint message is read at once, never held back. Its
// fields become the hint slot's request (model index = icon, value = companion model, second value
// = blink, extra value = radius); kind 0 empties the slot.
TEST_F(WorldMessagesSideTest, HintMessagesFillTheHintSlotsAndNeverWait)
{
    const std::vector<std::uint8_t> atTile = {0x24, 200, 1, 0, 10, 0, 20, 3, 0, 9, 0, 0, 0, 5};
    const std::vector<std::uint8_t> onNpc = {0x41, 7, 0, 11, 0, 25, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Run(11, atTile), net::HandlerResult::Done);  // no hint part: read, ignored
    host.AdoptPart(ClientPart::FixedHolderA, MakeEffectListPart(ClientPart::FixedHolderA, host));
    game::HintMarkerSlots& slots = host.Part<HintSlotsPart>(ClientPart::FixedHolderA).GetSlots();
    EXPECT_EQ(Run(11, atTile), net::HandlerResult::Done);
    EXPECT_EQ(Run(11, onNpc), net::HandlerResult::Done);

    const game::HintMarkerRequest& tile = slots.GetRequest(1);
    EXPECT_EQ(tile.slot, 1);
    EXPECT_EQ(tile.targetKind, game::kHintPosition);
    EXPECT_EQ(tile.iconIndex, 200);
    EXPECT_EQ(tile.companionModel, 5);
    EXPECT_EQ(tile.level, 1);
    EXPECT_FLOAT_EQ(tile.x, 5632.0f);
    EXPECT_FLOAT_EQ(tile.y, 24.0f);
    EXPECT_FLOAT_EQ(tile.z, 10496.0f);
    EXPECT_EQ(tile.radius, 9);
    const game::HintMarkerRequest& npc = slots.GetRequest(2);
    EXPECT_EQ(npc.targetKind, game::kHintNpc);
    EXPECT_EQ(npc.iconIndex, 7);
    EXPECT_EQ(npc.targetIndex, 11);
    EXPECT_EQ(npc.blink, 25);
    EXPECT_EQ(npc.companionModel, -1);
    EXPECT_EQ(npc.level, -1);
    EXPECT_EQ(npc.radius, -1);

    EXPECT_EQ(Run(11, {0x20}), net::HandlerResult::Done);
    EXPECT_FALSE(slots.IsPending(1));
    EXPECT_TRUE(slots.IsPending(2));

    // The test world's hint: on the ground two tiles east and north of the local player's tile.
    EXPECT_EQ(Run(11, testworld::MakeWorldHintBody()), net::HandlerResult::Done);
    const game::HintMarkerRequest& world = slots.GetRequest(0);
    const std::int32_t hintTile = testworld::kWorldRegionCentreChunk * 8 + testworld::kWorldHintTiles;
    EXPECT_EQ(world.targetKind, game::kHintPosition);
    EXPECT_FLOAT_EQ(world.x, static_cast<float>(hintTile * 512 + 256));
    EXPECT_FLOAT_EQ(world.z, static_cast<float>(hintTile * 512 + 256));
    EXPECT_FLOAT_EQ(world.y, 32.0f);
    EXPECT_EQ(world.radius, testworld::kWorldHintRadius);
    EXPECT_EQ(world.companionModel, testworld::kWorldHintCompanionModel);

    // With the NPCs the test world's hint over the first one, in slot 1.
    const auto npcEffects = testworld::MakeNpcEffectMessages();
    ASSERT_FALSE(npcEffects.empty());
    ASSERT_EQ(npcEffects.front().first, 11);
    EXPECT_EQ(Run(11, npcEffects.front().second), net::HandlerResult::Done);
    const game::HintMarkerRequest& overNpc = slots.GetRequest(1);
    EXPECT_EQ(overNpc.targetKind, game::kHintNpc);
    EXPECT_EQ(overNpc.targetIndex, testworld::kWorldFirstNpcIndex);
    EXPECT_EQ(overNpc.companionModel, -1);
}

// A tile path waits for the local player and the world; its removal does not, and empties the slot.

TEST_F(WorldMessagesSideTest, TilePathWaitsForThePlayerAndItsRemovalDoesNot)
{
    const std::vector<std::uint8_t> set = peer::PeerFields().Byte(2).Field(7, "q0 q1").Raw({0x40, 0, 1, 0, 2}).Take();
    EXPECT_EQ(Run(49, set), net::HandlerResult::Done);  // no tile-path part: read, ignored
    host.AdoptPart(ClientPart::FixedHolderB, MakeEffectListPart(ClientPart::FixedHolderB, host));
    EXPECT_EQ(Run(49, set), net::HandlerResult::Defer);
    EXPECT_EQ(Run(49, peer::PeerFields().Byte(2).Raw({0x7F, 0xFF}).Take()), net::HandlerResult::Done);
    EXPECT_EQ(host.Part<TilePathSlotsPart>(ClientPart::FixedHolderB).GetSlots().GetCount(), 0);
    // The test world's path reads whole once it can be set: it waits here, without a player.
    EXPECT_EQ(Run(49, testworld::MakeWorldTilePathBody()), net::HandlerResult::Defer);
}

// Projectiles go to the projectile part's list once a world exists; the sequence-group step raises
// the process registry's counter; effects without an owner or a target are read and change nothing.
TEST_F(WorldMessagesSideTest, EffectsReachTheProjectileListAndTheSequenceGroups)
{
    const std::vector<std::uint8_t> projectile = peer::PeerFields()
                                                     .Field(1, "q0 q1+")
                                                     .Byte(0)
                                                     .Field(30, "q1 q0+")
                                                     .Sub128(1)
                                                     .Minus128(1)
                                                     .Field(6400, "q0 q1+")
                                                     .Field(0x7F0000, "q0 q1 q2")
                                                     .Field(0x7F0000, "q2 q1 q0")
                                                     .Negated(2)
                                                     .Byte(2)
                                                     .Negated(255)
                                                     .Sub128(0)
                                                     .Field(0, "q1 q0+")
                                                     .Field(6400, "q1 q0+")
                                                     .Field(12, "q1 q0")
                                                     .Take();
    game::WorldInstanceHolder& holder = AdoptHolder();
    host.AdoptPart(ClientPart::Projectiles, MakeEffectListPart(ClientPart::Projectiles, host));
    host.AdoptPart(ClientPart::SpotAnims, MakeEffectListPart(ClientPart::SpotAnims, host));
    game::ProjectileList& list = host.Part<ProjectilesPart>(ClientPart::Projectiles).GetList();
    EXPECT_EQ(Run(100, projectile), net::HandlerResult::Done);
    EXPECT_EQ(list.Size(), 0u);  // no world yet
    holder.CreateWorld({}, 50, 50, 52, 52);
    EXPECT_EQ(Run(100, projectile), net::HandlerResult::Done);
    EXPECT_EQ(list.Size(), 1u);

    // A spot animation on a player or NPC that is not there, and one at a tile with nothing to
    // remove, change nothing.
    const std::vector<std::uint8_t> spot = peer::PeerFields()
                                               .Field(5, "q0 q1 q2 q3")
                                               .Field(0, "q0 q1")
                                               .Sub128(0)
                                               .Field(9, "q0 q1+")
                                               .Byte(0)
                                               .Field(0, "q0 q1+")
                                               .Take();
    EXPECT_EQ(Run(52, spot), net::HandlerResult::Done);
    EXPECT_EQ(Run(89, std::vector<std::uint8_t>(19, 0)), net::HandlerResult::Done);
    EXPECT_EQ(Run(36, {}), net::HandlerResult::Done);
    EXPECT_EQ(host.Part<SpotAnimsPart>(ClientPart::SpotAnims).GetList().GetLiveCount(), 0u);

    const std::uint32_t before = game::SequenceGroupRegistry::Get().counter;
    EXPECT_EQ(Run(195, {}), net::HandlerResult::Done);
    EXPECT_EQ(game::SequenceGroupRegistry::Get().counter, before + 1);
}

// Without keyed extra players, an appearance decoder or a local player entity the player messages
// are read and consumed: holding them back would hold every later message.
TEST_F(WorldMessagesSideTest, PlayerAppearancesAreConsumedWithoutTheirOwners)
{
    EXPECT_EQ(Run(156, {0, 1, 2}), net::HandlerResult::Done);
    EXPECT_EQ(Run(160, {3, 0, 1, 2}), net::HandlerResult::Done);
    EXPECT_EQ(Run(189, {3}), net::HandlerResult::Done);
}

}  // namespace
}  // namespace kor

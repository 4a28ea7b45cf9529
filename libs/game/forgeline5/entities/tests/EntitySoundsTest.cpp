/*
 * Checks which ambient sound an NPC or player starts, with what parameters, and when it is faded,
 * moved or stopped. Sounding builds one entity on a SoundingContext, whose MakeSounds hands out
 * recorders that write to a shared log. A test sets the entity's sounds and the scripted
 * animator's soundState, calls UpdateSoundPosition or a model step, and reads the log. The entity
 * must have its transform and movement set before that, which the Sounding constructor sees to.
 */
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/testing/GroundedWorld.h"
#include "game/forgeline5/entities/testing/RecordingEntitySounds.h"
#include "game/forgeline5/entities/testing/ScriptedMovingAnimator.h"
#include "game/forgeline5/config/MovementAnimType.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "core/io/ByteReader.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace kor::game {
namespace {

using graphics::SceneNode;
using testing::EntitySoundLog;
using testing::ScriptedMovingAnimator;

constexpr std::int32_t kSoundSet = 4;
// The run and slow ids are sent through single bytes when the set is decoded, so they must stay
// below 256. 99 is in neither entry, which makes it the sequence of no special family.
constexpr std::int32_t kRunSequence = 30;
constexpr std::int32_t kSlowSequence = 40;
constexpr std::int32_t kOtherSequence = 99;

// Entities whose slots record into one log, with one movement set: run 30, slow (crawl) 40.
struct SoundingContext final : PathingContext {
    SoundingContext()
    {
        auto made = MakeShared<config::MovementAnimType>(nullptr, kSoundSet);
        // Fills the set through its own decoder: opcode 6 carries the run sequence and opcode 2
        // the slow one. Each value is two bytes with the high one first, so 0, 30 reads as 30.
        for (const auto& [opcode, id] : {std::pair<std::uint8_t, std::uint8_t>{6, kRunSequence}, {2, kSlowSequence}}) {
            const std::uint8_t bytes[2] = {0, id};
            io::ByteReader reader(bytes, sizeof bytes);
            made->Decode(reader, opcode);
        }
        set = made;
    }
    // Both clocks stand still, so no result here depends on time passing between calls.
    std::uint64_t GetMilliseconds() const override { return 1000; }
    std::uint64_t GetNanoseconds() const override { return 5000000000; }
    shared_ptr<WorldServices> GetCurrentWorld() const override { return world; }
    shared_ptr<const config::MovementAnimType> FindMovementSet(std::int32_t id) const override
    {
        // Any other id, -1 included, gives a null pointer, which is how a test gets an entity
        // without a loaded set.
        return id == kSoundSet ? set : shared_ptr<const config::MovementAnimType>();
    }
    // Each call makes a new recorder, but they share the context's log, so the context has to
    // outlive the entity that owns them.
    std::unique_ptr<EntitySounds> MakeSounds() override { return std::make_unique<testing::RecordingEntitySounds>(log); }

    shared_ptr<WorldServices> world = testing::GroundedWorld::Make();
    shared_ptr<const config::MovementAnimType> set;
    EntitySoundLog log;
};

// A real Npc with its remaining overrides emptied, so the sound logic under test is the base
// class's own. The definition is a public field that a test can swap between updates.
class SoundingNpc final : public Npc {
public:
    SoundingNpc(SoundingContext& context, std::unique_ptr<ScriptedMovingAnimator> animator)
        : Npc(SceneNode::Create(0), context.world, 20, context, std::move(animator))
    {
    }
    void UpdateAnimation(std::int32_t, bool, bool, bool) override {}
    void SetDefinitionId(std::int32_t) override {}
    std::optional<NpcDefinitionInfo> GetDefinition(bool) const override { return definition; }
    // Points into the optional above, so the pointer is no longer valid once a test resets the
    // definition.
    const NpcDefinitionInfo* GetShownDefinition() const override { return definition ? &*definition : nullptr; }
    void StopSoundChannel(std::int32_t, float) override {}
    void PlaySequence(const std::array<std::int32_t, 4>&, std::int32_t, std::int32_t, std::int32_t) override {}
    void SetOverheadText(const std::string&) override {}
    void OverrideDefinitionPairs(const std::array<std::int32_t, 8>&, const std::array<std::int32_t, 8>&) override {}
    void SetOverrideEntry(std::int32_t, std::int32_t, std::int32_t) override {}
    void SetAnimSetOverride(std::int32_t) override {}
    void AddHitsplat(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void RemoveHealthBar(std::int32_t) override {}
    void SetHealthBar(const HealthBarUpdate&) override {}

    std::optional<NpcDefinitionInfo> definition;
};

// Unlike the NPC, a player has no definition here: the tests write the sound ids, volume and
// radius straight into the entity.
class SoundingPlayer final : public Player {
public:
    SoundingPlayer(SoundingContext& context, std::unique_ptr<ScriptedMovingAnimator> animator)
        : Player(SceneNode::Create(0), context.world, 3, 0, context, std::move(animator))
    {
    }
    void SetLevel(std::int32_t level) override { m_level = level; }
    float GetFacingAngle() const override { return 0.0f; }
    void SetOverheadText(const std::string&) override {}
    void UpdateAnimation(std::int32_t, bool, std::int32_t, bool, bool) override {}
    void RefreshModelGroupFlags() override {}
    std::pair<math::Vector3, math::Vector3> GetWorldBounds() const override { return {}; }
    void StartSequence(const std::array<std::int32_t, 4>&, std::int32_t, bool, std::int32_t, std::int32_t, bool) override {}
    void StopSoundChannel(std::int32_t, float) override {}
    void AddHitsplat(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void RemoveHealthBar(std::int32_t) override {}
    void SetHealthBar(const HealthBarUpdate&) override {}
};

// An entity of type T standing on (2.5, 3.5) tiles with its movement set loaded (none for setId -1).
template <class T>
struct Sounding {
    explicit Sounding(std::int32_t setId = kSoundSet)
    {
        auto scripted = std::make_unique<ScriptedMovingAnimator>();
        // The raw pointer is taken before ownership moves into the entity; it stays usable as long
        // as the entity lives.
        animator = scripted.get();
        entity = std::make_unique<T>(context, std::move(scripted));
        // A tile is 512 units, so 2.5 and 3.5 tiles are 1280 and 1792, the x and z that the
        // position checks below expect.
        entity->MoveTo({0, 2 * 512 + 256, 0, 3 * 512 + 256}, true);
        entity->UpdateTransform(0);
        entity->SetMovementSetId(setId);
        entity->SetAnimMode(&MoveSpeed::None, 0.0f);
    }
    // Declared before the entity so that it is built first and destroyed last; the entity keeps
    // using its world and log.
    SoundingContext context;
    ScriptedMovingAnimator* animator = nullptr;
    std::unique_ptr<T> entity;
};

// The four ids differ, so the id in the log tells which of the sounds A to D was picked. The
// ranges are 2 and 16 tiles.
NpcDefinitionInfo SoundingDefinition()
{
    NpcDefinitionInfo definition;
    definition.hasAmbientSounds = true;
    definition.ambientSounds.ids = {100, 101, 102, 103};
    definition.ambientSounds.volume = 200;
    definition.ambientSounds.innerRadius = 2 * 512;
    definition.ambientSounds.outerRadius = 16 * 512;
    return definition;
}

// An NPC's ambient sound by its current state: a state that yields to actions picks by its
// sequence's family (run D, crawl B, other C); a state that does not yield, or no loaded set, A.
TEST(NpcAmbientSoundTest, TheCurrentStatePicksTheSound)
{
    struct Case {
        std::int32_t setId;
        std::int32_t sequence;
        bool yields;
        std::int32_t sound;
    };
    // The first three cases go through the families, giving D, B and C. The last three each take
    // away one condition, the yielding, the sequence or the set, and fall back to A.
    for (const Case& c : {Case{kSoundSet, kRunSequence, true, 103}, Case{kSoundSet, kSlowSequence, true, 101},
                          Case{kSoundSet, kOtherSequence, true, 102}, Case{kSoundSet, kRunSequence, false, 100},
                          Case{kSoundSet, -1, true, 100}, Case{-1, kRunSequence, true, 100}}) {
        // A new entity for each case: a slot still holding the previous sound would keep an equal
        // pick from being logged.
        Sounding<SoundingNpc> npc(c.setId);
        npc.entity->definition = SoundingDefinition();
        npc.animator->soundState = {c.sequence, c.yields};
        EXPECT_TRUE(npc.entity->UpdateSoundPosition());
        ASSERT_EQ(npc.context.log.plays.size(), 1u) << c.sequence;
        EXPECT_EQ(npc.context.log.plays[0].soundId, c.sound) << c.setId << " " << c.sequence << " " << c.yields;
    }
}

// The sound loops on channel 11 in group 13 at the node, with the definition's volume and ranges,
// after channel 11 faded out; while a slot holds it nothing more is asked. Another sound fades the
// first out. No definition stops every sound; no ambient sounds or no audio plays nothing.
TEST(NpcAmbientSoundTest, TheSoundLoopsOnChannelElevenUntilAnotherTakesOver)
{
    Sounding<SoundingNpc> npc;
    npc.entity->definition = SoundingDefinition();
    npc.animator->soundState = {kRunSequence, true};
    EntitySoundLog& log = npc.context.log;
    EXPECT_TRUE(npc.entity->UpdateSoundPosition());
    ASSERT_EQ(log.plays.size(), 1u);
    const EntitySoundPlay& play = log.plays[0];
    EXPECT_EQ(play.soundId, 103);
    EXPECT_EQ(play.volume, 200);
    EXPECT_EQ(play.type, 0);
    EXPECT_EQ(play.innerRadius, 1024);
    EXPECT_EQ(play.outerRadius, 8192);
    EXPECT_EQ(play.position, (math::Vector3{2 * 512 + 256, 5, 3 * 512 + 256}));
    EXPECT_EQ(play.loopCount, -1);
    EXPECT_EQ(play.group, 13);
    EXPECT_EQ(play.channel, 11);
    EXPECT_EQ(play.level, 0);
    // The fade is asked for even on the first start, when the channel has nothing to fade.
    ASSERT_EQ(log.channelStops.size(), 1u);
    EXPECT_EQ(log.channelStops[0], (std::pair<std::int32_t, float>{11, 0.15f}));

    EXPECT_TRUE(npc.entity->UpdateSoundPosition());
    EXPECT_EQ(log.plays.size(), 1u) << "already playing";
    EXPECT_EQ(log.channelStops.size(), 1u);

    // The crawl sequence changes the pick from 103 to 101, which forces a new play on the same
    // channel.
    npc.animator->soundState = {kSlowSequence, true};
    EXPECT_TRUE(npc.entity->UpdateSoundPosition());
    ASSERT_EQ(log.plays.size(), 2u);
    EXPECT_EQ(log.plays[1].soundId, 101);
    EXPECT_EQ(log.holding, (std::map<std::int32_t, std::int32_t>{{101, 11}})) << "the first faded out";

    npc.entity->definition->hasAmbientSounds = false;
    EXPECT_TRUE(npc.entity->UpdateSoundPosition());
    npc.entity->definition.reset();
    EXPECT_FALSE(npc.entity->UpdateSoundPosition());
    // The count covers the whole test so far, so just one of the updates may have stopped
    // everything.
    EXPECT_EQ(log.stopAlls, 1);
    log.audio = false;
    npc.entity->definition = SoundingDefinition();
    EXPECT_FALSE(npc.entity->UpdateSoundPosition());
    EXPECT_EQ(log.plays.size(), 2u);
}

// A player's ambient sound: nothing without sounds, a loaded set or a current sequence; else the
// sound ChooseAmbientSound picks, heard everywhere up to the radius, and none for an id of -1.
TEST(PlayerAmbientSoundTest, TheCurrentSequencePlaysItsSoundUpToTheRadius)
{
    struct Case {
        bool hasSounds;
        std::int32_t setId;
        std::int32_t sequence;
        bool flag;
        std::optional<std::int32_t> sound;
    };
    // The flag works the other way round from the NPC's: true picks the first sound, 50, and false
    // picks by family, so run gives 53 and slow 51. Without a set or a sequence a player stays
    // silent, where an NPC falls back to its first sound.
    for (const Case& c : {Case{false, kSoundSet, kRunSequence, false, std::nullopt},
                          Case{true, -1, kRunSequence, false, std::nullopt},
                          Case{true, kSoundSet, -1, false, std::nullopt}, Case{true, kSoundSet, kRunSequence, false, 53},
                          Case{true, kSoundSet, kRunSequence, true, 50}, Case{true, kSoundSet, kSlowSequence, false, 51},
                          Case{true, kSoundSet, kOtherSequence, false, std::nullopt}}) {
        Sounding<SoundingPlayer> player(c.setId);
        player.entity->hasAmbientSounds = c.hasSounds;
        player.entity->soundIds = {50, 51, -1, 53};
        player.entity->soundVolume = 90;
        player.entity->soundRadius = 6;
        player.animator->soundState = {c.sequence, c.flag};
        EXPECT_TRUE(player.entity->UpdateSoundPosition());
        const EntitySoundLog& log = player.context.log;
        ASSERT_EQ(log.plays.size(), c.sound ? 1u : 0u) << c.hasSounds << " " << c.setId << " " << c.sequence;
        if (!c.sound) {
            // The other sequence picks the id -1, and the channel is faded before that id is
            // turned down. The cases lacking sounds, set or sequence end earlier and leave the
            // channel alone.
            EXPECT_EQ(log.channelStops.size(), c.sequence == kOtherSequence ? 1u : 0u) << "id -1 only fades";
            continue;
        }
        EXPECT_EQ(log.plays[0].soundId, *c.sound);
        EXPECT_EQ(log.plays[0].volume, 90);
        EXPECT_EQ(log.plays[0].type, kPlayerAmbientSoundType);
        EXPECT_EQ(log.plays[0].innerRadius, 0);
        EXPECT_EQ(log.plays[0].outerRadius, 6 * 512);
        EXPECT_EQ(log.plays[0].channel, 11);
        EXPECT_EQ(log.plays[0].loopCount, -1);
    }
}

// The sounds follow the node in the per-tick model step and stop when the model is invalidated.
TEST(EntitySoundSlotsTest, TheModelStepMovesTheSoundsAndAnInvalidatedModelStopsThem)
{
    Sounding<SoundingNpc> npc;
    npc.entity->definition = NpcDefinitionInfo{};
    // Setting up the entity may already have stopped sounds, so the checks compare with this count
    // instead of a fixed number.
    const std::int32_t stops = npc.context.log.stopAlls;
    npc.entity->PrepareModel(1);
    // Has to end the test when it fails, because back() on an empty list is undefined.
    ASSERT_FALSE(npc.context.log.moves.empty());
    EXPECT_EQ(npc.context.log.moves.back(), (math::Vector3{2 * 512 + 256, 5, 3 * 512 + 256}));
    EXPECT_EQ(npc.context.log.stopAlls, stops);
    npc.entity->InvalidateModel();
    EXPECT_EQ(npc.context.log.stopAlls, stops + 1);
}

}  // namespace
}  // namespace kor::game

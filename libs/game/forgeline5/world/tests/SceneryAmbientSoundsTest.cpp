/*
 * Checks how scenery emitters start, keep and stop their looping and random sounds. Tick runs the
 * random sounds on their timers, UpdateSounds looks after the loops, and a batch group's
 * PrepareModel runs both. Recording slots answer the lookups and note each request, so a test can
 * change what seems to be playing between two calls. The random draws come from a global
 * generator, which has to be seeded before a tick whose result is compared.
 */
#include "game/forgeline5/world/SceneryAmbientSounds.h"

#include "core/math/GlobalRandom.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/entities/testing/RecordingEntitySounds.h"
#include "game/forgeline5/world/SceneryInstances.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace kor::game {
namespace {

// Slots that record what the group asks; sounds "play" once started until a test changes them.
class RecordingSoundSlots final : public ScenerySoundSlots {
public:
    // Returning false here plays the part of a missing device.
    bool UpdatePosition(const math::Vector3& position) override
    {
        positions.push_back(position);
        return usable;
    }
    // A miss leaves out untouched, so the caller may only read it after true.
    bool Find(Playing& out, std::int32_t soundId) override
    {
        ++finds;
        const auto found = playing.find(soundId);
        if (found == playing.end())
            return false;
        out = found->second;
        return true;
    }
    // The entry stays in the map after a stop; a test has to erase it to make the sound count as
    // gone.
    void SetState(std::int32_t soundId, std::int32_t state) override
    {
        stateChanges.emplace_back(soundId, state);
        playing[soundId].state = state;
    }
    // A started sound is found from the next lookup on, with gain 1 and state 2, which is what
    // keeps a loop from being started twice.
    void Play(const ScenerySoundRequest& request) override
    {
        played.push_back(request);
        playing[request.soundId] = {1.0f, 2, true};
    }

    bool usable = true;
    std::int32_t finds = 0;
    std::vector<math::Vector3> positions;
    std::map<std::int32_t, Playing> playing;
    std::vector<std::pair<std::int32_t, std::int32_t>> stateChanges;
    std::vector<ScenerySoundRequest> played;
};

// No loop id is set, so this emitter adds nothing but random plays.
SceneryAmbientSound RandomEmitter(std::vector<std::uint32_t> ids)
{
    SceneryAmbientSound sound;
    sound.randomSoundIds = std::move(ids);
    sound.minDelay = 100;
    sound.maxDelay = 200;
    sound.innerRange = 2;
    sound.outerRange = 3;
    sound.randomSoundType = 4;
    sound.minRate = 200;
    sound.maxRate = 300;
    sound.worldId = 9;
    return sound;
}

TEST(SceneryAmbientSoundsTest, RandomSoundsFireOnTheFirstTickAndNeverPickTheLastOfSeveralIds)
{
    // One id is always that id; of two or three only the first ones are drawn.
    const std::vector<std::pair<std::vector<std::uint32_t>, std::set<std::int32_t>>> cases = {
        {{7}, {7}}, {{7, 8}, {7}}, {{7, 8, 9}, {7, 8}}};
    for (const auto& [ids, expected] : cases) {
        std::set<std::int32_t> drawn;
        // With 399 seeds each reachable id should turn up, so comparing the sets catches both an
        // id that must not be drawn and one that is never drawn.
        for (std::uint32_t seed = 1; seed < 400; ++seed) {
            math::GlobalRandom::SetState(seed * 2654435u);
            RecordingSoundSlots slots;
            // A new object for each seed gives a fresh timer, so its first tick fires at once.
            SceneryAmbientSounds sounds({RandomEmitter(ids)}, &slots);
            sounds.Tick(1000, {});
            ASSERT_EQ(slots.played.size(), 1u);
            drawn.insert(slots.played[0].soundId);
        }
        EXPECT_EQ(drawn, expected) << ids.size();
    }

    // The draws in order: the index, the rate, the next wait.
    math::GlobalRandom::SetState(12345);
    const std::uint32_t r = math::GlobalRandom::Next() >> 15;
    // The span is maximum less minimum, so the rate runs from 200 to 299 and the upper bound
    // itself is not drawn; the wait below works alike.
    const std::int32_t rate = 200 + static_cast<std::int32_t>(math::GlobalRandom::NextBelow(100));
    const std::int32_t wait = 100 + static_cast<std::int32_t>(math::GlobalRandom::NextBelow(100));
    // Going back to the same seed makes Tick repeat the three draws taken above; an extra draw or
    // another order would give different values.
    math::GlobalRandom::SetState(12345);
    RecordingSoundSlots slots;
    SceneryAmbientSounds sounds({RandomEmitter({7, 8, 9})}, &slots);
    sounds.Tick(1000, {});
    ASSERT_EQ(slots.played.size(), 1u);
    const ScenerySoundRequest& played = slots.played[0];
    // Three ids give the factor 2: r = 10000 gives 20000 >> 15 = 0 and id 7, r = 20000 gives 40000
    // >> 15 = 1 and id 8.
    EXPECT_EQ(played.soundId, static_cast<std::int32_t>(7 + ((2 * r) >> 15)));
    EXPECT_EQ(played.rate, rate);
    EXPECT_EQ(sounds.GetTimers()[0], wait);
    EXPECT_EQ(std::tie(played.group, played.channel, played.type, played.loopCount, played.worldId),
              std::make_tuple(14, 2, 4, 0, 9));
    // Ranges are scaled by 512. For random sounds the outer radius is the sum of both ranges, 2 +
    // 3 = 5, unlike loops, which use the outer range alone.
    EXPECT_EQ(played.innerRadius, 2 * 512);
    EXPECT_EQ(played.outerRadius, 5 * 512);
    EXPECT_EQ(slots.finds, 3);
    // Waiting: nothing until the timer has run out.
    sounds.Tick(1000 + wait - 1, {});
    EXPECT_EQ(slots.played.size(), 1u);
    // The wait counts from the tick at 1000 that fired, so one unit after the quiet tick the timer
    // has run out.
    sounds.Tick(1000 + wait, {});
    EXPECT_EQ(slots.played.size(), 2u);
}

TEST(SceneryAmbientSoundsTest, LoopsKeepPlayingAndSilentOnesAreStopped)
{
    SceneryAmbientSound loop;
    loop.loopSoundId = 40;
    loop.volume = 128;
    loop.innerRange = 1;
    loop.outerRange = 6;
    loop.position = {1.0f, 2.0f, 3.0f};
    SceneryAmbientSound other;
    other.loopSoundId = 41;
    RecordingSoundSlots slots;
    SceneryAmbientSounds sounds({loop, other}, &slots);
    ASSERT_TRUE(sounds.UpdateSounds({5.0f, 0.0f, 5.0f}));
    ASSERT_EQ(slots.played.size(), 2u);
    EXPECT_EQ(std::tie(slots.played[0].soundId, slots.played[0].group, slots.played[0].channel,
                       slots.played[0].loopCount, slots.played[0].type),
              std::make_tuple(40, 15, 1, -1, 1));
    // The inner range 1 is not added here: 6 * 512 and not 7 * 512.
    EXPECT_EQ(slots.played[0].outerRadius, 6 * 512);
    // The slots get the position passed to the update, not the emitter's own x of 1.
    EXPECT_EQ(slots.positions.back().x, 5.0f);
    // Playing with a positive gain: left alone.
    ASSERT_TRUE(sounds.UpdateSounds({}));
    EXPECT_EQ(slots.played.size(), 2u);
    EXPECT_TRUE(slots.stateChanges.empty());
    // Gain 0: stopped, unless it has a source in state 1 or 7; once gone it starts again.
    slots.playing[40] = {0.0f, 2, true};
    slots.playing[41] = {0.0f, 7, true};
    ASSERT_TRUE(sounds.UpdateSounds({}));
    // Only 40 is given state 6; 41 is just as silent but is spared by its state 7.
    EXPECT_EQ(slots.stateChanges, (std::vector<std::pair<std::int32_t, std::int32_t>>{{40, 6}}));
    slots.playing.erase(40);
    ASSERT_TRUE(sounds.UpdateSounds({}));
    ASSERT_EQ(slots.played.size(), 3u);
    EXPECT_EQ(slots.played[2].soundId, 40);
    // No device: nothing is asked.
    slots.usable = false;
    // With nothing playing both loops would be due again, so an unchanged play count shows that
    // the update ended early.
    slots.playing.clear();
    EXPECT_FALSE(sounds.UpdateSounds({}));
    EXPECT_EQ(slots.played.size(), 3u);
}

TEST(SceneryAmbientSoundsTest, TheGroupsTickPlaysAtItsNodeAndFlagsItWithoutEffects)
{
    graphics::SceneNode* node = graphics::SceneNode::Create(0);
    node->localPosition = {512.0f, 0.0f, 1024.0f};
    node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
    SceneryBatchGroup group(node, shared_ptr<WorldServices>(), SceneryGroupServices{}, {}, false, false);
    RecordingSoundSlots slots;
    SceneryAmbientSound loop;
    loop.loopSoundId = 3;
    group.SetAmbientSounds({loop, RandomEmitter({5})}, &slots);
    group.PrepareModel(50);
    EXPECT_EQ(slots.played.size(), 2u);
    ASSERT_FALSE(slots.positions.empty());
    // The group passes on the position of its node, so the z set above arrives at the slots.
    EXPECT_EQ(slots.positions[0].z, 1024.0f);
    EXPECT_TRUE(node->HasFlag(0x080));
}

// A group's sounds on an entity's slots: a loop plays once on channel 1 of group 15, is left alone
// while held and, once nothing of it is heard, stopped by the slots and started again; the random
// sounds of the definition play on channel 2 of group 14.
TEST(SceneryAmbientSoundsTest, AGroupPlaysItsDefinitionsSoundsThroughAnEntitysSlots)
{
    config::LocSoundSettings settings;
    settings.soundId = 6;
    settings.soundRange = 4;
    settings.valueE = 1;
    settings.level = 200;
    settings.randomSounds = {9};
    settings.randomDelayMin = 30;
    settings.randomDelayMax = 40;
    // The definition's soundRange becomes the outer range and valueE the inner one, as the checks
    // below show.
    const SceneryAmbientSound sound = SceneryAmbientSoundOf(settings, {100.0f, 0.0f, 200.0f});
    EXPECT_EQ(sound.loopSoundId, 6);
    EXPECT_EQ(sound.outerRange, 4);
    EXPECT_EQ(sound.innerRange, 1);
    EXPECT_EQ(sound.randomSoundIds, (std::vector<std::uint32_t>{9}));

    testing::EntitySoundLog log;
    graphics::SceneNode* node = graphics::SceneNode::Create(0);
    SceneryBatchGroup group(node, shared_ptr<WorldServices>(), SceneryGroupServices{}, {}, false, false);
    group.SetAmbientSounds({sound}, std::make_unique<EntityScenerySoundSlots>(
                                        std::make_unique<testing::RecordingEntitySounds>(log)));
    group.PrepareModel(10);
    ASSERT_EQ(log.plays.size(), 2u);
    EXPECT_EQ(log.plays[0].soundId, 6);
    EXPECT_EQ(log.plays[0].loopCount, -1);
    EXPECT_EQ(log.plays[0].channel, 1);
    EXPECT_EQ(log.plays[0].group, 15);
    EXPECT_EQ(log.plays[0].outerRadius, 4 * 512);
    // The node is never moved, so the 200 comes from the position stored with the sound.
    EXPECT_EQ(log.plays[0].position.z, 200.0f);
    EXPECT_EQ(log.plays[1].soundId, 9);
    EXPECT_EQ(log.plays[1].channel, 2);
    EXPECT_EQ(log.plays[1].group, 14);
    // Again the sum of both ranges, 1 + 4, while the loop above has 4 alone.
    EXPECT_EQ(log.plays[1].outerRadius, 5 * 512);
    log.holding = {{6, 1}};
    // The random sound fired at 10 and waits at least 30, so from here to the end only the loop
    // can change the play count.
    group.PrepareModel(11);  // held and heard: left alone
    EXPECT_EQ(log.plays.size(), 2u);
    EXPECT_TRUE(log.silencedStops.empty());
    log.silent = {6};
    group.PrepareModel(12);  // nothing heard: stopped, started again on the next update
    EXPECT_EQ(log.silencedStops, (std::vector<std::int32_t>{6}));
    group.PrepareModel(13);
    ASSERT_EQ(log.plays.size(), 3u);
    EXPECT_EQ(log.plays[2].soundId, 6);
    // Unloading lets the slots go with the sounds.
    group.Unload();
    // PrepareModel may still be called after Unload; it just plays nothing.
    group.PrepareModel(14);
    EXPECT_EQ(log.plays.size(), 3u);
}

}  // namespace
}  // namespace kor::game

/*
 * Runs the script commands for effects, held sounds, music, jingles and mixer groups on an audio
 * manager built by a test rig, and looks at the resulting sound instances and groups. The commands
 * reach the manager through a function in the fixture's sides, which a test may replace to take
 * the manager away. Starting a sound is only a request: frames of the rig and ticks of the manager
 * must pass before it plays, so the tests on timing step both by hand.
 */
#include "sk2client/commands/testing/CommandHarness.h"

#include "audio/AudioManager.h"
#include "audio/AudioDevice.h"
#include "audio/Mixer.h"
#include "audio/MixerGroup.h"
#include "audio/testing/ManagerRig.h"
#include "audio/testing/SoundBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
using audio::SoundInstance;

constexpr std::int32_t kEffect = 600;
constexpr std::int32_t kMusic = 601;
constexpr std::int32_t kJingle = 602;

// Every opcode with what it pops (all ints).
struct Popping {
    std::uint16_t opcode;
    std::int32_t pops;
};
// 1915 is not listed because it leaves an answer on the stack, while these only take values off
// it.
constexpr Popping kSoundOpcodes[] = {
    {1583, 3}, {498, 4}, {578, 4}, {1029, 5}, {1497, 5}, {2016, 4}, {1761, 6}, {1681, 1}, {1724, 1}, {602, 2},
    {2094, 2}, {2104, 3}, {462, 2}, {768, 1}, {715, 3}, {317, 0}, {730, 2}, {188, 3}, {1226, 5},
};

class SoundCommandsTest : public CommandFixture {
protected:
    SoundCommandsTest()
    {
        // One description is reused, and each BuildSound call takes the length set just before it.
        // The effect is added whole, the music and the jingle as streams.
        audio::testing::SoundSpec spec;
        m_rig.AddWhole(kEffect, audio::testing::BuildSound(spec));
        spec.seconds = 2.0f;
        m_rig.AddStreamed(kMusic, audio::testing::BuildSound(spec), 7000);
        spec.seconds = 0.3f;
        m_rig.AddStreamed(kJingle, audio::testing::BuildSound(spec), 8000);
        m_sides.audio = [this] { return m_rig.manager.get(); };
    }
    audio::AudioManager& Manager() { return *m_rig.manager; }
    // The newest instance is the last in the list. The list must not be empty, since the index
    // would then be -1.
    SoundInstance& Last() { return Manager().GetInstances().At(Manager().GetInstances().Count() - 1); }
    std::int32_t RandomRate(std::int32_t low, std::int32_t high)
    {
        Load({{low, high}});
        EXPECT_EQ(Run(1915).code, ScriptError::kContinue);
        return Stacks().ints.at(0);
    }

    audio::testing::ManagerRig m_rig;
};

TEST_F(SoundCommandsTest, WithoutAnAudioManagerTheCommandsOnlyPop)
{
    // Here the function exists and returns no manager; further down the function itself is
    // missing. The commands must cope with both.
    m_sides.audio = [] { return static_cast<audio::AudioManager*>(nullptr); };
    for (const Popping& row : kSoundOpcodes) {
        SCOPED_TRACE(row.opcode);
        // The 9 lies below the operands. Finding it alone afterwards shows that the command took
        // exactly its own values and pushed nothing.
        StackImage in{{9}};
        for (std::int32_t i = 0; i < row.pops; ++i)
            in.ints.push_back(i + 1);
        RunRow({row.opcode, 0, in, ScriptError::kContinue, {{9}}});
        // Too few values is a stack fault.
        if (row.pops > 0) {
            Load({});
            EXPECT_EQ(Run(row.opcode).code, ScriptError::kError);
        }
    }
    m_sides.audio = nullptr;
    RunRow({317, 0, {}, ScriptError::kContinue, {}});
    // The random rate needs no manager: with both limits 0 it answers 256 even here.
    RunRow({1915, 0, {{0, 0}}, ScriptError::kContinue, {{256}}});
}

TEST_F(SoundCommandsTest, EffectsTakeTheirChannelGroupRateAndClampedArguments)
{
    struct Row {
        std::uint16_t opcode;
        std::vector<std::int32_t> in;  // id, loops, delay, then the opcode's own
        std::int32_t loopCount;
        float volume;
        std::int32_t rate;
        std::int32_t group;
    };
    // The loop argument counts plays, the field counts repeats: 3 becomes 2, both 1 and 0 become
    // 0, and -1 stays. Volumes are divided by 255 and clamped, so 51 gives 0.2, 300 gives 1 and
    // -20 gives 0. A rate of 0 or below becomes 256, while opcodes without a rate argument leave
    // 255. Only 2016 puts its sound in group 8.
    const Row rows[] = {
        {1583, {kEffect, 1, 0}, 0, 1.0f, 255, 6},
        {1583, {kEffect, 0, 0}, 0, 1.0f, 255, 6},
        {1583, {kEffect, 3, 0}, 2, 1.0f, 255, 6},
        {498, {kEffect, -1, 0, 300}, -1, 1.0f, 255, 6},
        {578, {kEffect, 1, 0, -20}, 0, 0.0f, 255, 6},
        {1029, {kEffect, 1, 0, 51, 0}, 0, 0.2f, 256, 6},
        {1497, {kEffect, 1, 0, 255, -7}, 0, 1.0f, 256, 6},
        {1029, {kEffect, 1, 0, 255, 512}, 0, 1.0f, 512, 6},
        {2016, {kEffect, 1, 0, 102}, 0, 0.4f, 255, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opcode);
        RunRow({row.opcode, 0, {row.in}, ScriptError::kContinue, {}});
        // Last() needs at least one instance, so a failed start must end the test here.
        ASSERT_GT(Manager().GetInstances().Count(), 0);
        const SoundInstance& made = Last();
        EXPECT_EQ(made.loopCount, row.loopCount);
        EXPECT_EQ(made.baseVolume, row.volume);
        EXPECT_EQ(made.rate, row.rate);
        EXPECT_EQ(made.GetGroup(), row.group);
        EXPECT_EQ(made.channelWord, 7);
        EXPECT_EQ(made.type, audio::AudioManager::kNotPositional);
        EXPECT_TRUE(made.IsStartRequested());
    }
    // A negative delay starts the sound at once rather than never.
    RunRow({1583, 0, {{kEffect, 1, -5}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Last().startDelay, 0);
    EXPECT_TRUE(Last().IsStartRequested());
}

TEST_F(SoundCommandsTest, HeldSoundsWaitForTheirKey)
{
    // Key -1 starts nothing.
    RunRow({1761, 0, {{kEffect, 1, 0, 255, 256, -1}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Manager().GetInstances().Count(), 0);
    RunRow({1761, 0, {{kEffect, 1, 0, 255, 0, 5}}, ScriptError::kContinue, {}});
    RunRow({1761, 0, {{kEffect, 1, 2, 255, 256, 6}}, ScriptError::kContinue, {}});
    ASSERT_EQ(Manager().GetInstances().Count(), 2);
    // The first sound has key 5 and no delay, the second key 6 and a delay of 2. The rate of 0
    // given for the first is stored as 256.
    SoundInstance& held = Manager().GetInstances().At(0);
    SoundInstance& delayed = Manager().GetInstances().At(1);
    EXPECT_EQ(held.channelWord, 8);
    EXPECT_EQ(held.rate, 256);
    // Five ticks are more than the delay of 2. If the delay ran while the sound is held, the
    // second sound would play on the first frame after its release.
    for (int i = 0; i < 5; ++i) {
        m_rig.Frame();
        Manager().Tick();
    }
    EXPECT_FALSE(held.IsStartRequested());
    RunRow({1681, 0, {{5}}, ScriptError::kContinue, {}});
    RunRow({1681, 0, {{6}}, ScriptError::kContinue, {}});
    m_rig.Frame();
    EXPECT_EQ(held.GetState(), SoundInstance::kPlaying);
    // The delay is still waited out after the release.
    EXPECT_EQ(delayed.GetState(), SoundInstance::kReady);
    // Two ticks use up the delay of 2, and the following frame starts the sound.
    Manager().Tick();
    Manager().Tick();
    m_rig.Frame();
    EXPECT_EQ(delayed.GetState(), SoundInstance::kPlaying);
    RunRow({1724, 0, {{5}}, ScriptError::kContinue, {}});
    EXPECT_EQ(held.GetState(), SoundInstance::kFadingOut);
    // The key is given up as soon as the fade begins, so key 5 no longer refers to this sound.
    EXPECT_EQ(held.key, -1);
    RunRow({602, 0, {{kEffect, -2}}, ScriptError::kContinue, {}});
    EXPECT_EQ(delayed.GetState(), SoundInstance::kStopped);
}

TEST_F(SoundCommandsTest, RandomRateStaysWithinItsOctaves)
{
    // A limit of 701 on either side gives the plain rate 256, just as limits of 0 do.
    EXPECT_EQ(RandomRate(701, 0), 256);
    EXPECT_EQ(RandomRate(0, 701), 256);
    EXPECT_EQ(RandomRate(0, 0), 256);
    std::int32_t lowest = 1 << 30, highest = 0;
    // A fixed seed makes the 500 draws the same on each run, so the checks on their spread cannot
    // fail by chance.
    m_crtRandom.Seed(12345);
    for (int draw = 0; draw < 500; ++draw) {
        const std::int32_t rate = RandomRate(100, 100);
        lowest = std::min(lowest, rate);
        highest = std::max(highest, rate);
    }
    // Limits of 100 allow a factor of two each way: 256 / 2 = 128 and 256 * 2 = 512. The bounds
    // 140 and 480 show that the draws come near both ends and do not cluster around 256.
    EXPECT_GE(lowest, 128);
    EXPECT_LE(highest, 512);
    EXPECT_LT(lowest, 140);
    EXPECT_GT(highest, 480);
    // Limits far out of range still give an answer.
    for (const std::int32_t low : {-2000000000, 700}) {
        Load({{low, -2000000000}});
        EXPECT_EQ(Run(1915).code, ScriptError::kContinue);
        EXPECT_EQ(Stacks().ints.size(), 1u);
    }
}

TEST_F(SoundCommandsTest, MusicJinglesAndGroups)
{
    Manager().SetPreferenceVolume(audio::AudioManager::kMainMusic, 255);
    RunRow({715, 0, {{kMusic, 128, 99}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Manager().GetMusicId(), kMusic);
    EXPECT_EQ(Manager().GetMusic()->baseVolume, 128.0f / 255.0f);
    EXPECT_EQ(Manager().GetMusic()->GetGroup(), 7);
    m_rig.Run(0.2f);
    RunRow({188, 0, {{kJingle, 4, 200}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(Manager().IsJinglePlaying());
    EXPECT_TRUE(Manager().GetMusic()->heldByJingle);
    // Asking for the jingle that is already current leaves it current.
    RunRow({730, 0, {{kJingle, 1}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Manager().GetJingleId(), kJingle);
    RunRow({317, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_rig.finishedMusic, (std::vector<std::int32_t>{kMusic}));
    RunRow({768, 0, {{kMusic}}, ScriptError::kContinue, {}});
    // 768 takes an id and no volume, so the music gets full volume and not the 128 / 255 used
    // before.
    EXPECT_EQ(Manager().GetMusic()->baseVolume, 1.0f);

    // A group is added once, with its parent and weight; its volume is set apart, clamped.
    RunRow({2104, 0, {{40, 6, 32768}}, ScriptError::kContinue, {}});
    // The second call for id 40 must change nothing: the weight stays 32768 / 65536 = 0.5 and the
    // parent stays 6.
    RunRow({2104, 0, {{40, 1, 65536}}, ScriptError::kContinue, {}});
    const shared_ptr<audio::MixerGroup> added = Manager().GetOutput().GetDevice()->GetMixer()->FindGroup(40);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->GetWeight(), 0.5f);
    EXPECT_EQ(added->GetParent()->GetId(), 6);
    m_rig.MixTick();
    RunRow({462, 0, {{40, 16384}}, ScriptError::kContinue, {}});
    // The volume is a share of 65536 applied to the parent's: 16384 / 65536 = 0.25 of group 6. The
    // weight of 0.5 has no part in it. Further down 1 << 20 would be 16 times the parent and is
    // clamped to 1.
    EXPECT_NEAR(Manager().GetOutput().GetGroupVolume(40), 0.25f * Manager().GetOutput().GetGroupVolume(6), 1e-6);
    RunRow({462, 0, {{40, 1 << 20}}, ScriptError::kContinue, {}});
    EXPECT_NEAR(Manager().GetOutput().GetGroupVolume(40), Manager().GetOutput().GetGroupVolume(6), 1e-6);
}

}  // namespace
}  // namespace kor::opcode::testing

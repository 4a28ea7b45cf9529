#include "audio/AudioManager.h"
#include "audio/Voice.h"
#include "audio/testing/ManagerRig.h"
#include "audio/testing/SoundBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kor::audio {
namespace {

using testing::ManagerRig;

constexpr std::int32_t kTrackA = 300;
constexpr std::int32_t kTrackB = 301;
constexpr std::int32_t kJingle = 302;
constexpr std::int32_t kOtherJingle = 303;
constexpr std::int32_t kArea = 304;
constexpr std::size_t kRate = 44100;
constexpr std::size_t kWindow = kRate / 20;  // 50 ms

testing::EncodedSound Track(float seconds, std::uint32_t seed)
{
    testing::SoundSpec spec;
    spec.seconds = seconds;
    spec.seed = seed;
    spec.pagesPerChunk = 4;
    return testing::BuildSound(spec);
}

void AddTracks(ManagerRig& rig)
{
    rig.AddStreamed(kTrackA, Track(5.0f, 1), 2000);
    rig.AddStreamed(kTrackB, Track(5.0f, 2), 3000);
    rig.AddStreamed(kJingle, Track(0.4f, 3), 4000);
    rig.AddStreamed(kOtherJingle, Track(0.4f, 4), 5000);
    rig.AddWhole(kArea, Track(1.0f, 5));
    rig.tickWithFrames = true;
}

// Root mean square of the left channel over one window from frame `from`.
double WindowLevel(const std::vector<std::int16_t>& out, std::size_t from)
{
    double sum = 0;
    for (std::size_t k = from; k < from + kWindow && 2 * k < out.size(); ++k)
        sum += double(out[2 * k]) * out[2 * k];
    return std::sqrt(sum / double(kWindow));
}

std::size_t FirstSound(const std::vector<std::int16_t>& out, std::size_t from)
{
    for (std::size_t k = from; 2 * k < out.size(); ++k)
        if (out[2 * k] != 0)
            return k;
    return out.size() / 2;
}

struct Capture {
    std::vector<std::int16_t> out;
    std::size_t switched = 0;  // frame of the second call
};

// Track A at volumeA for 1 s, then track B at volumeB (none: A alone), 3 s more.
Capture Replace(std::int32_t volumeA, std::int32_t volumeB, bool replace)
{
    ManagerRig rig;
    AddTracks(rig);
    rig.manager->SetPreferenceVolume(AudioManager::kMainMusic, 255);
    rig.manager->PlayMusic(kTrackA, volumeA, false);
    rig.Run(1.0f);
    Capture c;
    c.switched = rig.Capture()->GetCaptured().size() / 2;
    if (replace)
        rig.manager->PlayMusic(kTrackB, volumeB, false);
    rig.Run(3.0f);
    c.out = rig.Capture()->GetCaptured();
    return c;
}

TEST(MusicTest, AReplacedTrackFadesOutWhileTheNewOneWaitsThenRises)
{
    // The old track against itself left alone: silent within 1.2 s (and what the output still
    // holds), still clearly heard half-way.
    const Capture alone = Replace(255, 0, false);
    const Capture fading = Replace(255, 0, true);
    const std::size_t lag = 4096 + 3 * 1024;
    const double halfway = WindowLevel(fading.out, fading.switched + kRate * 6 / 10 + lag) /
                           WindowLevel(alone.out, fading.switched + kRate * 6 / 10 + lag);
    EXPECT_GT(halfway, 0.25);
    EXPECT_LT(halfway, 0.75);
    for (std::size_t f = fading.switched + kRate * 12 / 10 + lag + kWindow; f + kWindow < fading.out.size() / 2; f += kWindow)
        ASSERT_EQ(WindowLevel(fading.out, f), 0.0) << double(f - fading.switched) / kRate;

    // The new track against itself started on its own (it starts at once, at full volume).
    ManagerRig rig;
    AddTracks(rig);
    rig.manager->SetPreferenceVolume(AudioManager::kMainMusic, 255);
    rig.manager->PlayMusic(kTrackB, 255, false);
    rig.Run(3.0f);
    const std::vector<std::int16_t> reference = rig.Capture()->GetCaptured();
    const std::size_t referenceStart = FirstSound(reference, 0);
    ASSERT_LE(referenceStart, lag + kWindow);

    const Capture entering = Replace(0, 255, true);
    const std::size_t start = FirstSound(entering.out, entering.switched);
    // 25 ticks of silence, then the latency of a track started at once (give or take the phase of
    // the output's periods).
    const double silent = double(start - entering.switched - referenceStart) / kRate;
    EXPECT_GE(silent, 0.5 - 0.025);
    EXPECT_LE(silent, 0.5 + 0.05);
    auto ratioAt = [&](double seconds) {
        const auto offset = static_cast<std::size_t>(seconds * kRate);
        return WindowLevel(entering.out, start + offset) / WindowLevel(reference, referenceStart + offset);
    };
    EXPECT_NEAR(ratioAt(0.0), 0.333 + 0.667 * 0.025 / 1.5, 0.03);
    EXPECT_NEAR(ratioAt(0.75), 0.333 + 0.667 * 0.775 / 1.5, 0.04);
    EXPECT_NEAR(ratioAt(1.6), 1.0, 0.02);
}

class MusicStateTest : public ::testing::Test {
protected:
    MusicStateTest()
    {
        AddTracks(rig);
        manager().SetPreferenceVolume(AudioManager::kMainMusic, 255);
    }
    AudioManager& manager() { return *rig.manager; }
    std::int32_t MusicChannelInstances()
    {
        std::int32_t n = 0;
        for (std::int32_t i = 0; i < manager().GetInstances().Count(); ++i)
            n += (manager().GetInstances().At(i).channelWord & 0xff) == AudioManager::kMusicChannel;
        return n;
    }
    ManagerRig rig;
};

TEST_F(MusicStateTest, TheSameTrackAgainChangesNothingAndStopsTellOnlyOfGameMusic)
{
    manager().PlayMusic(kTrackA, 200, true);
    const SoundInstance* first = manager().GetMusic();
    ASSERT_NE(first, nullptr);
    rig.Run(0.2f);
    manager().PlayMusic(kTrackA, 255, false);
    EXPECT_EQ(manager().GetMusic(), first);
    EXPECT_EQ(manager().GetInstances().Count(), 1);
    EXPECT_EQ(first->baseVolume, 200.0f / 255.0f);

    // Login music never tells; game music tells once with its id.
    manager().StopMusic(true, AudioManager::kMusicStopSeconds);
    EXPECT_TRUE(rig.finishedMusic.empty());
    manager().PlayMusic(kTrackB, 255, false);
    rig.Run(0.2f);
    manager().StopMusic(true, AudioManager::kMusicStopSeconds);
    manager().StopMusic(true, AudioManager::kMusicStopSeconds);
    rig.Run(2.0f);
    EXPECT_EQ(rig.finishedMusic, (std::vector<std::int32_t>{kTrackB}));
    EXPECT_EQ(manager().GetInstances().Count(), 0);

    // A track that ends while its group is silent does not tell; StopAll never does.
    manager().PlayMusic(kTrackA, 255, false);
    rig.Run(0.3f);
    manager().SetGroupVolume(7, 0);
    rig.Run(5.5f);
    EXPECT_EQ(manager().GetMusicId(), -1);
    manager().SetGroupVolume(7, 65536);
    manager().PlayMusic(kTrackB, 255, false);
    rig.Run(5.5f);
    manager().PlayMusic(kTrackA, 255, false);
    manager().StopAll();
    rig.Run(1.5f);
    EXPECT_EQ(rig.finishedMusic, (std::vector<std::int32_t>{kTrackB, kTrackB}));
}

TEST_F(MusicStateTest, AJingleHoldsTheMusicAndGivesItBackWhenItEnds)
{
    manager().PlayMusic(kTrackA, 255, false);
    rig.Run(0.3f);
    const SoundInstance* music = manager().GetMusic();
    ASSERT_NE(music->GetVoice(), nullptr);
    ASSERT_FALSE(music->GetVoice()->IsPaused());

    manager().PlayJingle(kJingle, 255);
    EXPECT_TRUE(manager().IsJinglePlaying());
    EXPECT_TRUE(music->heldByJingle);
    EXPECT_TRUE(music->GetVoice()->IsPaused());
    // The same jingle again is ignored; another replaces it and the music stays held.
    manager().PlayJingle(kJingle, 255);
    EXPECT_EQ(manager().GetInstances().Count(), 2);
    rig.Run(0.1f);
    manager().PlayJingle(kOtherJingle, 255);
    EXPECT_EQ(manager().GetJingleId(), kOtherJingle);
    EXPECT_TRUE(music->GetVoice()->IsPaused());

    rig.Run(1.0f);
    EXPECT_FALSE(manager().IsJinglePlaying());
    EXPECT_EQ(manager().GetJingleId(), -1);
    EXPECT_FALSE(music->heldByJingle);
    EXPECT_FALSE(music->GetVoice()->IsPaused());
    EXPECT_EQ(manager().GetMusic(), music);

    // Volume 0 and id -1 only stop the current jingle.
    manager().PlayJingle(kJingle, 255);
    manager().PlayJingle(kOtherJingle, 0);
    EXPECT_FALSE(manager().IsJinglePlaying());
    EXPECT_FALSE(music->GetVoice()->IsPaused());
    EXPECT_TRUE(rig.finishedMusic.empty());
}

TEST_F(MusicStateTest, AreaMusicIsAWholePositionalTrackAndNeverLeavesASecondMusicInstance)
{
    auto area = [&] {
        AudioManager::PlayRequest r;
        r.owner = &manager();
        r.channelWord = AudioManager::kMusicWord;
        r.soundId = kArea;
        r.group = 7;
        r.type = 2;
        r.innerRadius = r.outerRadius = 10 * 512;
        return manager().Play(r);
    };
    // Both made while another track is current (the manager refuses a new instance of the current
    // track): the second one handed over is of the current track.
    manager().PlayMusic(kTrackA, 255, false);
    SoundInstance* first = area();
    SoundInstance* stray = area();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(stray, nullptr);
    EXPECT_FALSE(first->GetData()->IsStreamed());
    manager().SwitchMusicInstance(first);
    EXPECT_EQ(manager().GetMusicId(), kArea);
    EXPECT_EQ(first->startDelay, AudioManager::kCrossFadeDelayTicks);
    manager().SwitchMusicInstance(stray);
    EXPECT_EQ(manager().GetMusic(), first);
    rig.Run(0.8f);
    // Track A never started and went at once; the stray is gone too.
    EXPECT_EQ(MusicChannelInstances(), 1);
    EXPECT_EQ(manager().GetInstances().Count(), 1);
    EXPECT_EQ(first->GetState(), SoundInstance::kPlaying);
    manager().SwitchMusicInstance(nullptr);
    EXPECT_EQ(manager().GetMusicId(), -1);
}

}  // namespace
}  // namespace kor::audio

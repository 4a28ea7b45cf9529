#include "audio/AudioManager.h"
#include "audio/Mixer.h"
#include "audio/Voice.h"
#include "audio/testing/ManagerRig.h"
#include "audio/testing/ReferenceMix.h"
#include "audio/testing/SoundBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kor::audio {
namespace {

using testing::BuildSound;
using testing::EncodedSound;
using testing::ManagerRig;
using testing::SoundSpec;
using Request = AudioManager::PlayRequest;

constexpr std::int32_t kWholeId = 100;
constexpr std::int32_t kStreamedId = 200;

EncodedSound ShortSound(float seconds = 0.5f, std::uint32_t rate = 44100, std::uint32_t channels = 1)
{
    SoundSpec spec;
    spec.seconds = seconds;
    spec.rate = rate;
    spec.channels = channels;
    return BuildSound(spec);
}

Request Whole(std::int32_t id = kWholeId)
{
    Request r;
    r.soundId = id;
    return r;
}

class AudioManagerTest : public ::testing::Test {
protected:
    AudioManagerTest()
    {
        rig.AddWhole(kWholeId, ShortSound());
        rig.AddStreamed(kStreamedId, ShortSound(1.0f), 1000);
    }
    AudioManager& manager() { return *rig.manager; }
    // A whole sound the manager owns (and so frees when it ends).
    Request Mine(std::int32_t id = kWholeId)
    {
        Request r = Whole(id);
        r.owner = rig.manager.get();
        return r;
    }
    // Frames until the instance's state leaves the given one (bounded).
    void FramesWhile(SoundInstance* instance, SoundInstance::State state)
    {
        for (int i = 0; i < 400 && instance->GetState() == state; ++i)
            rig.Frame();
    }

    ManagerRig rig;
};

TEST_F(AudioManagerTest, PlayRefusesInOrder)
{
    ASSERT_TRUE(manager().IsDeviceOk());
    struct Row {
        const char* rule;
        std::function<void(Request&)> set;
    };
    const Row rows[] = {
        {"another level", [](Request& r) { r.level = 2; }},
        {"at the outer radius", [](Request& r) { r.type = 0, r.outerRadius = 100, r.x = 60.0f, r.z = 80.0f; }},
        {"positional with radius 0", [](Request& r) { r.type = 3; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        Request r = Whole();
        row.set(r);
        EXPECT_EQ(manager().Play(r), nullptr);
        EXPECT_EQ(manager().GetInstances().Count(), 0);
    }
    // Inside the radius, any level, the height ignored.
    Request near = Whole();
    near.type = 0, near.outerRadius = 100, near.x = 60.0f, near.y = 5000.0f, near.z = 79.0f, near.level = -1;
    EXPECT_NE(manager().Play(near), nullptr);

    // A streamed sound in a silent group is refused; on the music channel its id is remembered.
    manager().SetPreferenceVolume(AudioManager::kMainMusic, 0);
    rig.MixTick();
    Request music;
    music.soundId = kStreamedId, music.streamed = true, music.group = 7, music.channelWord = AudioManager::kMusicWord;
    EXPECT_EQ(manager().Play(music), nullptr);
    EXPECT_EQ(manager().GetMutedMusicId(), kStreamedId);
    // A whole sound in the silent group is made and plays silently.
    Request silentWhole = Whole();
    silentWhole.group = 7;
    EXPECT_NE(manager().Play(silentWhole), nullptr);

    // The 65th instance.
    while (manager().GetInstances().Count() < SoundInstanceTable::kCapacity)
        ASSERT_NE(manager().Play(Whole()), nullptr);
    EXPECT_EQ(manager().Play(Whole()), nullptr);
    // Two plays of one id made one load; whole and streamed of one id make two.
    EXPECT_EQ(rig.content.Asks(ManagerRig::kWholeArchive, kWholeId), 0);
    rig.Frame();
    EXPECT_EQ(rig.content.Asks(ManagerRig::kWholeArchive, kWholeId), 1);
    EXPECT_NE(manager().GetSoundData(kWholeId, true), manager().GetSoundData(kWholeId, false));
}

TEST(AudioManagerNoDevice, EveryPlayIsRefusedAndNothingBreaks)
{
    ManagerRig rig(ManagerRig::Device::None);
    EXPECT_FALSE(rig.manager->IsDeviceOk());
    EXPECT_EQ(rig.manager->Play(Whole()), nullptr);
    rig.manager->PlaySound(8, kWholeId, 1, 255, 6, 4, 0, 0, 0, 0, -1, 256, 0);
    rig.manager->ReopenDevice();
    rig.manager->StopAll();
    rig.manager->CheckDefaultEndpoint();
    rig.Frame();
    rig.manager->Tick();
    EXPECT_FALSE(rig.manager->IsDeviceOk());
    EXPECT_EQ(rig.manager->GetOutput().GetGroupVolume(1), 0.0f);
    EXPECT_EQ(rig.devicesMade, 2);
}

TEST_F(AudioManagerTest, PlaySoundWalksItsStatesAndTheOutputIsTheScaledSound)
{
    const EncodedSound sound = ShortSound(0.5f);
    const testing::FloatDecode decoded = testing::DecodeWithStbFloat(sound.bytes);
    rig.MixTick();
    const float groupVolume = manager().GetOutput().GetGroupVolume(6);
    EXPECT_NEAR(groupVolume, 128.0f / 255.0f * 0.375f, 1e-6);
    EXPECT_NEAR(manager().GetOutput().GetGroupVolume(1), 0.1882f, 1e-4);

    // One tick of delay makes the ready state visible.
    manager().PlaySound(8, kWholeId, 1, 200, 6, 4, 0, 0, 0, 0, -1, 0, 1);
    ASSERT_EQ(manager().GetInstances().Count(), 1);
    SoundInstance* instance = &manager().GetInstances().At(0);
    std::vector<std::int32_t> states{instance->GetState()};
    auto note = [&] {
        if (manager().GetInstances().Count() == 0) {
            if (states.back() != -1)
                states.push_back(-1);
        } else if (states.back() != instance->GetState()) {
            states.push_back(instance->GetState());
        }
    };
    FramesWhile(instance, SoundInstance::kWaiting);
    note();
    manager().Tick();
    rig.Frame();
    note();
    for (int i = 0; i < 4000 && manager().GetInstances().Count() > 0; ++i) {
        rig.Run(0.001f);
        note();
        if (instance->GetState() == SoundInstance::kEnded)
            note();
    }
    rig.Run(0.2f);
    // It ends (7) and is freed in the same frame.
    EXPECT_EQ(states, (std::vector<std::int32_t>{2, 3, 4, -1}));

    testing::ReferenceVoice voice;
    voice.channels = testing::Planar(decoded);
    voice.volume = 200.0 / 255.0 * groupVolume;
    const std::vector<std::int16_t> expected =
        testing::ToS16Interleaved(testing::ReferenceMix({voice}, 44100));
    const std::vector<std::int16_t> captured = rig.Capture()->GetCaptured();
    auto firstSound = [](const std::vector<std::int16_t>& s) {
        return std::find_if(s.begin(), s.end(), [](std::int16_t v) { return v != 0; }) - s.begin();
    };
    const auto expectedStart = firstSound(expected);
    const auto start = firstSound(captured);
    ASSERT_LT(start, std::ptrdiff_t(captured.size()));
    // Rounded frames: the first sample of the sound may itself be silent.
    const std::ptrdiff_t offset = (start - expectedStart) & ~std::ptrdiff_t(1);
    ASSERT_GE(offset, 0);
    ASSERT_LE(offset / 2, std::ptrdiff_t(4096 + 3 * 1024));
    int worst = 0;
    for (std::size_t i = 0; i < expected.size() && offset + std::ptrdiff_t(i) < std::ptrdiff_t(captured.size()); ++i)
        worst = std::max(worst, std::abs(int(captured[std::size_t(offset) + i]) - int(expected[i])));
    EXPECT_LE(worst, 1);
}

TEST_F(AudioManagerTest, KeysDelaysAndStops)
{
    // A start delay of 25 ticks starts on tick 25.
    manager().PlaySound(8, kWholeId, 1, 255, 6, 4, 0, 0, 0, 0, -1, 256, 25);
    SoundInstance* delayed = &manager().GetInstances().At(0);
    FramesWhile(delayed, SoundInstance::kWaiting);
    for (int tick = 1; tick <= 25; ++tick) {
        EXPECT_EQ(delayed->GetState(), SoundInstance::kReady) << tick;
        manager().Tick();
    }
    EXPECT_EQ(delayed->GetState(), SoundInstance::kPlaying);

    // A held sound starts only when its key resumes it.
    SoundInstance* held = manager().Play(Whole());
    held->key = 7;
    held->paused = true;
    held->Resume();
    FramesWhile(held, SoundInstance::kWaiting);
    manager().Tick();
    manager().ResumeByKey(6);
    EXPECT_EQ(held->GetState(), SoundInstance::kReady);
    manager().ResumeByKey(7);
    EXPECT_EQ(held->GetState(), SoundInstance::kPlaying);
    manager().StopByKey(7);
    EXPECT_EQ(held->GetState(), SoundInstance::kFadingOut);
    EXPECT_EQ(held->key, -1);

    // By id: the music and jingle channels are spared; key -2 matches every key.
    Request keyed = Whole();
    keyed.channelWord = 8;
    SoundInstance* a = manager().Play(keyed);
    a->key = 3;
    SoundInstance* b = manager().Play(keyed);
    keyed.channelWord = AudioManager::kMusicWord;
    SoundInstance* onMusic = manager().Play(keyed);
    keyed.channelWord = 0x010A;
    SoundInstance* onJingle = manager().Play(keyed);
    manager().StopSoundsById(kWholeId, 4);
    EXPECT_EQ(a->GetState(), SoundInstance::kWaiting);
    manager().StopSoundsById(kWholeId, 3);
    EXPECT_EQ(a->GetState(), SoundInstance::kStopped);
    EXPECT_EQ(b->GetState(), SoundInstance::kWaiting);
    manager().StopSoundsById(kWholeId, AudioManager::kAnyKey);
    EXPECT_EQ(b->GetState(), SoundInstance::kStopped);
    EXPECT_EQ(onMusic->GetState(), SoundInstance::kWaiting);
    EXPECT_EQ(onJingle->GetState(), SoundInstance::kWaiting);
}

// However an instance starts (at once, after its delay, or by its holder), the manager tells of it
// once, on the first frame that finds it heard, and never while it waits or is ready.
TEST_F(AudioManagerTest, EachInstanceIsReportedStartedOnce)
{
    constexpr std::int32_t kOtherId = 101;
    rig.AddWhole(kOtherId, ShortSound(0.5f, 22050));
    manager().PlaySound(8, kWholeId, 1, 255, 6, 4, 0, 0, 0, 0, -1, 256, 0);
    manager().PlaySound(8, kOtherId, 1, 255, 6, 4, 0, 0, 0, 0, -1, 256, 3);
    SoundInstance* held = manager().Play(Whole(kOtherId));
    FramesWhile(held, SoundInstance::kWaiting);
    for (int i = 0; i < 400 && rig.startedSounds.empty(); ++i)
        rig.Frame();
    rig.Frame();
    EXPECT_EQ(rig.startedSounds, (std::vector<std::int32_t>{kWholeId}));
    EXPECT_EQ(held->GetState(), SoundInstance::kReady);
    for (int tick = 0; tick < 3; ++tick)
        manager().Tick();
    held->Resume();
    EXPECT_EQ(rig.startedSounds, (std::vector<std::int32_t>{kWholeId}));
    for (int i = 0; i < 5; ++i)
        rig.Frame();
    EXPECT_EQ(rig.startedSounds, (std::vector<std::int32_t>{kWholeId, kOtherId, kOtherId}));
    held->FadeOut(AudioManager::kStopSeconds);
    rig.Frame();
    EXPECT_EQ(rig.startedSounds.size(), 3u);
}

// A sound started between frames whose voice has finished before the next frame (a long frame)
// was still heard: it is reported started before it is freed.
TEST_F(AudioManagerTest, ASoundThatEndsBetweenTwoFramesIsStillReportedStarted)
{
    SoundInstance* held = manager().Play(Mine());
    FramesWhile(held, SoundInstance::kWaiting);
    ASSERT_EQ(held->GetState(), SoundInstance::kReady);
    held->Resume();
    ASSERT_EQ(held->GetState(), SoundInstance::kPlaying);
    // The mixer plays the whole sound with no frame in between.
    const AudioConfig config = AudioManager::StandardConfig();
    for (int period = 0; period < 40 && held->GetVoice()->GetState() != VoiceState::Finished; ++period) {
        for (int ms = 0; ms < 24; ++ms)
            rig.MixTick();
        rig.Capture()->Drain(config.periodFrames);
    }
    ASSERT_EQ(held->GetVoice()->GetState(), VoiceState::Finished);
    rig.Frame();
    EXPECT_EQ(manager().GetInstances().Count(), 0) << "ended and freed in one frame";
    EXPECT_EQ(rig.startedSounds, (std::vector<std::int32_t>{kWholeId}));
}

TEST_F(AudioManagerTest, GroupsStopThroughTheirAncestorsAndTakeClampedVolumes)
{
    Request inSix = Whole();
    inSix.group = 6;
    Request inTwo = Whole();
    inTwo.group = 2;
    Request unknown = Whole();
    unknown.group = 77;
    SoundInstance* six = manager().Play(inSix);
    SoundInstance* two = manager().Play(inTwo);
    SoundInstance* lost = manager().Play(unknown);
    for (SoundInstance* i : {six, two, lost})
        i->Resume();
    FramesWhile(six, SoundInstance::kWaiting);
    manager().StopGroup(1);
    EXPECT_EQ(six->GetState(), SoundInstance::kFadingOut);
    EXPECT_EQ(two->GetState(), SoundInstance::kPlaying);
    manager().StopGroup(0);
    EXPECT_EQ(two->GetState(), SoundInstance::kFadingOut);
    EXPECT_NE(lost->GetState(), SoundInstance::kFadingOut);

    struct Case {
        std::int32_t value;
        float volume;
    };
    for (const Case& c : {Case{0x8000, 0.5f}, Case{0x30000, 1.0f}, Case{-5, 0.0f}}) {
        manager().SetGroupVolume(7, c.value);
        EXPECT_FLOAT_EQ(manager().GetOutput().GetGroupVolume(7), c.volume * manager().GetOutput().GetGroupVolume(2));
    }
    manager().SetGroupVolume(99, 0x10000);  // no such group: nothing
}

TEST_F(AudioManagerTest, ListenerLevelChangeEndsForeignLevelSoundsOnTheNextFrame)
{
    Request onZero = Mine();
    onZero.level = 0;
    SoundInstance* levelled = manager().Play(onZero);
    levelled->Resume();
    Request anywhere = Mine();
    anywhere.level = -1;
    SoundInstance* everywhere = manager().Play(anywhere);
    everywhere->Resume();
    FramesWhile(levelled, SoundInstance::kWaiting);
    ASSERT_EQ(levelled->GetState(), SoundInstance::kPlaying);
    manager().SetListener(0.0f, 0.0f, 1);
    rig.Frame();
    EXPECT_EQ(levelled->GetState(), SoundInstance::kStopped);
    rig.Frame();
    ASSERT_EQ(manager().GetInstances().Count(), 1);
    EXPECT_EQ(&manager().GetInstances().At(0), everywhere);
}

TEST_F(AudioManagerTest, CacheAgesOutUnheldDataAndAFailedLoadEndsItsWaiters)
{
    SoundInstance* instance = manager().Play(Mine());
    instance->Resume();
    for (int i = 0; i < 400 && manager().GetStore().CachedCount() == 0; ++i)
        rig.Frame();
    ASSERT_EQ(manager().GetStore().CachedCount(), 1u);
    for (int t = 0; t < 9000; ++t)
        manager().Tick();
    EXPECT_EQ(manager().GetStore().CachedCount(), 1u) << "kept while an instance holds it";
    instance->FadeOut(0.0f);
    rig.Frame();
    ASSERT_EQ(manager().GetInstances().Count(), 0);
    manager().GetSoundData(kWholeId, false);  // a use: the age starts again
    for (int t = 0; t < 8999; ++t)
        manager().Tick();
    EXPECT_EQ(manager().GetStore().CachedCount(), 1u);
    manager().Tick();
    EXPECT_EQ(manager().GetStore().CachedCount(), 0u);

    rig.content.SetAnswer(ManagerRig::kWholeArchive, 300, testing::FakeSoundContent::Answer::Pending);
    SoundInstance* first = manager().Play(Mine(300));
    SoundInstance* second = manager().Play(Mine(300));
    rig.Frame();
    EXPECT_EQ(first->GetState(), SoundInstance::kWaiting);
    rig.content.SetAnswer(ManagerRig::kWholeArchive, 300, testing::FakeSoundContent::Answer::Failed);
    rig.Frame();
    EXPECT_EQ(first->GetState(), SoundInstance::kStopped);
    EXPECT_EQ(second->GetState(), SoundInstance::kStopped);
    rig.Frame();
    EXPECT_EQ(manager().GetInstances().Count(), 0);
}

// An instance on the music channel that is not the current music: freed like any other, so the
// instances behind it are still updated.
TEST_F(AudioManagerTest, StrayMusicChannelInstanceIsFreedAndTheWalkGoesOn)
{
    Request stray = Whole();
    stray.owner = &manager();
    stray.channelWord = AudioManager::kMusicWord;
    SoundInstance* first = manager().Play(stray);
    Request behind = Whole();
    behind.owner = &manager();
    SoundInstance* second = manager().Play(behind);
    first->FadeOut(0.0f);
    second->Resume();
    for (int i = 0; i < 50; ++i)
        rig.Frame();
    ASSERT_EQ(manager().GetInstances().Count(), 1);
    EXPECT_EQ(&manager().GetInstances().At(0), second);
    EXPECT_EQ(second->GetState(), SoundInstance::kPlaying);
}

// Root mean square of the left channel over frames [from, to) of interleaved stereo.
double Level(const std::vector<std::int16_t>& out, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t k = from; k < to; ++k)
        sum += double(out[2 * k]) * out[2 * k];
    return std::sqrt(sum / double(to - from));
}

// The output of a steadily looping sound, with a stop requested after 0.6 s (or none), and the
// frame of the request.
std::vector<std::int16_t> LoopedOutput(std::optional<float> stopSeconds, std::size_t& requested)
{
    ManagerRig rig;
    rig.AddWhole(kWholeId, ShortSound(1.0f));
    Request r = Whole();
    r.owner = rig.manager.get();
    r.loopCount = -1;
    SoundInstance* instance = rig.manager->Play(r);
    instance->Resume();
    rig.Run(0.6f);
    EXPECT_EQ(instance->GetState(), SoundInstance::kPlaying);
    requested = rig.Capture()->GetCaptured().size() / 2;
    if (stopSeconds)
        instance->FadeOut(*stopSeconds);
    rig.Run(2.0f);
    EXPECT_EQ(rig.manager->GetInstances().Count(), stopSeconds ? 0 : 1);
    return rig.Capture()->GetCaptured();
}

// Seconds from a stop request until the output falls below half of what the same run without the
// stop gives (5 ms windows).
double HalfLevelAfterStop(float fadeSeconds)
{
    std::size_t requested = 0, unused = 0;
    const std::vector<std::int16_t> stopped = LoopedOutput(fadeSeconds, requested);
    const std::vector<std::int16_t> steady = LoopedOutput(std::nullopt, unused);
    EXPECT_EQ(requested, unused);
    constexpr std::size_t kWindow = 220;
    const std::size_t frames = std::min(stopped.size(), steady.size()) / 2;
    for (std::size_t f = requested; f + kWindow <= frames; f += kWindow)
        if (Level(stopped, f, f + kWindow) < Level(steady, f, f + kWindow) / 2)
            return double(f - requested) / 44100.0;
    return -1.0;
}

TEST(AudioManagerFades, StopsFadeOverTheirTimeOnTheOutput)
{
    const double atOnce = HalfLevelAfterStop(0.0f);
    // What the master ring and the endpoint's periods hold still goes out, and no more.
    EXPECT_GE(atOnce, 0.0);
    EXPECT_LE(atOnce, (4096.0 + 3 * 1024.0) / 44100.0);
    for (const float seconds : {0.15f, 1.2f}) {
        SCOPED_TRACE(seconds);
        // A linear fade is at half its level half-way; frames of 20 ms step it.
        EXPECT_NEAR(HalfLevelAfterStop(seconds) - atOnce, seconds / 2, 0.03);
    }
}

class AudioManagerLossTest : public ::testing::Test {
protected:
    AudioManagerLossTest() { rig.AddWhole(kWholeId, ShortSound()); }
    AudioManager& manager() { return *rig.manager; }
    ManagerRig rig{ManagerRig::Device::Endpoint};
};

TEST_F(AudioManagerLossTest, EveryInstanceEndsAndTheDeviceReopensTwice)
{
    ASSERT_TRUE(manager().IsDeviceOk());
    int slotOwner = 0;
    for (const std::function<void()>& lose :
         std::vector<std::function<void()>>{[&] { rig.LoseEndpoint(); },
                                            [&] {
                                                rig.script.defaultId += "-new";
                                                manager().CheckDefaultEndpoint();
                                            }}) {
        Request own = Whole();
        own.owner = &manager();
        SoundInstance* mine = manager().Play(own);
        mine->Resume();
        Request slot = Whole();
        slot.owner = &slotOwner;
        SoundInstance* theirs = manager().Play(slot);
        theirs->Resume();
        for (int i = 0; i < 400 && theirs->GetState() != SoundInstance::kPlaying; ++i)
            rig.Frame();
        ASSERT_NE(theirs->GetVoice(), nullptr);
        const std::int32_t before = rig.devicesMade;

        lose();
        EXPECT_FALSE(manager().IsDeviceOk());
        EXPECT_EQ(manager().Play(Whole()), nullptr);
        rig.Frame();
        // The manager's own is freed; the slot's instance ended with its voice returned, for its
        // owner to free.
        ASSERT_EQ(manager().GetInstances().Count(), 1);
        EXPECT_EQ(theirs->GetState(), SoundInstance::kStopped);
        EXPECT_EQ(theirs->GetVoice(), nullptr);
        rig.script.lost = false;
        rig.Frame();
        EXPECT_TRUE(manager().IsDeviceOk());
        EXPECT_EQ(rig.devicesMade, before + 1);
        // The owner frees its instance the way entity slots do.
        manager().GetInstances().FreeAt(0);
    }
}

TEST_F(AudioManagerLossTest, ALoadAbandonedAtTheLossLoadsAgainAfterwards)
{
    rig.AddWhole(kWholeId + 1, ShortSound(3.0f));
    Request mine = Whole(kWholeId + 1);
    mine.owner = rig.manager.get();
    SoundInstance* waiting = manager().Play(mine);
    manager().Update(0.02f);  // the container arrives and its decode starts
    ASSERT_EQ(manager().GetSoundData(kWholeId + 1, false)->GetState(), SoundLoader::kDecoding);
    rig.LoseEndpoint();
    manager().Update(0.02f);
    EXPECT_EQ(waiting->GetState(), SoundInstance::kStopped);
    for (int i = 0; i < 10 && !manager().IsDeviceOk(); ++i)
        rig.Frame();
    ASSERT_TRUE(manager().IsDeviceOk());
    EXPECT_EQ(manager().GetInstances().Count(), 0);
    SoundInstance* again = manager().Play(Whole(kWholeId + 1));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->GetData()->GetState(), SoundLoader::kAbandoned);
    again->Resume();
    for (int i = 0; i < 400 && again->GetState() == SoundInstance::kWaiting; ++i)
        rig.Frame();
    EXPECT_EQ(again->GetState(), SoundInstance::kPlaying);
}

}  // namespace
}  // namespace kor::audio

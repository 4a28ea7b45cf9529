/*
 * Plays the world's sounds one after another through a real audio manager and checks that each is
 * audible. The rig holds the generated groups as content, advances time in steps and captures the
 * mixed output, which is searched for samples other than zero.
 */
#include "test-world/SoundWorld.h"

#include "audio/testing/ManagerRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

namespace kor::testworld {
namespace {

// Every sound the world serves loads through the audio manager's loader and plays, and between
// them they cover both kinds, both channel counts and the three rates.
TEST(SoundWorld, EverySoundLoadsAndPlays)
{
    audio::testing::ManagerRig rig;
    // The groups are filed under the world's archive numbers but loaded by the rig's, so the two
    // must agree.
    ASSERT_EQ(audio::testing::ManagerRig::kWholeArchive, kWholeSoundArchive);
    ASSERT_EQ(audio::testing::ManagerRig::kStreamedArchive, kStreamedSoundArchive);
    for (WorldSoundGroup& group : MakeSoundGroups())
        rig.content.Set(group.archive, group.group, std::move(group.bytes));
    std::set<std::uint32_t> rates;
    std::set<std::uint32_t> channels;
    std::set<bool> kinds;
    for (const WorldSound& sound : GetWorldSounds()) {
        SCOPED_TRACE(::testing::Message() << "sound " << sound.id << (sound.streamed ? " streamed" : " whole"));
        audio::AudioManager::PlayRequest request;
        request.soundId = sound.id;
        request.streamed = sound.streamed;
        request.group = sound.streamed ? 7 : 6;
        request.owner = rig.manager.get();
        audio::SoundInstance* instance = rig.manager->Play(request);
        ASSERT_NE(instance, nullptr);
        instance->Resume();
        // Allows up to 400 steps of 0.02 s, 8 s of rig time. Leaving the waiting state ends the
        // loop even on failure, which the next check reports.
        for (int frame = 0; frame < 400 && instance->GetState() == audio::SoundInstance::kWaiting; ++frame)
            rig.Run(0.02f);
        EXPECT_EQ(instance->GetState(), audio::SoundInstance::kPlaying) << instance->GetData()->GetError();
        // The capture keeps growing across sounds, so only samples after this point count for this
        // one.
        const std::size_t before = rig.Capture()->GetCaptured().size();
        rig.Run(0.3f);
        // The copy makes both iterators below come from the same vector.
        const std::vector<std::int16_t> out = rig.Capture()->GetCaptured();
        EXPECT_TRUE(std::any_of(out.begin() + std::ptrdiff_t(before), out.end(), [](std::int16_t s) { return s != 0; }));
        // Silences this sound before the next starts, so that its tail is not taken for the next
        // one's output.
        instance->FadeOut(0.0f);
        rig.Run(0.1f);
        rates.insert(sound.rate);
        channels.insert(sound.channels);
        kinds.insert(sound.streamed);
    }
    EXPECT_EQ(rates, (std::set<std::uint32_t>{22050, 44100, 48000}));
    EXPECT_EQ(channels, (std::set<std::uint32_t>{1, 2}));
    EXPECT_EQ(kinds.size(), 2u);
}

}  // namespace
}  // namespace kor::testworld

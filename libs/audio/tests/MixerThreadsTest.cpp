/*
 * Stresses the mixer with its worker on a real thread while the main thread starts, changes,
 * pauses and releases voices at random. Each of the 400 rounds tops up the list of active voices,
 * alters them, drops the ended ones, delivers decoder replies, drains the device and waits for
 * another submit. The sound itself is not checked; the test looks for crashes, stalls and decoders
 * that are never returned.
 */
#include "audio/AudioLocks.h"
#include "audio/Mixer.h"
#include "audio/testing/MixerRig.h"
#include "audio/testing/SoundBuilder.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kor::audio {
namespace {

// The main thread claims, configures, pauses and releases voices and delivers decoder replies
// while the mixer worker mixes on its own thread and the six decoders decode.
TEST(MixerThreads, MainThreadWorksTheVoicesWhileTheWorkerMixes)
{
    testing::MixerRig rig(AudioConfig{}, true);
    ASSERT_NE(rig.GetMixer().GetWorker(), nullptr);
    testing::SoundSpec spec;
    spec.seconds = 0.3f;
    const testing::EncodedSound encoded = testing::BuildSound(spec);
    const shared_ptr<SoundBuffers> streamed = testing::MakeStreamed(encoded);
    std::vector<float> tone(8000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.3 * std::sin(i * 0.05));
    const shared_ptr<SoundBuffers> resident = testing::MakeResident({tone}, 22050);

    // A fixed start value makes the sequence of choices the same in each run, though thread timing
    // still varies. The upper bits are used because the low bits of such a generator repeat
    // quickly. n must not be 0.
    std::uint32_t random = 12345;
    auto next = [&](std::uint32_t n) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % n;
    };
    std::vector<Voice*> active;
    for (int round = 0; round < 400; ++round) {
        if (active.size() < 12) {
            const bool stream = next(3) == 0;
            VoiceParams params;
            params.volume = 0.2f + 0.1f * static_cast<float>(next(8));
            params.pan = static_cast<float>(next(3)) - 1.0f;
            // Gives -1, 0 or 1, so endless, single and repeated plays all occur; the endless ones
            // end just by release.
            params.loopCount = static_cast<std::int32_t>(next(3)) - 1;
            params.groupId = static_cast<std::int32_t>(next(16));
            params.pitch = 192 + 64 * next(3);
            // Play can come back empty-handed; the round then goes on without a new voice.
            if (Voice* voice = rig.Play(stream ? streamed : resident, stream ? kFormatEncoded : kFormatFloat, params))
                active.push_back(voice);
        }
        for (Voice* voice : active) {
            voice->SetVolume(0.1f * static_cast<float>(next(10)));
            voice->SetAttenuation(0.5f + 0.05f * static_cast<float>(next(10)));
            voice->SetPan(0.25f * static_cast<float>(next(9)) - 1.0f);
        }
        if (!active.empty()) {
            Voice* voice = active[next(static_cast<std::uint32_t>(active.size()))];
            voice->SetPaused(next(2) == 0);
        }
        // The result is used unchecked, so group ids 0 to 15 must all exist.
        rig.GetMixer().FindGroup(static_cast<std::int32_t>(next(16)))->SetVolume(0.5f + 0.1f * static_cast<float>(next(6)));
        rig.callbackVolume[next(5)] = 0.9f;
        for (std::size_t i = 0; i < active.size();) {
            VoiceState state;
            {
                // The worker changes the state on its own thread, so it is read under VoiceMutex.
                // The inner scope drops the lock before Release is called.
                std::lock_guard lock(VoiceMutex);
                state = active[i]->GetState();
            }
            // Besides ended voices, about one in ten others is released mid-play, which catches
            // streams with chunks still being decoded.
            if (state == VoiceState::Finished || state == VoiceState::Dropped || next(10) == 0) {
                active[i]->Release();
                // The next voice moves into slot i, so i must not advance here.
                active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        rig.manager.DispatchReplies();
        rig.device->Drain(1024);
        const std::uint64_t submits = rig.device->GetSubmitCount();
        // The drain made room, so a further submit has to follow. Waiting for it keeps the main
        // thread from running through its rounds without the worker ever mixing in between.
        ASSERT_TRUE(core::testing::WaitFor([&] { return rig.device->GetSubmitCount() > submits; }));
    }
    // Endless and paused voices would otherwise hold their decoders. The dispatch that follows
    // delivers outstanding replies before the decoders are counted.
    for (Voice* voice : active)
        voice->Release();
    rig.manager.DispatchReplies();
    EXPECT_EQ(rig.device->DecodersInUse(), 0);
    EXPECT_GT(rig.device->GetCaptured().size(), 0u);
}

}  // namespace
}  // namespace kor::audio

/*
 * Runs a mixer against SDL in real time through SdlQueueDevice, without the audio manager.
 * RealTimeRig opens the device on an AudioOutput, and each test claims a voice, gives it a
 * generated tone and waits on the device's count of queued frames. One test then checks how well
 * the queue was kept filled; the other compares the disk driver's file with an offline mix.
 */
#include "SdlQueueDevice.h"

#include "audio/AudioOutput.h"
#include "audio/Mixer.h"
#include "audio/testing/MixerRig.h"
#include "audio/testing/ReferenceMix.h"
#include "core/testing/TempFolder.h"
#include "core/testing/WaitFor.h"
#include "core/workers/WorkerManager.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace kor::audio {
namespace {

// A 440 Hz sine of amplitude 0.5, raised by 0.05. The raise makes sample 0 nonzero, so a search
// for the first nonzero sample finds the tone's true start, and the peaks stay between -0.45 and
// 0.55, clear of clipping.
std::vector<float> Tone(std::uint32_t frames)
{
    std::vector<float> s(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        s[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * i / 44100.0) + 0.05);
    return s;
}

struct RealTimeRig {
    explicit RealTimeRig(const char* driver)
    {
        AudioThreads threads;
        threads.manager = &manager;
        device = MakeShared<testing::SdlQueueDevice>(threads, driver);
        // The result is stored for the tests to assert, since gtest's fatal assertions cannot be
        // used in a constructor.
        opened = output.OpenDevice(device, AudioConfig{}, nullptr);
    }
    ~RealTimeRig()
    {
        // The output closes and the rig's device reference goes while the workers still run,
        // because the device's destructor stops its mixer's worker.
        output.Close();
        device.Reset();
        manager.StopAll();
    }
    core::WorkerManager manager;
    AudioOutput output;
    shared_ptr<testing::SdlQueueDevice> device;
    bool opened = false;
};

TEST(RealTimeOutput, DummyDriverQueueStaysFedAndBounded)
{
    RealTimeRig rig("dummy");
    ASSERT_TRUE(rig.opened);
    Voice* voice = rig.device->GetMixer()->ClaimVoice(0);
    voice->SetSource(testing::MakeResident({Tone(44100)}, 44100), kFormatFloat);
    VoiceParams params;
    params.loopCount = -1;
    voice->SetParams(params);
    voice->Start();
    // One second of audio handed over, at the endpoint's own pace (the limit is a safety net: the
    // endpoint's pace slows with the machine's load).
    ASSERT_TRUE(core::testing::WaitFor([&] { return rig.device->GetFramesQueued() >= 44100; },
                                       std::chrono::seconds(120)));
    // The mixer comes back well within a period, and every top-up it made in time kept the
    // endpoint fed, never beyond the queue's three periods.
    const AudioConfig config;
    // Two ticks must fit in one period, written without division to avoid rounding. With 1024
    // frames at 44100 Hz, 11 ms passes (970200 against 1024000) and 12 ms fails (1058400).
    EXPECT_LE(std::uint64_t(rig.device->GetMixer()->GetWorker()->GetTickIntervalMs()) * 2 * config.sampleRate,
              std::uint64_t{config.periodFrames} * 1000);
    EXPECT_EQ(rig.device->GetDryCount(), 0u);
    EXPECT_LE(rig.device->GetMostQueuedFrames(), 3u * config.periodFrames);
    voice->Release();
}

TEST(RealTimeOutput, DiskDriverFileEqualsTheOfflineRender)
{
    core::testing::TempFolder folder;
    const std::string path = folder.Path() + "/out.raw";
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    const std::vector<float> tone = Tone(22050);
    {
        RealTimeRig rig("disk");
        ASSERT_TRUE(rig.opened);
        Voice* voice = rig.device->GetMixer()->ClaimVoice(0);
        voice->SetSource(testing::MakeResident({tone}, 44100), kFormatFloat);
        voice->SetParams(VoiceParams{});
        voice->Start();
        // Closing the device discards what is still queued, up to three periods, so waiting for
        // the tone's 22050 frames alone would cut its tail off the file.
        ASSERT_TRUE(core::testing::WaitFor([&] { return rig.device->GetFramesQueued() >= 22050 + 4 * 1024; },
                                           std::chrono::seconds(20)));
    }
    std::ifstream file(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> written(raw.size() / 2);
    std::memcpy(written.data(), raw.data(), written.size() * 2);
    std::size_t first = 0;
    while (first < written.size() && written[first] == 0)
        ++first;
    first &= ~std::size_t(1);
    const std::vector<std::int16_t> expected =
        testing::ToS16Interleaved(testing::ReferenceMix({testing::ReferenceVoice{{tone}, 44100, 1.0, 0.0, 1}}, 44100));
    // The reference needs no start search of its own, as the tone begins with a nonzero sample.
    ASSERT_GE(written.size(), first + expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(int(written[first + i]) - int(expected[i])));
    EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace kor::audio

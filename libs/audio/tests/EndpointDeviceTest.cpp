/*
 * Puts an EndpointDevice on top of a scripted endpoint and checks how much it queues, how it
 * reacts to losing the endpoint and what a failed open leaves behind. The fixture's script is
 * shared with the fake: a test sets a queue level or a failure in it, calls Submit or
 * CheckDefaultEndpoint, then reads back what was written. No mixer thread is started, so the test
 * decides when a submit happens. Open has to come first, since it creates the device.
 */
#include "audio/AudioLocks.h"
#include "audio/AudioOutput.h"
#include "audio/EndpointDevice.h"
#include "audio/Mixer.h"
#include "audio/testing/FakeEndpoint.h"
#include "core/workers/WorkerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace kor::audio {
namespace {

using testing::EndpointScript;
using testing::FakeEndpoint;

class EndpointDeviceTest : public ::testing::Test {
protected:
    EndpointDeviceTest()
    {
        threads.manager = &manager;
        threads.startMixerThread = false;
    }
    ~EndpointDeviceTest() override
    {
        // The output closes while the device still exists, the fixture's own reference goes next,
        // and the workers stop last.
        output.Close();
        device.Reset();
        manager.StopAll();
    }

    bool Open()
    {
        // The callback captures the fixture to count losses, so the device must not outlive it. A
        // repeated Open replaces the previous device.
        device = MakeShared<EndpointDevice>(std::make_unique<FakeEndpoint>(script), threads, [this] { ++losses; });
        return output.OpenDevice(device, config, nullptr);
    }
    void Submit()
    {
        std::lock_guard lock(AudioMutex);
        device->Submit(0.001f);
    }

    core::WorkerManager manager;
    AudioThreads threads;
    AudioConfig config;
    EndpointScript script;
    AudioOutput output;
    shared_ptr<EndpointDevice> device;
    int losses = 0;
};

TEST_F(EndpointDeviceTest, OpensPrimedWithThreePeriodsOfSilenceAndWritesOnlyWholeFreePeriods)
{
    ASSERT_TRUE(Open());
    EXPECT_EQ(device->GetState(), DeviceState::Running);
    EXPECT_EQ(script.queued, 3 * config.periodFrames);
    // written counts samples while queued counts frames, hence the factor 2 for stereo.
    EXPECT_EQ(script.written.size(), std::size_t(3) * config.periodFrames * 2);

    // Less than a period free: nothing is written.
    script.queued = 2 * config.periodFrames + 1;
    // With P frames to a period, 3P - (2P + 1) leaves P - 1 free, one frame too few.
    Submit();
    EXPECT_EQ(script.queued, 2 * config.periodFrames + 1);

    // Two and a half periods free: two are written, the rest waits for a later tick.
    script.queued = config.periodFrames / 2;
    script.written.clear();
    // Free space is 3P - P/2 = 2.5P, so 2P go out and P/2 stays unfilled.
    Submit();
    EXPECT_EQ(script.queued, config.periodFrames / 2 + 2 * config.periodFrames);
    ASSERT_EQ(script.written.size(), std::size_t(2) * config.periodFrames * 2);
    // The mixer has produced nothing: the periods are silence.
    EXPECT_TRUE(std::all_of(script.written.begin(), script.written.end(), [](std::int16_t s) { return s == 0; }));

    // A refused period drops the submit, not the device.
    script.queued = 0;
    script.queueOk = false;
    // The queue is empty, so the submit has room for three periods and does run into the refusal.
    Submit();
    EXPECT_EQ(device->GetState(), DeviceState::Running);
    EXPECT_EQ(losses, 0);
}

TEST_F(EndpointDeviceTest, LossIsReportedOnceAndEndsSubmitting)
{
    struct Case {
        const char* name;
        bool viaSubmit;
    };
    for (const Case& c : {Case{"endpoint gone", true}, Case{"new default output", false}}) {
        SCOPED_TRACE(c.name);
        // Otherwise the lost flag and the close count would carry over from the first case into
        // the second.
        script = {};
        losses = 0;
        ASSERT_TRUE(Open());
        if (c.viaSubmit) {
            script.lost = true;
            Submit();
            Submit();
        } else {
            device->CheckDefaultEndpoint();
            EXPECT_EQ(device->GetState(), DeviceState::Running);  // same default: nothing
            script.defaultId.clear();
            device->CheckDefaultEndpoint();
            EXPECT_EQ(device->GetState(), DeviceState::Running);  // no answer is no change
            script.defaultId = "headphones";
            device->CheckDefaultEndpoint();
            device->CheckDefaultEndpoint();
        }
        EXPECT_EQ(device->GetState(), DeviceState::Lost);
        EXPECT_EQ(losses, 1);
        // An empty queue would take three periods from a running device, so an unchanged write
        // count shows that the Lost state stops the submit.
        script.queued = 0;
        const std::size_t before = script.written.size();
        Submit();
        EXPECT_EQ(script.written.size(), before);
        output.Close();
        EXPECT_EQ(script.closes, 1u);
    }
}

TEST_F(EndpointDeviceTest, FailedOpenLeavesAStoppedSilentDevice)
{
    script.openOk = false;
    EXPECT_FALSE(Open());
    EXPECT_EQ(device->GetState(), DeviceState::Stopped);
    EXPECT_EQ(device->GetMixer(), nullptr);
    EXPECT_EQ(device->Describe(), "no endpoint here");
    // Neither call may report a loss, or need a mixer, when the device never opened.
    device->CheckDefaultEndpoint();
    Submit();
    EXPECT_EQ(losses, 0);
    EXPECT_EQ(output.GetGroupVolume(1), 0.0f);
}

// SDL's queue on drivers that need no sound card.
TEST_F(EndpointDeviceTest, SdlDummyDriverTakesPeriodsAndAnUnknownDriverFailsCleanly)
{
    device = MakeShared<EndpointDevice>(hal::CreateSdlAudioEndpoint("dummy"), threads);
    ASSERT_TRUE(output.OpenDevice(device, config, nullptr)) << device->Describe();
    EXPECT_NE(device->Describe().find("dummy"), std::string::npos);
    Submit();
    EXPECT_EQ(device->GetState(), DeviceState::Running);
    output.Close();

    device = MakeShared<EndpointDevice>(hal::CreateSdlAudioEndpoint("no-such-driver"), threads);
    EXPECT_FALSE(output.OpenDevice(device, config, nullptr));
    EXPECT_EQ(device->GetState(), DeviceState::Stopped);
    EXPECT_FALSE(device->Describe().empty());
}

}  // namespace
}  // namespace kor::audio

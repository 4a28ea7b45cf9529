/*
 * Plays a sound through the audio manager on an SDL driver and compares the raw file SDL's disk
 * driver writes with an offline mix of the same decoded samples. SdlManager owns the workers, the
 * content and the manager, and supplies the device through a factory; the test thread advances it
 * with Frame while the mixer runs on its own thread. The second test names a driver SDL does not
 * have and takes the manager through its calls without a working device.
 */
#include "audio/AudioManager.h"
#include "audio/EndpointDevice.h"
#include "audio/testing/FakeSoundContent.h"
#include "audio/testing/MixerRig.h"
#include "audio/testing/ReferenceMix.h"
#include "audio/testing/SoundBuilder.h"
#include "core/testing/TempFolder.h"
#include "core/testing/WaitFor.h"
#include "core/workers/WorkerManager.h"
#include "hal/platform/AudioEndpoint.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace kor::audio {
namespace {

constexpr std::int32_t kSoundId = 5;

// The audio manager on SDL's audio queue with a named driver, its mixer on its own thread.
struct SdlManager {
    explicit SdlManager(std::string driver)
    {
        streamed.id = 40;
        whole.id = 14;
        // The driver name is copied into the factory, so the factory does not depend on the
        // constructor's parameter still being there when it is called.
        auto makeDevice = [this, driver](std::function<void()> onLost) -> shared_ptr<AudioDevice> {
            AudioThreads threads;
            threads.manager = &workers;
            return MakeShared<EndpointDevice>(hal::CreateSdlAudioEndpoint(driver), threads, std::move(onLost));
        };
        manager = std::make_unique<AudioManager>(content, SoundArchives{&streamed, &whole}, AudioManager::Callbacks{},
                                                 makeDevice);
    }
    ~SdlManager()
    {
        // The manager goes before the workers stop, because its device holds a pointer to them.
        // Plain member destruction would come too late, after StopAll in this body.
        manager.reset();
        workers.StopAll();
    }
    void Frame()
    {
        // The step is a fixed 20 ms, however much real time passed between calls.
        workers.DispatchReplies();
        manager->Update(0.02f);
    }

    core::WorkerManager workers;
    testing::FakeSoundContent content;
    config::ArchiveDescriptor streamed;
    config::ArchiveDescriptor whole;
    std::unique_ptr<AudioManager> manager;
};

TEST(ManagerOutput, DiskDriverFileEqualsTheOfflineRenderOfAPlayedSound)
{
    testing::SoundSpec spec;
    spec.seconds = 0.5f;
    const testing::EncodedSound sound = BuildSound(spec);
    const testing::FloatDecode decoded = testing::DecodeWithStbFloat(sound.bytes);
    testing::ContainerSpec container;
    container.frames = static_cast<std::uint32_t>(decoded.Frames());

    core::testing::TempFolder folder;
    const std::string path = folder.Path() + "/out.raw";
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    // Declared outside the block because the reference mix needs it after the manager is gone.
    float groupVolume = 0.0f;
    {
        SdlManager sdl("disk");
        ASSERT_TRUE(sdl.manager->IsDeviceOk());
        sdl.content.Set(14, kSoundId, testing::MakeContainer(container, sound.bytes));
        // Group 6 takes its volume from main effects' setting once the mixer has ticked.
        groupVolume = sdl.manager->GetPreferenceGroupVolume(AudioManager::kMainEffects);
        // A sound started before the volume arrives would have its first frames mixed at another
        // level, and the reference uses one constant volume.
        ASSERT_TRUE(core::testing::WaitFor([&] { return sdl.manager->GetOutput().GetGroupVolume(6) == groupVolume; }));
        sdl.manager->PlaySound(8, kSoundId, 1, 255, 6, 4, 0, 0, 0, 0, -1, 256, 0);
        ASSERT_EQ(sdl.manager->GetInstances().Count(), 1);
        // The sound plays at the endpoint's own pace; the limit is a safety net.
        ASSERT_TRUE(core::testing::WaitFor(
            [&] {
                sdl.Frame();
                return sdl.manager->GetInstances().Count() == 0;
            },
            std::chrono::seconds(60)));
        // The mixer's ring and the endpoint's queue still hold the tail.
        const std::uintmax_t wanted = (decoded.Frames() + 4096 + 4 * 1024) * 4;
        // The file is measured in bytes, four per stereo frame of 16-bit samples: 22050 decoded
        // frames would give (22050 + 8192) * 4 = 120968.
        ASSERT_TRUE(core::testing::WaitFor(
            [&] {
                std::ifstream file(path, std::ios::binary | std::ios::ate);
                return file && std::uintmax_t(file.tellg()) >= wanted;
            },
            std::chrono::seconds(60)));
    }
    std::ifstream file(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An odd last byte is dropped, so 7 bytes give 3 samples and the copy takes 6.
    std::vector<std::int16_t> written(raw.size() / 2);
    std::memcpy(written.data(), raw.data(), written.size() * 2);

    testing::ReferenceVoice voice;
    voice.channels = testing::Planar(decoded);
    voice.volume = groupVolume;
    const std::vector<std::int16_t> expected = testing::ToS16Interleaved(testing::ReferenceMix({voice}, 44100));
    auto firstSound = [](const std::vector<std::int16_t>& s) {
        std::size_t i = 0;
        while (i < s.size() && s[i] == 0)
            ++i;
        return i;
    };
    // Clearing the low bit moves back to the left sample of the frame, so 1001 becomes 1000.
    // Without it, a frame whose left sample is zero could pair left with right in the comparison.
    const std::size_t expectedStart = firstSound(expected) & ~std::size_t(1);
    const std::size_t start = firstSound(written) & ~std::size_t(1);
    // The offset below is unsigned and would wrap if the file's sound began earlier than the
    // reference's.
    ASSERT_GE(start, expectedStart);
    const std::size_t offset = start - expectedStart;
    ASSERT_GE(written.size(), offset + expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(int(written[offset + i]) - int(expected[i])));
    EXPECT_LE(worst, 1);
}

TEST(ManagerOutput, WithoutADriverTheManagerStaysSilentAndReopeningFailsQuietly)
{
    SdlManager sdl("no-such-driver");
    EXPECT_FALSE(sdl.manager->IsDeviceOk());
    sdl.manager->ReopenDevice();
    EXPECT_FALSE(sdl.manager->IsDeviceOk());
    sdl.manager->PlaySound(8, kSoundId, 1, 255, 6, 4, 0, 0, 0, 0, -1, 256, 0);
    EXPECT_EQ(sdl.manager->GetInstances().Count(), 0);
    sdl.manager->CheckDefaultEndpoint();
    sdl.manager->StopAll();
    sdl.Frame();
    sdl.manager->Tick();
    // The pointer form of the cast gives null for another device type, so the assertion also shows
    // that the device object outlived the failed opening.
    const auto* device = dynamic_cast<const EndpointDevice*>(sdl.manager->GetOutput().GetDevice());
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->Describe().empty());
}

}  // namespace
}  // namespace kor::audio

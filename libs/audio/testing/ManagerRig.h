#pragma once

#include "audio/AudioManager.h"
#include "audio/testing/CaptureDevice.h"
#include "audio/testing/FakeEndpoint.h"
#include "audio/testing/FakeSoundContent.h"
#include "audio/testing/SoundBuilder.h"
#include "content/kx5/ArchiveDescriptor.h"
#include "core/workers/WorkerManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kor::audio::testing {

// An audio manager over synthetic sound archives, its device made here with the mixer's worker
// left idle so that the test ticks it: a capture device, an endpoint device on a scripted
// endpoint (for losses), or none (every open fails). Used by the tests and the benchmarks.
class ManagerRig {
public:
    enum class Device { Capture, Endpoint, None };
    static constexpr std::uint32_t kStreamedArchive = 40;
    static constexpr std::uint32_t kWholeArchive = 14;

    explicit ManagerRig(Device kind = Device::Capture);
    ~ManagerRig();

    // A whole sound under id (its header states the stream's frame count).
    void AddWhole(std::int32_t id, const EncodedSound& sound);
    // A streamed sound: chunk 0 in group id, chunk i in group firstGroup + i.
    void AddStreamed(std::int32_t id, const EncodedSound& sound, std::uint32_t firstGroup);

    // The decoders finish what they were asked and their replies are delivered.
    bool Settle();
    // One drawn frame: settle, then the manager's update.
    void Frame(float dt = 0.02f);
    // One mixer tick of dt seconds (mixing and handing periods to the device).
    void MixTick(float dt = 0.001f);
    // Mixer ticks of 1 ms for the seconds, the capture endpoint playing in real proportion
    // (one period per 1024/44,100 s), with a frame every 20 ms.
    void Run(float seconds);
    // The capture device of the current output (null for the other kinds).
    CaptureDevice* Capture() const;
    // The endpoint's loss as the mixer worker would notice it.
    void LoseEndpoint();

    core::WorkerManager workers;
    FakeSoundContent content;
    config::ArchiveDescriptor streamed;
    config::ArchiveDescriptor whole;
    EndpointScript script;
    std::int32_t devicesMade = 0;
    std::vector<std::int32_t> finishedMusic;
    // The sound id of each instance the manager reported started, in order.
    std::vector<std::int32_t> startedSounds;
    std::unique_ptr<AudioManager> manager;
    // The sources the manager takes for the listener's own entity and the one linked to it.
    std::int32_t ownSource = -1;
    std::int32_t linkedSource = -1;
    // Run also gives the manager a client tick with each frame.
    bool tickWithFrames = false;

private:
    Device m_kind;
    double m_played = 0.0;
    float m_sinceFrame = 0.0f;
};

}  // namespace kor::audio::testing

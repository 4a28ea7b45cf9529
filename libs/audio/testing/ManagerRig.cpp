/*
 * Sets up an AudioManager with scripted content and a chosen device, and moves time forward by
 * hand. Run steps in milliseconds: each step ticks the mixer, each elapsed period drains the
 * capture device, and every 20 ms a manager frame runs. MixTick and Frame first call Settle, so
 * results depend little on how fast the decoder threads happen to be.
 */
#include "audio/testing/ManagerRig.h"

#include "audio/EndpointDevice.h"
#include "audio/Mixer.h"
#include "audio/SoundLoader.h"
#include "core/testing/WaitFor.h"

#include <utility>

namespace kor::audio::testing {

ManagerRig::ManagerRig(Device kind) : m_kind(kind)
{
    streamed.id = kStreamedArchive;
    whole.id = kWholeArchive;
    AudioManager::Callbacks callbacks;
    // The callbacks capture this, so the rig must stay at one address while the manager lives.
    callbacks.onMusicFinished = [this](std::int32_t id) { finishedMusic.push_back(id); };
    callbacks.isListenerSource = [this](std::int32_t source) { return source == ownSource; };
    callbacks.isLinkedSource = [this](std::int32_t source) { return source == linkedSource; };
    callbacks.onStarted = [this](const SoundInstance& instance) {
        startedSounds.push_back(instance.GetData() ? instance.GetData()->GetId() : -1);
    };
    auto makeDevice = [this](std::function<void()> onLost) -> shared_ptr<AudioDevice> {
        AudioThreads threads;
        threads.manager = &workers;
        // No mixer thread is started, because MixTick calls the mixer's worker directly.
        threads.startMixerThread = false;
        ++devicesMade;
        switch (m_kind) {
        case Device::Capture: return MakeShared<CaptureDevice>(threads);
        case Device::Endpoint:
            return MakeShared<EndpointDevice>(std::make_unique<FakeEndpoint>(script), threads, std::move(onLost));
        case Device::None: break;
        }
        // For Device::None the manager gets an empty pointer, which is why the methods below check
        // for a missing device.
        return {};
    };
    manager = std::make_unique<AudioManager>(content, SoundArchives{&streamed, &whole}, std::move(callbacks),
                                             std::move(makeDevice));
}

ManagerRig::~ManagerRig()
{
    // The manager goes first, while the workers it uses still exist; only then are the threads
    // stopped.
    manager.reset();
    workers.StopAll();
}

void ManagerRig::AddWhole(std::int32_t id, const EncodedSound& sound)
{
    ContainerSpec spec;
    spec.frames = static_cast<std::uint32_t>(DecodeWithStbFloat(sound.bytes).Frames());
    spec.rate = sound.rate;
    spec.channels = sound.channels;
    content.Set(kWholeArchive, static_cast<std::uint32_t>(id), MakeContainer(spec, sound.bytes));
}

void ManagerRig::AddStreamed(std::int32_t id, const EncodedSound& sound, std::uint32_t firstGroup)
{
    ContainerSpec spec;
    spec.rate = sound.rate;
    spec.channels = sound.channels;
    spec.chunkCount = static_cast<std::int32_t>(sound.chunks.size());
    // With firstGroup 100 and three chunks the list is 100, 101, 102. Chunk 0 travels inside the
    // container, so only 101 and 102 are stored as groups of their own. The sound must have at
    // least one chunk.
    for (std::size_t i = 0; i < sound.chunks.size(); ++i)
        spec.chunkGroups.push_back(firstGroup + std::uint32_t(i));
    content.Set(kStreamedArchive, static_cast<std::uint32_t>(id), MakeContainer(spec, sound.chunks[0]));
    for (std::size_t i = 1; i < sound.chunks.size(); ++i)
        content.Set(kStreamedArchive, firstGroup + std::uint32_t(i), sound.chunks[i]);
}

bool ManagerRig::Settle()
{
    AudioDevice* device = manager->GetOutput().GetDevice();
    // Having no device counts as settled. Replies are dispatched even if the wait times out, and
    // the result tells the caller which it was.
    const bool settled = !device || core::testing::WaitFor([&] { return device->AreDecodersSettled(); });
    workers.DispatchReplies();
    return settled;
}

void ManagerRig::Frame(float dt)
{
    Settle();
    manager->Update(dt);
}

void ManagerRig::MixTick(float dt)
{
    AudioDevice* device = manager->GetOutput().GetDevice();
    Mixer* mixer = device ? device->GetMixer() : nullptr;
    if (!mixer || !mixer->GetWorker())
        return;
    Settle();
    mixer->GetWorker()->Tick(dt, 0);
}

void ManagerRig::Run(float seconds)
{
    const AudioConfig config = AudioManager::StandardConfig();
    const double periodSeconds = double(config.periodFrames) / config.sampleRate;
    // Adding 0.5 rounds to the nearest millisecond, so a float product just under a whole number
    // does not lose a step.
    for (int ms = 0; ms < static_cast<int>(seconds * 1000.0f + 0.5f); ++ms) {
        MixTick(0.001f);
        m_played += 0.001;
        if (m_played >= periodSeconds) {
            // The remainder is kept: if a period lasts 10.67 ms, the first drain comes at 11 ms
            // and about 0.33 ms carries over, so playback does not drift.
            m_played -= periodSeconds;
            if (CaptureDevice* capture = Capture())
                capture->Drain(config.periodFrames);
        }
        m_sinceFrame += 0.001f;
        // Twenty float additions of 0.001 may end slightly under 0.02; the small margin keeps the
        // frame from slipping by a millisecond.
        if (m_sinceFrame >= 0.02f - 1e-6f) {
            m_sinceFrame = 0.0f;
            if (tickWithFrames)
                manager->Tick();
            Frame(0.02f);
        }
    }
}

CaptureDevice* ManagerRig::Capture() const
{
    // Null when there is no device or it is of another kind, so Run drains only a capture device.
    return dynamic_cast<CaptureDevice*>(manager->GetOutput().GetDevice());
}

void ManagerRig::LoseEndpoint()
{
    script.lost = true;
    MixTick();
}

}  // namespace kor::audio::testing

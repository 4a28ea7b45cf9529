#include "audio/AudioDevice.h"

#include "audio/AudioLocks.h"
#include "audio/AudioOutput.h"
#include "audio/Mixer.h"
#include "core/workers/WorkerManager.h"

#include <mutex>

namespace kor::audio {

AudioDevice::AudioDevice(const AudioThreads& threads) : m_threads(threads)
{
    core::WorkerManager& manager = threads.manager ? *threads.manager : core::WorkerManager::Get();
    for (DecoderSlot& slot : m_decoders)
        slot.StartWorker(manager, threads.clock);
}

AudioDevice::~AudioDevice()
{
    SetState(DeviceState::Stopped);
    DeleteMixer();
}

bool AudioDevice::Init(AudioOutput& owner, const AudioConfig& config)
{
    m_config = config;
    // The mixer's worker may tick as soon as the mixer is built, and it reads this device's
    // mixer under the audio lock: the new mixer is handed over under that lock too.
    std::unique_ptr<Mixer> created;
    if (!m_mixer)
        created = std::make_unique<Mixer>(owner, m_config, m_threads);
    std::lock_guard lock(AudioMutex);
    if (created)
        m_mixer = std::move(created);
    m_mixer->GetMaster()->GetBuffer()->Reset(kResetAll);
    return true;
}

void AudioDevice::Stop()
{
    SetState(DeviceState::Stopped);
    DeleteMixer();
}

void AudioDevice::DeleteMixer()
{
    if (!m_mixer)
        return;
    // Joined first: no tick runs on a mixer that is gone.
    m_mixer->StopWorker();
    m_mixer.reset();
}

void AudioDevice::Submit(float) {}

void AudioDevice::CheckDefaultEndpoint() {}

DecoderSlot* AudioDevice::AcquireDecoder()
{
    for (std::uint32_t i = 0; i < kDecoderCount; ++i) {
        // A slot whose worker never started cannot decode: it is never lent.
        if (!m_decoders[i].HasWorker())
            continue;
        std::uint8_t expected = 0;
        if (m_decoderBusy[i].compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            m_decodersInUse.fetch_add(1, std::memory_order_acq_rel);
            m_decoders[i].BeginLending();
            return &m_decoders[i];
        }
    }
    return nullptr;
}

void AudioDevice::ReleaseDecoder(DecoderSlot* slot)
{
    if (slot < &m_decoders[0] || slot >= &m_decoders[kDecoderCount])
        return;
    const auto index = static_cast<std::size_t>(slot - &m_decoders[0]);
    if (m_decoderBusy[index].exchange(0, std::memory_order_acq_rel) == 1)
        m_decodersInUse.fetch_sub(1, std::memory_order_acq_rel);
}

bool AudioDevice::AreDecodersSettled() const
{
    for (const DecoderSlot& slot : m_decoders)
        if (slot.HasWorker() && !slot.GetWorker()->IsSettled())
            return false;
    return true;
}

}  // namespace kor::audio

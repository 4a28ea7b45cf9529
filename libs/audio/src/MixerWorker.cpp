/*
 * Runs mixing on a worker: a tick, set to a 1 ms interval, holds AudioMutex while it mixes,
 * refreshes the group volumes and submits, and does nothing without an owner, a device, a mixer or
 * the Running state.
 */
#include "audio/MixerWorker.h"

#include "audio/AudioDevice.h"
#include "audio/AudioLocks.h"
#include "audio/AudioOutput.h"
#include "audio/Mixer.h"
#include "core/workers/ThreadPriority.h"

#include <mutex>

namespace kor::audio {

MixerWorker::MixerWorker() : core::Worker(core::kPriorityBelowNormal, 1) { SetTickIntervalMs(1); }

void MixerWorker::Tick(float elapsedSeconds, std::uint64_t)
{
    AudioOutput* owner = m_owner.load(std::memory_order_acquire);
    if (!owner)
        return;
    std::lock_guard lock(AudioMutex);
    AudioDevice* device = owner->GetDevice();
    if (!device || !device->GetMixer() || device->GetState() != DeviceState::Running)
        return;
    Mixer& mixer = *device->GetMixer();
    mixer.Mix(elapsedSeconds);
    mixer.RefreshGroupVolumes();
    // Asked for again after mixing, so Submit goes to the device held by then, or is skipped.
    if (AudioDevice* current = owner->GetDevice())
        current->Submit(elapsedSeconds);
}

}  // namespace kor::audio

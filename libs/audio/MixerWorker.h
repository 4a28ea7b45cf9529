#pragma once

#include "core/workers/Worker.h"

#include <atomic>
#include <cstdint>

namespace kor::audio {

class AudioOutput;

// The "MixerWorker": every millisecond, under AudioMutex, mixes the owner's device's voices, refreshes
// the group volumes and lets the device submit. Takes no messages.
class MixerWorker final : public core::Worker {
public:
    MixerWorker();

    // Worker thread (or a test's thread while the worker is not started).
    void Tick(float elapsedSeconds, std::uint64_t nowNs) override;

    // Set once the mixer is complete; ticks before it do nothing.
    void SetOwner(AudioOutput* owner) { m_owner.store(owner, std::memory_order_release); }

private:
    std::atomic<AudioOutput*> m_owner{nullptr};
};

}  // namespace kor::audio

#pragma once

#include "audio/AudioDevice.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kor::audio::testing {

// An output device whose endpoint is simulated: three periods of room, primed full of silence by
// Init (state Running). Submit runs the period loop of a real device against it and keeps every S16
// frame it hands over; the test frees room by draining played frames.
class CaptureDevice final : public AudioDevice {
public:
    explicit CaptureDevice(const AudioThreads& threads = {}) : AudioDevice(threads) {}

    bool Init(AudioOutput& owner, const AudioConfig& config) override;
    void Submit(float elapsedSeconds) override;

    // Any thread. The endpoint plays up to frames of what it holds.
    void Drain(std::uint32_t frames);
    std::uint32_t GetPadding() const;
    // Any thread. Interleaved stereo S16 frames handed over so far.
    std::vector<std::int16_t> GetCaptured() const;
    // Any thread. The first non-zero sample handed over at or after sample index from; npos when
    // there is none yet.
    std::size_t FindSound(std::size_t from) const;
    std::uint32_t GetEndpointFrames() const { return 3 * m_config.periodFrames; }
    // Any thread. Submits run so far.
    std::uint64_t GetSubmitCount() const { return m_submits.load(std::memory_order_acquire); }

private:
    mutable std::mutex m_mutex;
    std::uint32_t m_padding = 0;
    std::vector<std::int16_t> m_captured;
    std::vector<std::int16_t> m_period;
    std::atomic<std::uint64_t> m_submits{0};
};

}  // namespace kor::audio::testing

#pragma once

#include "audio/AudioDevice.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace kor::audio::testing {

// A real-time test device on SDL's audio queue: 16-bit stereo at the configured rate, device
// buffers of one period, room for three periods (the space is what the queue does not hold). The
// caller picks the SDL audio driver.
class SdlQueueDevice final : public AudioDevice {
public:
    SdlQueueDevice(const AudioThreads& threads, const char* driver);
    ~SdlQueueDevice() override;

    bool Init(AudioOutput& owner, const AudioConfig& config) override;
    void Stop() override;
    void Submit(float elapsedSeconds) override;

    // Any thread. Frames queued so far, and what the queue looked like at each submit.
    std::uint64_t GetFramesQueued() const { return m_framesQueued.load(); }
    std::uint32_t GetMostQueuedFrames() const { return m_mostQueued.load(); }
    // Submits that found the queue empty although the previous top-up, which left at least two
    // periods queued, was less than half a period ago. The endpoint takes one period per period's
    // time at most, so only a feed that failed runs it dry that fast; a longer gap (the feeding
    // thread kept off the processor by a loaded machine) is not counted.
    std::uint32_t GetDryCount() const { return m_dry.load(); }

private:
    void Close();

    const char* m_driver;
    bool m_audioInit = false;
    SDL_AudioDeviceID m_device = 0;
    std::vector<std::int16_t> m_period;
    std::atomic<std::uint64_t> m_framesQueued{0};
    std::atomic<std::uint32_t> m_mostQueued{0};
    std::atomic<std::uint32_t> m_dry{0};
    std::chrono::steady_clock::time_point m_lastTopUp;  // feeding thread only
};

}  // namespace kor::audio::testing

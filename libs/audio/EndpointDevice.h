#pragma once

#include "audio/AudioDevice.h"
#include "hal/platform/AudioEndpoint.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kor::audio {

// The output device on the system's audio endpoint: 16-bit stereo at the configured rate, room
// for three periods, primed with silence. Every free period is mixed straight into the endpoint's
// queue from the mixer's tick.
class EndpointDevice final : public AudioDevice {
public:
    // onLost runs on whichever thread notices the endpoint is gone (the mixer worker or the main
    // thread), once per loss; the audio manager clears its device flag there.
    EndpointDevice(std::unique_ptr<hal::AudioEndpoint> endpoint, const AudioThreads& threads = {},
                   std::function<void()> onLost = {});
    ~EndpointDevice() override;

    bool Init(AudioOutput& owner, const AudioConfig& config) override;
    void Stop() override;
    void Submit(float elapsedSeconds) override;
    void CheckDefaultEndpoint() override;

    // The endpoint's own description (driver, rate, period) or why opening failed.
    std::string Describe() const;

private:
    void MarkLost();
    void Release();

    std::unique_ptr<hal::AudioEndpoint> m_endpoint;
    std::function<void()> m_onLost;
    bool m_open = false;
    std::string m_defaultId;
    std::vector<std::int16_t> m_period;
};

}  // namespace kor::audio

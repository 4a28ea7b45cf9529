/*
 * Plays the mixer's master output through an audio endpoint by keeping its queue topped up to
 * kEndpointPeriods periods. Init opens the endpoint and primes it with silence, then Submit pulls
 * mixed periods from the master group on later ticks. A loss, seen by Submit or through a changed
 * default endpoint, goes to MarkLost, which leaves the Running state, so Submit then does nothing
 * more.
 */
#include "audio/EndpointDevice.h"

#include "audio/Mixer.h"
#include "audio/SampleBuffer.h"

#include <utility>

namespace kor::audio {
namespace {
constexpr std::uint32_t kEndpointPeriods = 3;
}

EndpointDevice::EndpointDevice(std::unique_ptr<hal::AudioEndpoint> endpoint, const AudioThreads& threads,
                               std::function<void()> onLost)
    : AudioDevice(threads), m_endpoint(std::move(endpoint)), m_onLost(std::move(onLost))
{
}

EndpointDevice::~EndpointDevice()
{
    // The mixer's worker is joined before the endpoint goes, so no submit reaches a closed queue.
    AudioDevice::Stop();
    Release();
}

bool EndpointDevice::Init(AudioOutput& owner, const AudioConfig& config)
{
    if (!m_endpoint || config.periodFrames == 0 || !AudioDevice::Init(owner, config))
        return false;
    if (!m_endpoint->Open(config.sampleRate, config.periodFrames))
        return false;
    m_open = true;
    m_defaultId = m_endpoint->GetDefaultId();
    m_period.assign(std::size_t(config.periodFrames) * 2, 0);
    // Primes the full queue depth, so there is something to play before the first Submit: 480
    // frames a period gives 480 * 2 * 3 = 2880 stereo samples, queued as 1440 frames.
    const std::vector<std::int16_t> silence(m_period.size() * kEndpointPeriods, 0);
    if (!m_endpoint->Queue(silence.data(), config.periodFrames * kEndpointPeriods)) {
        Release();
        return false;
    }
    SetState(DeviceState::Running);
    return true;
}

void EndpointDevice::Stop()
{
    AudioDevice::Stop();
    Release();
}

void EndpointDevice::Release()
{
    if (m_open && m_endpoint)
        m_endpoint->Close();
    m_open = false;
}

void EndpointDevice::MarkLost()
{
    if (GetState() != DeviceState::Running)
        return;
    // The state changes before the callback runs, so a call back into this method from it returns
    // at once.
    SetState(DeviceState::Lost);
    if (m_onLost)
        m_onLost();
}

void EndpointDevice::Submit(float)
{
    if (GetState() != DeviceState::Running || !m_open || !GetMixer())
        return;
    if (m_endpoint->IsLost()) {
        MarkLost();
        return;
    }
    const std::uint32_t period = m_config.periodFrames;
    const std::uint32_t capacity = kEndpointPeriods * period;
    const std::uint32_t queued = m_endpoint->GetQueuedFrames();
    std::uint32_t free = queued < capacity ? capacity - queued : 0;
    // Whole periods are sent, never part of one: with 480-frame periods and 500 frames queued, 940
    // are free, so one period goes out and 460 stay free.
    while (free >= period) {
        SampleBuffer out(m_period.data(), period, 2, m_config.sampleRate, kFormatS16Interleaved);
        GetMixer()->GetMaster()->CopyOutput(&out);
        // A refused period is dropped: the endpoint plays what it holds and the next tick tries again.
        if (!m_endpoint->Queue(m_period.data(), period))
            return;
        free -= period;
    }
}

void EndpointDevice::CheckDefaultEndpoint()
{
    if (GetState() != DeviceState::Running || !m_open)
        return;
    const std::string current = m_endpoint->GetDefaultId();
    // No answer is no news: only a different named default counts as a change.
    if (!current.empty() && current != m_defaultId)
        MarkLost();
}

std::string EndpointDevice::Describe() const
{
    if (!m_endpoint)
        return "no audio endpoint";
    return m_open ? m_endpoint->Describe() : m_endpoint->GetError();
}

}  // namespace kor::audio

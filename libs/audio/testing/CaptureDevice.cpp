/*
 * Stands in for sound hardware with a frame counter: Submit copies mixed periods out of the master
 * and raises m_padding, and Drain lowers it. Init has to succeed before Submit does anything.
 * m_mutex covers the counter and the samples, so a test may read them while another thread
 * submits.
 */
#include "audio/testing/CaptureDevice.h"

#include "audio/Mixer.h"
#include "audio/SampleBuffer.h"

namespace kor::audio::testing {

bool CaptureDevice::Init(AudioOutput& owner, const AudioConfig& config)
{
    if (!AudioDevice::Init(owner, config))
        return false;
    {
        std::lock_guard lock(m_mutex);
        // Starting full means that Submit hands over nothing until Drain has freed a whole period.
        m_padding = GetEndpointFrames();
        m_period.assign(std::size_t(config.periodFrames) * 2, 0);
    }
    SetState(DeviceState::Running);
    return true;
}

void CaptureDevice::Submit(float)
{
    if (GetState() != DeviceState::Running || !GetMixer())
        return;
    std::unique_lock lock(m_mutex);
    const std::uint32_t period = m_config.periodFrames;
    std::uint32_t free = GetEndpointFrames() - m_padding;
    // Only whole periods are filled: with a period of 512 and 1000 of 1536 frames held, 536 are
    // free, so one pass runs and 24 stay free.
    while (free >= period) {
        SampleBuffer out(m_period.data(), period, 2, m_config.sampleRate, kFormatS16Interleaved);
        GetMixer()->GetMaster()->CopyOutput(&out);
        const std::uint32_t frames = out.Available(0);
        m_captured.insert(m_captured.end(), m_period.begin(), m_period.begin() + std::ptrdiff_t(frames) * 2);
        m_padding += frames;
        // A short copy means that the master has no more to give for now.
        if (frames != period)
            break;
        free -= period;
    }
    m_submits.fetch_add(1, std::memory_order_acq_rel);
}

void CaptureDevice::Drain(std::uint32_t frames)
{
    std::lock_guard lock(m_mutex);
    // Draining more than is held stops at 0 instead of wrapping the unsigned count.
    m_padding = frames < m_padding ? m_padding - frames : 0;
}

std::uint32_t CaptureDevice::GetPadding() const
{
    std::lock_guard lock(m_mutex);
    return m_padding;
}

std::vector<std::int16_t> CaptureDevice::GetCaptured() const
{
    std::lock_guard lock(m_mutex);
    return m_captured;
}

std::size_t CaptureDevice::FindSound(std::size_t from) const
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = from; i < m_captured.size(); ++i)
        if (m_captured[i] != 0)
            return i;
    return std::vector<std::int16_t>::size_type(-1);
}

}  // namespace kor::audio::testing

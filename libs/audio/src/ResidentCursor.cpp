/*
 * Reads a shared SampleBuffer through an offset and rate of its own, so the buffer's read position
 * is not moved from here.
 */
#include "audio/ResidentCursor.h"

#include <utility>

namespace kor::audio {

// The rate is read through m_source, so source must not be null and m_source must be initialised
// before m_rate.
ResidentCursor::ResidentCursor(shared_ptr<SampleBuffer> source) : m_source(std::move(source)), m_rate(m_source->Rate()) {}

std::uint32_t ResidentCursor::Available(std::uint32_t) const
{
    const std::uint32_t filled = m_source->Available(0);
    return filled > m_offset ? filled - m_offset : 0;
}

float ResidentCursor::ReadSample(std::uint32_t channel, std::uint32_t frame, bool normalise) const
{
    return m_source->ReadSample(channel, frame + m_offset, normalise);
}

void ResidentCursor::SetPitch(std::uint32_t value)
{
    const auto rate = static_cast<std::uint32_t>(static_cast<double>(value) / 256.0 * m_rate);
    m_rate = rate ? rate : 1;
}

}  // namespace kor::audio

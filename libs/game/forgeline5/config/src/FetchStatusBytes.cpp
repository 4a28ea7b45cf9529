/*
 * Allocates count zeroed bytes and sets a retry interval of a tenth of a second, held between 2
 * and 63 ticks.
 */
#include "game/forgeline5/config/FetchStatusBytes.h"

namespace kor::config {

FetchStatusBytes::FetchStatusBytes(std::size_t count, std::uint32_t ticksPerSecond)
    : m_count(count), m_retryInterval(ticksPerSecond / 10 < 2 ? 2 : ticksPerSecond / 10),
      m_bytes(std::make_unique<std::uint8_t[]>(count))
{
    // A countdown has six bits.
    if (m_retryInterval > 0x3F)
        m_retryInterval = 0x3F;
}

}  // namespace kor::config

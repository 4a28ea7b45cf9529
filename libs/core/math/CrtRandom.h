#pragma once

#include <cstdint>

namespace kor::math {

// The 15-bit generator of the C run time's rand (seeded once at start-up): state x 214013 +
// 2531011, the value bits 16 to 30.
class CrtRandom {
public:
    void Seed(std::uint32_t seed) { m_state = seed; }
    std::int32_t Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<std::int32_t>((m_state >> 16) & 0x7FFF);
    }

private:
    std::uint32_t m_state = 1;
};

}  // namespace kor::math

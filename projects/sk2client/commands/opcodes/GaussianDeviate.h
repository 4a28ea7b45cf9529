#pragma once

#include <cmath>
#include <cstdint>

namespace kor::opcode {

// One standard normal deviate by the polar method in single precision, drawing pairs of 32-bit
// outputs from next (first one first) until they fall inside the unit circle off both axes. Only the
// first deviate of the pair is used. A tiny radius is rescaled by the larger coordinate's binary
// exponent before its logarithm is taken.
template <class Next>
float PolarDeviate(Next&& next)
{
    float u = 0.0f;
    float v = 0.0f;
    float q = 0.0f;
    do {
        const std::uint32_t g1 = next();
        const std::uint32_t g2 = next();
        u = 2.0f * (static_cast<float>(g1) * 0x1p-32f) - 1.0f;
        v = 2.0f * (static_cast<float>(g2) * 0x1p-32f) - 1.0f;
        q = u * u + v * v;
    } while (!(q < 1.0f && u != 0.0f && v != 0.0f));
    float logQ = 0.0f;
    if (q > 0.0001f) {
        logQ = std::log(q);
    } else {
        const int exponent = std::ilogb(std::fmax(std::fabs(u), std::fabs(v)));
        u = std::scalbn(u, -exponent);
        v = std::scalbn(v, -exponent);
        q = u * u + v * v;
        logQ = std::log(q) + static_cast<float>(exponent) * 1.3862944f;
    }
    return u * std::sqrt(-2.0f * logQ / q);
}

}  // namespace kor::opcode

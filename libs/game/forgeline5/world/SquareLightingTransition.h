#pragma once

#include <cstdint>

namespace kor::game {

// Seven rows of four floats: a square's packed second-order spherical-harmonics irradiance.
struct SquareIrradiance {
    float rows[7][4] = {};
};

// Each of the 28 values a + (b - a) x factor, in single precision.
SquareIrradiance BlendIrradiance(const SquareIrradiance& a, const SquareIrradiance& b, float factor);

// A square's ambient lighting moving from one irradiance to another over client milliseconds.
// Main thread.
class SquareLightingTransition {
public:
    // The from value before the start, the blend between, the to value at or after the end; a
    // transition whose end time is 0 gives the to value at once.
    SquareIrradiance Sample(std::uint64_t now) const;
    // A duration above 0 starts from the current sample at now; otherwise the value holds at once.
    void Start(const SquareIrradiance& value, std::int64_t durationMs, std::uint64_t now);

    const SquareIrradiance& GetTarget() const { return m_to; }
    // Ends the transition: the target holds from now on, whether it had started or not.
    void Complete() { m_endTime = 0; }

private:
    std::uint64_t m_startTime = 0;
    SquareIrradiance m_from;
    std::uint64_t m_endTime = 0;
    SquareIrradiance m_to;
};

// Three channels' nine coefficients packed into the seven rows with band scales a, b and c.
SquareIrradiance PackIrradiance(const float (&red)[9], const float (&green)[9], const float (&blue)[9], float a,
                                float b, float c);

}  // namespace kor::game

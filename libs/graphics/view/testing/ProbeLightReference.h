#pragma once

#include "graphics/view/SkyBoxUtilities.h"

#include <array>
#include <cmath>

namespace kor::graphics::testing {

// Three channels of nine spherical-harmonic coefficients of a probe's light.
struct ProbeChannels {
    SH9 red{};
    SH9 green{};
    SH9 blue{};
};

// The diffuse light a surface facing (x, y, z) takes from the probe: its irradiance over pi, summed
// straight from the basis functions with the cosine lobe's band weights 1, 2/3 and 1/4, so that it
// owes nothing to the packed rows the programs read.
inline std::array<float, 3> DiffuseProbeLight(const ProbeChannels& probe, float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    SH9 basis{};
    EvalSH9(x / length, y / length, z / length, basis);
    constexpr float kBandWeight[9] = {1.0f,        2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 0.25f,
                                      0.25f,       0.25f,       0.25f,       0.25f};
    std::array<float, 3> light{};
    const SH9* channels[3] = {&probe.red, &probe.green, &probe.blue};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 9; ++i)
            light[c] += kBandWeight[i] * (*channels[c])[i] * basis[i];
    return light;
}

// Two probes of clearly different light for the drawing tests: a warm one brighter from above and
// a cool one brighter from the side, each within 0.2 to 1 on the faces the tests draw.
inline ProbeChannels WarmProbe()
{
    return {{2.6f, -0.9f, 0.1f, 0.2f, 0.05f, -0.04f, 0.3f, 0.1f, 0.2f},
            {1.9f, -0.5f, 0.05f, 0.1f, -0.03f, 0.02f, 0.2f, -0.05f, 0.1f},
            {1.0f, -0.2f, 0.0f, 0.05f, 0.02f, 0.01f, 0.1f, 0.0f, 0.05f}};
}

inline ProbeChannels CoolProbe()
{
    return {{1.2f, 0.3f, -0.2f, -0.6f, 0.1f, 0.05f, -0.2f, 0.05f, 0.4f},
            {1.8f, 0.2f, 0.1f, -0.4f, 0.0f, -0.05f, -0.1f, 0.1f, 0.3f},
            {2.8f, 0.1f, 0.2f, -0.9f, -0.1f, 0.0f, -0.3f, -0.05f, 0.5f}};
}

}  // namespace kor::graphics::testing

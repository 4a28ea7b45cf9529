#pragma once

#include <cstdint>
#include <vector>

namespace kor::audio::testing {

// A voice as the reference sees it: planar float source channels at a rate, played `plays` times
// back to back from frame 0 of the mix.
struct ReferenceVoice {
    std::vector<std::vector<float>> channels;
    std::uint32_t rate = 44100;
    double volume = 1.0;
    double pan = 0.0;
    std::uint32_t plays = 1;
};

// The mix computed independently in double precision: per play the output frame count of the rate
// rule (truncation of source frames x the rate ratio), the source frame of output frame i at
// i x source rate / device rate (a sample each for equal rates, each twice for half the rate,
// linear interpolation with the last partner held at the end otherwise), the equal-power pan law,
// and the sum of all voices. Stereo, planar.
std::vector<std::vector<double>> ReferenceMix(const std::vector<ReferenceVoice>& voices, std::uint32_t deviceRate);

// The reference's S16 conversion, interleaved: x 32767, clamped, truncated toward zero.
std::vector<std::int16_t> ToS16Interleaved(const std::vector<std::vector<double>>& planar);

}  // namespace kor::audio::testing

#pragma once

#include <cstdint>

namespace kor::audio {

class SampleBuffer;
class SoundSource;

struct MixCounts {
    std::uint32_t consumed = 0;  // source frames
    std::uint32_t written = 0;   // destination frames
};

// Adds one source channel into one destination channel from the destination's write position,
// converting the rate (plain add at equal rates, duplication at exactly twice the rate, linear
// interpolation otherwise, restarted on every call), scaled by volume and by the equal-power gain of
// pan (-1 left .. +1 right) for the destination channel's side. Positions are not moved; the caller
// advances them by the counts. Muted calls add nothing and report the same counts. Counts are 0 for
// a fixed destination, a missing channel, no space, no frames or a rate of 0.
MixCounts MixResampled(SampleBuffer& destination, const SoundSource& source, std::uint32_t sourceChannel,
                       std::uint32_t destinationChannel, bool muted, float volume, float pan);

// Both channels of a stereo destination from a mono source (MixResampled for channel 0, then channel
// 1, with the same result), reading and interpolating each source position once.
MixCounts MixMonoToStereo(SampleBuffer& destination, const SoundSource& source, bool muted, float volume, float pan);

// The equal-power gain of a destination channel: cosine for even channels, sine for odd ones.
float PanGain(float pan, std::uint32_t destinationChannel);

}  // namespace kor::audio

/*
 * Computes in double precision what a set of voices should sound like, for comparison with the
 * mixer's output. Each voice is resampled, panned, scaled and added into two planar channels that
 * grow as needed. The sum is left unclamped; limiting happens only in the conversion to
 * interleaved S16.
 */
#include "audio/testing/ReferenceMix.h"

#include <cmath>

namespace kor::audio::testing {

std::vector<std::vector<double>> ReferenceMix(const std::vector<ReferenceVoice>& voices, std::uint32_t deviceRate)
{
    std::vector<std::vector<double>> out(2);
    for (const ReferenceVoice& voice : voices) {
        const std::size_t srcFrames = voice.channels.empty() ? 0 : voice.channels[0].size();
        // Pan -1 to 1 becomes an angle of 0 to pi/2. Centre gives cos = sin = 0.7071, so the
        // squared gains add up to 1 at every position.
        const double angle = (voice.pan + 1.0) * M_PI / 4.0;
        const double gains[2] = {std::cos(angle), std::sin(angle)};
        // The frame count is the mixer's own rule, in single precision as the mixer decides it.
        const std::size_t playFrames =
            voice.rate == deviceRate
                ? srcFrames
                : static_cast<std::size_t>(static_cast<double>(srcFrames) *
                                           (static_cast<float>(deviceRate) / static_cast<float>(voice.rate)));
        for (std::uint32_t play = 0; play < voice.plays; ++play) {
            const std::size_t base = play * playFrames;
            for (std::uint32_t c = 0; c < 2; ++c) {
                // A mono source feeds both sides; channels past the second are ignored.
                const std::vector<float>& src = voice.channels[c < voice.channels.size() ? c : 0];
                // Only ever grows, so a short voice cannot cut off a longer one mixed before it.
                if (out[c].size() < base + playFrames)
                    out[c].resize(base + playFrames, 0.0);
                for (std::size_t i = 0; i < playFrames; ++i) {
                    double s;
                    if (voice.rate == deviceRate) {
                        s = src[i];
                    } else if (deviceRate == 2 * voice.rate) {
                        s = src[i / 2];
                    } else {
                        // From 48,000 to 44,100 Hz, output frame 100 lies at 108.84: source frames
                        // 108 and 109, weighted 0.16 and 0.84.
                        const double t = static_cast<double>(i) * voice.rate / deviceRate;
                        std::size_t i0 = static_cast<std::size_t>(std::floor(t));
                        if (i0 > srcFrames - 1)
                            i0 = srcFrames - 1;
                        std::size_t i1 = static_cast<std::size_t>(std::ceil(t));
                        // Past the last frame there is no partner, so that frame is held: with 3
                        // source frames at a quarter of the device rate, output frame 11 lies at
                        // 2.75 and takes frame 2 alone.
                        if (i1 >= srcFrames)
                            i1 = i0;
                        const double f = t - std::floor(t);
                        s = src[i0] + (static_cast<double>(src[i1]) - src[i0]) * f;
                    }
                    out[c][base + i] += voice.volume * gains[c] * s;
                }
            }
        }
    }
    return out;
}

std::vector<std::int16_t> ToS16Interleaved(const std::vector<std::vector<double>>& planar)
{
    const std::size_t frames = planar.empty() ? 0 : planar[0].size();
    std::vector<std::int16_t> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < 2; ++c) {
            // 0.5 gives 16383.5 and is cut to 16383; -1.5 gives -49150.5 and is clamped to -32768
            // before the cast, which could not hold it.
            double v = planar[c < planar.size() ? c : 0][i] * 32767.0;
            if (v < -32768.0)
                v = -32768.0;
            if (v > 32767.0)
                v = 32767.0;
            out[i * 2 + c] = static_cast<std::int16_t>(v);
        }
    return out;
}

}  // namespace kor::audio::testing

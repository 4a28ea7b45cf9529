#include "audio/MixResampled.h"

#include "audio/SampleBuffer.h"
#include "audio/SoundSource.h"

#include <cmath>

namespace kor::audio {

float PanGain(float pan, std::uint32_t destinationChannel)
{
    const float angle = (pan + 1.0f) * 0.7853982f;
    return destinationChannel & 1 ? std::sin(angle) : std::cos(angle);
}

MixCounts MixResampled(SampleBuffer& destination, const SoundSource& source, std::uint32_t sourceChannel,
                       std::uint32_t destinationChannel, bool muted, float volume, float pan)
{
    MixCounts counts;
    if (destination.IsFixed() || sourceChannel >= source.ChannelCount() ||
        destinationChannel >= destination.ChannelCount())
        return counts;
    const std::uint32_t space = destination.FreeFrames(destinationChannel);
    const std::uint32_t avail = source.Available(sourceChannel);
    const std::uint32_t dstRateInt = destination.Rate();
    const std::uint32_t srcRateInt = source.Rate();
    if (avail == 0 || space == 0 || dstRateInt == 0 || srcRateInt == 0)
        return counts;
    const auto dstRate = static_cast<float>(dstRateInt);
    const auto srcRate = static_cast<float>(srcRateInt);
    const bool equal = dstRateInt == srcRateInt;
    const float ratio = equal ? 1.0f : dstRate / srcRate;
    std::uint32_t n;
    if (equal) {
        n = avail < space ? avail : space;
    } else {
        const auto scaled = static_cast<std::uint64_t>(static_cast<double>(avail) * ratio);
        n = scaled < space ? static_cast<std::uint32_t>(scaled) : space;
    }
    if (n == 0) {
        counts.consumed = avail;
        return counts;
    }

    if (!muted) {
        const float gain = volume * PanGain(pan, destinationChannel);
        const ChannelView dst = destination.ChannelData(destinationChannel);
        const ChannelView src = source.ChannelData(sourceChannel);
        const std::uint32_t dstCapacity = destination.Capacity();
        const std::uint32_t srcCapacity = source.Capacity();
        const std::uint32_t readIndex = source.ReadIndex(sourceChannel);
        std::uint32_t w = destination.WriteIndex(destinationChannel);
        if (w >= dstCapacity)
            w -= dstCapacity;
        float* out = dst.data;
        const float* in = src.data;
        // The destination index wraps once; split the loop there so the inner loops stay plain.
        const std::uint32_t firstRun = dstCapacity - w < n ? dstCapacity - w : n;
        if (equal) {
            for (std::uint32_t i = 0; i < firstRun; ++i)
                out[w + i] += gain * in[readIndex + i];
            for (std::uint32_t i = firstRun; i < n; ++i)
                out[w + i - dstCapacity] += gain * in[readIndex + i];
        } else if (ratio == 2.0f) {
            for (std::uint32_t i = 0; i < firstRun; ++i)
                out[w + i] += gain * in[readIndex + i / 2];
            for (std::uint32_t i = firstRun; i < n; ++i)
                out[w + i - dstCapacity] += gain * in[readIndex + i / 2];
        } else {
            for (std::uint32_t i = 0; i < n; ++i) {
                const float t = static_cast<float>(i) / dstRate * srcRate;
                const float whole = std::floor(t);
                std::uint32_t i0 = readIndex + static_cast<std::uint32_t>(whole);
                if (i0 > srcCapacity - 1)
                    i0 = srcCapacity - 1;
                std::uint32_t i1 = readIndex + static_cast<std::uint32_t>(std::ceil(t));
                if (i1 >= srcCapacity)
                    i1 = i0;
                float f = t - whole;
                if (f < 0.0f || f > 1.0f)
                    f = 1.0f;
                const float s = in[i0] + (in[i1] - in[i0]) * f;
                std::uint32_t d = w + i;
                if (d >= dstCapacity)
                    d -= dstCapacity;
                out[d] += gain * s;
            }
        }
    }
    counts.written = n;
    counts.consumed = static_cast<std::uint32_t>(std::lround(static_cast<double>(srcRate) / dstRate * n));
    return counts;
}

}  // namespace kor::audio

#pragma once

#include <cstdint>

namespace kor::audio {

// A channel's samples as 32-bit values (floats in the float formats).
struct ChannelView {
    std::uint32_t count = 0;
    float* data = nullptr;
};

// What the mixing code reads of a sound: a sample buffer, or a voice's cursor over a shared one.
// One thread at a time (the mixer worker while it holds the voice mutex).
class SoundSource {
public:
    virtual ~SoundSource() = default;

    // Frames ready to read in the channel; 0 for a channel the source lacks.
    virtual std::uint32_t Available(std::uint32_t channel) const = 0;
    virtual std::uint32_t ChannelCount() const = 0;
    virtual bool HasChannel(std::uint32_t channel) const = 0;
    // Current playback rate in Hz.
    virtual std::uint32_t Rate() const = 0;
    // One sample frames after the read position; normalise scales integer formats to about -1..1.
    virtual float ReadSample(std::uint32_t channel, std::uint32_t frame, bool normalise) const = 0;
    // 256 = normal speed.
    virtual void SetPitch(std::uint32_t value) = 0;
    virtual ChannelView ChannelData(std::uint32_t channel) const = 0;
    // Index of the first readable sample in ChannelData's view.
    virtual std::uint32_t ReadIndex(std::uint32_t channel) const = 0;
    // Capacity in frames.
    virtual std::uint32_t Capacity() const = 0;
};

}  // namespace kor::audio

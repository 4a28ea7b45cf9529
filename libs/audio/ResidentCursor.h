#pragma once

#include "audio/SampleBuffer.h"
#include "audio/SoundSource.h"
#include "core/SharedPtr.h"

#include <cstdint>

namespace kor::audio {

// One voice's read position over a resident decoded sound that many voices share. The source's own
// positions are never moved; the cursor counts the frames this voice consumed.
class ResidentCursor final : public SoundSource {
public:
    explicit ResidentCursor(shared_ptr<SampleBuffer> source);

    // The source's filled frames minus the offset, whatever channel is asked.
    std::uint32_t Available(std::uint32_t channel) const override;
    std::uint32_t ChannelCount() const override { return m_source->ChannelCount(); }
    bool HasChannel(std::uint32_t channel) const override { return m_source->HasChannel(channel); }
    std::uint32_t Rate() const override { return m_rate; }
    float ReadSample(std::uint32_t channel, std::uint32_t frame, bool normalise) const override;
    // Relative to the current rate; the rate never drops below 1 Hz.
    void SetPitch(std::uint32_t value) override;
    ChannelView ChannelData(std::uint32_t channel) const override { return m_source->ChannelData(channel); }
    std::uint32_t ReadIndex(std::uint32_t) const override { return m_offset; }
    std::uint32_t Capacity() const override { return m_source->Capacity(); }

    std::uint32_t GetOffset() const { return m_offset; }
    void SetOffset(std::uint32_t offset) { m_offset = offset; }
    const shared_ptr<SampleBuffer>& GetSource() const { return m_source; }

private:
    shared_ptr<SampleBuffer> m_source;
    std::uint32_t m_offset = 0;
    std::uint32_t m_rate;
};

}  // namespace kor::audio

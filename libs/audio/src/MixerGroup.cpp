#include "audio/MixerGroup.h"

#include <cmath>
#include <cstring>

namespace kor::audio {
namespace {

float ClampUnit(float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// Clamped in float first, so out-of-range and NaN samples never reach the integer conversion.
std::int16_t ToS16(float sample)
{
    float v = sample * 32767.0f;
    if (std::isnan(v))
        return 0;
    if (v < -32768.0f)
        v = -32768.0f;
    else if (v > 32767.0f)
        v = 32767.0f;
    return static_cast<std::int16_t>(v);
}

}  // namespace

MixerGroup::MixerGroup(std::int32_t id, std::uint32_t rate, std::uint32_t channels, float weight, std::uint32_t frames,
                       bool ownBuffer)
    : m_rate(rate), m_weight(weight), m_id(id)
{
    if (ownBuffer)
        m_buffer = std::make_unique<SampleBuffer>(frames, channels, rate, kFormatFloat);
}

MixerGroup::~MixerGroup()
{
    m_volumeCallback = nullptr;
    m_parent.Reset();
}

float MixerGroup::EffectiveVolume() const
{
    const float parent = m_parent ? m_parent->EffectiveVolume() : 1.0f;
    return ClampUnit(GetVolume() * parent);
}

bool MixerGroup::IsWithin(std::int32_t id) const
{
    for (const MixerGroup* g = this; g; g = g->m_parent.Get())
        if (g->m_id == id)
            return true;
    return false;
}

std::uint32_t MixerGroup::MixStreamed(const SampleBuffer& voiceBuffer, bool muted, float volume)
{
    if (!m_buffer)
        return 0;
    SampleBuffer& dst = *m_buffer;
    const std::uint32_t space = dst.FreeFrames(0);
    const std::uint32_t avail = voiceBuffer.Available(0);
    const std::uint32_t n = avail < space ? avail : space;
    if (!muted && n > 0) {
        const std::uint32_t dstCapacity = dst.Capacity();
        const std::uint32_t srcCapacity = voiceBuffer.Capacity();
        for (std::uint32_t c = 0; c < dst.ChannelCount(); ++c) {
            const ChannelView src = voiceBuffer.ChannelData(c < voiceBuffer.ChannelCount() ? c : 0);
            const ChannelView out = dst.ChannelData(c);
            std::uint32_t r = voiceBuffer.ReadIndex(c);
            std::uint32_t w = dst.WriteIndex(c);
            for (std::uint32_t i = 0; i < n; ++i) {
                out.data[w] += volume * src.data[r];
                if (++w == dstCapacity)
                    w = 0;
                if (++r == srcCapacity)
                    r = 0;
            }
        }
    }
    RaiseFramesMixed(n);
    return n;
}

void MixerGroup::CopyOutput(SampleBuffer* output)
{
    if (!output || !m_buffer)
        return;
    SampleBuffer& master = *m_buffer;
    output->Reset(kResetReadPos | kResetFilled | kResetWritePos | kResetFree);
    const std::uint32_t avail = master.Available(0);
    const std::uint32_t space = output->FreeFrames(0);
    std::uint32_t n = space;
    if (avail < space) {
        output->Reset(kResetData);
        n = avail;
    }
    if (avail > 0) {
        const std::uint32_t capacity = master.Capacity();
        const SampleFormat& format = output->Format();
        const std::uint32_t outChannels = output->ChannelCount();
        const std::uint32_t masterChannels = master.ChannelCount();
        if (&format == &kFormatS16Interleaved || &format == &kFormatFloat || &format == &kFormatFloatInterleaved) {
            for (std::uint32_t c = 0; c < outChannels; ++c) {
                const ChannelView in = master.ChannelData(c < masterChannels ? c : 0);
                std::uint32_t r = master.ReadIndex(c < masterChannels ? c : 0);
                if (&format == &kFormatS16Interleaved) {
                    auto* out = reinterpret_cast<std::int16_t*>(output->Bytes());
                    for (std::uint32_t j = 0; j < n; ++j) {
                        out[std::size_t(j) * outChannels + c] = ToS16(in.data[r]);
                        if (++r == capacity)
                            r = 0;
                    }
                } else if (&format == &kFormatFloat) {
                    float* out = output->ChannelData(c).data;
                    for (std::uint32_t j = 0; j < n; ++j) {
                        out[j] = in.data[r];
                        if (++r == capacity)
                            r = 0;
                    }
                } else {
                    float* out = output->ChannelData(0).data;
                    for (std::uint32_t j = 0; j < n; ++j) {
                        out[std::size_t(j) * outChannels + c] = in.data[r];
                        if (++r == capacity)
                            r = 0;
                    }
                }
            }
        } else {
            output->Reset(kResetData);
            for (std::uint32_t c = 0; c < masterChannels; ++c)
                for (std::uint32_t j = 0; j < n; ++j)
                    output->AddSample(master.ReadSample(c, j, true), c, j);
        }
    }
    output->AdvanceWrite(output->Capacity());
    for (std::uint32_t c = 0; c < master.ChannelCount(); ++c)
        master.ClearRange(master.ReadIndex(c), n, c);
    master.AdvanceRead(n);
}

}  // namespace kor::audio

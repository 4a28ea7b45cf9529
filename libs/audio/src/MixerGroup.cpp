/*
 * Models a tree of volume groups, where one that owns a buffer also collects the mix. MixStreamed
 * adds a voice's ring into that buffer without moving either index and notes the frame count, so
 * voices can overlap; CopyOutput later converts the mixed frames to the output's format, zeroes
 * them and moves the read index. The zeroing matters because mixing adds to what is there. Groups
 * without a buffer serve for volume and parent lookups.
 */
#include "audio/MixerGroup.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kor::audio {
namespace {

float ClampUnit(float v)
{
    // Written as a negated test so that NaN fails it and gives 0.
    if (!(v > 0.0f))
        return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// Clamped in float first, so out-of-range and NaN samples never reach the integer conversion
// (NaN gives 0). Written without branches so the loops over it vectorise.
inline std::int16_t ToS16(float sample)
{
    // 1.0 gives 32767, 0.5 gives 16383 because the cast cuts 16383.5, and -2.0 is held at -32768.
    float v = sample * 32767.0f;
    v = v == v ? v : 0.0f;
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(v));
}

// count frames of one channel into every channels-th value of out.
void ConvertChannel(std::int16_t* __restrict out, const float* __restrict in, std::size_t count, std::uint32_t channels)
{
    for (std::size_t j = 0; j < count; ++j)
        out[j * channels] = ToS16(in[j]);
}

// Interleaves two channels into S16 frames and zeroes what it read, in one pass over the ring.
void ConvertStereoAndClear(std::int16_t* __restrict out, float* __restrict left, float* __restrict right,
                           std::size_t count)
{
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32767.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 zero = _mm_setzero_ps();
    // Only the top needs a float clamp: the conversion turns anything below the 32-bit range into
    // its lowest value, and the saturating pack takes everything below -32768 to -32768.
    auto convert = [&](__m128 v) {
        v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN -> 0
        // Without this limit a large positive sample would flip its sign: 100000.0 scales to about
        // 3.3e9, past the 32-bit range, and the conversion would yield the lowest integer, packed
        // to -32768.
        v = _mm_min_ps(_mm_mul_ps(v, scale), high);
        return _mm_cvttps_epi32(v);
    };
    // Eight frames at a time: each channel packs to eight 16-bit values, then the two interleave.
    for (; j + 8 <= count; j += 8) {
        const __m128i l0 = convert(_mm_loadu_ps(left + j));
        const __m128i l1 = convert(_mm_loadu_ps(left + j + 4));
        const __m128i r0 = convert(_mm_loadu_ps(right + j));
        const __m128i r1 = convert(_mm_loadu_ps(right + j + 4));
        _mm_storeu_ps(left + j, zero);
        _mm_storeu_ps(left + j + 4, zero);
        _mm_storeu_ps(right + j, zero);
        _mm_storeu_ps(right + j + 4, zero);
        const __m128i l = _mm_packs_epi32(l0, l1);
        const __m128i r = _mm_packs_epi32(r0, r1);
        // The low halves make frames 0 to 3 as left, right, left, right; the high halves make
        // frames 4 to 7, eight values further on.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j + 8), _mm_unpackhi_epi16(l, r));
    }
#endif
    for (; j < count; ++j) {
        out[2 * j] = ToS16(left[j]);
        out[2 * j + 1] = ToS16(right[j]);
        left[j] = 0.0f;
        right[j] = 0.0f;
    }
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

// Multiplies volumes up the parent chain, clamping to 0..1 at each level: 0.5 under a parent at
// 0.8 gives 0.4. The chain must not loop back, or the recursion would not end.
float MixerGroup::EffectiveVolume() const
{
    const float parent = m_parent ? m_parent->EffectiveVolume() : 1.0f;
    return ClampUnit(GetVolume() * parent);
}

// A group counts as within itself, so its own id gives true.
bool MixerGroup::IsWithin(std::int32_t id) const
{
    for (const MixerGroup* g = this; g; g = g->m_parent.Get())
        if (g->m_id == id)
            return true;
    return false;
}

namespace {

void AddScaledRun(float* __restrict out, const float* __restrict in, std::size_t count, float volume)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] += volume * in[i];
}

}  // namespace

std::uint32_t MixerGroup::MixStreamed(const SampleBuffer& voiceBuffer, bool muted, float volume)
{
    if (!m_buffer)
        return 0;
    SampleBuffer& dst = *m_buffer;
    const std::uint32_t space = dst.FreeFrames(0);
    const std::uint32_t avail = voiceBuffer.Available(0);
    // Channel 0 sets the count for the other channels too, so the channels of a ring are expected
    // to stay in step.
    const std::uint32_t n = avail < space ? avail : space;
    if (!muted && n > 0) {
        const std::uint32_t dstCapacity = dst.Capacity();
        const std::uint32_t srcCapacity = voiceBuffer.Capacity();
        for (std::uint32_t c = 0; c < dst.ChannelCount(); ++c) {
            const ChannelView src = voiceBuffer.ChannelData(c < voiceBuffer.ChannelCount() ? c : 0);
            const ChannelView out = dst.ChannelData(c);
            std::uint32_t r = voiceBuffer.ReadIndex(c);
            std::uint32_t w = dst.WriteIndex(c);
            // Runs in which neither ring wraps.
            for (std::uint32_t done = 0; done < n;) {
                // Example with n 100: dstCapacity 1024, w 1000, srcCapacity 2048 and r 2040 give
                // runs of 8 (source wraps), 16 (destination wraps) and 76.
                std::uint32_t run = n - done;
                run = dstCapacity - w < run ? dstCapacity - w : run;
                run = srcCapacity - r < run ? srcCapacity - r : run;
                AddScaledRun(out.data + w, src.data + r, run, volume);
                done += run;
                w = w + run == dstCapacity ? 0 : w + run;
                r = r + run == srcCapacity ? 0 : r + run;
            }
        }
    }
    // Reported for a muted voice too, so its silence still takes up time in the mix.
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
    // Too little is ready: the output's data is reset first, so the frames past n are silent
    // rather than left over from the last use.
    if (avail < space) {
        output->Reset(kResetData);
        n = avail;
    }
    bool cleared = false;
    if (avail > 0) {
        const std::uint32_t capacity = master.Capacity();
        const SampleFormat& format = output->Format();
        const std::uint32_t outChannels = output->ChannelCount();
        const std::uint32_t masterChannels = master.ChannelCount();
        // The ring's frames from the read index: up to its end, then from its start.
        const std::uint32_t first = master.ReadIndex(0);
        // With capacity 1024, first 1000 and n 100, head is 24 and the other 76 frames come from
        // the ring's start.
        const std::uint32_t head = capacity - first < n ? capacity - first : n;
        // In the direct paths below, an output with more channels than the master gets channel 0
        // in the extra ones.
        auto channelOf = [&](std::uint32_t c) { return master.ChannelData(c < masterChannels ? c : 0).data; };
        // Formats are told apart by address, so an equal copy of a constant would land in the
        // sample-by-sample branch at the end. This path also zeroes the ring while reading, which
        // saves the later ClearRange pass.
        if (&format == &kFormatS16Interleaved && outChannels == 2 && masterChannels == 2) {
            auto* out = reinterpret_cast<std::int16_t*>(output->Bytes());
            ConvertStereoAndClear(out, channelOf(0) + first, channelOf(1) + first, head);
            ConvertStereoAndClear(out + std::size_t(head) * 2, channelOf(0), channelOf(1), n - head);
            cleared = true;
        } else if (&format == &kFormatS16Interleaved) {
            auto* out = reinterpret_cast<std::int16_t*>(output->Bytes());
            for (std::uint32_t c = 0; c < outChannels; ++c) {
                ConvertChannel(out + c, channelOf(c) + first, head, outChannels);
                ConvertChannel(out + c + std::size_t(head) * outChannels, channelOf(c), n - head, outChannels);
            }
        } else if (&format == &kFormatFloat) {
            for (std::uint32_t c = 0; c < outChannels; ++c) {
                float* out = output->ChannelData(c).data;
                std::memcpy(out, channelOf(c) + first, std::size_t(head) * 4);
                std::memcpy(out + head, channelOf(c), std::size_t(n - head) * 4);
            }
        } else if (&format == &kFormatFloatInterleaved) {
            float* out = output->ChannelData(0).data;
            for (std::uint32_t c = 0; c < outChannels; ++c) {
                const float* in = channelOf(c);
                for (std::uint32_t j = 0; j < n; ++j)
                    out[std::size_t(j) * outChannels + c] = in[j < head ? first + j : j - head];
            }
        } else {
            // AddSample adds to what is there, so old content must go first.
            output->Reset(kResetData);
            for (std::uint32_t c = 0; c < masterChannels; ++c)
                for (std::uint32_t j = 0; j < n; ++j)
                    output->AddSample(master.ReadSample(c, j, true), c, j);
        }
    }
    // Advanced by the full capacity even when n is smaller, so the padding silence counts as
    // output and the caller gets a whole buffer.
    output->AdvanceWrite(output->Capacity());
    // Zeroed behind the read position: the voices add into the ring.
    if (!cleared)
        for (std::uint32_t c = 0; c < master.ChannelCount(); ++c)
            master.ClearRange(master.ReadIndex(c), n, c);
    // Comes last, since ClearRange starts from the read index.
    master.AdvanceRead(n);
}

}  // namespace kor::audio

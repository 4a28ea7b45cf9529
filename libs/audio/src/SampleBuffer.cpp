/*
 * Holds sample data in rings, either one storage per channel (planar, at most two channels) or a
 * single storage for interleaved data, and converts samples to and from float. Writers place
 * samples with AddSample or WriteInterleaved and then publish them with AdvanceWrite; readers look
 * ahead with ReadSample and consume with AdvanceRead. Positions and fill counts are moved in bytes
 * of one channel, even where the channels share a storage. No lock is taken here, so callers that
 * share a buffer between threads must hold one.
 */
#include "audio/SampleBuffer.h"

#include "heap/Assert.h"
#include "heap/Memory.h"

#include <cstring>

namespace kor::audio {

// Drops the earlier storage first, then hands out zeroed memory aligned to 16 bytes. A size of 0
// still allocates 16 bytes, while size and byteCount stay 0.
void ChannelStorage::Allocate(std::uint32_t byteSize)
{
    Free();
    storage = static_cast<std::uint8_t*>(memory::AllocateAligned(byteSize ? byteSize : 16, 16));
    std::memset(storage, 0, byteSize ? byteSize : 16);
    owned = true;
    View(storage, byteSize);
}

// Points the typed views at memory and empties the ring; nothing is copied or freed. While the
// storage is owned its pointer is kept, because Free needs it to release the allocation.
void ChannelStorage::View(void* memory, std::uint32_t byteSize)
{
    if (!owned)
        storage = static_cast<std::uint8_t*>(memory);
    size = byteSize;
    bytes = static_cast<std::uint8_t*>(memory);
    byteCount = byteSize;
    // A typed view exists only if the size divides evenly: 6 bytes give three half words, but
    // words is null and wordCount 0.
    words = memory && byteSize % 4 == 0 ? static_cast<float*>(memory) : nullptr;
    wordCount = words ? byteSize / 4 : 0;
    halfWords = memory && byteSize % 2 == 0 ? static_cast<std::uint16_t*>(memory) : nullptr;
    halfWordCount = halfWords ? byteSize / 2 : 0;
    writePos = 0;
    readPos = 0;
    filledBytes = 0;
    freeBytes = byteSize;
}

// Memory that was only viewed is left to its owner. A second call finds storage null and releases
// nothing.
void ChannelStorage::Free()
{
    if (owned && storage)
        memory::Deallocate(storage);
    storage = nullptr;
    owned = false;
    View(nullptr, 0);
}

// m_channelBytes is the ring size of one channel: 100 frames of 16-bit samples give 200, and 200
// >> 1 makes m_frames 100. The format is kept by address, so it must outlive the buffer.
SampleBuffer::SampleBuffer(std::uint32_t frames, std::uint32_t channels, std::uint32_t rate, const SampleFormat& format)
    : m_format(&format),
      m_channelBytes(frames * format.bytesPerSample),
      m_channelCount(channels),
      m_rate(rate),
      m_baseRate(rate),
      m_frames(m_channelBytes >> format.shift)
{
    KOR_ASSERT(format.interleaved || channels <= 2, "planar buffer of %u channels", channels);
    if (format.interleaved)
        m_storage[0].Allocate(m_channelBytes * m_channelCount);
    else
        for (std::uint32_t c = 0; c < channels; ++c)
            m_storage[c].Allocate(m_channelBytes);
}

// Works directly on the caller's memory, which must stay valid as long as the buffer is used.
// Planar channels lie one after the other: with 200 bytes per channel, channel 1 starts at byte
// 200.
SampleBuffer::SampleBuffer(void* memory, std::uint32_t frames, std::uint32_t channels, std::uint32_t rate,
                           const SampleFormat& format)
    : m_format(&format),
      m_channelBytes(frames * format.bytesPerSample),
      m_channelCount(channels),
      m_rate(rate),
      m_baseRate(rate),
      m_frames(m_channelBytes >> format.shift)
{
    KOR_ASSERT(format.interleaved || channels <= 2, "planar buffer of %u channels", channels);
    auto* base = static_cast<std::uint8_t*>(memory);
    if (format.interleaved)
        m_storage[0].View(base, m_channelBytes * m_channelCount);
    else
        for (std::uint32_t c = 0; c < channels; ++c)
            m_storage[c].View(base + c * m_channelBytes, m_channelBytes);
}

// The caller owns the returned object. One frame is one byte here. The bytes are copied in
// directly, and once m_fixed is set AdvanceWrite and AddSample do nothing and FreeFrames returns
// 0.
SampleBuffer* SampleBuffer::MakeEncodedChunk(const void* bytes, std::uint32_t size)
{
    auto* chunk = new SampleBuffer(size, 1, 0, kFormatEncoded);
    if (size)
        std::memcpy(chunk->m_storage[0].bytes, bytes, size);
    chunk->m_fixed = true;
    return chunk;
}

// Interleaved channels share one fill count, which AdvanceWrite raises by the bytes of a single
// channel, so the division needs no channel count.
std::uint32_t SampleBuffer::Available(std::uint32_t channel) const
{
    if (channel >= m_channelCount || m_format->bytesPerSample == 0)
        return 0;
    const ChannelStorage& s = m_storage[m_format->interleaved ? 0 : channel];
    return s.filledBytes / m_format->bytesPerSample;
}

std::uint32_t SampleBuffer::FreeFrames(std::uint32_t channel) const
{
    if (m_fixed || channel >= m_channelCount || m_format->bytesPerSample == 0)
        return 0;
    const ChannelStorage& s = m_storage[m_format->interleaved ? 0 : channel];
    return s.freeBytes / m_format->bytesPerSample;
}

// pos counts bytes of one channel, so the interleaved branch multiplies it by the channel count to
// reach the shared storage. For 16-bit stereo, pos 4, channel 1 and frame 3 give 2*4 + 2*(1 + 3*2)
// = 22, wrapped at the storage size. The sums are 64-bit so that they do not overflow before the
// modulo. Callers rule out m_channelBytes 0 first, as it would be the divisor.
std::uint32_t SampleBuffer::BytePosition(std::uint32_t pos, std::uint32_t channel, std::uint32_t frame) const
{
    const std::uint32_t bps = m_format->bytesPerSample;
    if (m_format->interleaved) {
        const std::uint64_t total = std::uint64_t(m_channelCount) * m_channelBytes;
        return static_cast<std::uint32_t>(
            (std::uint64_t(m_channelCount) * pos + std::uint64_t(bps) * (channel + std::uint64_t(frame) * m_channelCount)) %
            total);
    }
    return static_cast<std::uint32_t>((pos + std::uint64_t(frame) * bps) % m_channelBytes);
}

// frame counts from the read position and wraps around the ring. It is not compared with the fill
// count, so callers check Available themselves. Formats without a case, encoded data among them,
// read as 0.
float SampleBuffer::ReadSample(std::uint32_t channel, std::uint32_t frame, bool normalise) const
{
    if (channel >= m_channelCount || m_channelBytes == 0)
        return 0.0f;
    const ChannelStorage& s = m_storage[m_format->interleaved ? 0 : channel];
    const std::uint8_t* p = s.bytes + BytePosition(s.readPos, channel, frame);
    switch (m_format->id) {
    case 1: {
        // Scaling by the positive maximum takes 127 to 1.0 and -128 to about -1.008, slightly
        // below -1.
        const float v = static_cast<float>(static_cast<std::int8_t>(*p));
        return normalise ? v * (1.0f / 127.0f) : v;
    }
    case 2: {
        const float v = static_cast<float>(*p);
        return normalise ? v * (1.0f / 255.0f) : v;
    }
    case 3: {
        std::int16_t raw;
        std::memcpy(&raw, p, 2);
        return normalise ? static_cast<float>(raw) * (1.0f / 32767.0f) : static_cast<float>(raw);
    }
    case 4: {
        std::uint16_t raw;
        std::memcpy(&raw, p, 2);
        return normalise ? static_cast<float>(raw) * (1.0f / 65535.0f) : static_cast<float>(raw);
    }
    case 5: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default:
        return 0.0f;
    }
}

// Computed from m_baseRate, so calls do not build on each other: at a base of 48000, 512 gives
// 96000 and a later 256 gives 48000 again.
void SampleBuffer::SetPitch(std::uint32_t value)
{
    const std::uint32_t pitch = value ? value : 1;
    m_rate = static_cast<std::uint32_t>(static_cast<double>(pitch) / 256.0 * m_baseRate);
}

ChannelView SampleBuffer::ChannelData(std::uint32_t channel) const
{
    const ChannelStorage& s = m_storage[m_format->interleaved || channel > 1 ? 0 : channel];
    return {s.wordCount, s.words};
}

// Gives an index in samples, not bytes, counted over all channels when interleaved: in stereo
// float a readPos of 8 gives (8 >> 2) * 2 = 4.
std::uint32_t SampleBuffer::ReadIndex(std::uint32_t channel) const
{
    if (m_format->interleaved)
        return (m_storage[0].readPos >> m_format->shift) * m_channelCount;
    return m_storage[channel > 1 ? 0 : channel].readPos >> m_format->shift;
}

std::uint32_t SampleBuffer::WriteIndex(std::uint32_t channel) const
{
    if (m_format->interleaved)
        return (m_storage[0].writePos >> m_format->shift) * m_channelCount;
    return m_storage[channel > 1 ? 0 : channel].writePos >> m_format->shift;
}

// Call this after the samples are in place. frames must not exceed FreeFrames, because the
// unsigned counts are not checked here. The position wraps: with 400 bytes per channel, writePos
// 360 plus 80 bytes becomes 40.
void SampleBuffer::AdvanceWrite(std::uint32_t frames)
{
    if (m_fixed || m_channelBytes == 0)
        return;
    const std::uint32_t bytes = frames * m_format->bytesPerSample;
    for (std::uint32_t i = 0; i < StorageCount(); ++i) {
        ChannelStorage& s = m_storage[i];
        s.writePos = static_cast<std::uint32_t>((std::uint64_t(s.writePos) + bytes) % m_channelBytes);
        s.filledBytes += bytes;
        s.freeBytes -= bytes;
    }
}

void SampleBuffer::AdvanceRead(std::uint32_t frames)
{
    if (m_channelBytes == 0)
        return;
    const std::uint32_t bytes = frames * m_format->bytesPerSample;
    for (std::uint32_t i = 0; i < StorageCount(); ++i) {
        ChannelStorage& s = m_storage[i];
        s.readPos = static_cast<std::uint32_t>((std::uint64_t(s.readPos) + bytes) % m_channelBytes);
        s.filledBytes -= bytes;
        s.freeBytes += bytes;
    }
}

// first and count are sample positions in the storage, independent of the read and write
// positions; interleaved storage counts every channel's sample. With 100 samples, first 90 and
// count 20 clear 90 to 99 and then 0 to 9.
void SampleBuffer::ClearRange(std::uint32_t first, std::uint32_t count, std::uint32_t channel)
{
    if (channel >= m_channelCount)
        return;
    ChannelStorage& s = m_storage[m_format->interleaved ? 0 : channel];
    const std::uint32_t bps = m_format->bytesPerSample;
    const std::uint32_t samples = m_format->interleaved ? m_frames * m_channelCount : m_frames;
    if (samples == 0)
        return;
    first %= samples;
    if (count > samples)
        count = samples;
    const std::uint32_t head = first + count <= samples ? count : samples - first;
    std::memset(s.bytes + std::size_t(first) * bps, 0, std::size_t(head) * bps);
    if (head < count)
        std::memset(s.bytes, 0, std::size_t(count - head) * bps);
}

void SampleBuffer::Reset(std::uint32_t mask)
{
    const bool all = mask & kResetAll;
    for (std::uint32_t i = 0; i < StorageCount(); ++i) {
        ChannelStorage& s = m_storage[i];
        if (all || (mask & kResetReadPos))
            s.readPos = 0;
        if (all || (mask & kResetFilled))
            s.filledBytes = 0;
        // A fixed buffer keeps its data, write position and free count; only the read position and
        // fill count can be reset.
        if (m_fixed)
            continue;
        if (all || (mask & kResetWritePos))
            s.writePos = 0;
        if (all || (mask & kResetFree))
            s.freeBytes = m_channelBytes;
        if ((all || (mask & kResetData)) && s.bytes)
            std::memset(s.bytes, 0, s.byteCount);
    }
}

// Adds to what the ring already holds, at frame counted from the write position, and leaves the
// position alone, so several sources can be summed before AdvanceWrite.
void SampleBuffer::AddSample(float value, std::uint32_t channel, std::uint32_t frame)
{
    if (m_fixed || channel >= m_channelCount || m_channelBytes == 0)
        return;
    ChannelStorage& s = m_storage[m_format->interleaved ? 0 : channel];
    std::uint8_t* p = s.bytes + BytePosition(s.writePos, channel, frame);
    auto addHalves = [p](std::int32_t v) {
        p[0] = static_cast<std::uint8_t>(p[0] + (v & 0xFF));
        p[1] = static_cast<std::uint8_t>(p[1] + ((v >> 8) & 0xFF));
    };
    switch (m_format->id) {
    case 1:
        *p = static_cast<std::uint8_t>(*p + static_cast<std::int32_t>(value * 127.0f));
        break;
    case 2:
        *p = static_cast<std::uint8_t>(*p + static_cast<std::int32_t>((value + 1.0f) * 0.5f * 255.0f));
        break;
    case 3:
        addHalves(static_cast<std::int32_t>(value * 32767.0f));
        break;
    case 4:
        addHalves(static_cast<std::int32_t>((value + 1.0f) * 0.5f * 65535.0f));
        break;
    case 5: {
        float v;
        std::memcpy(&v, p, 4);
        v += value;
        std::memcpy(p, &v, 4);
        break;
    }
    default:
        break;
    }
}

// byteOffset is in bytes, but stride counts 4-byte samples from one source frame to the next. The
// run does not wrap: it must fit between the write position and the end of the storage. The write
// position stays put until AdvanceWrite is called.
void SampleBuffer::WriteInterleaved(const void* source, std::uint32_t byteOffset, std::uint32_t frames,
                                    std::uint32_t stride)
{
    const auto* base = static_cast<const std::uint8_t*>(source) + byteOffset;
    for (std::uint32_t c = 0; c < m_channelCount && c < 2; ++c) {
        ChannelStorage& s = m_storage[m_format->interleaved ? 0 : c];
        const std::uint32_t start = WriteIndex(c);
        KOR_ASSERT(s.words && start + frames <= s.wordCount, "%u frames do not fit from %u", frames, start);
        for (std::uint32_t i = 0; i < frames; ++i)
            std::memcpy(&s.words[start + i], base + (std::size_t(c) + std::size_t(i) * stride) * 4, 4);
    }
}

}  // namespace kor::audio

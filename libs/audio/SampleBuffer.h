#pragma once

#include "audio/SampleFormat.h"
#include "audio/SoundSource.h"

#include <cstdint>

namespace kor::audio {

// Reset mask bits.
enum ResetParts : std::uint32_t {
    kResetAll = 0x01,
    kResetReadPos = 0x02,
    kResetFilled = 0x04,
    kResetWritePos = 0x08,
    kResetFree = 0x10,
    kResetData = 0x20,
    kResetPositions = 0x1E,  // positions and counters, data kept
};

// One channel's storage (or all channels of an interleaved buffer) with its ring positions, in
// bytes of one channel.
struct ChannelStorage {
    ChannelStorage() = default;
    ChannelStorage(const ChannelStorage&) = delete;
    ChannelStorage& operator=(const ChannelStorage&) = delete;
    ~ChannelStorage() { Free(); }

    // Frees the old storage, then zeroed storage of that size (16-byte aligned), positions 0,
    // nothing filled, every byte free.
    void Allocate(std::uint32_t bytes);
    // Views memory the caller owns (an endpoint's buffer) instead; nothing is freed later.
    void View(void* memory, std::uint32_t bytes);
    void Free();

    std::uint8_t* storage = nullptr;
    std::uint32_t size = 0;
    bool owned = false;
    std::uint32_t byteCount = 0;
    std::uint8_t* bytes = nullptr;
    std::uint32_t wordCount = 0;  // set only when the size is a multiple of 4
    float* words = nullptr;
    std::uint32_t halfWordCount = 0;  // set only when the size is even
    std::uint16_t* halfWords = nullptr;
    std::uint32_t writePos = 0;
    std::uint32_t readPos = 0;
    std::uint32_t freeBytes = 0;
    std::uint32_t filledBytes = 0;
};

// Ring buffers of samples, one per channel (or one interleaved), typed by a SampleFormat. No lock:
// one thread at a time (see the mixer for who owns which buffer when).
class SampleBuffer final : public SoundSource {
public:
    // Zeroed storage for frames x channels; a planar buffer has at most two channels.
    SampleBuffer(std::uint32_t frames, std::uint32_t channels, std::uint32_t rate, const SampleFormat& format);
    // A buffer over memory the caller owns (frames x channels interleaved, or one planar channel
    // after another), positions 0 and every frame free.
    SampleBuffer(void* memory, std::uint32_t frames, std::uint32_t channels, std::uint32_t rate,
                 const SampleFormat& format);
    // A fixed block of encoded bytes (one channel, rate 0): filled once through Bytes().
    static SampleBuffer* MakeEncodedChunk(const void* bytes, std::uint32_t size);

    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    std::uint32_t Available(std::uint32_t channel) const override;
    std::uint32_t ChannelCount() const override { return m_channelCount; }
    bool HasChannel(std::uint32_t channel) const override { return channel < m_channelCount; }
    std::uint32_t Rate() const override { return m_rate; }
    float ReadSample(std::uint32_t channel, std::uint32_t frame, bool normalise) const override;
    // Value 0 counts as 1.
    void SetPitch(std::uint32_t value) override;
    ChannelView ChannelData(std::uint32_t channel) const override;
    std::uint32_t ReadIndex(std::uint32_t channel) const override;
    std::uint32_t Capacity() const override { return m_frames; }

    std::uint32_t WriteIndex(std::uint32_t channel) const;
    // Frames that may still be written in the channel; 0 for a fixed buffer or a missing channel.
    std::uint32_t FreeFrames(std::uint32_t channel) const;
    const SampleFormat& Format() const { return *m_format; }
    bool IsFixed() const { return m_fixed; }
    void SetFixed(bool fixed) { m_fixed = fixed; }
    std::uint32_t BaseRate() const { return m_baseRate; }
    // Storage 0's bytes (the whole chunk of an encoded buffer).
    const std::uint8_t* Bytes() const { return m_storage[0].bytes; }
    std::uint8_t* Bytes() { return m_storage[0].bytes; }
    std::uint32_t ByteCount() const { return m_storage[0].byteCount; }
    const ChannelStorage& Storage(std::uint32_t index) const { return m_storage[index]; }

    void AdvanceWrite(std::uint32_t frames);
    void AdvanceRead(std::uint32_t frames);
    // Zeroes count samples of the channel from a sample index, wrapping once at the storage end.
    void ClearRange(std::uint32_t first, std::uint32_t count, std::uint32_t channel);
    void Reset(std::uint32_t mask);
    // Adds one value, converted to the format, at frame after the write position.
    void AddSample(float value, std::uint32_t channel, std::uint32_t frame);
    // De-interleaves frames 32-bit values per channel from source + byteOffset (value i of channel
    // c at (c + i x stride) x 4) into the channels from their write index; positions unchanged. The
    // caller makes sure the frames fit before the storage end.
    void WriteInterleaved(const void* source, std::uint32_t byteOffset, std::uint32_t frames, std::uint32_t stride);

private:
    std::uint32_t StorageCount() const { return m_format->interleaved ? 1u : m_channelCount; }
    // Byte offset of a sample in its storage, from a position of one channel.
    std::uint32_t BytePosition(std::uint32_t pos, std::uint32_t channel, std::uint32_t frame) const;

    const SampleFormat* m_format;
    ChannelStorage m_storage[2];
    std::uint32_t m_channelBytes;
    std::uint32_t m_channelCount;
    std::uint32_t m_rate;
    std::uint32_t m_baseRate;
    bool m_fixed = false;
    std::uint32_t m_frames;
};

}  // namespace kor::audio

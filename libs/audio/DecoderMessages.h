#pragma once

#include <cstdint>

// Messages between a decoder slot's users and its "VorbisWorker". Integers are big-endian, samples
// 32-bit floats in the machine's byte order. Every message carries the lending generation of the
// slot it was made for, so that nothing of one user of a slot reaches the next.
//
// To the worker:
//   0  u8   op: kOpStart (a new stream; its first bytes hold the headers) or kOpMore (the next bytes)
//   1  u32  generation
//   5  ...  encoded bytes
//
// From the worker, kOpDecoded:
//   0  u8   20
//   1  u32  input bytes consumed since the previous message
//   5  u32  frame count f
//   9  u8   channel count c
//   10 u32  sample rate in Hz
//   14 u32  generation
//   18 u16  zero
//   20 ...  4 x f x c bytes of samples, interleaved by frame
//
// From the worker, kOpConsumed (bytes used, no frames) and kOpFailed (the stream's headers could
// not be read; the stream is dropped):
//   0  u8   2 or 1
//   1  u32  input bytes consumed since the previous message
//   5  u32  generation
namespace kor::audio::decoder {

inline constexpr std::uint8_t kOpStart = 0;
inline constexpr std::uint8_t kOpMore = 10;
inline constexpr std::uint8_t kOpDecoded = 20;
inline constexpr std::uint8_t kOpConsumed = 2;
inline constexpr std::uint8_t kOpFailed = 1;

inline constexpr std::uint32_t kRequestHeaderSize = 5;
inline constexpr std::uint32_t kDecodedHeaderSize = 20;
inline constexpr std::uint32_t kShortReplySize = 9;

inline std::uint32_t ReadU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline void WriteU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// A reply as read from its bytes; valid is false when the bytes are too short for its op.
struct Reply {
    bool valid = false;
    std::uint8_t op = 0;
    std::uint32_t consumed = 0;
    std::uint32_t generation = 0;
    std::uint32_t frames = 0;
    std::uint8_t channels = 0;
    std::uint32_t rate = 0;
    const std::uint8_t* samples = nullptr;  // kOpDecoded only
    std::uint64_t sampleBytes = 0;          // bytes after the header
};

inline Reply ParseReply(const std::uint8_t* data, std::uint64_t size)
{
    Reply r;
    if (!data || size < 1)
        return r;
    r.op = data[0];
    if (r.op == kOpDecoded) {
        if (size < kDecodedHeaderSize)
            return r;
        r.consumed = ReadU32(data + 1);
        r.frames = ReadU32(data + 5);
        r.channels = data[9];
        r.rate = ReadU32(data + 10);
        r.generation = ReadU32(data + 14);
        r.samples = data + kDecodedHeaderSize;
        r.sampleBytes = size - kDecodedHeaderSize;
        r.valid = true;
    } else if (r.op == kOpConsumed || r.op == kOpFailed) {
        if (size < kShortReplySize)
            return r;
        r.consumed = ReadU32(data + 1);
        r.generation = ReadU32(data + 5);
        r.valid = true;
    }
    return r;
}

}  // namespace kor::audio::decoder

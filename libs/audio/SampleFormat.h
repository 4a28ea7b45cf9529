#pragma once

#include <cstdint>

namespace kor::audio {

// A sample layout. Formats are static records told apart by their address.
struct SampleFormat {
    std::uint32_t id;              // 1 S8, 2 U8, 3 S16, 4 U16, 5 float, 6 encoded bytes, 0 empty
    std::uint32_t bytesPerSample;  // one sample of one channel
    std::uint32_t shift;           // log2 of bytesPerSample
    std::uint8_t interleaved;      // 1 = all channels in one storage, frame by frame
    std::uint8_t encoded;          // 1 = compressed stream bytes that need a decoder
};

extern const SampleFormat kFormatS8;
extern const SampleFormat kFormatS8Interleaved;
extern const SampleFormat kFormatU8;
extern const SampleFormat kFormatU8Interleaved;
extern const SampleFormat kFormatS16;
extern const SampleFormat kFormatS16Interleaved;
extern const SampleFormat kFormatU16;
extern const SampleFormat kFormatU16Interleaved;
extern const SampleFormat kFormatFloat;              // every decoded sound, block, voice and group buffer
extern const SampleFormat kFormatFloatInterleaved;
extern const SampleFormat kFormatEncoded;            // streamed sounds and their chunks
extern const SampleFormat kFormatEmpty;              // a free voice

}  // namespace kor::audio

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor::audio::testing {

struct SoundSpec {
    std::uint32_t rate = 44100;
    std::uint32_t channels = 1;
    float seconds = 0.5f;
    // Audio pages per chunk after chunk 0 (which holds the header pages).
    std::uint32_t pagesPerChunk = 1;
    // Audio packets per page: small numbers give many pages.
    std::uint32_t packetsPerPage = 4;
    std::uint32_t seed = 1;
};

// An Ogg Vorbis stream made by the reference encoder from a deterministic signal (tones and a
// little noise), cut into chunks at page starts: chunk 0 holds every header page, each further
// chunk whole audio pages, so no packet crosses a chunk's end.
struct EncodedSound {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<std::vector<std::uint8_t>> chunks;
    std::vector<std::size_t> pageStarts;  // byte offset of every page
    std::size_t headerBytes = 0;          // bytes of the header pages
};

EncodedSound BuildSound(const SoundSpec& spec);

// Decoded by the one-shot decoder of the push-mode library (16-bit output): frames and samples.
struct ShortDecode {
    int frames = 0;
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples;
};
ShortDecode DecodeWithStb(const std::vector<std::uint8_t>& bytes);

// Decoded by the reference decoder (float, interleaved); empty when the stream is unreadable.
struct FloatDecode {
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::vector<float> samples;  // interleaved
    std::size_t Frames() const { return channels ? samples.size() / channels : 0; }
};
FloatDecode DecodeWithReference(const std::vector<std::uint8_t>& bytes);

// Decoded in one go by the push-mode library's own pull decoder (float): the data the decoder
// workers should produce.
FloatDecode DecodeWithStbFloat(const std::vector<std::uint8_t>& bytes);

// Damaged copies: the identification header's magic overwritten (headers unreadable).
std::vector<std::uint8_t> WithBrokenHeader(const std::vector<std::uint8_t>& bytes);

// A sound container: the header fields as given (big-endian), one chunk entry per group id naming
// that group, then the data.
struct ContainerSpec {
    std::uint32_t frames = 0;
    std::uint32_t rate = 44100;
    std::uint32_t channels = 1;
    std::int32_t chunkCount = 1;
    std::vector<std::uint32_t> chunkGroups;  // entries written: max(chunkCount, 0) unless given
    char magic[4] = {'K', 'O', 'R', 'A'};
};
std::vector<std::uint8_t> MakeContainer(const ContainerSpec& spec, const std::vector<std::uint8_t>& data);

}  // namespace kor::audio::testing

#pragma once

#include <array>
#include <cstdint>

namespace kor {

// What the transport worker expects of the content it fetches, attached to each request and handed
// back to its handler with the data: the CRC-32 and optional Whirlpool digest of the container, and
// for groups the file count, content kind and storage form that decide how the payloads are built.
struct Kx5Expectation {
    std::uint32_t fileCount = 1;
    std::uint8_t kind = 0;          // 3: image data converted to raw pixels
    bool viaHttp = false;
    std::uint32_t crc = 0;
    bool hasDigest = false;
    bool keepContainer = false;     // the disk cache stores the container as fetched
    std::array<std::uint8_t, 64> digest{};
    // Set by a transport that checksummed the container while it arrived, with the bytes still in
    // cache: the CRC-32 of the container as fetched (its reserved tail left out).
    bool hasReceivedCrc = false;
    std::uint32_t receivedCrc = 0;
};

}  // namespace kor

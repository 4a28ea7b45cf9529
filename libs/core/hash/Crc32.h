#pragma once

#include <cstdint>
#include <span>

// CRC-32 of IEEE 802.3 and zlib: reflected polynomial 0xEDB88320, initial value all ones, result
// complemented. Content containers and error-report de-duplication compare against it.
namespace kor::hash {

// Any thread. Checksum of the bytes (0 for none).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// Any thread. Continues a running checksum: Crc32(Crc32(a), b) equals Crc32 of a followed by b.
std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace kor::hash

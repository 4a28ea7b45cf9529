#include "core/hash/Crc32.h"

#include <zlib.h>

namespace kor::hash {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes)
{
    return Crc32(0, bytes);
}

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
    // crc32_z takes a size_t length, so buffers above 4 GiB need no splitting.
    return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

}  // namespace kor::hash

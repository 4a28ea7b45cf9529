#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kor::io {

// ByteReader::ReadString's work on bytes of its own, for decoders that keep their own cursor over a
// reader's bytes: replaces out with the UTF-8 form of the zero-terminated Windows-1252 string at start
// and returns its length (the terminator not counted), or kNoString with out empty when no
// terminator lies within the left bytes.
inline constexpr std::size_t kNoString = static_cast<std::size_t>(-1);
std::size_t ReadStringBytes(const std::uint8_t* start, std::size_t left, std::string& out);

}  // namespace kor::io

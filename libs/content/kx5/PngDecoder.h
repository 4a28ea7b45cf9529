#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace kor::Kx5 {

// Largest image side accepted from content.
inline constexpr std::uint32_t kMaxImageSide = 16384;

// Where a decoded image goes: called once with the image's width and height after its header has
// been read; returns room for width * height * 4 bytes of RGBA, or null to refuse the image.
using PngDestination = std::function<std::uint8_t*(std::uint32_t width, std::uint32_t height)>;

// Decodes the PNG image at the start of bytes into 8-bit RGBA (palette, grey, 16-bit and
// interlaced images converted; opaque images get alpha 255). consumed is set to the bytes taken,
// through the end chunk. False when the image is not a valid PNG, is larger than kMaxImageSide on a
// side, declares more rows than the bytes after its header could inflate to (refused before the
// destination is asked), or the destination refuses it. The destination's room need not be
// cleared: every pixel is written before true is returned. Any thread.
bool DecodePng(std::span<const std::uint8_t> bytes, std::size_t& consumed, const PngDestination& destination);

}  // namespace kor::Kx5

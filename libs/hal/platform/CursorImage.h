#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kor::hal {

// The largest side of a cursor picture in pixels. Cursors are small (a scaled sprite frame); a
// larger side is a broken picture, refused before anything is allocated for it.
inline constexpr std::int32_t kMaxCursorSide = 256;

// A cursor picture: width x height pixels, rows top to bottom, four bytes a pixel (red, green,
// blue, alpha; alpha 0 is transparent), and the hot spot, the pixel at the pointer's position.
struct CursorImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t hotX = 0;
    std::int32_t hotY = 0;
    std::vector<std::uint8_t> rgba;
};

// True when image can be a cursor: sides of 1 to kMaxCursorSide pixels, exactly width x height x 4
// bytes of pixels and the hot spot inside the picture. Else false with *why naming the fault.
bool CheckCursorImage(const CursorImage& image, std::string* why);

// A cursor picture made from the caller's pixels (copied; rgba is not read afterwards). A hot spot
// outside the picture is moved to its nearest pixel: callers clamp it to the picture's width and
// height, which is one past the last pixel. Empty, with *why, when the pixels are missing or the
// picture fails CheckCursorImage.
std::optional<CursorImage> MakeCursorImage(std::span<const std::uint8_t> rgba, std::int32_t width, std::int32_t height,
                                           std::int32_t hotX, std::int32_t hotY, std::string* why);

}  // namespace kor::hal

/*
 * Checks cursor pictures and builds them from raw pixels. Both public functions test the sides
 * before the byte count, which is computed only from sides known to be positive and small. They
 * differ on the hot spot: CheckCursorImage refuses one outside the picture, MakeCursorImage moves
 * it inside.
 */
#include "hal/platform/CursorImage.h"

#include <algorithm>

namespace kor::hal {
namespace {

// Returns false so that a check can report and refuse in one statement; why may be null.
bool RefuseCursor(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
    return false;
}

bool AreCursorSidesUsable(std::int32_t width, std::int32_t height, std::string* why)
{
    if (width < 1 || height < 1 || width > kMaxCursorSide || height > kMaxCursorSide) {
        return RefuseCursor(why, "cursor picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                     " pixels: each side must be 1 to " + std::to_string(kMaxCursorSide));
    }
    return true;
}

// Sides already checked: at most 256 x 256 x 4 bytes.
std::size_t CursorByteCount(std::int32_t width, std::int32_t height)
{
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

bool HasCursorByteCount(std::int32_t width, std::int32_t height, std::size_t bytes, std::string* why)
{
    // A 32 x 32 picture needs 32 * 32 * 4 = 4096 bytes; more is refused as well as fewer.
    const std::size_t expected = CursorByteCount(width, height);
    if (bytes == expected)
        return true;
    return RefuseCursor(why, "cursor picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels has " +
                                 std::to_string(bytes) + " bytes, not " + std::to_string(expected));
}

}  // namespace

bool CheckCursorImage(const CursorImage& image, std::string* why)
{
    if (!AreCursorSidesUsable(image.width, image.height, why))
        return false;
    if (!HasCursorByteCount(image.width, image.height, image.rgba.size(), why))
        return false;
    if (image.hotX < 0 || image.hotY < 0 || image.hotX >= image.width || image.hotY >= image.height) {
        return RefuseCursor(why, "cursor hot spot (" + std::to_string(image.hotX) + ", " + std::to_string(image.hotY) +
                                     ") lies outside the picture");
    }
    return true;
}

std::optional<CursorImage> MakeCursorImage(std::span<const std::uint8_t> rgba, std::int32_t width, std::int32_t height,
                                           std::int32_t hotX, std::int32_t hotY, std::string* why)
{
    // A null pointer gets its own message ahead of the size checks.
    if (!rgba.data()) {
        RefuseCursor(why, "cursor picture without pixels");
        return std::nullopt;
    }
    if (!AreCursorSidesUsable(width, height, why) || !HasCursorByteCount(width, height, rgba.size(), why))
        return std::nullopt;
    CursorImage image;
    image.width = width;
    image.height = height;
    // The side check came first, so width - 1 is at least 0 and the clamp range is valid. With
    // width 32, a hotX of 32 becomes 31 and -5 becomes 0.
    image.hotX = std::clamp(hotX, 0, width - 1);
    image.hotY = std::clamp(hotY, 0, height - 1);
    image.rgba.assign(rgba.begin(), rgba.end());
    return image;
}

}  // namespace kor::hal

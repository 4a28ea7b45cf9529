#include "graphics/ui/sprites/DecodePng.h"

namespace kor::graphics {

bool DecodePng(Image& image, ByteBufferView& view, std::int32_t maxSide)
{
    image.Clear();
    std::size_t consumed = 0;
    const auto destination = [&image, maxSide](std::uint32_t width, std::uint32_t height) -> std::uint8_t* {
        if (maxSide < 0 || width > static_cast<std::uint32_t>(maxSide) || height > static_cast<std::uint32_t>(maxSide))
            return nullptr;
        // The decoder's side limit keeps both within int32 and their byte count within the image's
        // range; it writes every pixel before it succeeds.
        if (!image.ResizeForOverwrite(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)))
            return nullptr;
        return image.Pixels();
    };
    const bool decoded = Kx5::DecodePng(view.Remaining(), consumed, destination);
    if (!decoded) {
        image.Clear();
        return false;
    }
    view.m_readPosition += consumed;
    return true;
}

}  // namespace kor::graphics

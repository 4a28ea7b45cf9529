#include "graphics/ui/sprites/DecodePng.h"

#include "content/kx5/PngDecoder.h"

namespace kor::graphics {

bool DecodePng(Image& image, ByteBufferView& view)
{
    image.Clear();
    std::size_t consumed = 0;
    const bool decoded = Kx5::DecodePng(view.Remaining(), consumed, [&image](std::uint32_t width, std::uint32_t height) {
        // The decoder's side limit keeps both within int32 and their byte count within Resize's range.
        if (!image.Resize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)))
            return static_cast<std::uint8_t*>(nullptr);
        return image.Pixels();
    });
    if (!decoded) {
        image.Clear();
        return false;
    }
    view.m_readPosition += consumed;
    return true;
}

}  // namespace kor::graphics

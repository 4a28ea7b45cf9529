// Fuzz target for PNG decoding into images: the input is a run of bytes decoded file after file
// until a decode fails. Each decoded image is RGBA of its size and the read position only moves
// forward within the input; a failure leaves the image cleared and the position where it was.
#include "content/kx5/ByteBufferView.h"
#include "graphics/ui/sprites/DecodePng.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void CheckPng(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kor::ByteBufferView view = kor::ByteBufferView::Of(kor::MakeKx5Buffer(std::span<const std::uint8_t>(data, size)));
    kor::graphics::Image image;
    for (int files = 0; files < 8; ++files) {
        const std::uint64_t before = view.m_readPosition;
        if (!kor::graphics::DecodePng(image, view)) {
            CheckPng(image.Width() == 0 && image.Height() == 0 && image.Pixels() == nullptr);
            CheckPng(view.m_readPosition == before);
            break;
        }
        CheckPng(view.m_readPosition > before && view.m_readPosition <= size);
        CheckPng(image.PixelBytes() == static_cast<std::uint64_t>(image.Width()) * image.Height() * 4);
    }
    return 0;
}

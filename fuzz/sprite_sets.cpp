// Fuzz target for the sprite-set decoder: the input is one sprite-set file, held in a buffer of
// exactly its size. A decoded list holds images whose pixel buffers match their sizes; a refused
// palette or true-colour set leaves the list empty; no byte outside the input is read.
#include "FuzzCheck.h"
#include "content/kx5/ByteBufferView.h"
#include "graphics/ui/sprites/DecodeSpriteSet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using kor::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kor::ByteBufferView view = kor::ByteBufferView::Of(kor::MakeKx5Buffer(std::span<const std::uint8_t>(data, size)));
    std::vector<kor::graphics::Image> images(1);
    const bool decoded = kor::graphics::DecodeSpriteSet(images, view);
    if (size < 2) {
        Check(!decoded && images.size() == 1);
        return 0;
    }
    if (!decoded)
        Check(images.empty());
    for (const auto& image : images) {
        Check(image.Width() >= 0 && image.Height() >= 0);
        Check(image.PixelBytes() == static_cast<std::uint64_t>(image.Width()) * image.Height() * 4);
    }
    return 0;
}

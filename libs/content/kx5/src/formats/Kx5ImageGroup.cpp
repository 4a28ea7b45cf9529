#include "content/kx5/Kx5Container.h"

#include "content/kx5/src/formats/BigEndian.h"
#include "content/kx5/PngDecoder.h"

#include <utility>

namespace kor::Kx5 {
namespace {

// More levels than any image side has bits cannot all be valid images.
constexpr std::uint32_t kMaxMipCount = 32;
constexpr std::size_t kOutputHeaderSize = 9;
// Textures are drawn on the GPU: no texture of the game comes near this side, and a cube of six
// such faces with its mip levels still fits kMaxPayloadSize.
constexpr std::uint32_t kMaxTextureSide = 4096;
// The fewest bytes one level takes in the input: its 4 skipped bytes and the signature, header,
// data and end chunks of a PNG file.
constexpr std::uint64_t kSmallestLevel = 4 + 8 + 25 + 12 + 12;

}  // namespace

bool ConvertImageGroup(ByteBuffer& payload)
{
    const std::span<const std::uint8_t> input = payload.Span();
    ByteBuffer output;
    std::size_t written = 0;
    std::size_t at = 0;
    bool complete = false;

    const auto finish = [&] {
        // Only converted bytes are kept: a conversion that stopped early leaves no unwritten tail.
        if (written < output.Size())
            output.SetSize(written, kSetSizeReallocate | kSetSizeKeep);
        payload = std::move(output);
        return complete;
    };

    if (input.empty())
        return finish();
    const std::uint32_t faces = input[at++];
    std::uint32_t mips = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    for (std::uint32_t face = 0; face < faces; ++face) {
        if (at >= input.size())
            return finish();
        const std::uint32_t faceMips = input[at++];
        if (face == 0) {
            if (faceMips == 0 || faceMips > kMaxMipCount)
                return finish();
            mips = faceMips;
        } else if (faceMips != mips) {
            return finish();
        }
        for (std::uint32_t level = 0; level < mips; ++level) {
            if (input.size() - at < 4)
                return finish();
            at += 4;
            const auto destination = [&](std::uint32_t w, std::uint32_t h) -> std::uint8_t* {
                if (face == 0 && level == 0) {
                    // The output is sized for every face here: refused unless each face's levels
                    // could be in the input at all, and the side within the texture budget.
                    if (w > kMaxTextureSide || h > kMaxTextureSide ||
                        std::uint64_t{faces} * mips * kSmallestLevel > input.size())
                        return nullptr;
                    std::uint64_t total = 0;
                    for (std::uint32_t j = 0; j < mips; ++j)
                        total += std::uint64_t{w >> j} * (h >> j) * 4;
                    const std::uint64_t size = kOutputHeaderSize + faces * total;
                    if (size > kMaxPayloadSize)
                        return nullptr;
                    width = w;
                    height = h;
                    output.Resize(static_cast<std::size_t>(size));
                    std::uint8_t* header = output.Data();
                    header[0] = static_cast<std::uint8_t>(mips);
                    detail::StoreBigEndian32(header + 1, width);
                    detail::StoreBigEndian32(header + 5, height);
                    written = kOutputHeaderSize;
                } else if (w != (width >> level) || h != (height >> level)) {
                    return nullptr;
                }
                return output.Data() + written;
            };
            std::size_t consumed = 0;
            if (!DecodePng(input.subspan(at), consumed, destination))
                return finish();
            at += consumed;
            written += std::size_t{width >> level} * (height >> level) * 4;
        }
    }
    complete = faces > 0;
    return finish();
}

}  // namespace kor::Kx5

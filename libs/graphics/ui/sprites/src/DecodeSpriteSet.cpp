#include "graphics/ui/sprites/DecodeSpriteSet.h"

#include <cstring>
#include <limits>

namespace kor::graphics {
namespace {

// A sprite set's count word is its last two bytes, big-endian:
//   bit 15     form: 1 true colour, 0 palette
//   bits 0-14  N, the number of sprites
//
// True-colour form (all sprites W x H, margins 0):
//   0  u8   format; only 0 is decoded
//   1  u8   alpha flag; exactly 1: every sprite has an alpha plane
//   2  u16  W
//   4  u16  H
//   6  N blocks of W x H R, G, B triplets (row-major), then W x H alphas when the flag is 1
//
// Palette form, T = size - 8N - 7, P = byte at T + 4:
//   0        N blocks: u8 flags (bit 0 column-major, bit 1 alpha plane follows), w x h indexes,
//            w x h alphas when flagged
//   T - 3P   palette entries 1 to P, R, G, B (entry 0 is transparent; stored black reads as 000001)
//   T        u16 canvas width, u16 canvas height, u8 P
//   T + 5    N u16 x offsets, N y offsets, N widths, N heights
constexpr std::uint16_t kTrueColourForm = 0x8000;
constexpr std::uint8_t kColumnMajor = 0x01;
constexpr std::uint8_t kHasAlphaPlane = 0x02;

std::uint32_t ReadU16(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) << 8 | at[1];
}

bool FitsImage(std::uint64_t width, std::uint64_t height)
{
    return width * height * 4 <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
}

bool DecodeTrueColour(std::vector<Image>& images, const std::uint8_t* data, std::uint64_t size, std::uint32_t count)
{
    // Checked before anything is read: the header, every block and the count word lie in the data.
    if (size < 8) {
        images.clear();
        return false;
    }
    const bool hasAlpha = data[1] == 1;
    const std::uint32_t width = ReadU16(data + 2);
    const std::uint32_t height = ReadU16(data + 4);
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (!FitsImage(width, height) || 6 + std::uint64_t{count} * pixels * (hasAlpha ? 4 : 3) + 2 > size) {
        images.clear();
        return false;
    }
    images.resize(count);
    const std::uint8_t* block = data + 6;
    for (Image& image : images) {
        if (!image.Resize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)))
            return false;
        std::uint8_t* out = image.Pixels();
        for (std::uint64_t i = 0; i < pixels; ++i) {
            out[i * 4] = block[i * 3];
            out[i * 4 + 1] = block[i * 3 + 1];
            out[i * 4 + 2] = block[i * 3 + 2];
            out[i * 4 + 3] = 255;
        }
        block += pixels * 3;
        if (hasAlpha) {
            for (std::uint64_t i = 0; i < pixels; ++i)
                out[i * 4 + 3] = block[i];
            block += pixels;
        }
    }
    return true;
}

struct PaletteLayout {
    std::uint64_t trailer = 0;       // T
    std::uint64_t paletteStart = 0;  // T - 3P
    std::uint32_t paletteSize = 0;   // P
};

std::uint32_t SpriteField(const std::uint8_t* data, const PaletteLayout& layout, std::uint32_t count,
                          std::uint32_t table, std::uint32_t sprite)
{
    return ReadU16(data + layout.trailer + 5 + 2 * (std::uint64_t{table} * count + sprite));
}

// The palette form's well-formedness: the trailer and palette inside the data, every block ending at
// or before the palette, every index within the palette, every image within Resize's range.
bool CheckPaletteSet(const std::uint8_t* data, std::uint64_t size, std::uint32_t count, PaletteLayout& layout)
{
    const std::uint64_t tail = 8 * std::uint64_t{count} + 7;
    if (size < tail)
        return false;
    layout.trailer = size - tail;
    layout.paletteSize = data[layout.trailer + 4];
    if (layout.trailer < 3 * std::uint64_t{layout.paletteSize})
        return false;
    layout.paletteStart = layout.trailer - 3 * std::uint64_t{layout.paletteSize};
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t w = SpriteField(data, layout, count, 2, i);
        const std::uint64_t h = SpriteField(data, layout, count, 3, i);
        if (!FitsImage(w, h) || at + 1 > layout.paletteStart)
            return false;
        const std::uint8_t flags = data[at++];
        if (at + w * h > layout.paletteStart)
            return false;
        for (std::uint64_t p = 0; p < w * h; ++p) {
            if (data[at + p] > layout.paletteSize)
                return false;
        }
        at += w * h;
        if (flags & kHasAlphaPlane) {
            if (at + w * h > layout.paletteStart)
                return false;
            at += w * h;
        }
    }
    return true;
}

bool DecodePalette(std::vector<Image>& images, const std::uint8_t* data, std::uint64_t size, std::uint32_t count)
{
    PaletteLayout layout;
    if (!CheckPaletteSet(data, size, count, layout)) {
        images.clear();
        return false;
    }
    images.resize(count);
    const std::int32_t canvasWidth = static_cast<std::int32_t>(ReadU16(data + layout.trailer));
    const std::int32_t canvasHeight = static_cast<std::int32_t>(ReadU16(data + layout.trailer + 2));
    std::uint32_t palette[256] = {};
    for (std::uint32_t i = 1; i <= layout.paletteSize; ++i) {
        const std::uint8_t* entry = data + layout.paletteStart + 3 * (i - 1);
        const std::uint32_t colour = std::uint32_t{entry[0]} << 16 | std::uint32_t{entry[1]} << 8 | entry[2];
        palette[i] = colour == 0 ? 1 : colour;
    }
    std::vector<std::uint8_t> alphas;
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto x = static_cast<std::int32_t>(SpriteField(data, layout, count, 0, i));
        const auto y = static_cast<std::int32_t>(SpriteField(data, layout, count, 1, i));
        const auto w = static_cast<std::int32_t>(SpriteField(data, layout, count, 2, i));
        const auto h = static_cast<std::int32_t>(SpriteField(data, layout, count, 3, i));
        Image& image = images[i];
        if (!image.Resize(w, h))
            return false;
        image.SetMargins({x, y, canvasWidth - w - x, canvasHeight - h - y});
        const std::uint8_t flags = data[at++];
        const bool columnMajor = (flags & kColumnMajor) != 0;
        // Plane byte n of the sprite's order names this pixel index.
        auto pixelOf = [&](std::int32_t n) { return columnMajor ? (n % h) * w + n / h : n; };
        const std::int32_t pixels = w * h;
        std::uint8_t* out = image.Pixels();
        for (std::int32_t n = 0; n < pixels; ++n) {
            const std::uint32_t colour = palette[data[at + n]];
            std::uint8_t* pixel = out + static_cast<std::size_t>(pixelOf(n)) * 4;
            pixel[0] = static_cast<std::uint8_t>(colour >> 16);
            pixel[1] = static_cast<std::uint8_t>(colour >> 8);
            pixel[2] = static_cast<std::uint8_t>(colour);
            pixel[3] = colour != 0 ? 255 : 0;
        }
        at += static_cast<std::uint64_t>(pixels);
        if (flags & kHasAlphaPlane) {
            alphas.assign(static_cast<std::size_t>(pixels), 255);
            bool anyTranslucent = false;
            for (std::int32_t n = 0; n < pixels; ++n) {
                alphas[static_cast<std::size_t>(pixelOf(n))] = data[at + n];
                anyTranslucent = anyTranslucent || data[at + n] != 255;
            }
            at += static_cast<std::uint64_t>(pixels);
            if (anyTranslucent) {
                for (std::int32_t p = 0; p < pixels; ++p)
                    out[static_cast<std::size_t>(p) * 4 + 3] = alphas[static_cast<std::size_t>(p)];
            }
        }
    }
    return true;
}

}  // namespace

bool DecodeSpriteSet(std::vector<Image>& images, ByteBufferView& view)
{
    if (view.m_size < 2 || !view.m_data)
        return false;
    const std::uint8_t* data = view.m_data;
    const std::uint32_t word = ReadU16(data + view.m_size - 2);
    const std::uint32_t count = word & 0x7FFF;
    if (word & kTrueColourForm) {
        if (data[0] != 0)
            return true;
        const bool decoded = DecodeTrueColour(images, data, view.m_size, count);
        view.m_readPosition = view.m_size;
        return decoded;
    }
    const bool decoded = DecodePalette(images, data, view.m_size, count);
    view.m_readPosition = view.m_size;
    return decoded;
}

}  // namespace kor::graphics

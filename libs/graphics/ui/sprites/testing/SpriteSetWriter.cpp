/*
 * Builds sprite-set files in memory so that tests can feed a decoder known input. The palette form
 * writes pixels first, then the palette and the size tables; the true-colour form starts with a
 * short header. Both end with a 16-bit sprite count, with the top bit set for true colour.
 */
#include "SpriteSetWriter.h"

namespace kor::graphics::testing {
namespace {

// Big-endian, keeping the low 16 bits: 0x1234 goes out as 0x12, 0x34.
void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

std::vector<std::uint8_t> WritePaletteSet(std::uint16_t canvasWidth, std::uint16_t canvasHeight,
                                          const std::vector<std::uint32_t>& palette,
                                          const std::vector<PaletteSprite>& sprites)
{
    std::vector<std::uint8_t> out;
    for (const auto& sprite : sprites) {
        // Pixel data goes out as given: the caller must keep its length in step with width *
        // height and the flags.
        out.push_back(sprite.flags);
        out.insert(out.end(), sprite.indexes.begin(), sprite.indexes.end());
        out.insert(out.end(), sprite.alphas.begin(), sprite.alphas.end());
    }
    for (std::uint32_t colour : palette) {
        out.push_back(static_cast<std::uint8_t>(colour >> 16));
        out.push_back(static_cast<std::uint8_t>(colour >> 8));
        out.push_back(static_cast<std::uint8_t>(colour));
    }
    PutU16(out, canvasWidth);
    PutU16(out, canvasHeight);
    // The size takes one byte, so a palette may hold at most 255 entries; 256 would be written as
    // 0.
    out.push_back(static_cast<std::uint8_t>(palette.size()));
    // Each property is a table of its own, all x values before all y values, rather than one
    // record per sprite.
    for (const auto& sprite : sprites)
        PutU16(out, sprite.x);
    for (const auto& sprite : sprites)
        PutU16(out, sprite.y);
    for (const auto& sprite : sprites)
        PutU16(out, sprite.width);
    for (const auto& sprite : sprites)
        PutU16(out, sprite.height);
    PutU16(out, static_cast<std::uint32_t>(sprites.size()));
    return out;
}

std::vector<std::uint8_t> WriteTrueColourSet(std::uint8_t format, std::uint8_t alphaFlag, std::uint16_t width,
                                             std::uint16_t height, const std::vector<TrueColourSprite>& sprites)
{
    std::vector<std::uint8_t> out{format, alphaFlag};
    PutU16(out, width);
    PutU16(out, height);
    for (const auto& sprite : sprites) {
        out.insert(out.end(), sprite.rgb.begin(), sprite.rgb.end());
        if (alphaFlag == 1)
            out.insert(out.end(), sprite.alphas.begin(), sprite.alphas.end());
    }
    // Three sprites give 0x8003; the count must stay below 0x8000 to keep clear of the marker bit.
    PutU16(out, 0x8000u | static_cast<std::uint32_t>(sprites.size()));
    return out;
}

}  // namespace kor::graphics::testing

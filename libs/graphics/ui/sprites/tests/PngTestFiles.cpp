/*
 * Builds small PNG files in memory with libpng, and a fixed table of descriptions to build them
 * from. PngCases fills each spec with seeded random samples within the range of its depth or
 * palette. WritePng packs the rows with PackRow, gives libpng the header, palette and
 * transparency, and gathers the output through AppendBytes. The samples form one row-major list
 * that is read without a size check, so a spec needs width x height x channels of them.
 */
#include "PngTestFiles.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <random>
#include <stdexcept>

namespace kor::graphics::pngfiles {
namespace {

// libpng calls this many times for one file, so each piece is added at the end. The io pointer is
// the vector that WritePng passes to png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing is buffered outside the vector. A null flush function would make libpng fall back on its
// own, which treats the io pointer as a FILE.
void FlushNothing(png_structp) {}

int Channels(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    // Palette images land here: one index per pixel.
    default: return 1;
    }
}

// Packs one row of samples at the file's bit depth, big-endian for 16 bits, MSB first below 8.
std::vector<std::uint8_t> PackRow(const PngSpec& spec, int y)
{
    const int channels = Channels(spec.colourType);
    const int values = spec.width * channels;
    // Rounded up to whole bytes: 13 one-bit values take (13 + 7) / 8 = 2 bytes. The bytes start at
    // zero, which the |= below depends on.
    std::vector<std::uint8_t> row((static_cast<std::size_t>(values) * spec.bitDepth + 7) / 8);
    for (int i = 0; i < values; ++i) {
        const std::uint32_t v = spec.samples[static_cast<std::size_t>(y) * values + i];
        if (spec.bitDepth == 16) {
            row[i * 2] = static_cast<std::uint8_t>(v >> 8);
            row[i * 2 + 1] = static_cast<std::uint8_t>(v);
        } else if (spec.bitDepth == 8) {
            row[i] = static_cast<std::uint8_t>(v);
        } else {
            const int bit = i * spec.bitDepth;
            // At depth 2, value 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4. A value
            // too large for the depth would spill into its left neighbour.
            row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - spec.bitDepth - bit % 8));
        }
    }
    return row;
}

}  // namespace

std::vector<std::uint8_t> WritePng(const PngSpec& spec)
{
    std::vector<std::uint8_t> out;
    std::vector<std::vector<std::uint8_t>> rows;
    for (int y = 0; y < spec.height; ++y)
        rows.push_back(PackRow(spec, y));
    // These point into rows, which must stay alive and unchanged until png_write_png is done.
    std::vector<png_bytep> rowPointers;
    for (auto& row : rows)
        rowPointers.push_back(row.data());

    std::vector<png_color> palette;
    for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    png_color_16 transparent{};
    transparent.gray = spec.transparentGrey;
    transparent.red = spec.transparentRgb[0];
    transparent.green = spec.transparentRgb[1];
    transparent.blue = spec.transparentRgb[2];
    // Everything with a destructor exists before the jump point.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back here with a nonzero result. Its structs are
    // freed first, and the exception then unwinds the vectors in the normal way.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the test file");
    }
    png_set_write_fn(png, &out, &AppendBytes, &FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bitDepth,
                 spec.colourType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // Palette alphas win if both kinds of transparency are set, since a file has one tRNS chunk.
    if (!spec.paletteAlphas.empty())
        png_set_tRNS(png, info, spec.paletteAlphas.data(), static_cast<int>(spec.paletteAlphas.size()), nullptr);
    else if (spec.hasTransparentColour)
        png_set_tRNS(png, info, nullptr, 0, &transparent);
    png_set_rows(png, info, rowPointers.data());
    // The identity transform writes the rows as they are, so byte order and bit packing have to be
    // right already.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<PngSpec> PngCases()
{
    // All cases draw from this one generator, so adding or moving a case changes the samples of
    // those after it.
    std::mt19937 random(41);
    auto make = [&](std::string name, int colourType, int depth, bool interlaced = false) {
        PngSpec spec;
        spec.name = std::move(name);
        // An odd width leaves the last byte of a one-channel row partly filled at depths 1, 2 and
        // 4.
        spec.width = 13;
        spec.height = 11;
        spec.colourType = colourType;
        spec.bitDepth = depth;
        spec.interlaced = interlaced;
        // A palette holds at most 2^depth entries.
        const int entries = std::min(6, 1 << depth);
        // Palette samples must name an existing entry: indexes reach 1 at depth 1, 3 at depth 2,
        // and 5 at depths 4 and 8.
        const std::uint32_t limit = colourType == PNG_COLOR_TYPE_PALETTE ? entries - 1u : (1u << depth) - 1;
        const std::size_t count = static_cast<std::size_t>(spec.width) * spec.height * Channels(colourType);
        for (std::size_t i = 0; i < count; ++i)
            spec.samples.push_back(std::uniform_int_distribution<std::uint32_t>(0, limit)(random));
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            for (int i = 0; i < entries * 3; ++i)
                spec.palette.push_back(static_cast<std::uint8_t>(random()));
        }
        return spec;
    };
    std::vector<PngSpec> cases;
    for (int depth : {1, 2, 4, 8}) {
        cases.push_back(make("palette" + std::to_string(depth), PNG_COLOR_TYPE_PALETTE, depth));
        PngSpec withAlpha = make("palette-trns" + std::to_string(depth), PNG_COLOR_TYPE_PALETTE, depth);
        // Fewer alphas than entries: the entries beyond them are opaque.
        withAlpha.paletteAlphas = {0, 128, 255, 7};
        // The counts come to 2 of 2 entries at depth 1, 3 of 4 at depth 2, and 4 of 6 at depths 4
        // and 8.
        withAlpha.paletteAlphas.resize(std::min<std::size_t>(4, withAlpha.palette.size() / 3 - (depth == 1 ? 0 : 1)));
        cases.push_back(withAlpha);
    }
    for (int depth : {1, 2, 4, 8, 16}) {
        cases.push_back(make("grey" + std::to_string(depth), PNG_COLOR_TYPE_GRAY, depth));
        PngSpec keyed = make("grey-trns" + std::to_string(depth), PNG_COLOR_TYPE_GRAY, depth);
        keyed.hasTransparentColour = true;
        // The key is taken from the picture itself, so at least one pixel matches it.
        keyed.transparentGrey = static_cast<std::uint16_t>(keyed.samples[3]);
        cases.push_back(keyed);
    }
    for (int depth : {8, 16}) {
        cases.push_back(make("grey-alpha" + std::to_string(depth), PNG_COLOR_TYPE_GRAY_ALPHA, depth));
        cases.push_back(make("rgb" + std::to_string(depth), PNG_COLOR_TYPE_RGB, depth));
        cases.push_back(make("rgba" + std::to_string(depth), PNG_COLOR_TYPE_RGB_ALPHA, depth));
        PngSpec keyed = make("rgb-trns" + std::to_string(depth), PNG_COLOR_TYPE_RGB, depth);
        keyed.hasTransparentColour = true;
        for (int c = 0; c < 3; ++c)
            keyed.transparentRgb[c] = static_cast<std::uint16_t>(keyed.samples[c]);
        cases.push_back(keyed);
    }
    // The samples stay in plain row order here too; libpng splits the rows into the Adam7 passes.
    PngSpec interlaced = make("rgba8-adam7", PNG_COLOR_TYPE_RGB_ALPHA, 8, true);
    cases.push_back(interlaced);
    return cases;
}

}  // namespace kor::graphics::pngfiles

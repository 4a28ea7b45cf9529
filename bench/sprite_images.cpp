// PNG decoding into images (the content store's decoder behind DecodePng) against the same libpng
// transforms called directly into one buffer, on a 1024 x 1024 texture-like file (RGB noise over
// gradients) and a UI-like one (RGBA, flat panels with soft edges).
#include "RatioReport.h"
#include "content/kx5/ByteBufferView.h"
#include "graphics/ui/sprites/DecodePng.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <span>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 1024;

// libpng hands over the encoded file in pieces, so each call appends. The pointer fetched here is
// the vector given to png_set_write_fn.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Expects kSide * kSide * channels bytes, with 4 channels written as RGBA and other counts as RGB.
// The result is empty if libpng reports an error.
std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& pixels, int channels)
{
    std::vector<std::uint8_t> out;
    std::vector<png_bytep> rows(kSide);
    // The rows point into the caller's pixels without copying them. The cast is there because
    // libpng's row type is not const.
    for (int y = 0; y < kSide; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(pixels.data()) + static_cast<std::size_t>(y) * kSide * channels;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, where setjmp then returns nonzero. The
    // vectors are declared above it so that a jump does not skip their destructors.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, &AppendPngBytes, nullptr);
    png_set_IHDR(png, info, kSide, kSide, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    // Writes the whole file in one call, from the header to the end chunk, so the header fields
    // and rows must be set beforehand.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Files {
    std::vector<std::uint8_t> texture;
    std::vector<std::uint8_t> ui;
};

const Files& GetFiles()
{
    static const Files files = [] {
        // The fixed seed gives the same noise on each run, so results from different runs are
        // about the same files.
        std::mt19937 random(5);
        std::vector<std::uint8_t> texture(static_cast<std::size_t>(kSide) * kSide * 3);
        std::vector<std::uint8_t> ui(static_cast<std::size_t>(kSide) * kSide * 4);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                std::uint8_t* t = &texture[(static_cast<std::size_t>(y) * kSide + x) * 3];
                // The sum can pass 255 and wraps in the cast: x = 1023 with noise 23 gives 255 +
                // 23 = 278, stored as 22.
                t[0] = static_cast<std::uint8_t>(x / 4 + random() % 24);
                t[1] = static_cast<std::uint8_t>(y / 4 + random() % 24);
                t[2] = static_cast<std::uint8_t>((x + y) / 8 + random() % 24);
                std::uint8_t* u = &ui[(static_cast<std::size_t>(y) * kSide + x) * 4];
                // The picture is cut into cells of 128 x 96, and a cell is empty when its column
                // plus row divides by 3. The point (130, 10) is in column 1, row 0, so it belongs
                // to a panel.
                const bool panel = (x / 128 + y / 96) % 3 != 0;
                // Distance in pixels to the nearest border of the cell, 0 on the border itself.
                const int edge = std::min({x % 128, 127 - x % 128, y % 96, 95 - y % 96});
                u[0] = panel ? 0x3A : 0;
                u[1] = panel ? 0x2C : 0;
                u[2] = panel ? 0x1E : 0;
                // Alpha rises over the outer pixels of a panel: 0, 64, 128, 192, then 4 * 64 =
                // 256, held at 255.
                u[3] = panel ? static_cast<std::uint8_t>(std::min(255, edge * 64)) : 0;
            }
        }
        return Files{Encode(texture, 3), Encode(ui, 4)};
    }();
    return files;
}

// The numbers are the benchmarks' Arg values: 0 picks the texture-like file, anything else the
// UI-like one.
const std::vector<std::uint8_t>& FileOf(std::int64_t which)
{
    return which == 0 ? GetFiles().texture : GetFiles().ui;
}

struct RawRead {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

void ReadRaw(png_structp png, png_bytep out, png_size_t count)
{
    auto* read = static_cast<RawRead*>(png_get_io_ptr(png));
    // position never passes the size, so this subtraction can't wrap, as position + count could
    // for a huge count. png_error does not return; it jumps to the setjmp in DecodeRaw.
    if (count > read->bytes.size() - read->position)
        png_error(png, "past the end");
    std::memcpy(out, read->bytes.data() + read->position, count);
    read->position += count;
}

// libpng called directly with the same transforms, rows straight into one RGBA buffer.
bool DecodeRaw(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& pixels, std::vector<png_bytep>& rows)
{
    RawRead read{file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &read, &ReadRaw);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
    // These steps bring the pixels to 8 bits with four channels. The filler adds an opaque fourth
    // byte to RGB and leaves files that already have alpha alone.
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    png_set_strip_16(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Puts the requested transforms into effect, so it must follow them and come before the rows
    // are read.
    png_read_update_info(png, info);
    // The caller must have given rows at least height entries and pixels width * height * 4 bytes.
    // The callers here size both for 1024 x 1024.
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.data() + static_cast<std::size_t>(y) * width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void BM_KorDecodePng(benchmark::State& state)
{
    const auto& file = FileOf(state.range(0));
    const auto buffer = kor::MakeKx5Buffer(std::span<const std::uint8_t>(file));
    kor::graphics::Image image;
    for (auto _ : state) {
        // A new view for each pass, so decoding starts at the front of the file again. The buffer
        // is made once, outside the timing.
        kor::ByteBufferView view = kor::ByteBufferView::Of(buffer);
        if (!kor::graphics::DecodePng(image, view))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.Pixels());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_LibpngDecodePng(benchmark::State& state)
{
    const auto& file = FileOf(state.range(0));
    // The first pass allocates this memory; later ones keep it and only pay for zeroing.
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows(kSide);
    for (auto _ : state) {
        // Fresh zeroed pixels each time, as an image's Resize gives.
        pixels.assign(static_cast<std::size_t>(kSide) * kSide * 4, 0);
        if (!DecodeRaw(file, pixels, rows))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    // Items are pixels, which makes items_per_second the pixel rate that the ratio table reads.
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

BENCHMARK(BM_KorDecodePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LibpngDecodePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    const auto filesDecode = [] {
        const auto& files = GetFiles();
        std::printf("texture-like file %zu bytes, UI-like file %zu bytes\n", files.texture.size(), files.ui.size());
        for (std::int64_t which : {0, 1}) {
            const auto buffer = kor::MakeKx5Buffer(std::span<const std::uint8_t>(FileOf(which)));
            kor::ByteBufferView view = kor::ByteBufferView::Of(buffer);
            kor::graphics::Image image;
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide) * kSide * 4);
            std::vector<png_bytep> rows(kSide);
            // The order matters: the bytes are compared only after both decoders have succeeded.
            // Colour under fully transparent pixels counts too. A failed decode also ends in the
            // message about disagreement.
            if (!kor::graphics::DecodePng(image, view) || !DecodeRaw(FileOf(which), pixels, rows) ||
                std::memcmp(image.Pixels(), pixels.data(), pixels.size()) != 0) {
                std::printf("the decoders disagree on file %lld\n", static_cast<long long>(which));
                return false;
            }
        }
        return true;
    };
    // This table compares rates instead of times, so a higher ratio is better. The substituted
    // names must match the registered benchmarks, and the Arg value pairs each file with itself.
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "PNG pixels per second, DecodePng / libpng direct (above 1 is faster):",
                                    kor::bench::PairsBySubstitution(runs, "BM_KorDecodePng", "BM_LibpngDecodePng"),
                                    "items_per_second");
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, filesDecode);
}

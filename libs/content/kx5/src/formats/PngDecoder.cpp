#include "content/kx5/PngDecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace kor::Kx5 {
namespace {

// Everything the decode touches lives here, outside the frame that calls setjmp, so that a jump
// back from libpng's error path finds it intact.
struct DecodeState {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    std::vector<png_bytep> rows;
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~DecodeState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void ReadBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* state = static_cast<DecodeState*>(png_get_io_ptr(png));
    if (count > state->bytes.size() - state->position) {
        png_error(png, "image runs past the group data");
        return;
    }
    std::memcpy(out, state->bytes.data() + state->position, count);
    state->position += count;
}

void OnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Deflate emits at most 258 bytes for every 2 bits it reads (a longest match in the shortest codes),
// so n compressed bytes inflate to at most about 1032 n; (n + 1) x 1032 leaves room for the rest.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Whether the rows the header declares could come out of the bytes left: the fewest bytes those
// rows inflate to (each row's filter byte and packed samples; interlaced rows, spread over seven
// passes, at least the packed samples) against the most the remaining bytes could inflate to.
bool RowsFitData(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerPixel, bool interlaced,
                 std::uint64_t bytesLeft)
{
    const std::uint64_t needed =
        interlaced ? width * height * bitsPerPixel / 8 : height * (1 + (width * bitsPerPixel + 7) / 8);
    return needed <= (bytesLeft + 1) * kMaxInflateRatio;
}

// The decode proper. Nothing with a destructor is created between setjmp and the last libpng call.
bool Run(DecodeState& state, const PngDestination& destination)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_read_fn(state.png, &state, &ReadBytes);
    png_set_user_limits(state.png, kMaxImageSide, kMaxImageSide);
    png_read_info(state.png, state.info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(state.png, state.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    // Refused before anything the size of the image is asked for: a header may declare any size.
    const std::uint64_t bitsPerPixel =
        std::uint64_t{png_get_channels(state.png, state.info)} * static_cast<std::uint64_t>(depth);
    const bool interlaced = interlace != PNG_INTERLACE_NONE;
    if (!RowsFitData(width, height, bitsPerPixel, interlaced, state.bytes.size() - state.position))
        return false;
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(state.png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(state.png);
    if (png_get_valid(state.png, state.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(state.png);
    if (depth == 16)
        png_set_strip_16(state.png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(state.png);
    png_set_filler(state.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    if (png_get_rowbytes(state.png, state.info) != static_cast<png_size_t>(width) * 4)
        return false;

    std::uint8_t* pixels = destination(width, height);
    if (!pixels)
        return false;
    state.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        state.rows[y] = pixels + static_cast<std::size_t>(y) * width * 4;
    png_read_image(state.png, state.rows.data());
    png_read_end(state.png, nullptr);
    return true;
}

}  // namespace

bool DecodePng(std::span<const std::uint8_t> bytes, std::size_t& consumed, const PngDestination& destination)
{
    consumed = 0;
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        return false;
    DecodeState state;
    state.bytes = bytes;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
    if (!state.png)
        return false;
    state.info = png_create_info_struct(state.png);
    if (!state.info)
        return false;
    if (!Run(state, destination))
        return false;
    consumed = state.position;
    return true;
}

}  // namespace kor::Kx5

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
    png_get_IHDR(state.png, state.info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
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

#pragma once

#include "content/kx5/ByteBufferView.h"
#include "content/kx5/PngDecoder.h"
#include "graphics/ui/sprites/Image.h"

namespace kor::graphics {

inline constexpr std::int32_t kMaxPngSide = static_cast<std::int32_t>(Kx5::kMaxImageSide);

// Decodes the PNG file that starts at the view's read position into image as 8-bit RGBA, through
// the content store's decoder. On success the read position ends after the file's last byte (so
// files stored back to back decode one per call). False, with image cleared and the read position
// unchanged, for anything that is not a whole valid PNG within the view, declares more than its data
// could hold, or is wider or taller than maxSide (the budget of the caller's kind of picture, at
// most the decoder's side limit); nothing the size of the image is allocated for those. Any thread.
bool DecodePng(Image& image, ByteBufferView& view, std::int32_t maxSide = kMaxPngSide);

}  // namespace kor::graphics

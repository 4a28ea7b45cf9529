#pragma once

#include "content/kx5/ByteBufferView.h"
#include "graphics/ui/sprites/Image.h"

namespace kor::graphics {

// Decodes the PNG file that starts at the view's read position into image as 8-bit RGBA, through
// the content store's decoder. On success the read position ends after the file's last byte (so
// files stored back to back decode one per call). False, with image cleared and the read position
// unchanged, for anything that is not a whole valid PNG within the view or is larger than the
// decoder's side limit. Any thread.
bool DecodePng(Image& image, ByteBufferView& view);

}  // namespace kor::graphics

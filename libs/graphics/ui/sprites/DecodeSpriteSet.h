#pragma once

#include "content/kx5/ByteBufferView.h"
#include "graphics/ui/sprites/Image.h"

#include <vector>

namespace kor::graphics {

// Decodes one sprite-set file (all of the view's bytes, addressed from their start) into images,
// one per sprite, with the margins that place each on its canvas. True when decoded, and also for a
// true-colour set of a format other than 0, which leaves images exactly as given. False for fewer
// than 2 bytes (images untouched) and, with images emptied, for a set whose declared sections do not
// lie inside the data or whose palette indexes exceed the palette. Any thread; reads nothing else.
bool DecodeSpriteSet(std::vector<Image>& images, ByteBufferView& view);

}  // namespace kor::graphics

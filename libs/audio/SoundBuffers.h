#pragma once

#include "audio/SampleBuffer.h"
#include "core/SharedPtr.h"

#include <vector>

namespace kor::audio {

// A sound's data as voices receive it: for a resident sound item 0 holds the whole decoded sound
// (float planar); for a streamed sound each item is one encoded chunk, chunk 0 beginning with the
// stream's headers.
using SoundBuffers = std::vector<shared_ptr<SampleBuffer>>;

}  // namespace kor::audio

#pragma once

#include <cstdint>

namespace kor::render {

// A fresh id from the one process-wide counter that buffers, textures, render targets and queries
// share. Any thread; never 0.
std::uint64_t NextGpuObjectId();

}  // namespace kor::render

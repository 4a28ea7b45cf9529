#pragma once

#include <cstdint>
#include <vector>

namespace kor::math {

// A process-wide list of four 32-bit integers, all 0, for callers that must pass such a list.
// Built on first use (safe from any thread), destroyed at process exit; never changes.
const std::vector<int32_t>& GetZeroQuad();

}  // namespace kor::math

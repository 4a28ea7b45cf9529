#pragma once

#include <cstdint>

namespace kor::game {

enum class LoopMode : std::int32_t {
    Counted = 0,  // loops, counting each pass of the end
    Endless = 1,  // loops without counting
    Once = 2,     // never loops
};

}  // namespace kor::game

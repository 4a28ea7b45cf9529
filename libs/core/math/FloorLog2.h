#pragma once

#include <cstdint>

namespace kor::util {

// Position of the highest set bit of n (n halved until it is 0, counting); -1 for 0.
inline int FloorLog2(uint32_t n) {
    int result = -1;
    while (n != 0) {
        n >>= 1;
        ++result;
    }
    return result;
}

}  // namespace kor::util

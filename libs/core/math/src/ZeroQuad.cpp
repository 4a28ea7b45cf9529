/*
 * Hands out one shared read-only vector of four zeros, built on first use.
 */
#include "core/math/ZeroQuad.h"

namespace kor::math {

const std::vector<int32_t>& GetZeroQuad() {
    static const std::vector<int32_t> quad(4, 0);
    return quad;
}

}  // namespace kor::math

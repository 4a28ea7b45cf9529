#include "graphics/models/DrawKeys.h"

#include <cmath>

namespace kor::graphics {

std::uint32_t DrawKeyDistance(float distance)
{
    if (!(distance > 0.0f))
        return 0;
    const double rounded = std::floor(static_cast<double>(distance) + 0.5);
    if (rounded >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(rounded);
}

}  // namespace kor::graphics

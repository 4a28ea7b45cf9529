#include "graphics/models/DrawKeys.h"

#include <cmath>

namespace kor::graphics {

std::uint32_t DrawKeyDistance(float distance)
{
    if (!(distance > 0.0f))
        return 0;
    // Rounded half up: the sum is positive, so truncating it is its floor (no library call).
    const double sum = static_cast<double>(distance) + 0.5;
    if (sum >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(sum);
}

}  // namespace kor::graphics

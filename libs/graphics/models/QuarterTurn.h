#pragma once

#include <cstdint>
#include <functional>

namespace kor::graphics {

// (x, z) turned by turns quarter turns about the vertical axis: one turn maps (x, z) to (z, -x).
// negate gives -v in the coordinates' own type (signed bytes saturate, for one).
template <class T, class Negate = std::negate<T>>
void TurnQuarterXZ(T& x, T& z, std::int32_t turns, Negate negate = {})
{
    const T ox = x;
    const T oz = z;
    switch (turns & 3) {
    case 1:
        x = oz;
        z = static_cast<T>(negate(ox));
        break;
    case 2:
        x = static_cast<T>(negate(ox));
        z = static_cast<T>(negate(oz));
        break;
    case 3:
        x = static_cast<T>(negate(oz));
        z = ox;
        break;
    default:
        break;
    }
}

}  // namespace kor::graphics

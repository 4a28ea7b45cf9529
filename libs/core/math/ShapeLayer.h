#pragma once

#include <cstdint>

namespace kor::game {

// Layer of a scenery shape type: 0 to 3 and 23 give 0; 4 to 8 and 24 give 1; 9 to 21 give 2;
// 22 and 25 to 255 give 3.
inline uint8_t ShapeLayer(uint8_t shapeType) {
    if (shapeType <= 3 || shapeType == 23) {
        return 0;
    }
    if (shapeType <= 8 || shapeType == 24) {
        return 1;
    }
    if (shapeType <= 21) {
        return 2;
    }
    return 3;
}

}  // namespace kor::game

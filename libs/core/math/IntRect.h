#pragma once

#include <cstdint>

namespace kor::math {

// An integer rectangle (x, y, width, height) as the world map keeps its source and display areas.
struct IntRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Grows the rectangle to take in other. Exact for rectangles of non-negative coordinates below
    // 12800 when started from the empty form (12800, 12800, -12800, -12800), which then stays as it
    // is until a first rectangle arrives.
    void Include(const IntRect& other)
    {
        if (other.x < x) {
            width += x - other.x;
            x = other.x;
        }
        if (other.y < y) {
            height += y - other.y;
            y = other.y;
        }
        if (x + width < other.x + other.width)
            width = other.x + other.width - x;
        if (y + height < other.y + other.height)
            height = other.y + other.height - y;
    }

    // Both edges included.
    bool Contains(std::int32_t px, std::int32_t py) const
    {
        return px >= x && px <= x + width && py >= y && py <= y + height;
    }

    bool operator==(const IntRect&) const = default;
};

}  // namespace kor::math

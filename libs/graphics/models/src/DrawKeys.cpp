#include "graphics/models/DrawKeys.h"

#include <cmath>

namespace kor::graphics {

namespace {

// Where each field of one key form goes; an inverted distance is stored as its complement in its
// 32-bit field, an inverted range byte as 255 - byte.
struct DrawKeyLayout {
    std::uint8_t categoryShift;
    std::uint8_t programShift;
    std::uint8_t distanceShift;
    bool distanceInverted;
    std::uint8_t rangeShift;
    bool rangeInverted;
};

constexpr DrawKeyLayout kDrawKeyLayouts[6] = {
    {56, 0, 24, false, 16, true},   // 0: nearest first
    {56, 0, 24, true, 16, false},   // 1: farthest first
    {56, 40, 8, false, 0, true},    // 2: by program, then nearest
    {56, 40, 8, true, 0, false},    // 3: by program, then farthest
    {24, 0, 32, false, 16, true},   // 4: distance word on top, nearest first
    {24, 0, 32, true, 16, false},   // 5: distance word on top, farthest first
};

}  // namespace

std::uint32_t DrawKeyDistance(float distance)
{
    if (!(distance > 0.0f))
        return 0;
    const double rounded = std::floor(static_cast<double>(distance) + 0.5);
    if (rounded >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(rounded);
}

std::uint64_t MakeDrawKey(std::int32_t sortKind, std::uint32_t category, std::uint16_t program, std::uint8_t rangeByte,
                          std::uint32_t distance)
{
    if (sortKind < 0 || sortKind >= 6)
        return 0;
    const DrawKeyLayout& layout = kDrawKeyLayouts[sortKind];
    const std::uint64_t d = layout.distanceInverted ? static_cast<std::uint32_t>(~distance) : distance;
    const std::uint64_t r = layout.rangeInverted ? 255u - rangeByte : rangeByte;
    return (static_cast<std::uint64_t>(category) << layout.categoryShift) |
           (static_cast<std::uint64_t>(program) << layout.programShift) | (d << layout.distanceShift) |
           (r << layout.rangeShift);
}

}  // namespace kor::graphics

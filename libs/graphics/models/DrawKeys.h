#pragma once

#include <cstddef>
#include <cstdint>

namespace kor::graphics {

// The category of most model draws (mesh groups and primitives) in their keys.
inline constexpr std::uint32_t kDrawCategory_Model = 2;
// The category of minimap draws of primitives.
inline constexpr std::uint32_t kDrawCategory_Minimap = 4;

// The distance field of a draw key: distance + 0.5 truncated; 0 for a distance that is not above
// 0 (NaN included); distances past the 32-bit range saturate.
std::uint32_t DrawKeyDistance(float distance);

namespace detail {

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

inline constexpr DrawKeyLayout kDrawKeyLayouts[6] = {
    {56, 0, 24, false, 16, true},   // 0: nearest first
    {56, 0, 24, true, 16, false},   // 1: farthest first
    {56, 40, 8, false, 0, true},    // 2: by program, then nearest
    {56, 40, 8, true, 0, false},    // 3: by program, then farthest
    {24, 0, 32, false, 16, true},   // 4: distance word on top, nearest first
    {24, 0, 32, true, 16, false},   // 5: distance word on top, farthest first
};

}  // namespace detail

// The 64-bit draw key of a mesh group or model primitive for a bucket of sortKind (0 .. 5; any
// other kind gives 0): category c, program id p, range byte r and distance field d. Kinds 0 and
// 1 put the category in bits 56-63 and sort by distance first; kinds 2 and 3 put the program in
// bits 40-55 (the bits the program-depth sort rewrites) and the distance below it; kinds 4 and 5
// put the distance in the top word and the category at bit 24. Odd kinds sort farthest first.
// Inline: every draw submission builds one per pass.
inline std::uint64_t MakeDrawKey(std::int32_t sortKind, std::uint32_t category, std::uint16_t program,
                                 std::uint8_t rangeByte, std::uint32_t distance)
{
    if (sortKind < 0 || sortKind >= 6)
        return 0;
    const detail::DrawKeyLayout& layout = detail::kDrawKeyLayouts[sortKind];
    const std::uint64_t d = layout.distanceInverted ? static_cast<std::uint32_t>(~distance) : distance;
    const std::uint64_t r = layout.rangeInverted ? 255u - rangeByte : rangeByte;
    return (static_cast<std::uint64_t>(category) << layout.categoryShift) |
           (static_cast<std::uint64_t>(program) << layout.programShift) | (d << layout.distanceShift) |
           (r << layout.rangeShift);
}

// The distance and range fields of one draw's keys under every sort kind, worked out once for all
// the passes it takes part in: Key(kind, category, program) is MakeDrawKey(kind, category, program,
// rangeByte, distance).
class DrawKeyTails {
public:
    DrawKeyTails(std::uint8_t rangeByte, std::uint32_t distance)
    {
        for (std::size_t kind = 0; kind < 6; ++kind) {
            const detail::DrawKeyLayout& layout = detail::kDrawKeyLayouts[kind];
            const std::uint64_t d = layout.distanceInverted ? static_cast<std::uint32_t>(~distance) : distance;
            const std::uint64_t r = layout.rangeInverted ? 255u - rangeByte : rangeByte;
            m_tails[kind] = (d << layout.distanceShift) | (r << layout.rangeShift);
        }
    }
    std::uint64_t Key(std::int32_t sortKind, std::uint32_t category, std::uint16_t program) const
    {
        if (sortKind < 0 || sortKind >= 6)
            return 0;
        const detail::DrawKeyLayout& layout = detail::kDrawKeyLayouts[sortKind];
        return (static_cast<std::uint64_t>(category) << layout.categoryShift) |
               (static_cast<std::uint64_t>(program) << layout.programShift) | m_tails[sortKind];
    }

private:
    std::uint64_t m_tails[6];
};

}  // namespace kor::graphics

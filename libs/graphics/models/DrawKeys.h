#pragma once

#include <cstdint>

namespace kor::graphics {

// The category of most model draws (mesh groups and primitives) in their keys.
inline constexpr std::uint32_t kDrawCategory_Model = 2;
// The category of minimap draws of primitives.
inline constexpr std::uint32_t kDrawCategory_Minimap = 4;

// The distance field of a draw key: distance + 0.5 truncated; 0 for a distance that is not above
// 0 (NaN included); distances past the 32-bit range saturate.
std::uint32_t DrawKeyDistance(float distance);

// The 64-bit draw key of a mesh group or model primitive for a bucket of sortKind (0 .. 5; any
// other kind gives 0): category c, program id p, range byte r and distance field d. Kinds 0 and
// 1 put the category in bits 56-63 and sort by distance first; kinds 2 and 3 put the program in
// bits 40-55 (the bits the program-depth sort rewrites) and the distance below it; kinds 4 and 5
// put the distance in the top word and the category at bit 24. Odd kinds sort farthest first.
std::uint64_t MakeDrawKey(std::int32_t sortKind, std::uint32_t category, std::uint16_t program, std::uint8_t rangeByte,
                          std::uint32_t distance);

}  // namespace kor::graphics

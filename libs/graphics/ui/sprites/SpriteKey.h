#pragma once

#include <cstdint>

namespace kor::graphics {

// Sprite key bits the cache reads; the others only keep keys apart.
//   0-15  sprite id: the sprite archive's group   17  icon sprite (Icon pages, never loaded)
//   18    a holder's flag                         19-20, 21-44  outline mode, shadow colour
//   45    cutscene sprite (Cutscene pages)        63  sign: negative keys are Default
inline constexpr std::uint64_t kSpriteIdMask = 0xFFFF;
inline constexpr std::uint64_t kIconSpriteBit = 1ull << 17;
inline constexpr std::uint64_t kPinFlagBit = 18;
inline constexpr std::uint64_t kCutsceneSpriteBit = 1ull << 45;
inline constexpr std::uint64_t kNoSprite = ~0ull;

enum class SpritePageKind : std::uint8_t { Default = 0, Icon = 1, Cutscene = 2 };

inline bool IsNegativeSpriteKey(std::uint64_t key)
{
    return static_cast<std::int64_t>(key) < 0;
}

inline SpritePageKind PageKindOf(std::uint64_t key)
{
    if (IsNegativeSpriteKey(key))
        return SpritePageKind::Default;
    if (key & kIconSpriteBit)
        return SpritePageKind::Icon;
    if (key & kCutsceneSpriteBit)
        return SpritePageKind::Cutscene;
    return SpritePageKind::Default;
}

// The key of the count-th picture made from pixels (count from 1): the low 32 bits count down from
// 0xFF81FFFF with bits 17-22 clear, and the completed rounds of 2^17 pictures go to bits 46-62, so
// keys never repeat within 2^34 pictures and never take bit 17, 45 or 63.
inline std::uint64_t MakeImageKey(std::uint64_t count)
{
    const std::uint64_t low = (0 - count) & 0xFF81FFFFull;
    const std::uint64_t round = ((count - 1) >> 17) & ((1ull << 17) - 1);
    return low | round << 46;
}

}  // namespace kor::graphics

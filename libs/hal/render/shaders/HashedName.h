#pragma once

#include <cstdint>
#include <string_view>

// Names and texts the GPU sees (uniform and block names, stage sources, program keys) are found in
// caches by a 64-bit FNV-1 hash; every cache also compares the text on a hit, so two texts whose
// hashes collide never share an entry.
namespace kor::render {

inline constexpr std::uint64_t kFnv1OffsetBasis64 = 0xCBF29CE484222325ull;
inline constexpr std::uint64_t kFnv1Prime64 = 0x00000100000001B3ull;

// 64-bit FNV-1 (multiply, then mix the byte in). The empty text hashes to 0 so that an absent
// stage contributes nothing to a program key.
constexpr std::uint64_t HashShaderText(std::string_view text)
{
    if (text.empty())
        return 0;
    std::uint64_t h = kFnv1OffsetBasis64;
    for (char c : text)
        h = (h * kFnv1Prime64) ^ static_cast<std::uint8_t>(c);
    return h;
}

// Mixes value into key: key ^= value + 0x9E3779B9 + (key << 6) + (key >> 2), 64-bit wrap-around.
constexpr std::uint64_t CombineHash(std::uint64_t key, std::uint64_t value)
{
    return key ^ (value + 0x9E3779B9ull + (key << 6) + (key >> 2));
}

// How callers name a uniform or block: the zero-terminated text and its hash, made once and kept.
struct HashedName {
    constexpr HashedName() = default;
    constexpr explicit HashedName(const char* name) : text(name), hash(HashShaderText(name ? name : "")) {}

    const char* text = "";
    std::uint64_t hash = 0;
};

}  // namespace kor::render

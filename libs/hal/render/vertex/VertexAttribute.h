#pragma once

#include "core/hash/Fnv.h"

#include <cstdint>
#include <string_view>

namespace kor::graphics {

// 32-bit FNV-1 of the text (multiply, then XOR), as GPU-visible names are hashed. Null hashes as "".
constexpr std::uint32_t HashAttributeName(const char* text)
{
    return hash::Fnv1Hash32(text ? std::string_view(text) : std::string_view());
}

// One attribute of a vertex as the shader library describes it; the GL layer only reads it.
// Trivially copyable: the name points at text that outlives every layout (the shared tables).
struct VertexAttribute {
    // Usage of an attribute that no buffer feeds: its GL array stays disabled.
    static constexpr std::uint8_t kUsageUnfed = 16;

    VertexAttribute() = default;
    // Computes the key and the name hash; constexpr so that static attribute sets carry their
    // hashes from the start, whatever the order of static initialisation. `attributeTag` is the
    // index within the usage (the texture-coordinate set 0-3, else 0).
    constexpr VertexAttribute(const char* attributeName, std::int32_t attributeStream, std::uint8_t attributeFormat,
                              bool attributeNormalised = false, std::uint8_t attributeUsage = 0,
                              std::int32_t attributeTag = 0)
        : nameHash(HashAttributeName(attributeName)), name(attributeName), stream(attributeStream),
          format(attributeFormat), normalised(attributeNormalised ? 1 : 0), usage(attributeUsage), tag(attributeTag)
    {
        key = ComputeKey(nameHash, stream, format, normalised, usage, tag);
    }

    // The key: the name hash with, in order, the 64-bit FNV-1a of the stream (4 bytes), format,
    // normalised and usage (1 byte each) and usage index (4 bytes) folded in, so that every field
    // moves every bit of the key.
    static constexpr std::uint64_t ComputeKey(std::uint64_t nameHash, std::int32_t stream, std::uint8_t format,
                                              std::uint8_t normalised, std::uint8_t usage, std::int32_t tag)
    {
        std::uint64_t k = nameHash;
        k = hash::HashCombine(k, hash::Fnv1aHash64OfValue(static_cast<std::uint32_t>(stream)));
        k = hash::HashCombine(k, hash::Fnv1aHash64OfValue(format));
        k = hash::HashCombine(k, hash::Fnv1aHash64OfValue(normalised));
        k = hash::HashCombine(k, hash::Fnv1aHash64OfValue(usage));
        k = hash::HashCombine(k, hash::Fnv1aHash64OfValue(static_cast<std::uint32_t>(tag)));
        return k;
    }

    std::uint64_t key = 0;
    std::uint64_t nameHash = 0;
    const char* name = nullptr;
    std::int32_t stream = 0;
    std::uint8_t format = 0;
    std::uint8_t normalised = 0;
    std::uint8_t usage = 0;
    std::int32_t tag = 0;
};

}  // namespace kor::graphics

#pragma once

#include <cstdint>

namespace kor::graphics {

// One attribute of a vertex as the shader library describes it; the GL layer only reads it.
// Trivially copyable: the name points at text that outlives every layout (the shared tables).
struct VertexAttribute {
    // Usage of an attribute that no buffer feeds: its GL array stays disabled.
    static constexpr std::uint8_t kUsageUnfed = 16;

    VertexAttribute() = default;
    // Computes the key and the name hash.
    VertexAttribute(const char* attributeName, std::int32_t attributeStream, std::uint8_t attributeFormat,
                    bool attributeNormalised = false, std::uint8_t attributeUsage = 0, std::int32_t attributeTag = 0);

    std::uint64_t key = 0;
    std::uint64_t nameHash = 0;
    const char* name = nullptr;
    std::int32_t stream = 0;
    std::uint8_t format = 0;
    std::uint8_t normalised = 0;
    std::uint8_t usage = 0;
    std::int32_t tag = 0;
};

// 32-bit FNV-1 of the text (multiply, then XOR), as GPU-visible names are hashed.
std::uint32_t HashAttributeName(const char* text);

}  // namespace kor::graphics

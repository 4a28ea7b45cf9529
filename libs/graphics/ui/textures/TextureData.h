#pragma once

#include <cstdint>

namespace kor::graphics {

// Decoded texture data: the levels of one image (or of six cube faces, face after face) in one
// 16-byte aligned buffer from the program allocator, freed when the record dies or its buffer is
// replaced. Filled by the loaders, shared through the texture manager's data cache.
class TextureData {
public:
    TextureData() = default;
    ~TextureData();
    TextureData(const TextureData&) = delete;
    TextureData& operator=(const TextureData&) = delete;

    // Takes the buffer (from TextureDataProvider::Allocate), freeing the one held before.
    void SetPixels(std::uint8_t* pixels);
    // Frees the buffer and forgets the sizes.
    void Clear();

    std::uint8_t* pixels = nullptr;
    std::uint32_t size = 0;    // bytes in the buffer
    std::uint32_t levels = 0;  // mip levels stored per face or image
    std::uint32_t width = 0;   // texels of level 0
    std::uint32_t height = 0;
};

// What a texture is (the kind byte of requests and cache keys).
enum class TextureKind : std::uint8_t {
    Texture2D = 0,
    CubeMap = 1,    // six faces +X, -X, +Y, -Y, +Z, -Z, each with its levels
    Interface = 2,  // the first image of a sprite set, RGBA8, one level (raw loader only)
};

// The flags word of a texture request: one format bit, optionally with Srgb.
namespace TextureFormatFlags {
inline constexpr std::uint32_t Dxt1 = 1;
inline constexpr std::uint32_t Dxt5 = 2;
inline constexpr std::uint32_t Etc2 = 4;
inline constexpr std::uint32_t RawR8 = 8;
inline constexpr std::uint32_t RawRgba8 = 16;
inline constexpr std::uint32_t Srgb = 64;
}  // namespace TextureFormatFlags

}  // namespace kor::graphics

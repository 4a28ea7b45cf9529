#pragma once

#include <cstdint>

// The texture format codes every subsystem uses, with their GL formats.
namespace kor::render {

enum TextureFormat : std::int32_t {
    TextureFormat_None = 0,
    TextureFormat_RGBA32F = 1,
    TextureFormat_RGBA16F = 2,
    TextureFormat_RG32F = 3,
    TextureFormat_R11G11B10F = 4,
    TextureFormat_RGBA8 = 5,
    TextureFormat_SRGB8A8 = 6,
    TextureFormat_RG16F = 7,
    TextureFormat_D32F = 8,
    TextureFormat_R32F = 9,
    TextureFormat_R32UI = 10,
    TextureFormat_D24S8 = 11,
    TextureFormat_D24 = 12,
    TextureFormat_RGB565 = 13,
    TextureFormat_RGBA4 = 14,
    TextureFormat_RG8 = 15,
    TextureFormat_R16F = 16,
    TextureFormat_D16 = 17,
    TextureFormat_R8 = 18,
    TextureFormat_DXT1 = 19,
    TextureFormat_DXT1SRGB = 20,
    TextureFormat_DXT5 = 21,
    TextureFormat_DXT5SRGB = 22,
    TextureFormat_RGB5A1 = 23,
    TextureFormat_BGRA8 = 24,
    TextureFormat_ETC2RGBA8 = 25,
    TextureFormat_ETC2SRGB8A8 = 26,
    TextureFormat_Count = 27,
};

// One row of the format table. storageFormat is 0 where the table gives none (the internal
// format is used for immutable storage then).
struct TextureFormatInfo {
    std::uint32_t internalFormat;
    std::uint32_t pixelFormat;
    std::uint32_t pixelType;
    std::uint32_t storageFormat;
    std::uint32_t bitsPerPixel;
};

// The row of a code; codes outside 0-26 give the row of TextureFormat_None.
const TextureFormatInfo& GetTextureFormatInfo(std::int32_t format);
// The format immutable storage uses: the storage format, else the internal format.
std::uint32_t GetStorageFormat(std::int32_t format);
// Codes 8, 11, 12 and 17.
bool IsDepthFormat(std::int32_t format);
// Bits per pixel of the table; 0 for codes outside it.
std::uint32_t GetFormatBitsPerPixel(std::int32_t format);
// The block-compressed codes (4 x 4 blocks): 19-22, 25 and 26.
bool IsCompressedFormat(std::int32_t format);
// Depth bits of a depth format (32, 24, 24, 16); 0 for any other code.
std::uint32_t GetDepthBits(std::int32_t format);
// Bytes of one width x height image: compressed formats count at least one 4 x 4 block per
// side. Negative sizes count as 0.
std::uint64_t GetImageSize(std::int32_t width, std::int32_t height, std::int32_t format);
// Bytes of a chain of levels of a texture of the GL target: 3-D levels count their halving
// depth, cube maps six faces, arrays their layers; an unknown target gives 0.
std::uint64_t GetMipChainSize(std::uint32_t glTarget, std::int32_t width, std::int32_t height, std::int32_t depth,
                              std::int32_t format, std::int32_t levels);
// 0-5 for the GL cube face targets +X, -X, +Y, -Y, +Z, -Z; 0xFFFFFFFF for anything else.
std::uint32_t GetCubeFaceIndex(std::uint32_t faceTarget);
// Whether a copy between textures of the two formats is possible: the same code; depth formats
// with the same depth bits; otherwise uncompressed formats with the same bits per pixel.
bool AreFormatsCopyCompatible(std::int32_t a, std::int32_t b);

// A texture's creation description.
struct TextureDesc {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 1;  // depth of a 3-D texture, layer count of an array
    std::int32_t format = TextureFormat_None;
    std::int32_t samples = 1;  // 2 or more: multisample
    std::int32_t reservedLevel = 0;
    std::int32_t mipLevels = 0;
    std::int32_t maxLevelCount = 0;
    std::uint8_t mipmapped = 0;
    std::int32_t baseLevel = 0;
    std::uint64_t reservedWide = 0;
    std::uint8_t linearLayout = 0;
    std::uint8_t renderTargetAttachment = 0;
    std::uint8_t invalidateAllowed = 1;
    std::uint8_t reservedFlag = 0;
    std::uint16_t writerStage = 0x8B30;  // GL_FRAGMENT_SHADER
    std::uint16_t access = 0x88BA;       // GL_READ_WRITE
};

}  // namespace kor::render

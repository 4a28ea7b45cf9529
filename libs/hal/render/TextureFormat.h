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

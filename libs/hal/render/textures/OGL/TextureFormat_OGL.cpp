/*
 * Maps the engine's format codes to their GL enums and bit sizes, and computes memory sizes and
 * copy rules from them. Lookups go through one constant table indexed by the code, and a code out
 * of range lands on its empty first entry, so the helpers need no range checks of their own. The
 * mip-chain size adds up single image sizes, which in turn depend on the bits per pixel and on
 * whether the format is compressed.
 */
#include "hal/render/TextureFormat.h"

#include <GL/glew.h>

#include <iterator>

namespace kor::render {
namespace {

// The row position is the format code, so rows must stay in the order of the enum. A 0 in the
// fourth column means that the first column already serves as the storage format. Compressed rows
// give the average per texel: a DXT1 block of 8 bytes covers 16 texels, hence 4 bits.
constexpr TextureFormatInfo kFormats[TextureFormat_Count] = {
    {0, 0, 0, 0, 0},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 0, 128},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 0, 64},
    {GL_RG32F, GL_RG, GL_FLOAT, 0, 64},
    {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 0, 32},
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8, 32},
    {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_SRGB8_ALPHA8, 32},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT, 0, 32},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, GL_DEPTH_COMPONENT32F, 32},
    {GL_R32F, GL_RED, GL_FLOAT, 0, 32},
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 0, 32},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8, 32},
    {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT24, 32},
    {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGB565, 16},
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA4, 16},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 0, 16},
    {GL_R16F, GL_RED, GL_HALF_FLOAT, 0, 16},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT16, 16},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 0, 8},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGB, GL_UNSIGNED_BYTE, 0, 4},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, GL_RGB, GL_UNSIGNED_BYTE, 0, 4},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 0, 8},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 0, 8},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGB5_A1, 16},
    {GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_RGBA8, 32},
    {GL_COMPRESSED_RGBA8_ETC2_EAC, GL_RGBA, GL_UNSIGNED_BYTE, 0, 8},
    {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, GL_RGBA, GL_UNSIGNED_BYTE, 0, 8},
};
static_assert(std::size(kFormats) == TextureFormat_Count);

}  // namespace

const TextureFormatInfo& GetTextureFormatInfo(std::int32_t format)
{
    // Returning the all-zero entry gives callers a valid reference with 0 bits for a bad code.
    if (format < 0 || format >= TextureFormat_Count)
        return kFormats[TextureFormat_None];
    return kFormats[format];
}

std::uint32_t GetStorageFormat(std::int32_t format)
{
    const TextureFormatInfo& info = GetTextureFormatInfo(format);
    // The 5-5-5-1 row has the unsized GL_RGBA first, so its GL_RGB5_A1 is returned; GL_RGBA32F has
    // no separate storage format and is returned itself.
    return info.storageFormat != 0 ? info.storageFormat : info.internalFormat;
}

bool IsDepthFormat(std::int32_t format)
{
    return format == TextureFormat_D32F || format == TextureFormat_D24S8 || format == TextureFormat_D24 ||
           format == TextureFormat_D16;
}

std::uint32_t GetFormatBitsPerPixel(std::int32_t format) { return GetTextureFormatInfo(format).bitsPerPixel; }

bool IsCompressedFormat(std::int32_t format)
{
    // The range test relies on the four DXT codes being consecutive. A new compressed format has
    // to be added here, or GetImageSize will measure it as plain texels.
    return (format >= TextureFormat_DXT1 && format <= TextureFormat_DXT5SRGB) || format == TextureFormat_ETC2RGBA8 ||
           format == TextureFormat_ETC2SRGB8A8;
}

// Differs from the bits per pixel: D24 and D24S8 take 32 bits per texel but hold 24 bits of depth.
std::uint32_t GetDepthBits(std::int32_t format)
{
    switch (format) {
    case TextureFormat_D32F:
        return 32;
    case TextureFormat_D24S8:
    case TextureFormat_D24:
        return 24;
    case TextureFormat_D16:
        return 16;
    default:
        return 0;
    }
}

std::uint64_t GetImageSize(std::int32_t width, std::int32_t height, std::int32_t format)
{
    // Negative sides become 0 before the cast, which would otherwise turn them into huge numbers.
    // The 64-bit type is needed because 16384 x 16384 at 16 bytes is already 2^32 bytes.
    std::uint64_t w = width > 0 ? static_cast<std::uint64_t>(width) : 0;
    std::uint64_t h = height > 0 ? static_cast<std::uint64_t>(height) : 0;
    const std::uint64_t bits = GetFormatBitsPerPixel(format);
    if (IsCompressedFormat(format)) {
        // A side below 4 still occupies a whole block, so a 1 x 1 DXT5 image takes 4 * 4 * 8 / 8 =
        // 16 bytes. A side of 0 is raised as well, so callers must leave out empty images
        // themselves.
        w = w < 4 ? 4 : w;
        h = h < 4 ? 4 : h;
        // Dividing last matters for DXT1, whose 4 bits would become 0 bytes if divided first.
        return w * h * bits / 8;
    }
    return w * (bits / 8) * h;
}

std::uint64_t GetMipChainSize(std::uint32_t glTarget, std::int32_t width, std::int32_t height, std::int32_t depth,
                              std::int32_t format, std::int32_t levels)
{
    std::uint64_t multiplier = 1;
    switch (glTarget) {
    case GL_TEXTURE_2D:
    case GL_TEXTURE_3D:
    case GL_TEXTURE_RECTANGLE:
    case GL_RENDERBUFFER:
    case GL_TEXTURE_2D_MULTISAMPLE:
        break;
    case GL_TEXTURE_CUBE_MAP:
        multiplier = 6;
        break;
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        // Layers multiply the whole chain because they do not shrink with the level; a depth of 0
        // or less makes the total 0.
        multiplier = depth > 0 ? static_cast<std::uint64_t>(depth) : 0;
        break;
    default:
        // A target not listed above counts as no memory.
        return 0;
    }
    std::uint64_t total = 0;
    std::int32_t w = width;
    std::int32_t h = height;
    // Used for 3-D textures only, where a missing depth counts as one slice.
    std::int32_t d = depth > 0 ? depth : 1;
    // A level count past 32 only adds empty levels.
    for (std::int32_t level = 0; level < levels && level < 32; ++level) {
        // Needed because GetImageSize would charge a full block for a compressed level with a zero
        // side.
        if (w > 0 && h > 0) {
            std::uint64_t size = GetImageSize(w, h, format);
            if (glTarget == GL_TEXTURE_3D)
                size *= static_cast<std::uint64_t>(d);
            total += size;
        }
        // Width and height may reach 0, which ends the chain's growth: 256 x 64 adds nothing from
        // level 7 on. Depth stops at 1 so that a flat volume still counts its remaining levels.
        w /= 2;
        h /= 2;
        d = d > 1 ? d / 2 : 1;
    }
    return total * multiplier;
}

std::uint32_t GetCubeFaceIndex(std::uint32_t faceTarget)
{
    // The six face enums are consecutive in GL, so the offset from the +X face is the index, 0 to
    // 5.
    if (faceTarget >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && faceTarget <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
        return faceTarget - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
    return 0xFFFFFFFFu;
}

bool AreFormatsCopyCompatible(std::int32_t a, std::int32_t b)
{
    if (a == b)
        return true;
    // If either side is a depth format both must be, with equal depth bits: D24S8 goes with D24,
    // but D32F does not go with R32F although both take 32 bits.
    if (IsDepthFormat(a) || IsDepthFormat(b))
        return IsDepthFormat(a) && IsDepthFormat(b) && GetDepthBits(a) == GetDepthBits(b);
    // Two different compressed formats are refused even at the same bit size, because only the
    // equality test at the top lets compressed formats through.
    return !IsCompressedFormat(a) && !IsCompressedFormat(b) && GetFormatBitsPerPixel(a) == GetFormatBitsPerPixel(b);
}

}  // namespace kor::render

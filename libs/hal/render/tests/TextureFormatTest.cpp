/*
 * Checks the size, bit-depth, copy and mip-limit helpers for textures against numbers worked out
 * by hand, without creating a GL context. The size, copy and mip-limit tests walk tables of cases
 * and report the failing row by its name or inputs. Some expectations rest on the numeric order of
 * the TextureFormat codes, so inserting a code in the middle shifts them.
 */
#include "hal/render/TextureFormat.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kor::render {
namespace {

// The GL targets are written out as numbers and must match the GL enums that GetMipChainSize and
// GetCubeFaceIndex compare with.
constexpr std::uint32_t kTexture2D = 0x0DE1;
constexpr std::uint32_t kTexture3D = 0x806F;
constexpr std::uint32_t kCubeMap = 0x8513;
constexpr std::uint32_t kTexture2DArray = 0x8C1A;
constexpr std::uint32_t kRenderbuffer = 0x8D41;
constexpr std::uint32_t kCubePositiveX = 0x8515;

TEST(TextureFormatTest, ImageAndChainSizes)
{
    struct Case {
        const char* name;
        std::uint32_t target;
        std::int32_t width, height, depth, format, levels;
        std::uint64_t expected;
    };
    // Each sum has one term per level that holds texels. The RG8 array keeps its 5 layers at both
    // levels, 5 * (32 + 8) = 200, while the R8 volume halves its depth as well, 512 + 64 + 8 =
    // 584.
    const Case cases[] = {
        {"256 x 64 RGBA8, 4 levels", kTexture2D, 256, 64, 1, TextureFormat_RGBA8, 4, 65536 + 16384 + 4096 + 1024},
        // Levels past the last 1-pixel row add nothing: 64 / 2^7 = 0.
        {"256 x 64 RGBA8, 9 levels", kTexture2D, 256, 64, 1, TextureFormat_RGBA8, 9,
         65536 + 16384 + 4096 + 1024 + 256 + 64 + 16},
        {"DXT5 2 x 2, 2 levels: one block each", kTexture2D, 2, 2, 1, TextureFormat_DXT5, 2, 32},
        {"DXT1 8 x 8, 4 levels", kTexture2D, 8, 8, 1, TextureFormat_DXT1, 4, 32 + 8 + 8 + 8},
        {"cube 4 x 4 RGBA8, 3 levels", kCubeMap, 4, 4, 1, TextureFormat_RGBA8, 3, 6 * (64 + 16 + 4)},
        {"3-D 8 x 8 x 8 R8, 3 levels", kTexture3D, 8, 8, 8, TextureFormat_R8, 3, 512 + 64 + 8},
        {"array 4 x 4 x 5 RG8, 2 levels", kTexture2DArray, 4, 4, 5, TextureFormat_RG8, 2, 5 * (32 + 8)},
        {"renderbuffer", kRenderbuffer, 4, 4, 1, TextureFormat_RGBA16F, 1, 128},
        {"unknown target", 0x1234, 4, 4, 1, TextureFormat_RGBA8, 1, 0},
        {"negative size", kTexture2D, -4, 4, 1, TextureFormat_RGBA8, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetMipChainSize(c.target, c.width, c.height, c.depth, c.format, c.levels), c.expected);
    }
    // A 2 x 2 compressed image counts as a full 4 x 4 block: 16 texels at 8 bits make 16 bytes for
    // DXT5, and at 4 bits 8 bytes for DXT1.
    EXPECT_EQ(GetImageSize(2, 2, TextureFormat_DXT5), 16u);
    EXPECT_EQ(GetImageSize(2, 2, TextureFormat_DXT1), 8u);
    EXPECT_EQ(GetImageSize(3, 5, TextureFormat_RGB565), 30u);
}

TEST(TextureFormatTest, BitsDepthAndCubeFaces)
{
    EXPECT_EQ(GetFormatBitsPerPixel(TextureFormat_RGBA32F), 128u);
    EXPECT_EQ(GetFormatBitsPerPixel(TextureFormat_ETC2SRGB8A8), 8u);
    // 27 is one past the last code and -1 lies before the first; both fall back to the empty entry
    // with 0 bits.
    EXPECT_EQ(GetFormatBitsPerPixel(27), 0u);
    EXPECT_EQ(GetFormatBitsPerPixel(-1), 0u);
    for (std::int32_t code = 0; code < TextureFormat_Count; ++code) {
        // Spelling the codes as numbers makes a renumbered enum fail here instead of moving along
        // with IsCompressedFormat.
        const bool compressed = (code >= 19 && code <= 22) || code == 25 || code == 26;
        EXPECT_EQ(IsCompressedFormat(code), compressed) << code;
    }
    EXPECT_EQ(GetDepthBits(TextureFormat_D32F), 32u);
    EXPECT_EQ(GetDepthBits(TextureFormat_D24S8), 24u);
    EXPECT_EQ(GetDepthBits(TextureFormat_D24), 24u);
    EXPECT_EQ(GetDepthBits(TextureFormat_D16), 16u);
    EXPECT_EQ(GetDepthBits(TextureFormat_R32F), 0u);
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(GetCubeFaceIndex(kCubePositiveX + i), i);
    // One past the sixth face, and a target that is no face, both give the all-ones marker.
    EXPECT_EQ(GetCubeFaceIndex(kCubePositiveX + 6), 0xFFFFFFFFu);
    EXPECT_EQ(GetCubeFaceIndex(kTexture2D), 0xFFFFFFFFu);
}

TEST(TextureFormatTest, CopyCompatibility)
{
    struct Case {
        std::int32_t a, b;
        bool compatible;
    };
    // Plain colour formats match on texel size alone, such as RGB565 and RG8 at 16 bits. DXT5 and
    // ETC2RGBA8 both take 8 bits per pixel and R32F and D32F both take 32, yet neither pair may be
    // copied.
    const Case cases[] = {
        {TextureFormat_RGBA8, TextureFormat_R32F, true},    {TextureFormat_RGBA8, TextureFormat_DXT5, false},
        {TextureFormat_D24S8, TextureFormat_D24, true},     {TextureFormat_D24, TextureFormat_D32F, false},
        {TextureFormat_DXT5, TextureFormat_DXT5, true},     {TextureFormat_DXT5, TextureFormat_ETC2RGBA8, false},
        {TextureFormat_R32F, TextureFormat_D32F, false},    {TextureFormat_RGB565, TextureFormat_RG8, true},
        {TextureFormat_RGBA16F, TextureFormat_RGBA8, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AreFormatsCopyCompatible(c.a, c.b), c.compatible) << c.a << " " << c.b;
        // The swapped call pins down that the answer does not depend on the argument order.
        EXPECT_EQ(AreFormatsCopyCompatible(c.b, c.a), c.compatible) << c.b << " " << c.a;
    }
}

TEST(TextureFormatTest, MaxLodLeavesOutTheSmallestLevelsUnderAnisotropy)
{
    struct Case {
        std::int32_t levels;
        bool texture2D, anisotropic;
        float anisotropy;
        std::int32_t expected;
    };
    // Ten levels end at index 9. Anisotropy 16 lowers that to 7 and 8 lowers it to 8, while 4
    // leaves it alone; without the 2-D or the anisotropic flag the value 16 has no effect.
    const Case cases[] = {
        {10, true, true, 16.0f, 7}, {10, true, true, 1.0f, 9},  {10, true, true, 8.0f, 8},
        {10, true, true, 4.0f, 9},  {10, true, true, 2.0f, 9},  {10, false, true, 16.0f, 9},
        {10, true, false, 16.0f, 9}, {1, true, true, 16.0f, 0},
        // An anisotropy between 1 and 2 rounds down to a whole 1: every level is left out.
        {10, true, true, 1.5f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeMaxLod(c.levels, c.texture2D, c.anisotropic, c.anisotropy), c.expected)
            << c.levels << " levels, anisotropy " << c.anisotropy;
    }
}

TEST(TextureFormatTest, SamplerEqualityTreatsNaNAsDifferent)
{
    SamplerState a;
    SamplerState b;
    EXPECT_TRUE(SameSampler(a, b));
    b.wrapR = 0x2901;
    EXPECT_FALSE(SameSampler(a, b));
    b = a;
    b.borderColour[3] = 1.0f;
    EXPECT_FALSE(SameSampler(a, b));
    // Both samplers now hold the same NaN. NaN is unequal to itself, so comparing the floats by
    // value reports a difference where comparing bytes would not.
    a.lodBias = b.lodBias = std::numeric_limits<float>::quiet_NaN();
    b.borderColour[3] = 0.0f;
    EXPECT_FALSE(SameSampler(a, b));
}

}  // namespace
}  // namespace kor::render

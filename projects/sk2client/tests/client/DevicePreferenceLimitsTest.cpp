/*
 * Checks that MakePreferenceLimits carries device capabilities, the GPU vendor and the video
 * memory tier into the fields that preferences are limited by. The flags are tested through a
 * table of member pointer pairs, one capability and one limit per row, so a crossed assignment
 * shows up. Numbers and vendors are tested with directly written values.
 */
#include "sk2client/client/DevicePreferenceLimits.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

using render::DeviceCaps;
using render::GpuVendor;

// Each capability flag, set alone, must reach exactly its own preference field.
struct FlagCase {
    const char* name;
    // A pointer to member lets one loop set and read a different flag for each row; a new flag is
    // covered once it has a row in the table.
    bool DeviceCaps::*cap;
    bool PreferenceLimits::*limit;
};

constexpr FlagCase kFlagCases[] = {
    {"anisotropic", &DeviceCaps::m_GLTextureFilterAnisotropic, &PreferenceLimits::textureFilterAnisotropic},
    {"multisample", &DeviceCaps::m_GLTextureMultisample, &PreferenceLimits::textureMultisample},
    {"r11g11b10f", &DeviceCaps::m_renderableR11G11B10F, &PreferenceLimits::renderableR11G11B10F},
    {"rgba16f", &DeviceCaps::m_renderableRGBA16F, &PreferenceLimits::renderableRGBA16F},
    {"rgba32f", &DeviceCaps::m_renderableRGBA32F, &PreferenceLimits::renderableRGBA32F},
    {"derivatives", &DeviceCaps::m_GLStandardDerivatives, &PreferenceLimits::standardDerivatives},
    {"s3tc", &DeviceCaps::m_GLTextureCompressionS3TC, &PreferenceLimits::textureCompressionS3TC},
    {"etc2", &DeviceCaps::m_GLTextureCompressionETC2, &PreferenceLimits::textureCompressionETC2},
    {"depth texture", &DeviceCaps::m_GLDepthTexture, &PreferenceLimits::depthTexture},
    {"texture array", &DeviceCaps::m_GLTextureArray, &PreferenceLimits::textureArray},
    {"intel map texture", &DeviceCaps::m_GLIntelMapTexture, &PreferenceLimits::intelMapTexture},
    {"storage buffers", &DeviceCaps::m_GLShaderStorageBufferObject, &PreferenceLimits::shaderStorageBufferObject},
    {"map buffer range", &DeviceCaps::m_GLMapBufferRange, &PreferenceLimits::mapBufferRange},
    {"float textures", &DeviceCaps::m_GLTextureFloat, &PreferenceLimits::textureFloat},
    {"swap control", &DeviceCaps::m_WGLSwapControl, &PreferenceLimits::swapControl},
    {"swap control tear", &DeviceCaps::m_WGLSwapControlTear, &PreferenceLimits::swapControlTear},
    {"canopy cutout", &DeviceCaps::m_canopyCutout, &PreferenceLimits::canopyCutout},
};

TEST(DevicePreferenceLimitsTest, EachCapabilityFlagReachesOnlyItsOwnField)
{
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(c.name);
        // The test relies on the flags in the table being false in a default DeviceCaps, so that
        // the one set below is the only true one.
        DeviceCaps caps;
        caps.*c.cap = true;
        const PreferenceLimits limits = MakePreferenceLimits(caps, GpuVendor::Unknown, 0);
        // Comparing row addresses is true for the row under test alone. If s3tc were copied into
        // the etc2 field, its row would fail twice: s3tc false where true is expected, etc2 true
        // where false is expected.
        for (const FlagCase& other : kFlagCases)
            EXPECT_EQ(limits.*other.limit, &other == &c) << other.name;
        EXPECT_FALSE(limits.vendorIsArm);
        EXPECT_FALSE(limits.vendorIsIntel);
    }
}

TEST(DevicePreferenceLimitsTest, NumbersVendorAndMemoryTierCarryOver)
{
    // Neighbouring values differ, 8 against 4 samples and version 4 against 5, so swapping the two
    // of a pair would fail.
    DeviceCaps caps;
    caps.m_maxColourTextureSamples = 8;
    caps.m_maxDepthTextureSamples = 4;
    caps.m_maxProgramTexelOffset = 7;
    caps.m_glMajor = 4;
    caps.m_glMinor = 5;
    const PreferenceLimits limits = MakePreferenceLimits(caps, GpuVendor::Intel, 3);
    EXPECT_EQ(limits.maxColourTextureSamples, 8);
    EXPECT_EQ(limits.maxDepthTextureSamples, 4);
    EXPECT_EQ(limits.maxProgramTexelOffset, 7);
    EXPECT_EQ(limits.glMajor, 4);
    EXPECT_EQ(limits.glMinor, 5);
    EXPECT_EQ(limits.videoMemoryTier, 3);
    EXPECT_TRUE(limits.vendorIsIntel);
    EXPECT_FALSE(limits.vendorIsArm);

    struct VendorCase {
        GpuVendor vendor;
        bool arm;
        bool intel;
    };
    const VendorCase vendors[] = {{GpuVendor::ARM, true, false},
                                  {GpuVendor::Intel, false, true},
                                  {GpuVendor::NVIDIA, false, false},
                                  {GpuVendor::Unknown, false, false}};
    for (const VendorCase& v : vendors) {
        SCOPED_TRACE(static_cast<int>(v.vendor));
        const PreferenceLimits vendorLimits = MakePreferenceLimits(DeviceCaps{}, v.vendor, 1);
        EXPECT_EQ(vendorLimits.vendorIsArm, v.arm);
        EXPECT_EQ(vendorLimits.vendorIsIntel, v.intel);
    }
}

}  // namespace
}  // namespace kor

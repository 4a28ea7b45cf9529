/*
 * Checks which capabilities a render device settles on when it is created, over a fake driver
 * scripted with strings, versions, extensions, limits and formats. Configure copies a Driver
 * description into a FakeDevice, Create probes it, and the tests read the outcome from deviceCaps,
 * so whatever a test scripts has to be in place before Create. The tests for the vendor and
 * shading language texts call the parsing functions directly and need no device. Where a table of
 * cases does need one, every case builds a fresh FakeDevice, so no result carries over.
 */
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/FakeDevice.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kor::render {
namespace {

// A driver that grants contexts up to (major, minor) and reports each one's own version.
struct Driver {
    const char* renderer;
    const char* vendor;
    std::int32_t major;
    std::int32_t minor;
    // Used by the cases that name no year. The rules tested here depend on it for AMD (2019
    // against 2021) and for Intel (2014 against 2015).
    std::int32_t driverYear = 2022;
};

void Configure(FakeDevice& fake, const Driver& driver)
{
    fake.driver->SetString(GL_RENDERER, driver.renderer);
    fake.driver->SetString(GL_VENDOR, driver.vendor);
    fake.driver->SetVersion(driver.major, driver.minor);
    // Puts a version into one comparable number: 4.5 becomes 405, so requests for 4.5 and 3.3
    // (303) are granted and 4.6 (406) is refused.
    const std::int32_t newest = driver.major * 100 + driver.minor;
    fake.surface->grants = [newest](FakeGLSurface::Version v) { return v.first * 100 + v.second <= newest; };
    fake.surface->legacyVersion = {driver.major, driver.minor};
    // The driver year reaches the device through the system information and not through a GL
    // string.
    DeviceSystemInfo info;
    info.physicalMemoryMB = 8192;
    info.driverYear = driver.driverYear;
    fake.device->SetSystemInfo(info);
}

TEST(DeviceCapsTest, VendorComesFromTheRendererTextFirstThenTheVendorText)
{
    struct Case {
        const char* renderer;
        const char* vendor;
        GpuVendor expected;
    };
    // The renderer text can settle the vendor alone, as with "Mali-G78" or "Apple M1". "GC7000"
    // names nobody, so Vivante is found through the vendor text. "Mesa DRI" stays unknown although
    // the vendor text says Intel, and two null texts give Unknown as well.
    const Case cases[] = {
        {"Intel(R) UHD Graphics 620", "Intel", GpuVendor::Intel},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "NVIDIA Corporation", GpuVendor::NVIDIA},
        {"AMD Radeon RX 6600", "ATI Technologies Inc.", GpuVendor::AMD},
        {"ATI Radeon HD 4850", "ATI Technologies Inc.", GpuVendor::AMD},
        {"Intel(R) Iris with NVIDIA Optimus", "", GpuVendor::Intel},  // hybrid names: Intel wins
        {"Adreno (TM) 640", "Qualcomm", GpuVendor::Qualcomm},
        {"Mali-G78", "ARM", GpuVendor::ARM},
        {"V3D 4.2", "Broadcom", GpuVendor::Broadcom},
        {"GC7000", "Vivante Corporation", GpuVendor::Vivante},
        {"PowerVR Rogue", "Imagination Technologies", GpuVendor::Imagination},
        {"Apple M1", "Apple", GpuVendor::Apple},
        {"Mesa DRI", "Intel", GpuVendor::Unknown},  // the first four look at the renderer only
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa/X.org", GpuVendor::Unknown},
        {"intel hd", "nvidia", GpuVendor::Unknown},  // case matters
        {nullptr, nullptr, GpuVendor::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer ? c.renderer : "(null)");
        EXPECT_EQ(ClassifyGpuVendor(c.renderer, c.vendor), c.expected);
    }
}

TEST(DeviceCapsTest, ShadingLanguageVersionTexts)
{
    struct Case {
        const char* text;
        std::int32_t major;
        std::int32_t minor;
    };
    // The first "major.minor" pair counts, wherever it starts: "OpenGL ES GLSL ES 3.00" gives 3
    // and 0, and a build number after it is ignored. Texts without a usable pair fall back to
    // 1.10: "4" has no minor part, and "0.9" has a major part below 1.
    const Case cases[] = {
        {"4.50", 4, 50},
        {"4.60 NVIDIA", 4, 60},
        {"4.40 - Build 26.20.100.7262", 4, 40},
        {"OpenGL ES GLSL ES 3.00", 3, 0},
        {"1.30", 1, 30},
        {"", 1, 10},
        {"no digits", 1, 10},
        {"0.9", 1, 10},
        {"4", 1, 10},
        {nullptr, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // Starting from -1 makes a parse that leaves its outputs untouched fail, even in the
        // fallback cases.
        std::int32_t major = -1;
        std::int32_t minor = -1;
        ParseShadingLanguageVersion(c.text, major, minor);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
    }
}

TEST(DeviceCapsTest, GlslFourFortyOnAnAmdFourSixContextIsLoweredToFourThirty)
{
    struct Case {
        const char* renderer;
        std::int32_t expectedMinor;
    };
    // Both cases have the same GL version and the same GLSL text, so only the renderer name can
    // make the difference between 30 and 40.
    for (const Case& c : {Case{"AMD Radeon Pro", 30}, Case{"NVIDIA Quadro", 40}}) {
        SCOPED_TRACE(c.renderer);
        FakeDevice fake;
        Configure(fake, {c.renderer, "vendor", 4, 6});
        fake.driver->SetString(GL_SHADING_LANGUAGE_VERSION, "4.40 - Build 8.17.10");
        ASSERT_TRUE(fake.Create());
        const DeviceCaps& caps = fake.device->deviceCaps;
        EXPECT_EQ(caps.m_glMajor, 4);
        EXPECT_EQ(caps.m_glMinor, 6);
        EXPECT_EQ(caps.m_glslMajor, 4);
        EXPECT_EQ(caps.m_glslMinor, c.expectedMinor);
        // Only the parsed number is lowered; the text stays as the driver gave it.
        EXPECT_EQ(caps.m_shadingLanguageVersion, "4.40 - Build 8.17.10");
    }
}

TEST(DeviceCapsTest, VendorAndDriverRules)
{
    // The rows below fill these flags by position, so a flag added or moved here must be added or
    // moved in every row.
    struct Flags {
        bool texture3D, mapBufferRange, syncReadback, multiContext, sharedContextWork, shaderThreads, bufferThreads,
            textureThreads, deferred, canopyCutout, cacheUniformBindings, textureStorage, useCopyImage;
    };
    struct Case {
        const char* name;
        Driver driver;
        Flags expected;
    };
    // Two AMD rows with GL 4.5 differ only in the driver year: 2019 loses multiple contexts, all
    // threading and deferred rendering, while 2021 loses only threaded texture updates. The 2021
    // driver with GL 3.3 is cut down like the one of 2019, so year and version both count. On
    // Intel, GL 4.5 brings back 3D textures and buffer mapping, but not shared context work or
    // deferred rendering.
    const Case cases[] = {
        {"capable unknown vendor", {"Renderer", "Vendor", 4, 5},
         {true, true, true, true, true, true, true, true, true, true, true, true, true}},
        {"Intel GL 3.3", {"Intel(R) HD Graphics 4000", "Intel", 3, 3},
         {false, false, false, true, false, false, false, true, false, false, false, false, false}},
        {"Intel GL 4.5", {"Intel(R) UHD Graphics", "Intel", 4, 5},
         {true, true, true, true, false, false, false, true, false, false, true, true, false}},
        {"NVIDIA GL 3.3", {"NVIDIA GeForce 9800", "NVIDIA", 3, 3},
         {true, true, true, true, true, false, true, true, true, true, true, false, false}},
        {"NVIDIA GL 4.5", {"NVIDIA GeForce RTX", "NVIDIA", 4, 5},
         {true, true, true, true, true, true, true, true, true, true, true, true, true}},
        {"AMD driver of 2019", {"AMD Radeon RX 580", "ATI", 4, 5, 2019},
         {true, true, true, false, false, false, false, false, false, true, true, true, true}},
        {"AMD driver of 2021", {"AMD Radeon RX 580", "ATI", 4, 5, 2021},
         {true, true, true, true, true, true, true, false, true, true, true, true, true}},
        {"AMD GL 3.3 of 2021", {"AMD Radeon HD 6800", "ATI", 3, 3, 2021},
         {true, true, true, false, false, false, false, false, false, true, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice fake;
        Configure(fake, c.driver);
        ASSERT_TRUE(fake.Create());
        const DeviceCaps& caps = fake.device->deviceCaps;
        const Flags& e = c.expected;
        EXPECT_EQ(caps.m_GLTexture3D, e.texture3D);
        EXPECT_EQ(caps.m_GLMapBufferRange, e.mapBufferRange);
        EXPECT_EQ(caps.m_GLSyncReadback, e.syncReadback);
        EXPECT_EQ(caps.m_multiContext, e.multiContext);
        EXPECT_EQ(caps.m_sharedContextWork, e.sharedContextWork);
        EXPECT_EQ(caps.m_multithreadedShaderCompilation, e.shaderThreads);
        EXPECT_EQ(caps.m_multithreadedBufferManagement, e.bufferThreads);
        EXPECT_EQ(caps.m_multithreadedTextureUpdates, e.textureThreads);
        EXPECT_EQ(caps.m_deferredRendering, e.deferred);
        EXPECT_EQ(caps.m_canopyCutout, e.canopyCutout);
        EXPECT_EQ(caps.m_cacheUniformBufferBindings, e.cacheUniformBindings);
        EXPECT_EQ(caps.m_GLTextureStorage, e.textureStorage);
        EXPECT_EQ(caps.m_useCopyImage, e.useCopyImage);
        // Worked out from the major version instead of the table: true for the 4.5 rows and false
        // for the 3.3 ones.
        EXPECT_EQ(caps.m_GL4, c.driver.major > 3);
        // These three are expected in every row, whatever the vendor, version or driver year.
        EXPECT_TRUE(caps.m_GLSync);
        EXPECT_TRUE(caps.m_GLDepthTexture);
        EXPECT_TRUE(caps.m_probed);
    }
}

TEST(DeviceCapsTest, OldIntelDriversOnLegacyContextsLoseVertexArrayObjects)
{
    for (std::int32_t year : {2014, 2015}) {
        SCOPED_TRACE(year);
        FakeDevice fake;
        Configure(fake, {"Intel(R) GMA", "Intel", 2, 1, year});
        // Framebuffer objects are announced only under their EXT name, so the checks below expect
        // the Ext flag alone.
        fake.driver->SetExtensions(
            {"GL_ARB_vertex_array_object", "GL_EXT_framebuffer_object", "GL_ARB_sync", "GL_EXT_texture_array"});
        fake.driver->SetString(GL_SHADING_LANGUAGE_VERSION, "1.20");
        // The callback changes the settings before the context is created.
        ASSERT_TRUE(fake.Create([](RenderContextSettings& s) { s.legacyContext = true; }));
        const DeviceCaps& caps = fake.device->deviceCaps;
        EXPECT_EQ(fake.device->GetContext()->GetGL().GetGLMajor(), 2);
        // A versioned context was never asked for.
        for (const GLContextRequest& request : fake.surface->GetRequests())
            EXPECT_EQ(request.major, 0);
        // Both years announce the extension; the driver of 2014 loses it all the same, and the
        // vertex array cache with it.
        EXPECT_EQ(caps.m_GLVertexArrayObject, year >= 2015);
        EXPECT_EQ(caps.m_useVertexArrayCache, year >= 2015);
        EXPECT_TRUE(caps.m_GLFramebufferObjectExt);
        EXPECT_FALSE(caps.m_GLFramebufferObject);
        // A legacy context gets no threading at all.
        EXPECT_FALSE(caps.m_multiContext);
        EXPECT_FALSE(caps.m_deferredRendering);
        // Announced, but GLSL 1.20 cannot use array textures.
        EXPECT_FALSE(caps.m_GLTextureArray);
        EXPECT_FALSE(caps.m_GLTextureMultisampleArray);
    }
}

TEST(DeviceCapsTest, OverrideBitsForceTheirCapabilitiesOff)
{
    struct Case {
        std::uint8_t overrides;
        bool deferred, multi, shared, shader, buffer, texture, destruction;
    };
    // Most bits clear one column. 0x02 clears them all, because without multiple contexts none of
    // the other features is available. In the last row 0xC0 & 0x3F is 0, so nothing is forced off.
    const Case cases[] = {
        {0x00, true, true, true, true, true, true, true},
        {0x01, false, true, true, true, true, true, true},
        {0x02, false, false, false, false, false, false, false},
        {0x04, true, true, true, false, true, true, true},
        {0x08, true, true, true, true, false, true, true},
        {0x10, true, true, true, true, true, false, true},
        {0x20, true, true, true, true, true, true, false},
        {0xC0, true, true, true, true, true, true, true},  // only the low six bits are kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.overrides));
        FakeDevice fake;
        Configure(fake, {"Renderer", "Vendor", 4, 5});
        // Set before Create, because the capabilities are worked out there.
        fake.device->SetCapOverrides(c.overrides);
        ASSERT_TRUE(fake.Create());
        const DeviceCaps& caps = fake.device->deviceCaps;
        EXPECT_EQ(caps.m_overrides, c.overrides & 0x3F);
        EXPECT_EQ(caps.m_deferredRendering, c.deferred);
        EXPECT_EQ(caps.m_multiContext, c.multi);
        EXPECT_EQ(caps.m_sharedContextWork, c.shared);
        EXPECT_EQ(caps.m_multithreadedShaderCompilation, c.shader);
        EXPECT_EQ(caps.m_multithreadedBufferManagement, c.buffer);
        EXPECT_EQ(caps.m_multithreadedTextureUpdates, c.texture);
        EXPECT_EQ(caps.m_multithreadedResourceDestruction, c.destruction);
    }
    // An Intel driver never gets these, whatever the overrides.
    FakeDevice fake;
    Configure(fake, {"Intel(R) Arc", "Intel", 4, 6});
    ASSERT_TRUE(fake.Create());
    // The context is 4.6 and no override bit is set, so the vendor alone withholds these.
    EXPECT_FALSE(fake.device->deviceCaps.m_deferredRendering);
    EXPECT_FALSE(fake.device->deviceCaps.m_multithreadedShaderCompilation);
    EXPECT_FALSE(fake.device->deviceCaps.m_multithreadedBufferManagement);
}

TEST(DeviceCapsTest, RenderTargetFormatsAreProbedUnlessTheOldAmdPartsCannot)
{
    {
        FakeDevice fake;
        Configure(fake, {"AMD Radeon HD 4870", "ATI", 3, 3, 2021});
        ASSERT_TRUE(fake.Create());
        const DeviceCaps& caps = fake.device->deviceCaps;
        EXPECT_FALSE(caps.m_renderableR11G11B10F);
        EXPECT_TRUE(caps.m_renderableRGBA16F);
        // One fewer than for the other driver below: the format known not to work is marked off
        // without being tried.
        EXPECT_EQ(fake.driver->GetCounts().renderTargetTests, 7);
    }
    {
        FakeDevice fake;
        Configure(fake, {"Renderer", "Vendor", 4, 5});
        // Takes two formats away from the driver before the probe. Only their own flags may turn
        // false, so this also shows that each result reaches the right flag.
        fake.driver->renderableFormats.erase(GL_RGB565);
        fake.driver->renderableFormats.erase(GL_DEPTH_COMPONENT32F);
        ASSERT_TRUE(fake.Create());
        const DeviceCaps& caps = fake.device->deviceCaps;
        // One test for each of the eight flags below; a failed one is counted too and does not
        // stop the rest.
        EXPECT_EQ(fake.driver->GetCounts().renderTargetTests, 8);
        EXPECT_TRUE(caps.m_renderableRGBA32F);
        EXPECT_TRUE(caps.m_renderableRGBA16F);
        EXPECT_TRUE(caps.m_renderableR11G11B10F);
        EXPECT_TRUE(caps.m_renderableR8);
        EXPECT_FALSE(caps.m_renderableRGB565);
        EXPECT_TRUE(caps.m_renderableDepth24);
        EXPECT_TRUE(caps.m_renderableDepth24Stencil8);
        EXPECT_FALSE(caps.m_renderableDepth32F);
    }
}

TEST(DeviceCapsTest, BlockCountsAndFormatCountsDecideBufferAndBinaryFeatures)
{
    struct Case {
        const char* name;
        // Limits to change on the fake driver; an empty list leaves its own values in place.
        std::vector<std::pair<GLenum, std::int32_t>> integers;
        bool uniformBuffers, storageBuffers, programBinary, compute;
    };
    // One stage with blocks is enough: with storage blocks in compute only, storage buffers stay
    // on, and they go off only when all three counts are 0. Program binaries need at least one
    // binary format. Each row that changes limits turns off at most its own feature and leaves the
    // others on.
    const Case cases[] = {
        {"all there", {}, true, true, true, true},
        {"no storage blocks in any stage",
         {{GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS, 0},
          {GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS, 0},
          {GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS, 0}},
         true, false, true, true},
        {"storage blocks in compute only", {{GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS, 0}, {GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS, 0}},
         true, true, true, true},
        {"no uniform blocks",
         {{GL_MAX_VERTEX_UNIFORM_BLOCKS, 0}, {GL_MAX_FRAGMENT_UNIFORM_BLOCKS, 0}, {GL_MAX_COMPUTE_UNIFORM_BLOCKS, 0}},
         false, true, true, true},
        {"no binary formats", {{GL_NUM_PROGRAM_BINARY_FORMATS, 0}}, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice fake;
        Configure(fake, {"Renderer", "Vendor", 4, 5});
        for (const auto& [name, value] : c.integers)
            fake.driver->SetInteger(name, {value});
        ASSERT_TRUE(fake.Create());
        const DeviceCaps& caps = fake.device->deviceCaps;
        EXPECT_EQ(caps.m_GLUniformBufferObject, c.uniformBuffers);
        EXPECT_EQ(caps.m_GLShaderStorageBufferObject, c.storageBuffers);
        EXPECT_EQ(caps.m_GLProgramBinary, c.programBinary);
        EXPECT_EQ(caps.m_GLComputeShader, c.compute);
        // The number of bindings is reported in every row, even in the one where uniform buffers
        // are off.
        EXPECT_EQ(caps.m_maxUniformBufferBindings, 84);
    }
}

TEST(DeviceCapsTest, ComputeNeedsImageLoadStoreAndItsOwnExtensionBeforeFourThree)
{
    struct Case {
        std::int32_t major, minor;
        bool computeExtension;
        bool expected;
    };
    // At 4.3 compute is part of the core, so the missing extension does not matter. At 4.2 the
    // extension decides. At 4.1 it is not enough, because image load and store came into the core
    // with 4.2.
    const Case cases[] = {{4, 3, false, true}, {4, 2, false, false}, {4, 2, true, true}, {4, 1, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major * 10 + c.minor);
        FakeDevice fake;
        Configure(fake, {"Renderer", "Vendor", c.major, c.minor});
        // The fake driver announces the extension by itself, so cases without it have to remove
        // it.
        if (!c.computeExtension)
            fake.driver->RemoveExtension("GL_ARB_compute_shader");
        ASSERT_TRUE(fake.Create());
        const DeviceCaps& caps = fake.device->deviceCaps;
        EXPECT_EQ(caps.m_GLComputeShader, c.expected);
        // Without compute support the limits stay 0 instead of showing values from the driver.
        // Index 2 below is the depth of the work group.
        EXPECT_EQ(caps.m_maxComputeWorkGroupInvocations, c.expected ? 1024 : 0);
        EXPECT_EQ(caps.m_maxComputeWorkGroupSize[2], c.expected ? 64 : 0);
    }
}

TEST(DeviceCapsTest, ExtensionTestMatchesWholeNamesAndFallsBackToThePlatform)
{
    FakeDevice fake;
    Configure(fake, {"Renderer", "Vendor", 4, 5});
    fake.surface->platformExtensions = "PLATFORM_ext_one PLATFORM_ext_two";
    // "GL_ARB_sync_more" begins with "GL_ARB_sync", so a plain substring search would wrongly find
    // the shorter name.
    fake.driver->SetExtensions({"GL_ARB_sync_more", "GL_KHR_debug"});
    ASSERT_TRUE(fake.Create());
    RenderDevice& device = *fake.device;
    // The second argument is the GL major version, which decides how the driver's extensions are
    // listed.
    EXPECT_TRUE(device.HasExtension("GL_KHR_debug", 4));
    EXPECT_FALSE(device.HasExtension("GL_ARB_sync", 4));
    EXPECT_FALSE(device.HasExtension("GL_KHR", 4));
    // This name is not among the GL extensions; it is found in the platform's own string, where
    // again only whole names match.
    EXPECT_TRUE(device.HasExtension("PLATFORM_ext_two", 4));
    EXPECT_FALSE(device.HasExtension("PLATFORM_ext", 4));
    // Up to GL 2 the one extension string is split at spaces.
    EXPECT_TRUE(device.HasExtension("GL_KHR_debug", 2));
    EXPECT_FALSE(device.HasExtension("GL_ARB_sync", 2));
}

TEST(DeviceCapsTest, StringsMissingFromTheDriverAreStoredAsUnknown)
{
    FakeDevice fake;
    Configure(fake, {"Renderer", "Vendor", 4, 5});
    // Set after Configure, which would otherwise put its own renderer and vendor texts back.
    fake.driver->SetString(GL_RENDERER, nullptr);
    fake.driver->SetString(GL_VENDOR, nullptr);
    fake.driver->SetString(GL_SHADING_LANGUAGE_VERSION, nullptr);
    ASSERT_TRUE(fake.Create());
    EXPECT_EQ(fake.device->m_renderer, "<unknown>");
    EXPECT_EQ(fake.device->m_vendorName, "<unknown>");
    EXPECT_EQ(fake.device->m_vendor, GpuVendor::Unknown);
    // A missing shading language text counts as 1.10, just as a null text does in the parsing
    // test.
    EXPECT_EQ(fake.device->deviceCaps.m_glslMajor, 1);
    EXPECT_EQ(fake.device->deviceCaps.m_glslMinor, 10);
}

TEST(DeviceCapsTest, ContextSetUpFollowsTheCapabilities)
{
    struct Case {
        const char* renderer;
        bool parallelCompile;
        bool keepCompilerThreads;
        bool debugOutput;
    };
    const Case cases[] = {
        {"NVIDIA GeForce", true, false, true},
        {"Renderer", true, false, false},
        {"Renderer", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        FakeDevice fake;
        Configure(fake, {c.renderer, "Vendor", 4, 5});
        if (!c.parallelCompile)
            fake.driver->RemoveExtension("GL_KHR_parallel_shader_compile");
        ASSERT_TRUE(fake.Create());
        const FakeGLDriver::Counts counts = fake.driver->GetCounts();
        // The number of compiler threads is set only when the driver has the parallel compile
        // extension; otherwise it stays 0.
        EXPECT_EQ(counts.maxCompilerThreads != 0, c.parallelCompile);
        // Only an upper bound is checked, so the test does not depend on the exact number chosen.
        EXPECT_LE(counts.maxCompilerThreads, 16u);
        // Debug output is turned on for the NVIDIA renderer text alone; the vendor text is the
        // same in every case.
        EXPECT_EQ(counts.debugOutputs, c.debugOutput ? 1 : 0);
        EXPECT_NE(std::find(counts.enabled.begin(), counts.enabled.end(), GL_TEXTURE_CUBE_MAP_SEAMLESS),
                  counts.enabled.end());
        // The default vertex array and the magenta default texture exist.
        EXPECT_NE(fake.device->GetContext()->GetGL().GetDefaultVertexArray(), 0u);
        EXPECT_NE(fake.device->GetContext()->GetGL().GetDefaultTexture(), 0u);
        // Set-up ends with the default texture still bound.
        EXPECT_EQ(fake.driver->GetBoundTexture2D(), fake.device->GetContext()->GetGL().GetDefaultTexture());
    }
}

TEST(DeviceCapsTest, MissingFramebufferObjectsStopTheProgram)
{
    // In this style the death test runs in a newly started copy of the test program instead of a
    // bare fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // GL 2.1 has no framebuffer objects in its core, and the emptied extension list offers none
    // either. The block runs in a child process, so its end does not stop the other tests, and the
    // text is matched against what the child writes to stderr.
    EXPECT_DEATH(
        {
            FakeDevice fake;
            Configure(fake, {"Renderer", "Vendor", 2, 1});
            fake.driver->SetExtensions({});
            fake.Create([](RenderContextSettings& s) { s.legacyContext = true; });
        },
        "Framebuffer object extension is missing!");
}

}  // namespace
}  // namespace kor::render

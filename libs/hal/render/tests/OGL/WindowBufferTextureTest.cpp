/*
 * Checks how a texture standing for a window's own buffer finds its format and releases its
 * storage, and how trial uploads decide which compressed formats a device reports. Everything runs
 * against a fake GL driver: a case first edits the driver's window description, accepted formats
 * or wanted byte count, then runs the code and compares the outcome. The upload tests call the
 * probe functions directly and also check that no texture, binding or error is left behind. The
 * last test reads the combined result from the caps filled in while a device is created, so its
 * driver edits come before Create.
 */
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/testing/FakeGLDriver.h"
#include "hal/render/textures/OGL/BackBufferTexture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <functional>

namespace kor::render {
namespace {

TEST(WindowBufferTextureTest, WindowFormatsFromTheDefaultFramebuffer)
{
    struct Case {
        const char* name;
        GLenum attachment;
        // Edits the fake's default window, which the rows with an empty function show to be linear
        // RGBA8 with 24 depth and 8 stencil bits.
        std::function<void(FakeGLDriver::WindowBuffers&)> window;
        std::int32_t expected;
    };
    // Each row changes as little as possible from that default, so a failure points to one rule.
    // Combinations without an exact match give TextureFormat_None rather than the nearest format:
    // depth 16 is accepted alone but not with 8 stencil bits.
    const Case cases[] = {
        {"linear RGBA8", GL_BACK, [](auto&) {}, TextureFormat_RGBA8},
        {"sRGB RGBA8", GL_BACK, [](auto& w) { w.encoding = GL_SRGB; }, TextureFormat_SRGB8A8},
        {"RGB read format needs no alpha", GL_BACK, [](auto& w) { w.readFormat = GL_RGB; w.alpha = 0; },
         TextureFormat_RGBA8},
        {"RGBA read format needs 8 alpha bits", GL_BACK, [](auto& w) { w.alpha = 0; }, TextureFormat_None},
        {"10-bit channels", GL_BACK, [](auto& w) { w.red = w.green = w.blue = 10; w.alpha = 2; }, TextureFormat_None},
        {"float channels", GL_BACK, [](auto& w) { w.componentType = GL_FLOAT; }, TextureFormat_None},
        {"other read format", GL_BACK, [](auto& w) { w.readFormat = GL_BGRA; }, TextureFormat_None},
        {"unknown encoding", GL_BACK, [](auto& w) { w.encoding = 0; }, TextureFormat_None},
        {"depth 24 stencil 8", GL_DEPTH, [](auto&) {}, TextureFormat_D24S8},
        {"depth 24 alone", GL_DEPTH, [](auto& w) { w.stencil = 0; }, TextureFormat_D24},
        {"depth 16 alone", GL_DEPTH, [](auto& w) { w.depth = 16; w.stencil = 0; }, TextureFormat_D16},
        {"depth 16 stencil 8", GL_DEPTH, [](auto& w) { w.depth = 16; }, TextureFormat_None},
        {"depth 32 alone", GL_DEPTH, [](auto& w) { w.depth = 32; w.stencil = 0; }, TextureFormat_D32F},
        {"depth 32 stencil 8", GL_DEPTH, [](auto& w) { w.depth = 32; }, TextureFormat_None},
        {"another buffer", GL_STENCIL, [](auto&) {}, TextureFormat_None},
        // Without queries of the window's own buffers the attached renderbuffers are read.
        {"attached colour renderbuffer", GL_BACK,
         [](auto& w) {
             // With the direct queries failing, the attachment's name, 5, leads to the
             // renderbuffer and its internal format decides.
             w.defaultQueriesFail = true;
             w.colourAttachment = 5;
             w.renderbufferFormats[5] = GL_RGB565;
         },
         TextureFormat_RGB565},
        {"attached depth renderbuffer", GL_DEPTH,
         [](auto& w) {
             // The depth side takes the same route through its own attachment, here to a packed
             // depth and stencil format.
             w.defaultQueriesFail = true;
             w.depthAttachment = 6;
             w.renderbufferFormats[6] = GL_DEPTH24_STENCIL8;
         },
         TextureFormat_D24S8},
        {"renderbuffer of an unlisted format", GL_BACK,
         [](auto& w) {
             // The renderbuffer is found, but GL_RGBA names no sizes, so no texture format can be
             // matched to it.
             w.defaultQueriesFail = true;
             w.colourAttachment = 5;
             w.renderbufferFormats[5] = GL_RGBA;
         },
         TextureFormat_None},
        {"nothing attached", GL_BACK, [](auto& w) { w.defaultQueriesFail = true; }, TextureFormat_None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new driver for each row keeps one row's edits out of the next.
        FakeGLDriver driver;
        c.window(driver.window);
        // An error left over from earlier calls must not look like a failed query.
        driver.GetString(0x1234);
        EXPECT_EQ(BackBufferTexture_OGL::DetectWindowFormat(driver, c.attachment), c.expected);
    }
}

TEST(WindowBufferTextureTest, WindowTexturesAreValidWithoutGLObjectsAndReleaseOnlyRenderbuffers)
{
    FakeGLDriver driver;
    BackBufferTexture_OGL texture(driver);
    EXPECT_FALSE(texture.IsValid());
    texture.InitFromWindow(GL_BACK);
    // The window's buffer has no GL object, so a reserved name marks it. IsValid must accept that
    // name without finding a renderbuffer behind it.
    EXPECT_EQ(texture.m_glName, BackBufferTexture_OGL::kWindowBufferName);
    EXPECT_TRUE(texture.IsValid());
    EXPECT_EQ(texture.m_desc.format, TextureFormat_RGBA8);
    EXPECT_EQ(texture.m_desc.access, GL_WRITE_ONLY);
    // The format comes from the window, but the size is not filled in at this point.
    EXPECT_EQ(texture.m_desc.width, 0);
    EXPECT_EQ(texture.m_desc.depth, 1);
    EXPECT_EQ(texture.m_kind, 3);
    EXPECT_EQ(texture.m_target, GL_RENDERBUFFER);

    const std::uint64_t id = texture.m_id;
    // There is nothing to delete for a window buffer: the name and id stay, and only the
    // description is reset.
    texture.ReleaseGLObjects();
    EXPECT_EQ(texture.m_glName, BackBufferTexture_OGL::kWindowBufferName);
    EXPECT_EQ(texture.m_id, id);
    EXPECT_EQ(texture.m_desc.format, TextureFormat_None);

    // Listing a format under 9 makes the driver know that renderbuffer. Setting the name by hand
    // then turns the texture into an owner of a real object.
    driver.window.renderbufferFormats[9] = GL_RGBA8;
    texture.m_glName = 9;
    EXPECT_TRUE(texture.IsValid());
    texture.ReleaseGLObjects();
    EXPECT_EQ(texture.m_glName, 0u);
    // A real release also changes the id, so a holder of the old id can tell that the storage is
    // gone. The window case above kept it.
    EXPECT_NE(texture.m_id, id);
    EXPECT_FALSE(driver.IsRenderbuffer(9));
    EXPECT_FALSE(texture.IsValid());

    texture.m_glName = 10;  // a name GL does not know
    // A nonzero name is not enough: apart from the reserved one, it has to be a renderbuffer the
    // driver knows.
    EXPECT_FALSE(texture.IsValid());
}

TEST(WindowBufferTextureTest, S3tcUploadTest)
{
    struct Case {
        const char* name;
        std::vector<GLenum> rejected;
        bool srgbBefore;
        bool result;
        bool srgbAfter;
        // Counts attempts, refused ones included: the row with a rejected sRGB format still
        // reaches 4.
        int uploads;
    };
    // Two uploads test the linear formats and two more the sRGB forms. The second pair runs only
    // if the first succeeded and sRGB was on, so a rejected DXT5 stops at 2 and leaves the sRGB
    // flag as it was.
    const Case cases[] = {
        {"everything uploads", {}, true, true, true, 4},
        {"sRGB forms rejected", {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT}, true, true, false, 4},
        {"DXT5 rejected", {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT}, true, false, true, 2},
        {"no sRGB textures to begin with", {}, false, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGLDriver driver;
        for (GLenum format : c.rejected)
            driver.compressedFormats.erase(format);
        driver.GetString(0x1234);  // a stale error
        // Passed in and out: the test can turn it off but does not turn it on.
        bool srgb = c.srgbBefore;
        EXPECT_EQ(TestS3TCSupport(driver, srgb), c.result);
        EXPECT_EQ(srgb, c.srgbAfter);
        EXPECT_EQ(driver.GetCounts().compressedUploads, c.uploads);
        EXPECT_EQ(driver.GetLiveTextures(), 0u);
        EXPECT_EQ(driver.GetBoundTexture2D(), 0u);
        // Both the stale error and those raised by refused uploads must have been read away, or a
        // later check would blame the wrong call.
        EXPECT_EQ(driver.GetError(), static_cast<std::uint32_t>(GL_NO_ERROR));
    }
}

TEST(WindowBufferTextureTest, Etc2UploadTest)
{
    struct Case {
        const char* name;
        std::vector<GLenum> rejected;
        // Bytes the fake demands for a sub-image of one block. A 4x4 block of this format takes
        // 16, so 16 is the regular case.
        std::int32_t subImageBytes;
        bool result;
        bool srgbAfter;
        bool quirk;
    };
    // The sub-image is tried with 16 bytes and then with 32. Success at 32 counts as support with
    // the quirk set, while 48 fits neither try and means no support. A failure of the base format
    // leaves the sRGB flag alone; only a rejected sRGB form clears it.
    const Case cases[] = {
        {"everything uploads", {}, 16, true, true, false},
        {"one-block sub-image wants 32 bytes", {}, 32, true, true, true},
        {"sub-image refused at both sizes", {}, 48, false, true, false},
        {"sRGB form rejected", {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC}, 16, true, false, false},
        {"no ETC2 at all", {GL_COMPRESSED_RGBA8_ETC2_EAC}, 16, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGLDriver driver;
        for (GLenum format : c.rejected)
            driver.compressedFormats.erase(format);
        driver.etc2SubImageBytes = c.subImageBytes;
        bool srgb = true;
        bool quirk = false;
        EXPECT_EQ(TestETC2Support(driver, srgb, quirk), c.result);
        EXPECT_EQ(srgb, c.srgbAfter);
        EXPECT_EQ(quirk, c.quirk);
        EXPECT_EQ(driver.GetLiveTextures(), 0u);
        EXPECT_EQ(driver.GetBoundTexture2D(), 0u);
        EXPECT_EQ(driver.GetError(), static_cast<std::uint32_t>(GL_NO_ERROR));
    }
}

TEST(WindowBufferTextureTest, ProbeTakesEtc2OnlyWhenS3tcFails)
{
    struct Case {
        const char* name;
        bool dxtUploads;
        bool etc2Extension;
        bool s3tc, etc2, srgb;
    };
    // In the first row S3TC wins and ETC2 is reported as absent, although its uploads work too.
    const Case cases[] = {
        {"both work", true, true, true, false, true},
        {"DXT announced but failing", false, true, false, true, true},
        {"neither", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice fake;
        // Only the uploads are made to fail. The extension is still announced, so the result must
        // come from trying and not from the extension list.
        if (!c.dxtUploads) {
            fake.driver->compressedFormats.erase(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
            fake.driver->compressedFormats.erase(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
        }
        if (!c.etc2Extension)
            fake.driver->RemoveExtension("GL_ARB_ES3_compatibility");
        // Makes the quirk flag show whether the ETC2 test ran at all.
        fake.driver->etc2SubImageBytes = 32;
        ASSERT_TRUE(fake.Create());
        const DeviceCaps& caps = fake.device->deviceCaps;
        EXPECT_EQ(caps.m_GLTextureCompressionS3TC, c.s3tc);
        EXPECT_EQ(caps.m_GLTextureCompressionETC2, c.etc2);
        // Follows the extension and not the ETC2 cap: in the first row the quirk is found although
        // ETC2 is not taken.
        EXPECT_EQ(caps.m_compressedSubImageSizeQuirk, c.etc2Extension);
        EXPECT_EQ(caps.m_GLTextureSRGB, c.srgb);
    }
}

}  // namespace
}  // namespace kor::render

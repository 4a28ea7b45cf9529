// Render targets under a deferred main context: the render thread sees each attachment list as
// it was when a command was recorded.
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::render {
namespace {

using DeferredTargetTest = GLDeferredTestDevice;

// Expects an 8 x 8 texture, 256 bytes as RGBA. It calls GL directly, so the tests run it on the
// render thread through WaitIdle.
std::vector<std::uint8_t> ReadTexture(const Texture_OGL& texture)
{
    std::vector<std::uint8_t> pixels(8 * 8 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads by texture name, so no texture binding is disturbed.
    glGetTextureImage(texture.GetGLName(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()),
                      pixels.data());
    return pixels;
}

TEST_F(DeferredTargetTest, UpdateRegionOffTheRenderThreadUploadsItsOwnCopy)
{
    RenderDevice* device = m_device;
    RenderContext& context = *m_context;
    // An immediate context has no second thread to hand data to, so the test then passes without
    // checking anything.
    if (context.IsDeferred()) {
        // Both are switched off before the update, so it has to wait for the render thread and the
        // caller's pixels must be kept until then.
        device->deviceCaps.m_multithreadedTextureUpdates = false;
        device->deviceCaps.m_usePixelUnpackBuffer = false;
        TextureDesc desc;
        desc.width = 8;
        desc.height = 8;
        desc.format = TextureFormat_RGBA8;
        desc.mipLevels = 1;
        Texture_OGL texture(GL_TEXTURE_2D);
        // The texture is created without data, so the 0x5A bytes read back can come only from the
        // update.
        context.WaitIdle([&](RenderContext&) { ASSERT_TRUE(texture.Create(desc, nullptr, 0)); });
        ASSERT_TRUE(context.BeginFrame(false));
        {
            // The caller's block is gone before the render thread runs the upload.
            std::vector<std::uint8_t> pixels(8 * 8 * 4, 0x5A);
            EXPECT_EQ(texture.UpdateRegion(0, 0, 0, 0, 8, 8, 1, TextureFormat_RGBA8, pixels.data()), 0u);
        }
        context.EndFrame();
        context.Flush();
        std::vector<std::uint8_t> read;
        context.WaitIdle([&](RenderContext&) {
            read = ReadTexture(texture);
            // The GL objects are released on the render thread, before the texture goes out of
            // scope on this one.
            texture.ReleaseGLObjects();
        });
        EXPECT_EQ(read, std::vector<std::uint8_t>(8 * 8 * 4, 0x5A));
        context.Flush();
    }
}

TEST_F(DeferredTargetTest, AnAttachmentChangeRecordedAfterADrawDoesNotReachThatDraw)
{
    RenderContext& context = *m_context;
    if (!context.IsDeferred())
        GTEST_SKIP() << "the renderer does not allow deferred rendering";
    {
        TextureDesc desc;
        desc.width = 8;
        desc.height = 8;
        desc.format = TextureFormat_RGBA8;
        desc.mipLevels = 1;
        // Both textures start as zeros, so a green byte of 255 later shows which of them was
        // cleared.
        const std::vector<std::uint8_t> zero(8 * 8 * 4, 0);
        Texture_OGL first(GL_TEXTURE_2D);
        Texture_OGL second(GL_TEXTURE_2D);
        context.WaitIdle([&](RenderContext&) {
            ASSERT_TRUE(first.Create(desc, zero.data(), zero.size()));
            ASSERT_TRUE(second.Create(desc, zero.data(), zero.size()));
        });
        auto target = kor::MakeShared<RenderTarget_OGL>();
        TextureDesc none;
        ASSERT_TRUE(target->Initialise("deferred", GL_TEXTURE_2D, nullptr, 0, none, 0));
        Texture_OGL* firstList[] = {&first};
        Texture_OGL* secondList[] = {&second};
        // The list in force when the clear is recorded below.
        target->SetColourTextures(firstList, 1);

        ASSERT_TRUE(context.BeginFrame(false));
        DrawState clear;
        OutputState* output = clear.GetOutputState();
        output->SetRenderTarget(target.Get());
        output->m_clearColours.push_back(ClearColourValue{{0.0f, 1.0f, 0.0f, 1.0f}});
        output->m_clearFlags = 0x4000;
        // No draw follows; applying the state is enough to record the clear that it carries.
        context.ApplyDrawState(clear);
        // Recorded after the clear: the recording side changes now, the clear still goes to
        // the first texture.
        target->SetColourTextures(secondList, 1);
        // The recording side answers with the new list at once, whether or not the clear has run
        // yet.
        EXPECT_EQ(target->GetColourTextures()[0], &second);
        context.EndFrame();
        context.Flush();

        std::vector<std::uint8_t> firstPixels;
        std::vector<std::uint8_t> secondPixels;
        // Reading and releasing share one task because both need the render thread, and the reads
        // have to come first.
        context.WaitIdle([&](RenderContext&) {
            firstPixels = ReadTexture(first);
            secondPixels = ReadTexture(second);
            first.ReleaseGLObjects();
            second.ReleaseGLObjects();
            target->ReleaseGLObjects();
        });
        // Byte 1 is the green channel of the first pixel: 255 where the clear landed, and still 0
        // in the texture attached afterwards.
        EXPECT_EQ(firstPixels[1], 255);
        EXPECT_EQ(secondPixels[1], 0);
        // The target refers to both textures by address, so it is let go and the context flushed
        // before they leave scope.
        target = {};
        context.Flush();
    }
}

}  // namespace
}  // namespace kor::render

/*
 * Checks the OpenGL backend's test target on a real device: it is created 2048 wide, cleared, read
 * back in a later frame and released. The clear and the read-back both go through onDraw, so they
 * run inside the application's frames.
 */
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "sk2client/client/AutoConfigBackend_OGL.h"
#include "sk2client/tests/gl/AutoConfigGlSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor::shelltest {
namespace {

TEST_F(AutoConfigGlTest, TestTargetIsClearedToOpaqueBlack)
{
    std::unique_ptr<AutoConfigBackend> backend = MakeAutoConfigBackend_OGL(app);
    ASSERT_TRUE(backend->CreateTarget());
    render::RenderTarget_OGL* target = GetAutoConfigTarget_OGL(*backend);
    ASSERT_NE(target, nullptr);
    const render::Texture_OGL* colour = target->GetColourTextures()[0];
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetDesc().width, 2048);
    // 0x77 is neither 0 nor 255, so a read-back that left the buffer untouched fails the probes.
    std::vector<std::uint8_t> pixels(2048u * 2048u * 4u, 0x77);
    // The clear is one frame's work; the frames after it have run it (a deferred context records
    // it first).
    app.onDraw = [&](float) { backend->ClearTarget(); };
    app.Frame(0.016f);
    app.onDraw = nullptr;
    app.Frame(0.016f);
    app.onDraw = [&](float) {
        glFinish();
        glBindTexture(GL_TEXTURE_2D, colour->GetGLName());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    };
    app.Frame(0.016f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Byte offsets of the first pixel, the first of the middle row (1024 * 2048 * 4 = 8388608) and
    // the last.
    for (std::size_t probe : {std::size_t{0}, pixels.size() / 2, pixels.size() - 4}) {
        SCOPED_TRACE(probe);
        EXPECT_EQ(pixels[probe + 0], 0);
        EXPECT_EQ(pixels[probe + 1], 0);
        EXPECT_EQ(pixels[probe + 2], 0);
        EXPECT_EQ(pixels[probe + 3], 255);
    }
    backend->ReleaseTarget();
    EXPECT_EQ(GetAutoConfigTarget_OGL(*backend), nullptr);
}

}  // namespace
}  // namespace kor::shelltest

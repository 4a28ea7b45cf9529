// One scripted sequence of frames drawn by the immediate context and by a deferred one on the
// real renderer (Mesa under Xvfb): the pixels read back are the same, bit for bit.
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/GLSurface_SDL.h"
#include "hal/render/testing/RawGLProgram.h"

#include "core/threadpool/ThreadPool.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::render::deferredpixelstest {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

using testing::RawGLProgram;

// A program of one colour over a triangle that covers the viewport.
void BuildColour(RawGLProgram& program, float r, float g, float b, float a)
{
    // std::to_string writes six decimals, so 0.5 becomes "0.500000" and 1 becomes "1.000000",
    // which GLSL reads as floats.
    const std::string fragment = "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(" +
                                 std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", " +
                                 std::to_string(a) + "); }\n";
    program.Build(testing::kCoveringTriangleVertexText, fragment.c_str());
}

struct Programs {
    RawGLProgram red;
    RawGLProgram green;
    RawGLProgram halfBlue;
    RawGLProgram building;  // never built: its draws are left out

    // Creates GL objects, so it has to run on the thread where the context is current; for the
    // deferred context that means inside WaitIdle.
    void Build()
    {
        BuildColour(red, 1.0f, 0.0f, 0.0f, 1.0f);
        BuildColour(green, 0.0f, 1.0f, 0.0f, 1.0f);
        BuildColour(halfBlue, 0.0f, 0.0f, 1.0f, 0.5f);
    }
    void Delete()
    {
        red.Delete();
        green.Delete();
        halfBlue.Delete();
    }
};

DrawState MakeDraw(const DrawProgram& program, Viewport viewport)
{
    DrawState state;
    // The state keeps the program's address, so the program must outlive every draw recorded with
    // it.
    state.GetPipelineState()->m_program = &program;
    // With the depth test off, overlapping draws are decided by their order alone.
    state.GetPipelineState()->SetDepthStencilOverride(DepthStencilState{.depthTest = 0});
    // The triangle is front-facing; the default raster state culls front faces.
    state.GetPipelineState()->SetRasterOverride(RasterState{.cullFace = 0});
    state.GetOutputState()->m_viewports.push_back(viewport);
    return state;
}

// Three frames: the first two presented, the last one flushed and left in the back buffer.
void DrawScript(RenderContext& context, const Programs& programs)
{
    // A failed ASSERT_TRUE leaves only this function; the caller carries on.
    ASSERT_TRUE(context.BeginFrame(false));
    context.Clear(ClearColourValue{{0.2f, 0.3f, 0.4f, 1.0f}}, 1.0f, 0, 0x4000);
    DrawState red = MakeDraw(programs.red, Viewport{0, 0, 32, 24});
    context.DrawArrays(red, GL_TRIANGLES, 3);
    context.EndFrame();
    context.Present();

    ASSERT_TRUE(context.BeginFrame(false));
    DrawState green = MakeDraw(programs.green, Viewport{0, 0, kWidth, kHeight});
    // Limits the green draw to x 10 to 29 and y 10 to 29, although its viewport covers the whole
    // window.
    green.GetOutputState()->m_scissorRects.push_back(ScissorRect{10, 10, 20, 20});
    context.DrawArrays(green, GL_TRIANGLES, 3);
    context.EndFrame();
    context.Present();

    ASSERT_TRUE(context.BeginFrame(false));
    context.Clear(ClearColourValue{{0.1f, 0.1f, 0.1f, 1.0f}}, 1.0f, 0, 0x4000);
    context.DrawArrays(red, GL_TRIANGLES, 3);
    // This program has no GL object. Its viewport covers the window, so if it were drawn it would
    // spoil the whole picture.
    DrawState skipped = MakeDraw(programs.building, Viewport{0, 0, kWidth, kHeight});
    context.DrawArrays(skipped, GL_TRIANGLES, 3);
    // Viewport and scissor together leave x 20 to 49 and y 8 to 37. That overlaps the red corner,
    // so the blend runs over both red and the clear colour.
    DrawState blue = MakeDraw(programs.halfBlue, Viewport{16, 8, 40, 30, 0.0f, 1.0f});
    BlendState blend;
    blend.targets[0].enable = 1;
    blend.targets[0].srcColour = GL_SRC_ALPHA;
    blend.targets[0].dstColour = GL_ONE_MINUS_SRC_ALPHA;
    blue.GetPipelineState()->SetBlendOverride(blend);
    blue.GetOutputState()->m_scissorRects.push_back(ScissorRect{20, 4, 30, 40});
    context.DrawArrays(blue, GL_TRIANGLES, 3);
    // Fills rows 40 to 43, above the blue area, which ends at row 37.
    DrawState greenStrip = MakeDraw(programs.green, Viewport{0, 40, kWidth, 4});
    context.DrawArrays(greenStrip, GL_TRIANGLES, 3);
    // After a swap the contents of the back buffer are undefined, so the frame to be read back is
    // flushed and not presented.
    context.Flush();
}

std::vector<std::uint8_t> ReadBackBuffer()
{
    // 64 x 48 pixels of 4 bytes make 12288 bytes, with row 0 at the bottom as GL returns it. The
    // GL context must be current on the calling thread.
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

TEST(DeferredPixelsTest, DeferredFramesDrawTheSamePixelsAsImmediateOnes)
{
    std::string reason;
    kor::shared_ptr<GLSurface_SDL> window = GLSurface_SDL::Create(kWidth, kHeight, &reason);
    if (!window)
        GTEST_SKIP() << "no display for drawing tests: " << reason;
    RenderDevice* device = RenderDevice::Create();
    RenderContextSettings settings;
    settings.deferred = false;
    settings.workerContexts = false;
    settings.window = window;
    ASSERT_TRUE(device->CreateContext(settings));

    RenderContext& immediate = *device->GetContext();
    Programs immediatePrograms;
    immediatePrograms.Build();
    DrawScript(immediate, immediatePrograms);
    const std::vector<std::uint8_t> expected = ReadBackBuffer();
    // The programs belong to the immediate context, so they are deleted while it is still the one
    // current on this thread.
    immediatePrograms.Delete();
    // The script drew something: red, green and the blended blue all show.
    const auto at = [&](int x, int y) { return &expected[(y * kWidth + x) * 4]; };
    EXPECT_EQ(at(2, 2)[0], 255);
    EXPECT_EQ(at(2, 42)[1], 255);
    // Half of full blue over a background of 0.1 gives 0.5 + 0.05 = 0.55, about 140 of 255. The
    // two bounds leave room for rounding but exclude both unblended blue and the bare background.
    EXPECT_GT(at(40, 20)[2], 100);
    EXPECT_LT(at(40, 20)[2], 160);

    {
        RenderContext deferred;
        // The other settings, the window included, stay as they were for the immediate context.
        settings.deferred = true;
        ASSERT_TRUE(deferred.Start(settings));
        Programs deferredPrograms;
        // GL calls for this context belong on its render thread. The wait also makes sure the
        // programs exist before the script records draws with them.
        deferred.WaitIdle([&](RenderContext&) { deferredPrograms.Build(); });
        DrawScript(deferred, deferredPrograms);
        std::vector<std::uint8_t> actual;
        // WaitIdle returns only after the task ran, so actual is filled when it is compared below.
        deferred.WaitIdle([&](RenderContext&) {
            actual = ReadBackBuffer();
            deferredPrograms.Delete();
        });
        EXPECT_TRUE(actual == expected);
    }
    // The deferred context ended with the scope above, so nothing uses the device any more.
    RenderDevice::Destroy();
    ThreadPool::DestroyDefault();
}

}  // namespace
}  // namespace kor::render::deferredpixelstest

// The back buffer as the context's "BackBuffer" render target: its window attachments, its size,
// resizing (told to the device's resources, drawn at the new size), release, and presenting from
// inside a recorded frame.
#include "core/testing/WaitFor.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/context/OGL/ImmediateRenderContext_OGL.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/testing/OGL/GLTestDevice.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace kor::render {
namespace {

using Rect = std::array<std::int32_t, 4>;

struct ResizeRecorder final : DeviceResource {
    explicit ResizeRecorder(std::int32_t resourceKind) { kind = resourceKind; }
    void OnBackBufferResized(const DeviceRect& rect) override
    {
        rects.push_back({rect.left, rect.top, rect.right, rect.bottom});
    }
    std::vector<Rect> rects;
};

void Register(ResizeRecorder& resource)
{
    RenderDevice::Get()->RegisterResource(&resource);
    resource.registered = true;
}

TEST(BackBufferTest, TargetIsTheWindowWithItsBuffers)
{
    for (const std::uint8_t depthBits : {std::uint8_t{24}, std::uint8_t{0}}) {
        SCOPED_TRACE(depthBits);
        FakeDevice fake;
        fake.driver->window.depth = 24;
        fake.driver->window.stencil = 8;
        ASSERT_TRUE(fake.Create([&](RenderContextSettings& s) { s.depthBits = depthBits; }));
        ImmediateRenderContext_OGL& gl = fake.device->GetContext()->GetGL();
        RenderTarget_OGL* target = gl.GetBackBuffer();
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->GetName(), "BackBuffer");
        EXPECT_EQ(target->GetFlags(), 0x13);
        EXPECT_EQ(target->GetFramebuffer(), 0u);
        ASSERT_EQ(target->GetColourTextures().size(), 1u);
        EXPECT_EQ(target->GetColourTextures()[0], &gl.GetWindowColourBuffer());
        EXPECT_EQ(target->GetDepthStencilTexture(), depthBits ? &gl.GetWindowDepthBuffer() : nullptr);
        // The window's buffers carry the drawable's size.
        EXPECT_EQ(gl.GetBackBufferWidth(), 640);
        EXPECT_EQ(gl.GetBackBufferHeight(), 480);
        EXPECT_EQ(gl.GetWindowColourBuffer().GetDesc().width, 640);
        EXPECT_EQ(gl.GetBackBufferClearMask(), depthBits ? 0x4500u : 0x4000u);
        EXPECT_TRUE(target->IsUsable(*fake.device->GetContext()));

        gl.DeleteContext();
        EXPECT_EQ(gl.GetBackBuffer(), nullptr);
        EXPECT_FALSE(gl.HasBackBuffer());
        EXPECT_EQ(gl.GetBackBufferWidth(), 0);
        EXPECT_EQ(gl.GetBackBufferHeight(), 0);
        EXPECT_EQ(gl.GetBackBufferClearMask(), 0u);
    }
}

TEST(BackBufferTest, ResizeTellsEachResourceOnceWithTheNewRectangle)
{
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred);
        FakeDevice fake;
        ASSERT_TRUE(fake.Create());
        std::unique_ptr<RenderContext> own;
        RenderContext* context = fake.device->GetContext();
        if (deferred) {
            RenderContextSettings settings = fake.Settings();
            settings.deferred = true;
            own = std::make_unique<RenderContext>();
            ASSERT_TRUE(own->Start(settings));
            context = own.get();
        }
        ResizeRecorder pool(3);
        ResizeRecorder owner(1);
        Register(pool);
        Register(owner);
        const auto expectRects = [&](const std::vector<Rect>& rects) {
            EXPECT_EQ(pool.rects, rects);
            EXPECT_EQ(owner.rects, rects);
        };

        context->ResizeBackBuffer(false);  // the drawable has not changed
        expectRects({});

        fake.surface->size = GLDrawableSize{800, 600};
        context->ResizeBackBuffer(false);
        expectRects({{0, 0, 800, 600}});
        EXPECT_EQ(context->GetGL().GetBackBufferWidth(), 800);
        EXPECT_EQ(context->GetGL().GetBackBufferHeight(), 600);
        EXPECT_EQ(context->GetGL().GetWindowDepthBuffer().GetDesc().height, 600);

        context->ResizeBackBuffer(false);
        expectRects({{0, 0, 800, 600}});
        // Forced: the current size is announced again.
        context->ResizeBackBuffer(true);
        expectRects({{0, 0, 800, 600}, {0, 0, 800, 600}});

        // A minimised window (no area) is followed but not announced.
        fake.surface->size = GLDrawableSize{0, 0};
        context->ResizeBackBuffer(false);
        expectRects({{0, 0, 800, 600}, {0, 0, 800, 600}});
        EXPECT_EQ(context->GetGL().GetBackBufferWidth(), 0);
        own.reset();
    }
}

TEST(BackBufferTest, DeferredPresentInsideAFrameSwapsWhereItWasRecorded)
{
    FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    RenderContextSettings settings = fake.Settings();
    settings.deferred = true;
    RenderContext context;
    ASSERT_TRUE(context.Start(settings));
    const int before = fake.surface->GetSwapCount();

    // A flushed frame is not presented by the render thread ...
    ASSERT_TRUE(context.BeginFrame(false));
    context.Flush();
    EXPECT_EQ(fake.surface->GetSwapCount(), before);
    // ... but a present recorded inside it swaps there.
    ASSERT_TRUE(context.BeginFrame(false));
    context.Present();
    context.Flush();
    EXPECT_EQ(fake.surface->GetSwapCount(), before + 1);
    // After EndFrame a present records nothing: the ended frame swaps once. (A flush here could
    // catch the frame running and keep it from presenting, so the test waits for its swap.)
    ASSERT_TRUE(context.BeginFrame(false));
    context.EndFrame();
    context.Present();
    ASSERT_TRUE(core::testing::WaitFor([&] { return fake.surface->GetSwapCount() >= before + 2; }));
    context.Flush();
    EXPECT_EQ(fake.surface->GetSwapCount(), before + 2);
}

TEST(BackBufferTest, RecordedSetWindowHoldsTheWindowUntilItsFrameIsReused)
{
    FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    RenderContextSettings settings = fake.Settings();
    settings.deferred = true;
    RenderContext context;
    ASSERT_TRUE(context.Start(settings));
    const std::int32_t base = fake.surface.UseCount();

    // Outside a frame the records wait in the pending list, which grows (copying them) on the way.
    constexpr int kRecords = 5;
    for (int i = 0; i < kRecords; ++i)
        EXPECT_TRUE(context.SetWindow(fake.surface));
    EXPECT_EQ(fake.surface.UseCount(), base + kRecords);
    ASSERT_TRUE(context.BeginFrame(false));
    EXPECT_EQ(fake.surface.UseCount(), base + kRecords);
    context.Flush();
    // Once both frames were reused, every reference is given back.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(context.BeginFrame(false));
        context.EndFrame();
    }
    context.Flush();
    EXPECT_EQ(fake.surface.UseCount(), base);
}

// ---- on the real renderer ----------------------------------------------------------------------

using testing::RawGLProgram;

// One opaque colour over a triangle that covers the viewport.
void BuildRed(RawGLProgram& program)
{
    program.Build(testing::kCoveringTriangleVertexText,
                  "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0, 0.0, 0.0, 1.0); }\n");
}

// A frame drawing red into the back-buffer target at its own size (no viewport given), flushed.
void DrawRedFrame(RenderContext& context, const RawGLProgram& program)
{
    ASSERT_TRUE(context.BeginFrame(false));
    DrawState state;
    state.GetPipelineState()->m_program = &program;
    DepthStencilState noDepth;
    noDepth.depthTest = 0;
    state.GetPipelineState()->SetDepthStencilOverride(noDepth);
    // The triangle is front-facing; the default raster state culls front faces.
    RasterState noCull;
    noCull.cullFace = 0;
    state.GetPipelineState()->SetRasterOverride(noCull);
    state.GetOutputState()->SetRenderTarget(context.GetGL().GetBackBuffer());
    context.DrawArrays(state, GL_TRIANGLES, 3);
    // Flush ends the open frame without presenting it: the pixels stay in the back buffer.
    context.Flush();
}

// Pixels of the back buffer that are not red, read through its target (owning thread).
int CountNotRed(RenderContext& context, int width, int height)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    glReadBuffer(GL_BACK);
    context.ReadPixels(context.GetGL().GetBackBuffer(), pixels.data(), TextureFormat_RGBA8, width, height);
    int count = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i] != 255 || pixels[i + 1] != 0 || pixels[i + 2] != 0)
            ++count;
    }
    return count;
}

class BackBufferDrawTest : public GLTestDevice {};

TEST_F(BackBufferDrawTest, DrawsAfterAResizeCoverTheNewSize)
{
    constexpr int kNewWidth = 96;
    constexpr int kNewHeight = 72;
    ResizeRecorder resource(1);
    Register(resource);
    RawGLProgram program;
    BuildRed(program);

    EXPECT_EQ(m_context->GetGL().GetBackBufferWidth(), kWidth);
    EXPECT_EQ(m_context->GetGL().GetBackBufferHeight(), kHeight);
    DrawRedFrame(*m_context, program);
    EXPECT_EQ(CountNotRed(*m_context, kWidth, kHeight), 0);

    m_window->Resize(kNewWidth, kNewHeight);
    m_context->ResizeBackBuffer(false);
    ASSERT_EQ(resource.rects, (std::vector<Rect>{{0, 0, kNewWidth, kNewHeight}}));
    EXPECT_EQ(m_context->GetGL().GetBackBufferWidth(), kNewWidth);
    EXPECT_EQ(m_context->GetGL().GetBackBufferHeight(), kNewHeight);
    // This renderer takes the window's new size for its drawable at the next swap.
    ASSERT_TRUE(m_context->BeginFrame(false));
    m_context->EndFrame();
    m_context->Present();
    DrawRedFrame(*m_context, program);
    EXPECT_EQ(CountNotRed(*m_context, kNewWidth, kNewHeight), 0);

    // The same through a deferred context on the window: sized and drawn on its render thread.
    {
        constexpr int kDeferredWidth = 80;
        constexpr int kDeferredHeight = 100;
        RenderContextSettings settings = m_context->GetGL().GetSettings();
        settings.window = m_window;
        settings.deferred = true;
        RenderContext deferred;
        ASSERT_TRUE(deferred.Start(settings));
        RawGLProgram deferredProgram;
        deferred.WaitIdle([&](RenderContext&) { BuildRed(deferredProgram); });
        m_window->Resize(kDeferredWidth, kDeferredHeight);
        deferred.ResizeBackBuffer(false);
        EXPECT_EQ(resource.rects.size(), 2u);
        EXPECT_EQ(deferred.GetGL().GetBackBufferWidth(), kDeferredWidth);
        ASSERT_TRUE(deferred.BeginFrame(false));
        deferred.EndFrame();  // presented by the render thread
        DrawRedFrame(deferred, deferredProgram);
        int notRed = -1;
        deferred.WaitIdle([&](RenderContext& owner) {
            notRed = CountNotRed(owner, kDeferredWidth, kDeferredHeight);
            deferredProgram.Delete();
        });
        EXPECT_EQ(notRed, 0);
    }
    program.Delete();
}

}  // namespace
}  // namespace kor::render

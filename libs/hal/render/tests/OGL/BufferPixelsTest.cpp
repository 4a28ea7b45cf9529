// Indexed draws from pooled vertex and index buffers with a content-hashed uniform block, through
// the vertex-array cache, on the real renderer (Mesa under Xvfb): once with an immediate device and
// once with a deferred one whose buffers are made on the recording thread; the pixels read back
// are the same, bit for bit, and show what was drawn.
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/vertex/VertexArrayCache.h"

#include "core/threadpool/ThreadPool.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::render::bufferpixelstest {
namespace {

// Draws a fixed two-frame script in a small window, first through an immediate device and then
// through a deferred one, and compares the pixels byte for byte. Each run builds its own device,
// vertex-array cache and shader program, draws quads whose corners come from pooled buffers and
// whose colour comes from a content-hashed uniform block, and tears everything down again. Raw GL
// work goes through WaitIdle, so that it runs with the context at hand and after the draws
// recorded before it.
constexpr int kWidth = 48;
constexpr int kHeight = 32;

// Positions from stream 0, the colour from uniform block 0.
void BuildBlockColour(testing::RawGLProgram& program)
{
    program.Build("#version 330 core\n"
                  "layout(location = 0) in vec2 aPosition;\n"
                  "void main() { gl_Position = vec4(aPosition, 0.0, 1.0); }\n",
                  "#version 330 core\n"
                  "layout(std140) uniform Colour { vec4 colour; };\n"
                  "out vec4 result;\n"
                  "void main() { result = colour; }\n");
    // GLSL 3.30 cannot state a block's binding in the shader, so it is set here. Slot 0 has to
    // match the slot the draws put their uniform buffer in.
    glUniformBlockBinding(program.GetGLName(), glGetUniformBlockIndex(program.GetGLName(), "Colour"), 0);
}

// Needs the GL context and is therefore called from a WaitIdle callback. The result holds 48 x 32
// x 4 = 6144 bytes, with the bottom row first, as GL counts rows from below.
std::vector<std::uint8_t> ReadBackBuffer()
{
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Two frames: quads in the left and right halves with their own colours; the second frame draws
// a buffer that an update (recorded on a deferred device) gave new vertices just before.
std::vector<std::uint8_t> DrawScript(RenderContext& context, const DrawProgram& program)
{
    const graphics::VertexAttribute attributes[] = {{"aPosition", 0, 1}};
    const auto layout = kor::MakeShared<VertexLayout>(attributes, 1);
    const float left[] = {-1.0f, -1.0f, 0.0f, -1.0f, 0.0f, 1.0f, -1.0f, 1.0f};
    const float right[] = {0.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    // The top edge is at y = 0 instead of 1, so this quad covers only rows 0 to 15 of the 32.
    const float lowerRight[] = {0.0f, -1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};

    VertexBuffer leftBuffer, rightBuffer, updatedBuffer;
    IndexBuffer indexBuffer;
    EXPECT_TRUE(BufferPool::AllocateVertexBuffer(leftBuffer, sizeof left, 0, left));
    EXPECT_TRUE(BufferPool::AllocateVertexBuffer(rightBuffer, sizeof right, 0, right));
    EXPECT_TRUE(BufferPool::AllocateVertexBuffer(updatedBuffer, sizeof right, 0, right));
    EXPECT_TRUE(BufferPool::AllocateIndexBuffer(indexBuffer, sizeof indices, 0, indices));
    kor::ContentHashCache colours;

    // Builds the whole state afresh for each draw, so nothing carries over from the draw before
    // except the colour cache.
    const auto draw = [&](VertexBuffer& vertices, const float* colour) {
        DrawState state;
        BufferInterface_OGL* streams[] = {&vertices};
        state.GetVertexInputState()->SetVertexBuffers(layout, 1, streams);
        state.GetVertexInputState()->m_indexBuffer = &indexBuffer;
        PipelineState* pipeline = state.GetPipelineState();
        pipeline->m_program = &program;
        // With the depth test off, a later quad covers an earlier one at the same depth, which the
        // checks on the left half rely on.
        DepthStencilState noDepth;
        noDepth.depthTest = 0;
        pipeline->SetDepthStencilOverride(noDepth);
        RasterState noCulling;
        noCulling.cullFace = 0;
        pipeline->SetRasterOverride(noCulling);
        // Upload makes the entry for this colour the last one, so it must come before the next
        // line takes that entry's buffer. A colour seen earlier, such as red in the second frame,
        // finds its existing entry.
        EXPECT_TRUE(colours.Upload(16, colour));
        pipeline->m_bindingGroups[0].uniformBuffers.Set(0, &colours.m_lastEntry->buffer);
        state.GetOutputState()->m_viewports.push_back(Viewport{0, 0, kWidth, kHeight});
        context.ApplyDrawState(state);
        context.DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);
    };

    EXPECT_TRUE(context.BeginFrame(false));
    draw(leftBuffer, red);
    draw(rightBuffer, yellow);
    context.EndFrame();
    context.Present();

    EXPECT_TRUE(context.BeginFrame(false));
    context.Clear(ClearColourValue{{0.0f, 0.0f, 0.5f, 1.0f}}, 1.0f, 0, 0x4000);
    // The buffer was filled with the full-height right quad. If this update were lost or ran after
    // the draw, the upper right would be yellow instead of the clear colour.
    updatedBuffer.Update("updated", GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW, 0, sizeof lowerRight, lowerRight);
    draw(updatedBuffer, yellow);
    // The same quad is drawn in yellow and then red, so a red result shows that the draws kept
    // their order and their own uniform buffers.
    draw(leftBuffer, yellow);
    draw(leftBuffer, red);
    context.Flush();

    std::vector<std::uint8_t> pixels;
    // The frame is read before any Present, since the back buffer's contents are undefined after a
    // swap.
    context.WaitIdle([&](RenderContext&) { pixels = ReadBackBuffer(); });
    // The buffers go back to their pools only after WaitIdle, when the draws that use them are
    // done.
    BufferPool::RecycleVertexBuffer(leftBuffer);
    BufferPool::RecycleVertexBuffer(rightBuffer);
    BufferPool::RecycleVertexBuffer(updatedBuffer);
    BufferPool::RecycleIndexBuffer(indexBuffer);
    return pixels;
}

std::vector<std::uint8_t> RunWithDevice(const kor::shared_ptr<GLSurface_SDL>& window, bool deferred)
{
    RenderDevice* device = RenderDevice::Create();
    EXPECT_TRUE(CreateTestContext(*device, window, deferred));
    RenderContext& context = *device->GetContext();
    EXPECT_EQ(context.IsDeferred(), deferred);
    device->deviceCaps.m_useVertexArrayCache = true;
    VertexArrayCache::Create();

    testing::RawGLProgram program;
    context.WaitIdle([&](RenderContext&) { BuildBlockColour(program); });
    std::vector<std::uint8_t> pixels = DrawScript(context, program);
    context.WaitIdle([&](RenderContext&) { program.Delete(); });
    // An empty cache would mean that the draws had gone around it, and equal pixels would then say
    // nothing about it.
    EXPECT_GT(VertexArrayCache::Get()->GetEntryCount(), 0u);

    device->ReleaseAllResources();
    // The pools and the vertex-array cache hold GL objects, so they go before the device does.
    BufferPool::DestroyPools();
    VertexArrayCache::Destroy();
    RenderDevice::Destroy();
    ThreadPool::DestroyDefault();
    return pixels;
}

TEST(BufferPixelsTest, BufferedDrawsGiveTheSamePixelsImmediateAndDeferred)
{
    std::string reason;
    kor::shared_ptr<GLSurface_SDL> window = GLSurface_SDL::Create(kWidth, kHeight, &reason);
    if (!window)
        GTEST_SKIP() << "no display for drawing tests: " << reason;
    const std::vector<std::uint8_t> expected = RunWithDevice(window, false);
    // Stops here on a wrong size, because the lambda below indexes without a check.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kWidth * kHeight * 4));
    // Row 0 is the bottom row, so (40, 5) is in the lower right, at byte (5 x 48 + 40) x 4 = 1120,
    // and (40, 28) is in the upper right.
    const auto at = [&](int x, int y) { return &expected[(y * kWidth + x) * 4]; };
    // Left half red (drawn last), lower right yellow, upper right the clear colour.
    EXPECT_EQ(at(5, 5)[0], 255);
    EXPECT_EQ(at(5, 5)[1], 0);
    EXPECT_EQ(at(40, 5)[0], 255);
    EXPECT_EQ(at(40, 5)[1], 255);
    EXPECT_EQ(at(40, 28)[0], 0);
    // The clear colour's blue of 0.5 is 127.5 of 255 and is stored as 128.
    EXPECT_EQ(at(40, 28)[2], 128);

    const std::vector<std::uint8_t> actual = RunWithDevice(window, true);
    EXPECT_TRUE(actual == expected);
}

}  // namespace
}  // namespace kor::render::bufferpixelstest

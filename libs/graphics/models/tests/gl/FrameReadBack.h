#pragma once

// Frames of the model drawing tests on the real renderer: a draw state that reaches every pixel of
// the target, and one frame drawn and read back.
#include "hal/render/RenderContext.h"
#include "hal/render/state/DrawState.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::graphics::testing {

// A draw state over the whole width x height target without depth test or face culling.
inline void DrawEverywhere(render::DrawState& state, int width, int height)
{
    render::PipelineState* pipeline = state.GetPipelineState();
    render::DepthStencilState noDepth;
    noDepth.depthTest = 0;
    pipeline->SetDepthStencilOverride(noDepth);
    render::RasterState noCulling;
    noCulling.cullFace = 0;
    pipeline->SetRasterOverride(noCulling);
    state.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, width, height});
}

// One frame of a width x height target on context: cleared to clear (mask: the buffers cleared),
// drawn by draw, and read back as RGBA rows from the bottom.
template <class Draw>
std::vector<std::uint8_t> DrawAndReadBack(render::RenderContext& context, int width, int height,
                                          const render::ClearColourValue& clear, std::uint32_t mask, Draw&& draw)
{
    EXPECT_TRUE(context.BeginFrame(false));
    context.Clear(clear, 1.0f, 0, mask);
    draw();
    context.Flush();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    context.WaitIdle([&](render::RenderContext&) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    });
    context.EndFrame();
    context.Present();
    return pixels;
}

}  // namespace kor::graphics::testing

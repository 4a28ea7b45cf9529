#pragma once

// One frame of a drawing test on the real renderer, drawn and read back.
#include "hal/render/RenderContext.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::render::testing {

// One frame of a width x height target on context: cleared to clear (mask: the buffers cleared),
// drawn by draw, and read back as RGBA rows from the bottom.
template <class Draw>
std::vector<std::uint8_t> DrawAndReadBack(RenderContext& context, int width, int height, const ClearColourValue& clear,
                                          std::uint32_t mask, Draw&& draw)
{
    EXPECT_TRUE(context.BeginFrame(false));
    context.Clear(clear, 1.0f, 0, mask);
    draw();
    context.Flush();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    context.WaitIdle([&](RenderContext&) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    });
    context.EndFrame();
    context.Present();
    return pixels;
}

}  // namespace kor::render::testing

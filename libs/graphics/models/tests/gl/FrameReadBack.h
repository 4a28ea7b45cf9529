#pragma once

// Frames of the model drawing tests on the real renderer: a draw state that reaches every pixel of
// the target, and one frame drawn and read back.
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/OGL/FrameReadBack.h"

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

// One frame drawn and read back, as the other drawing tests do.
using render::testing::DrawAndReadBack;

}  // namespace kor::graphics::testing

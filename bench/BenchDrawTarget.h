#pragma once

#include "BenchGLSurface.h"
#include "core/SharedPtr.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>

namespace kor::bench {

// Starts the benchmark's GL device (with worker contexts when asked); without a display says so and
// ends the program, as the draw benchmarks time nothing then. True when the main context was made.
inline bool StartDrawBenchOrExit(BenchGLDevice& gl, const char* name, bool workerContexts = false)
{
    if (!gl.Start(name, 64, workerContexts)) {
        std::printf("%s: no display, nothing timed (run scripts/bench under xvfb-run)\n", name);
        std::exit(0);
    }
    return gl.ok;
}

// A synchronous width x height RGBA8 target named name, with a 24-bit depth attachment when asked;
// empty when it could not be made.
inline kor::shared_ptr<render::RenderTarget_OGL> MakeDrawTarget(const char* name, int width, int height,
                                                               bool depth = false)
{
    auto target = kor::MakeShared<render::RenderTarget_OGL>();
    render::TextureDesc colour;
    colour.width = width;
    colour.height = height;
    colour.format = render::TextureFormat_RGBA8;
    render::TextureDesc depthDesc;
    if (depth) {
        depthDesc.width = width;
        depthDesc.height = height;
        depthDesc.format = render::TextureFormat_D24;
    }
    if (!target->Initialise(name, GL_TEXTURE_2D, &colour, 1, depthDesc, render::RenderTargetFlag_Synchronous))
        return {};
    return target;
}

// A draw state whose output is the target's whole width x height viewport.
inline render::DrawState TargetOutput(render::RenderTarget_OGL* target, int width, int height)
{
    render::DrawState state;
    state.GetOutputState()->SetRenderTarget(target);
    state.GetOutputState()->m_viewports.clear();
    state.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, width, height, 0.0f, 1.0f});
    return state;
}

}  // namespace kor::bench

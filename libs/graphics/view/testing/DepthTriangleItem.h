#pragma once

#include "graphics/view/Renderer.h"
#include "graphics/view/RenderObject.h"
#include "hal/render/RenderContext.h"
#include "hal/render/queries/GpuQuery.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/RawGLProgram.h"

#include <GL/glew.h>

#include <cstdio>

namespace kor::graphics::testing {

// A triangle over the whole target at one clip-space depth, wound clockwise so that the scene
// passes' raster preset (front faces culled) keeps it; with a query set, the draw is bracketed by
// slot 0's query.
class DepthTriangleItem final : public DrawObject {
public:
    explicit DepthTriangleItem(float z, render::GpuQuerySet* queries = nullptr) : m_queries(queries)
    {
        char vertex[300];
        std::snprintf(vertex, sizeof vertex,
                      "#version 330 core\n"
                      "void main() {\n"
                      "  vec2 p[3] = vec2[3](vec2(-1.0, -1.0), vec2(-1.0, 3.0), vec2(3.0, -1.0));\n"
                      "  gl_Position = vec4(p[gl_VertexID], %f, 1.0);\n"
                      "}\n",
                      z);
        m_program.Build(vertex, "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n");
    }
    ~DepthTriangleItem() override { m_program.Delete(); }
    void Release() override {}
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList&, std::uint32_t,
              EffectRegistry&) override
    {
        render::DrawState state(drawState);
        state.GetPipelineState()->m_program = &m_program;
        if (m_queries != nullptr)
            m_queries->Begin(0);
        renderer.context->DrawArrays(state, GL_TRIANGLES, 3);
        if (m_queries != nullptr)
            m_queries->End(0);
        state.Release();
    }

private:
    render::GpuQuerySet* m_queries;
    render::testing::RawGLProgram m_program;
};

}  // namespace kor::graphics::testing

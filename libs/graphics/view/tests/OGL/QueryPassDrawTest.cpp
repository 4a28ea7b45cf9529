#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/QueryPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/queries/GpuQuery.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/RawGLProgram.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace kor::graphics {
namespace {

// A triangle over the whole target at one depth, wound clockwise so that the pass's raster preset
// (front faces culled) keeps it; with a query set, the draw is bracketed by slot 0's query.
class DepthTriangleItem final : public DrawObject {
public:
    DepthTriangleItem(float z, render::GpuQuerySet* queries) : m_queries(queries)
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

class QueryPassDrawTest : public testing::ViewGLFixture {
protected:
    // The any-samples-passed answer for a query quad at queryZ behind or before a bucket-0 wall at
    // z 0, drawn by the renderer's query pass into its own small depth target.
    std::uint64_t QueryAnswer(float queryZ)
    {
        RendererSetup setup;
        setup.hardwareThreads = 2;
        setup.context = m_context;
        Renderer renderer(std::move(setup));
        EXPECT_TRUE(renderer.SetRenderSize(128, 96));
        renderer.InitPasses();
        EXPECT_TRUE(renderer.CreateRenderTargets(1));
        EffectRegistry registry(nullptr, false);
        RenderList list;
        list.m_viewports.push_back({0, 0, 128, 96, 0.0f, 1.0f});
        list.m_occlusion = false;

        render::GpuQuerySet queries;
        queries.Initialise(render::GpuQuery::AnySamplesPassed, 1);
        DepthTriangleItem wall(0.0f, nullptr);
        DepthTriangleItem probe(queryZ, &queries);
        BucketTable tables[kBucketTableCount];
        tables[PassType_Query][0].Add(0, &wall, nullptr);
        tables[PassType_Query][QueryPass::kQueryBucket].Add(0, &probe, nullptr);

        QueryPass& pass = *renderer.m_queryPass;
        pass.SetMode(1);
        // The answer is read from the oldest query of a ring of four: draw four frames.
        for (int frame = 0; frame < 4; ++frame) {
            EXPECT_TRUE(m_context->BeginFrame(false));  // the frame's GL state starts from the defaults
            pass.Prepare(renderer, registry, list, tables);
            render::DrawState state;
            EXPECT_TRUE(pass.Begin(state, m_context, registry, list, tables));
            pass.Render(renderer, state, registry, list, tables);
            state.Release();
            m_context->EndFrame();
        }
        m_context->Flush();
        const std::uint64_t answer = queries.Get(0)->GetResult();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        DrawList::ClearBuckets(tables);
        return answer;
    }
};

TEST_F(QueryPassDrawTest, AQuadBehindTheWallPassesNoSampleAndOneBeforeItDoes)
{
    EXPECT_EQ(QueryAnswer(0.5f), 0u);
    EXPECT_EQ(QueryAnswer(-0.5f), 1u);
}

}  // namespace
}  // namespace kor::graphics

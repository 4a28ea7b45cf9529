#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/QueryPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/DepthTriangleItem.h"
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

using testing::DepthTriangleItem;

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

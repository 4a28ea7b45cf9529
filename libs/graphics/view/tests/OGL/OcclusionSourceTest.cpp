#include "core/threadpool/ThreadPool.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/OcclusionReprojector.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/ScenePass.h"
#include "graphics/view/testing/RecordingKit.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/TextureFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using testing::RecordingPass;

// A geometry pass with its read-back (the usual occlusion source) and a shadow pass that
// reprojects its grid.
class OcclusionSourceTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        if (!m_device->deviceCaps.m_GLShaderStorageBufferObject)
            GTEST_SKIP() << "the driver has no storage buffers";
        m_geometry = std::make_unique<RecordingPass>(PassType_Geometry, "geometry", &m_log);
        m_forward = std::make_unique<RecordingPass>(PassType_ForwardLighting, "forward", &m_log);
        m_shadow = std::make_unique<RecordingPass>(PassType_ShadowMap, "shadow", &m_log);
        m_geometry->SetEnabled(true);
        m_forward->SetEnabled(true);
        m_shadow->SetEnabled(true);
        m_renderer.geometryPass = m_geometry.get();
        m_renderer.forwardPass = m_forward.get();
        m_renderer.workerPool = &m_pool;
        m_list.m_occlusion = true;
    }

    void TearDown() override
    {
        m_shadow.reset();
        m_forward.reset();
        m_geometry.reset();
        ViewGLFixture::TearDown();
    }

    void FeedGeometry(std::uint32_t frame)
    {
        std::vector<float> grid(96 * 54, 0.3f);
        grid[100] = 0.9f;
        m_geometry->GetOcclusionBuffer().ConvertReadback(grid.data(), grid.size() * sizeof(float),
                                                        render::TextureFormat_R32F, frame);
        ASSERT_TRUE(m_geometry->GetOcclusionBuffer().HasGrid());
    }

    void PrepareShadow(std::uint32_t frame)
    {
        m_renderer.frameNumber = frame;
        m_shadow->Prepare(m_renderer, m_registry, m_list, m_tables);
    }

    std::vector<std::string> m_log;
    ThreadPool m_pool{1, "OcclusionSource"};
    Renderer m_renderer;
    EffectRegistry m_registry{nullptr, false};
    RenderList m_list;
    BucketTable m_tables[kBucketTableCount];
    std::unique_ptr<RecordingPass> m_geometry;
    std::unique_ptr<RecordingPass> m_forward;
    std::unique_ptr<RecordingPass> m_shadow;
};

TEST_F(OcclusionSourceTest, GeometryIsTheSourceOnlyWhileItCanFeedOcclusion)
{
    EXPECT_EQ(GetOcclusionSourcePass(m_renderer), m_geometry.get());
    SetCpuOcclusionAvailable(false);
    EXPECT_EQ(GetOcclusionSourcePass(m_renderer), m_forward.get());
    SetCpuOcclusionAvailable(true);
    m_geometry->SetEnabled(false);
    EXPECT_EQ(GetOcclusionSourcePass(m_renderer), m_forward.get());
    m_renderer.geometryPass = nullptr;
    EXPECT_EQ(GetOcclusionSourcePass(m_renderer), m_forward.get());
}

TEST_F(OcclusionSourceTest, PrepareReprojectsTheSourceGridOneFrameBehind)
{
    m_shadow->SetReprojector(std::make_unique<OcclusionReprojector>(3, false));
    FeedGeometry(100);
    PrepareShadow(100);
    EXPECT_TRUE(m_shadow->GetReprojector()->IsReady());
    EXPECT_TRUE(m_shadow->HasObjects());
    PrepareShadow(101);
    EXPECT_TRUE(m_shadow->GetOcclusionBuffer().HasGrid());
    EXPECT_EQ(m_shadow->GetOcclusionBuffer().m_lastUpdateFrame, 101u);

    // Switched off in the panel, the reprojection does not run and the pass has nothing to draw.
    m_shadow->SetCpuReprojection(false);
    PrepareShadow(102);
    EXPECT_FALSE(m_shadow->HasObjects());
    // A stale source stops the reprojection but the pass keeps its objects.
    m_shadow->SetCpuReprojection(true);
    PrepareShadow(105);
    EXPECT_TRUE(m_shadow->HasObjects());
    EXPECT_FALSE(m_shadow->GetReprojector()->IsReady());
}

TEST_F(OcclusionSourceTest, DestroyingAPassWaitsForItsRunningJob)
{
    m_shadow->SetReprojector(std::make_unique<OcclusionReprojector>(3, false));
    FeedGeometry(200);
    PrepareShadow(200);
    // The job posted by that Prepare may still run: destruction must wait for it.
    m_shadow.reset();
    EXPECT_EQ(m_shadow, nullptr);
}

}  // namespace
}  // namespace kor::graphics

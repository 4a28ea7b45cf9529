#include "core/threadpool/ThreadPool.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/DepthDownsamplePass.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/OcclusionReprojector.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/ScenePass.h"
#include "graphics/view/SunShadowPass.h"
#include "graphics/view/testing/RecordingKit.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using testing::RecordingDrawItem;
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

// A sun cascade keeps a 32 x 32 grid without read-back, filled by an orthographic reprojection of
// the source's grid one frame behind. While that grid is usable the cascade leaves out the casters
// it hides (a near wall over the left half of its camera's view, as the grid holds it); with the
// list's occlusion off or a stale grid every caster is drawn.
TEST_F(OcclusionSourceTest, ASunCascadeLeavesOutCastersItsReprojectedGridHides)
{
    SunShadowCascadePass cascade(nullptr, 1);
    EXPECT_STREQ(cascade.GetName(), "Cascade1Occlusion");
    cascade.SetEnabled(true);
    EXPECT_EQ(cascade.GetOcclusionBuffer().GetWidth(), 32u);
    EXPECT_EQ(cascade.GetOcclusionBuffer().GetHeight(), 32u);
    EXPECT_EQ(cascade.GetReadback(), nullptr);
    ASSERT_NE(cascade.GetReprojector(), nullptr);

    math::Matrix4 view, projection;
    math::LookAtMatrix(view, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f);
    math::PerspectiveMatrix(projection, 1.0f, 1.0f, 1.0f, 100.0f, true);
    RenderList list = testing::CameraList(view, projection);
    list.m_occlusion = true;
    FeedGeometry(100);
    m_renderer.frameNumber = 100;
    cascade.Prepare(m_renderer, m_registry, list, m_tables);
    ASSERT_TRUE(cascade.GetReprojector()->IsReady());
    m_renderer.frameNumber = 101;
    cascade.Prepare(m_renderer, m_registry, list, m_tables);
    ASSERT_EQ(cascade.GetOcclusionBuffer().m_lastUpdateFrame, 101u);
    // The grid as this frame's reprojection might leave it: the wall over the left half.
    std::vector<float> grid(32 * 32, 0.0f);
    for (std::size_t cell = 0; cell < grid.size(); ++cell)
        if (cell % 32 < 16)
            grid[cell] = 0.9f;
    cascade.GetOcclusionBuffer().ConvertReadback(grid.data(), grid.size() * sizeof(float),
                                                 render::TextureFormat_R32F, 101);

    RecordingDrawItem hidden("hidden", &m_log);
    hidden.m_bounds = {{-3, -1, 20}, {-1, 1, 25}};
    RecordingDrawItem open("open", &m_log);
    open.m_bounds = {{1, -1, 20}, {3, 1, 25}};
    render::DrawState state;
    struct Case {
        const char* what;
        bool occlusion;
        std::uint32_t frame;
        bool culled;
    };
    for (const Case& c : {Case{"usable", true, 101, true}, Case{"list without occlusion", false, 101, false},
                          Case{"stale", true, 106, false}}) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        list.m_occlusion = c.occlusion;
        m_renderer.frameNumber = c.frame;
        m_tables[PassType_ShadowMap][0].Add(1, &hidden, nullptr);
        m_tables[PassType_ShadowMap][4].Add(2, &open, nullptr);
        cascade.Render(m_renderer, state, m_registry, list, m_tables);
        const std::vector<std::string> all = {"draw hidden", "draw open"};
        const std::vector<std::string> culled = {"draw open"};
        EXPECT_EQ(m_log, c.culled ? culled : all);
        EXPECT_EQ(cascade.WasOcclusionTested(), c.culled);
        for (std::uint32_t bucket : {0u, 4u})
            m_tables[PassType_ShadowMap][bucket].entries.clear();
    }
    state.Release();
}

// The renderer's own passes as a run has them: the forward pass's scene depth goes through the
// renderer's depth reduction into the read-back, comes back a few presented frames later as the
// source grid, and a sun cascade reprojects it and leaves out the caster the near wall hides.
TEST_F(OcclusionSourceTest, TheRenderersDepthReductionFeedsTheGridASunCascadeTestsAgainst)
{
    constexpr auto kViewportFeature = static_cast<std::uint32_t>(Feature::VIEWPORTLOOKUPSCALE);
    RendererSetup setup;
    setup.hardwareThreads = 2;
    setup.context = m_context;
    setup.shaderManager = std::make_unique<ShaderManager>();
    setup.effectRegistry = std::make_unique<EffectRegistry>(
        [](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == kViewportFeature)
                return std::make_unique<ViewportLookupScaleEffect>();
            return std::make_unique<PlaceholderEffect>();
        },
        true);
    Renderer renderer(std::move(setup));
    renderer.effects->SetFeature(kViewportFeature, true);
    renderer.SetRenderSize(kTargetSize, kTargetSize);
    ASSERT_TRUE(renderer.CreateRenderTargets(1));
    renderer.InitPasses();
    ASSERT_NE(renderer.depthDownsample, nullptr);
    ASSERT_EQ(GetOcclusionSourcePass(renderer), renderer.forwardPass);
    ScenePass& source = *renderer.forwardPass;
    ASSERT_NE(source.GetReadback(), nullptr);

    // The scene's depth: a wall 10 units away over the left half of the view, nothing elsewhere.
    math::Matrix4 view, projection;
    math::LookAtMatrix(view, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f);
    math::PerspectiveMatrix(projection, 1.0f, 1.0f, 1.0f, 100.0f, true);
    RenderList camera = testing::CameraList(view, projection);
    camera.m_occlusion = true;
    camera.m_viewports.push_back({0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});
    const float wallNdc = 101.0f / 99.0f - 200.0f / (99.0f * 10.0f);
    render::RenderTarget_OGL* scene = renderer.m_gbuffer.Get();
    m_context->SetScissor(false, 0, 0, kTargetSize, kTargetSize);
    m_context->Clear(scene, nullptr, 0, 1.0f, 0, 0x100);
    m_context->SetScissor(true, 0, 0, kTargetSize / 2, kTargetSize);
    m_context->Clear(scene, nullptr, 0, (wallNdc + 1.0f) * 0.5f, 0, 0x100);
    m_context->SetScissor(false, 0, 0, kTargetSize, kTargetSize);

    // The sun looks along the camera's axis: an orthographic box 40 units across.
    SunShadowCascadePass cascade(nullptr, 0);
    cascade.SetEnabled(true);
    math::Matrix4 box;
    math::Matrix4::Orthographic(box, -20.0f, 20.0f, -20.0f, 20.0f, 1.0f, 100.0f, false);
    RenderList sun = testing::CameraList(view, box);
    sun.m_occlusion = true;

    // Frame by frame as a run draws: the source reads what came back and asks for this frame's
    // depth, the cascade reprojects; then the frame is presented.
    OcclusionBuffer& grid = cascade.GetOcclusionBuffer();
    for (std::uint32_t frame = 40; frame < 60 && grid.m_lastUpdateFrame != frame - 1; ++frame) {
        renderer.frameNumber = frame;
        source.Prepare(renderer, *renderer.effects, camera, m_tables);
        cascade.Prepare(renderer, *renderer.effects, sun, m_tables);
        source.RequestOcclusionDepth(renderer, *renderer.effects, camera, m_tables, renderer.GetSceneDepthTexture());
        m_context->Flush();
        m_device->NotifyFramePresented();
    }
    ASSERT_TRUE(source.GetOcclusionBuffer().HasGrid());
    // Nothing comes back on the frame it was asked for, and the cascade is a frame behind.
    EXPECT_GT(grid.m_lastUpdateFrame, 41u);
    ASSERT_EQ(grid.m_lastUpdateFrame, renderer.frameNumber);

    RecordingDrawItem hidden("hidden", &m_log);
    hidden.m_bounds = {{-4, -1, 20}, {-2, 1, 25}};
    RecordingDrawItem open("open", &m_log);
    open.m_bounds = {{2, -1, 20}, {4, 1, 25}};
    m_tables[PassType_ShadowMap][0].Add(1, &hidden, nullptr);
    m_tables[PassType_ShadowMap][4].Add(2, &open, nullptr);
    m_log.clear();
    render::DrawState state;
    cascade.Render(renderer, state, *renderer.effects, sun, m_tables);
    state.Release();
    EXPECT_TRUE(cascade.WasOcclusionTested());
    EXPECT_EQ(m_log, std::vector<std::string>{"draw open"});
    for (std::uint32_t bucket : {0u, 4u})
        m_tables[PassType_ShadowMap][bucket].entries.clear();
    renderer.Shutdown();
}

}  // namespace
}  // namespace kor::graphics

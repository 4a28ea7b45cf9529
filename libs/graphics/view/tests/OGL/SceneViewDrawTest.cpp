/*
 * Draws whole frames through SceneView with a real renderer and a fake world, then checks the
 * pixels, the pass states and the ownership of pooled targets. Each test fills a RendererSetup,
 * sets the render size, creates the targets and initialises the passes, in that order, before it
 * builds the view. After Render and a flush, it reads targets back or looks at which handles were
 * released. The renderer is shut down at the end of the test, while the fixture's context still
 * exists.
 */
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/GeometryPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneView.h"
#include "graphics/view/SkyBox.h"
#include "graphics/view/testing/RecordingKit.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/rendertargets/RenderTargetPool.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Adds a way to fill a target with one value through the same ScenePass clear that takes a render
// list, so a test can give a target known contents before a frame.
class SceneViewDrawTest : public testing::ViewGLFixture {
protected:
    void ClearTo(render::RenderTarget_OGL* target, float value)
    {
        RenderList list;
        list.m_target = target;
        // Any colours the list starts with are dropped, so the one pushed below is the first and
        // only entry.
        list.m_clearColours.clear();
        render::ClearColourValue colour;
        for (float& channel : colour.rgba)
            channel = value;
        list.m_clearColours.push_back(colour);
        list.m_viewports.push_back({0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});
        ScenePass::ClearTarget(*m_context, list);
    }
};

// Compares two packed colours byte by byte and lets each channel differ by 1, since values such as
// 0.5 * 255 = 127.5 may round either way. Comparing the whole integers would not do: one step in
// the top byte is a difference of 2^24.
bool NearColour(std::uint32_t pixel, std::uint32_t expected)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > 1)
            return false;
    }
    return true;
}

// The renderer's own passes and frame targets: a frame without screen-space effects clears the
// forward-lighting target to the given colour through the forward pass, which the view enables.
TEST_F(SceneViewDrawTest, TheViewClearsTheRenderersForwardTargetToTheFogColour)
{
    RendererSetup setup;
    setup.hardwareThreads = 2;
    setup.context = m_context;
    Renderer renderer(std::move(setup));
    // The size is set before the targets are created, and the passes are initialised after that;
    // the check below expects the geometry pass to hold the G-buffer already.
    renderer.SetRenderSize(kTargetSize, kTargetSize);
    ASSERT_TRUE(renderer.CreateRenderTargets(1));
    renderer.InitPasses();
    ASSERT_NE(renderer.geometryPass, nullptr);
    ASSERT_NE(renderer.forwardPass, nullptr);
    EXPECT_EQ(renderer.m_geometryPass->GetTarget(), renderer.m_gbuffer);

    // The frame takes this registry as an argument. Every feature gets a placeholder, so switching
    // one on changes the path through the view without needing a real effect.
    EffectRegistry registry([](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false);
    SceneView view(renderer, ViewPasses::FromRenderer(renderer), 16, 1, SceneView::kMainBuckets,
                   SceneView::kShadowBuckets);
    std::vector<std::string> log;
    // The fake world writes its calls into log, so log is declared first and outlives it.
    testing::FakeWorldScene world(&log);
    const render::Viewport viewport{0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f};
    const float fog[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const kor::shared_ptr<render::RenderTarget_OGL> normal = renderer.m_gbuffer;
    view.Render(renderer.m_forwardLighting.Get(), &normal, &world, 1, -1, registry, nullptr, nullptr, false,
                ViewRecord{}, &viewport, fog, 0x4000, 2);
    m_context->Flush();

    // Comparing the whole log also rules out additional calls: the frame makes the world record
    // exactly one cull.
    EXPECT_EQ(log, std::vector<std::string>{"cull slot 1"});
    EXPECT_TRUE(renderer.forwardPass->IsEnabled());
    EXPECT_FALSE(renderer.geometryPass->IsEnabled());
    // The geometry pass is left with no target of this view's.
    EXPECT_FALSE(renderer.m_geometryPass->GetTarget());
    const std::vector<std::uint8_t> pixels = ReadTarget(*renderer.m_forwardLighting);
    // The clear colour packs red into the top byte: 0.25, 0.5, 0.75 and 1 times 255 give about
    // 0x40, 0x80, 0xBF and 0xFF. Two pixels far apart show that the clear is not limited to one
    // corner.
    EXPECT_TRUE(NearColour(PixelAt(pixels, 5, 5), 0x4080BFFFu)) << std::hex << PixelAt(pixels, 5, 5);
    EXPECT_TRUE(NearColour(PixelAt(pixels, 60, 60), 0x4080BFFFu)) << std::hex << PixelAt(pixels, 60, 60);

    // With ambient occlusion the pre-stage runs: the geometry pass clears the normal-depth target
    // to the empty normal (0 in every channel), its depth is copied into the water-depth target,
    // and the forward target still takes the clear colour.
    registry.SetFeature(static_cast<std::uint32_t>(Feature::SSAO), true);
    ASSERT_TRUE(registry.IsEnabled(static_cast<std::uint32_t>(Feature::SSAO)));
    // Filled with ones first, so that the zeros read after the frame must have been written during
    // it.
    ClearTo(renderer.m_gbuffer.Get(), 1.0f);
    view.Render(renderer.m_forwardLighting.Get(), &normal, &world, 2, -1, registry, nullptr, nullptr, false,
                ViewRecord{}, &viewport, fog, 0x4000, 2);
    m_context->Flush();
    // The two flags are the reverse of the first frame's, which shows that the view sets them anew
    // for each frame and does not just add to them.
    EXPECT_TRUE(renderer.geometryPass->IsEnabled());
    EXPECT_FALSE(renderer.forwardPass->IsEnabled());
    EXPECT_EQ(PixelAt(ReadTarget(*renderer.m_gbuffer), 30, 30), 0x00000000u);
    EXPECT_TRUE(NearColour(PixelAt(ReadTarget(*renderer.m_forwardLighting), 30, 30), 0x4080BFFFu));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    renderer.Shutdown();
}

// What the frame borrowed goes back to the renderer's pool once it is drawn: the skies' maps and
// the refraction copy (the forward pass keeps no handle on it); the next acquisition of the same
// size gets the same target again.
TEST_F(SceneViewDrawTest, TheFrameHandsTheSkyMapsAndTheRefractionCopyBackToThePool)
{
    constexpr auto kRefractionFeature = static_cast<std::uint32_t>(Feature::REFRACTION);
    // The pool is made here, not by the renderer, so that the effect host and the renderer share
    // one pool and a returned target can be found again.
    auto pool = std::make_unique<render::RenderTargetPool>("test", 16, -1, false);
    BindingSlotTable units;
    EffectHost host;
    // The raw pointer is taken before the unique_ptr is moved into the setup. The move changes the
    // owner but not the address, so the pointer stays valid as long as the new owner keeps the
    // pool.
    host.targets = pool.get();
    host.textureUnits = &units;
    RendererSetup setup;
    setup.hardwareThreads = 2;
    setup.context = m_context;
    setup.targetPool = std::move(pool);
    // The factory captures host by reference and hands its address to the effect. Both host and
    // units are declared before the renderer, so they are destroyed after it.
    setup.effectRegistry = std::make_unique<EffectRegistry>(
        [&host](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == kRefractionFeature)
                return std::make_unique<RefractionEffect>(&host);
            return std::make_unique<PlaceholderEffect>();
        },
        false);
    Renderer renderer(std::move(setup));
    renderer.SetRenderSize(kTargetSize, kTargetSize);
    ASSERT_TRUE(renderer.CreateRenderTargets(1));
    renderer.InitPasses();
    ASSERT_NE(renderer.effects, nullptr);
    ASSERT_NE(renderer.skyBox, nullptr);
    auto* refraction = FindEffect<RefractionEffect>(*renderer.effects, kRefractionFeature);
    ASSERT_NE(refraction, nullptr);
    refraction->SetQualityLevel(4);
    ASSERT_TRUE(refraction->CreateTarget(kTargetSize, kTargetSize, renderer.m_forwardLighting.Get(), false));
    // Gives the forward pass a handle of its own on the copy. The effect and the pass must both
    // let go before the pool can hand the target out again, which is why both are checked after
    // the frame.
    renderer.m_forwardPass->refractionTarget = refraction->GetTarget();
    // A raw pointer records which target it is without holding it; a shared handle here would keep
    // the target in use and spoil the check.
    const render::RenderTarget_OGL* copy = refraction->GetTarget().Get();
    const kor::shared_ptr<SkyBoxInstance> sky = renderer.skyBox->GetCachedResource(-1);
    // The map is acquired by hand before the frame, so there is something to give back even though
    // the world is a fake.
    ASSERT_TRUE(sky->EnsureMapTarget(*renderer.m_targetPool, renderer.GetHdrFormat(), kTargetSize, kTargetSize));
    const render::RenderTarget_OGL* map = sky->m_mapTarget.Get();

    SceneView view(renderer, ViewPasses::FromRenderer(renderer), 16, 1, SceneView::kMainBuckets,
                   SceneView::kShadowBuckets);
    std::vector<std::string> log;
    testing::FakeWorldScene world(&log);
    const render::Viewport viewport{0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f};
    const float fog[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const kor::shared_ptr<render::RenderTarget_OGL> normal = renderer.m_gbuffer;
    // Uses the renderer's own effects, so the view meets the same refraction effect that holds the
    // copy.
    view.Render(renderer.m_forwardLighting.Get(), &normal, &world, 1, -1, *renderer.effects, nullptr, nullptr, false,
                ViewRecord{}, &viewport, fog, 0x4000, 2);
    m_context->Flush();

    // All three handles must be empty: the effect's, the forward pass's and the sky's.
    EXPECT_FALSE(refraction->GetTarget());
    EXPECT_FALSE(renderer.m_forwardPass->refractionTarget);
    EXPECT_FALSE(sky->m_mapTarget);
    // Asks again with the same arguments as before the frame, since the pool can reuse a target
    // only for a matching request. Getting the same address back shows that the target was
    // returned and not just forgotten.
    ASSERT_TRUE(refraction->CreateTarget(kTargetSize, kTargetSize, renderer.m_forwardLighting.Get(), false));
    EXPECT_EQ(refraction->GetTarget().Get(), copy);
    ASSERT_TRUE(sky->EnsureMapTarget(*renderer.m_targetPool, renderer.GetHdrFormat(), kTargetSize, kTargetSize));
    EXPECT_EQ(sky->m_mapTarget.Get(), map);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    renderer.Shutdown();
}

}  // namespace
}  // namespace kor::graphics

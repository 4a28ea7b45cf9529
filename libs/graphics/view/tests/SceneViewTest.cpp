/*
 * Runs SceneView::Render against recording passes, extensions, targets and a fake world, and
 * checks which stages run, in what order and with which state. Calls made by the view land in one
 * shared log as short strings, which each test compares with an expected sequence. The probe
 * passes also note the clear mask and feature switches during Render, because the view changes
 * some switches for one frame and puts them back before returning. Tests therefore look at both
 * moments: the noted state inside the frame and the registry after it.
 */
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/GeometryPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneView.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/TextureFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using testing::DescribedTarget;
using testing::FakeWorldScene;
using testing::RecordingExtension;
using testing::RecordingObject;

// The effect registry takes plain integers for features, so the enumerators are converted here.
constexpr std::uint32_t kF(Feature feature) { return static_cast<std::uint32_t>(feature); }

// A stage pass that logs "<name>.<Operation>" and, at Render, what the list and the registry hold
// then: "<name> mask=<clear mask> prepared=<0|1> occlusion=<0|1> f69=<0|1> f67=<0|1> f63=<0|1>".
class StageProbePass final : public ScenePass {
public:
    StageProbePass(std::uint32_t type, std::string name, std::vector<std::string>* log)
        : ScenePass(type), m_name(std::move(name)), m_log(log)
    {
    }
    void Prepare(Renderer&, EffectRegistry&, const RenderList&, BucketTable*) override
    {
        m_log->push_back(m_name + ".Prepare");
    }
    bool Begin(render::DrawState&, render::RenderContext*, EffectRegistry&, const RenderList& list,
               BucketTable*) override
    {
        m_log->push_back(m_name + ".Begin");
        // Begin refuses when the list has no viewport, which lets a test see that the view then
        // leaves out Render.
        return !list.m_viewports.empty();
    }
    void Render(Renderer&, render::DrawState&, EffectRegistry& registry, const RenderList& list,
                BucketTable*) override
    {
        m_log->push_back(m_name + ".Render");
        // Taken during Render because the registry no longer shows these values after the frame,
        // once the view has restored its switches.
        m_states.push_back(m_name + " mask=" + std::to_string(list.m_clearMask) +
                           " prepared=" + std::to_string(list.m_depthPrepared) +
                           " occlusion=" + std::to_string(list.m_occlusion) +
                           " f69=" + std::to_string(registry.IsEnabled(kF(Feature::DEPTH_ONLY_GEOMETRY_PASS))) +
                           " f67=" + std::to_string(registry.IsEnabled(kF(Feature::MSAA))) +
                           " f63=" + std::to_string(registry.IsEnabled(kF(Feature::SKYBOX_TEXTURE_VISIBLE))));
        // A list without clear colours yields a default value, so index 0 is not read from an
        // empty list.
        m_clearColour = list.m_clearColours.empty() ? render::ClearColourValue{} : list.m_clearColours[0];
    }
    void End(render::DrawState&, render::RenderContext*, EffectRegistry&, BucketTable*) override
    {
        m_log->push_back(m_name + ".End");
    }
    const char* GetName() const override { return m_name.c_str(); }

    std::string m_name;
    std::vector<std::string>* m_log;
    std::vector<std::string> m_states;
    render::ClearColourValue m_clearColour;
};

// A sky that reports ready, so that the view's sky handling is triggered. Its offset of 0.125 is
// easy to recognise when added to the fog colour.
class FakeSky final : public ViewSkyBox {
public:
    bool IsReady() const override { return true; }
    float GetBrightnessOffset() const override { return 0.125f; }
    bool HasSkyTexture() const override { return false; }
};

// The view keeps pointers to the fixture's passes and callbacks that capture `this`. It is
// declared last and so destroyed first, while all of these still exist. The colour and
// normal-depth targets sit behind unique_ptr so that a test can swap in another size, format or
// sample count between draws.
class SceneViewTest : public ::testing::Test {
protected:
    SceneViewTest()
    {
        ViewPasses passes;
        passes.geometry = &m_geometry;
        passes.forward = &m_forward;
        passes.waterDepth = &m_water;
        passes.ssao = &m_ssao;
        passes.highlight = &m_highlight;
        passes.query = &m_query;
        passes.setGeometryTarget = [this](const kor::shared_ptr<render::RenderTarget_OGL>* target) {
            m_log.push_back(target != nullptr ? "geometry target set" : "geometry target none");
        };
        passes.waterDepthTarget = [this] { return m_waterTarget.target.Get(); };
        passes.blitDepth = [this](render::RenderTarget_OGL* from, render::RenderTarget_OGL* to) {
            // The targets are named only when they are the expected ones, so a blit between wrong
            // targets gives a different string. The depth-only switch is logged too, as it must
            // already be off at this point.
            m_log.push_back(std::string("blit") + (from == m_normalDepth->target.Get() ? " from normal-depth" : "") +
                            (to == m_waterTarget.target.Get() ? " to water" : "") +
                            " f69=" + std::to_string(m_registry.IsEnabled(kF(Feature::DEPTH_ONLY_GEOMETRY_PASS))));
        };
        m_view = std::make_unique<SceneView>(m_renderer, std::move(passes), 16, 1, SceneView::kMainBuckets,
                                             SceneView::kShadowBuckets);
        m_world.m_drawables.push_back(&m_object);
        // Starts switched on, so tests can see both that a frame turns it off and that it is on
        // again afterwards.
        m_registry.SetFeature(kF(Feature::DEPTH_ONLY_GEOMETRY_PASS), true);
    }

    // Renders one frame with the fixture's targets and a colour-only clear mask of 0x4000. A null
    // `world` selects the fixture's world, so a frame with no world at all needs a direct call to
    // Render.
    void Draw(std::uint32_t flags, const render::Viewport* viewport = &kViewport, std::int32_t slot = -1,
              ViewSkyBox* sky = nullptr, WorldScene* world = nullptr)
    {
        // If a test has no normal-depth target, the view still receives a valid pointer, but to an
        // empty shared_ptr.
        const kor::shared_ptr<render::RenderTarget_OGL> normal = m_normalDepth ? m_normalDepth->target : nullptr;
        m_view->Render(m_colour->target.Get(), &normal, world != nullptr ? world : &m_world, 7, slot, m_registry, sky,
                       nullptr, false, ViewRecord{}, viewport, kClear, 0x4000, flags);
    }

    static constexpr render::Viewport kViewport{0, 0, 1280, 720, 0.0f, 1.0f};
    static constexpr float kClear[4] = {0.1f, 0.2f, 0.3f, 1.0f};

    std::vector<std::string> m_log;
    Renderer m_renderer;
    EffectRegistry m_registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
    StageProbePass m_geometry{PassType_Geometry, "geometry", &m_log};
    StageProbePass m_forward{PassType_ForwardLighting, "forward", &m_log};
    StageProbePass m_water{PassType_WaterDepth, "water", &m_log};
    StageProbePass m_ssao{PassType_Ssao, "ssao", &m_log};
    StageProbePass m_highlight{PassType_ObjectHighlight, "highlight", &m_log};
    StageProbePass m_query{PassType_Query, "query", &m_log};
    RecordingObject m_object{"object", &m_log};
    FakeWorldScene m_world{&m_log};
    std::unique_ptr<DescribedTarget> m_colour = std::make_unique<DescribedTarget>(1280, 720);
    std::unique_ptr<DescribedTarget> m_normalDepth =
        std::make_unique<DescribedTarget>(1280, 720, 1, render::TextureFormat_D24S8);
    DescribedTarget m_waterTarget{0, 0, 1, render::TextureFormat_D24S8};
    std::unique_ptr<SceneView> m_view;
};

// Gives the log lines of one complete pass. `prepare` is false for stages that prepare all their
// passes before the first Begin; there the Prepare lines are listed separately.
std::vector<std::string> PassOps(const std::string& name, bool prepare = true)
{
    std::vector<std::string> ops;
    if (prepare)
        ops.push_back(name + ".Prepare");
    for (const char* op : {".Begin", ".Render", ".End"})
        ops.push_back(name + op);
    return ops;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(SceneViewTest, PreStageRunsForAmbientOcclusionOverTwoTargetsOfOneSize)
{
    m_registry.SetFeature(kF(Feature::SSAO), true);
    Draw(2);
    // The geometry stage fills the normal-depth target, its depth is copied to the water target,
    // and the water pass draws on top of that. Four collections are expected for five stages,
    // because the main stage reuses the water stage's result.
    const std::vector<std::string> expected = Join({
        {"cull slot 1", "geometry target set", "collect object"},
        PassOps("geometry"),
        {"blit from normal-depth to water f69=0", "collect object"},
        PassOps("water"),
        // The main stage draws what the water-depth stage collected.
        {"ssao.Prepare", "forward.Prepare"},
        PassOps("ssao", false),
        PassOps("forward", false),
        {"collect object"},
        PassOps("highlight"),
        {"collect object"},
        PassOps("query"),
        {"geometry target none"},
    });
    EXPECT_EQ(m_log, expected);
    // With flag value 2 the view also sets the enabled states: here the geometry pass draws first
    // and ends up enabled while the forward pass is disabled. Without a pre-stage it is the other
    // way round.
    EXPECT_TRUE(m_geometry.IsEnabled());
    EXPECT_FALSE(m_forward.IsEnabled());
    // Colour clear only: the pre-stage prepared the depth.
    EXPECT_EQ(m_forward.m_states, std::vector<std::string>{"forward mask=16384 prepared=1 occlusion=1 f69=0 f67=0 f63=0"});
    // The depth-only switch is this frame's alone.
    EXPECT_TRUE(m_registry.IsEnabled(kF(Feature::DEPTH_ONLY_GEOMETRY_PASS)));
}

TEST_F(SceneViewTest, WithoutScreenSpaceEffectsTheForwardPassDrawsAloneAndClearsDepth)
{
    struct Case {
        const char* what;
        std::int32_t depthFormat;
        std::int32_t mask;
    };
    // The mask starts as 0x4000. Since no pre-stage has written depth, 0x100 is added for the
    // depth clear, and a depth-stencil format adds 0x400 as well, giving 0x4500.
    for (const Case& c : {Case{"no depth attachment", 0, 0x4100}, Case{"depth only", render::TextureFormat_D24, 0x4100},
                          Case{"depth-stencil", render::TextureFormat_D24S8, 0x4500}}) {
        SCOPED_TRACE(c.what);
        // The log and the noted states pile up across draws, so both are emptied before each case.
        m_log.clear();
        m_forward.m_states.clear();
        m_colour = std::make_unique<DescribedTarget>(1280, 720, 1, c.depthFormat);
        Draw(2);
        const std::vector<std::string> expected = Join({
            {"cull slot 1", "collect object"},
            PassOps("forward"),
            {"collect object"},
            PassOps("highlight"),
            {"collect object"},
            PassOps("query"),
            {"geometry target none"},
        });
        EXPECT_EQ(m_log, expected);
        EXPECT_FALSE(m_geometry.IsEnabled());
        EXPECT_TRUE(m_forward.IsEnabled());
        ASSERT_EQ(m_forward.m_states.size(), 1u);
        // Same sizes: the depth-only switch is off for the frame even without a pre-stage.
        EXPECT_EQ(m_forward.m_states[0],
                  "forward mask=" + std::to_string(c.mask) + " prepared=0 occlusion=1 f69=0 f67=0 f63=0");
        EXPECT_TRUE(m_registry.IsEnabled(kF(Feature::DEPTH_ONLY_GEOMETRY_PASS)));
    }
}

TEST_F(SceneViewTest, NormalDepthOfAnotherSizeRunsNoPreStageAndLeavesDepthOnlyAlone)
{
    m_registry.SetFeature(kF(Feature::SSAO), true);
    // At 640 x 360 against a colour target of 1280 x 720, the depth cannot be shared, so the
    // geometry pass is left out although SSAO is on. The SSAO pass itself still renders.
    m_normalDepth = std::make_unique<DescribedTarget>(640, 360, 1, render::TextureFormat_D24S8);
    Draw(2);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "geometry.Render"), 0);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "ssao.Render"), 1);
    ASSERT_EQ(m_forward.m_states.size(), 1u);
    // 16640 is 0x4100, colour and depth, because nothing prepared the depth. The depth-only switch
    // reads 1 here, since it is turned off only when both targets have the same size.
    EXPECT_EQ(m_forward.m_states[0], "forward mask=16640 prepared=0 occlusion=1 f69=1 f67=0 f63=0");
}

TEST_F(SceneViewTest, ComponentFlagsSkipHighlightQueryAndSkyAndKeepPassStates)
{
    // Enabled beforehand to show that this frame leaves pass states alone. With flag value 2 and
    // no pre-stage the view would have disabled it.
    m_geometry.SetEnabled(true);
    FakeSky sky;
    // 0xe1 sets bits 0, 5, 6 and 7. The highlight and query passes drop out of the log, and the
    // ready sky has no effect on the frame.
    Draw(0xe1, &kViewport, 0, &sky);
    const std::vector<std::string> expected = Join({
        {"cull slot 0", "collect object"},
        PassOps("forward"),
        {"geometry target none"},
    });
    EXPECT_EQ(m_log, expected);
    EXPECT_TRUE(m_geometry.IsEnabled());
    EXPECT_FALSE(m_forward.IsEnabled());
    EXPECT_EQ(m_forward.m_states, std::vector<std::string>{"forward mask=16640 prepared=0 occlusion=0 f69=0 f67=0 f63=0"});
    // Without bit 7 a ready sky turns its texture on, and the clear is the fog plus the offset.
    m_forward.m_states.clear();
    Draw(0x61, &kViewport, 0, &sky);
    EXPECT_EQ(m_forward.m_states, std::vector<std::string>{"forward mask=16640 prepared=0 occlusion=0 f69=0 f67=0 f63=1"});
    // The expected 0.375 and 0.875 are fog values of 0.25 and 0.75, each with the sky's 0.125
    // added, while alpha comes out as 1. The argument `kClear` is not used as the clear colour
    // here.
    EXPECT_FLOAT_EQ(m_forward.m_clearColour.rgba[0], 0.375f);
    EXPECT_FLOAT_EQ(m_forward.m_clearColour.rgba[2], 0.875f);
    EXPECT_FLOAT_EQ(m_forward.m_clearColour.rgba[3], 1.0f);
    // The sky texture switch is on during the frame only.
    EXPECT_FALSE(m_registry.IsEnabled(kF(Feature::SKYBOX_TEXTURE_VISIBLE)));
}

TEST_F(SceneViewTest, ExtensionsUpdateAndRenderInOrderUnlessBitTwo)
{
    ViewExtensions& ext = m_view->GetExtensions();
    ext.sunShadows = std::make_unique<RecordingExtension>("sun", &m_log);
    ext.pointShadows = std::make_unique<RecordingExtension>("point", &m_log);
    ext.caustics = std::make_unique<RecordingExtension>("caustics", &m_log);
    ext.refractionGuard = std::make_unique<RecordingExtension>("guard", &m_log);
    ext.skyBox = std::make_unique<RecordingExtension>("sky", &m_log);
    auto reflection = std::make_unique<RecordingExtension>("reflection", &m_log);
    // Set while the test still owns the extension under its concrete type. The view later hands
    // this height to the caustics before their Update.
    reflection->m_waterHeight = 300;
    ext.reflection = std::move(reflection);
    m_query.m_log = m_highlight.m_log = m_forward.m_log = nullptr;
    // With these passes null the view has to skip them, which leaves the log to the extensions.
    // Their log pointers are null too, so a call by mistake could not pass unnoticed.
    m_view->GetPasses().query = m_view->GetPasses().highlight = m_view->GetPasses().forward = nullptr;

    Draw(2);
    // All updates come before the first Render. The reflection updates ahead of the caustics,
    // which need its water height, and the sky updates last but renders first. The guard takes
    // part in the updates alone.
    EXPECT_EQ(m_log, (std::vector<std::string>{"cull slot 1", "sun.Update", "point.Update", "reflection.Update",
                                               "caustics.SetWaterHeight 300", "caustics.Update", "guard.Update", "sky.Update", "sky.Render",
                                               "sun.Render", "point.Render", "reflection.Render", "caustics.Render",
                                               "collect object", "geometry target none"}));
    EXPECT_EQ(m_view->GetCausticsWaterHeight(), 300);
    EXPECT_FLOAT_EQ(m_view->GetSunShadowFactor(), 0.5f);

    m_log.clear();
    // 6 is the earlier value 2 with bit 2 added. Only the guard and the sky are still updated, and
    // no extension renders.
    Draw(6);
    EXPECT_EQ(m_log, (std::vector<std::string>{"cull slot 1", "guard.Update", "sky.Update", "collect object",
                                               "geometry target none"}));
}

TEST_F(SceneViewTest, MultisampledTargetTurnsMsaaOnForTheFrameOnly)
{
    for (const bool before : {false, true}) {
        for (const std::int32_t samples : {1, 4}) {
            SCOPED_TRACE(std::to_string(samples) + " samples, MSAA " + (before ? "on" : "off"));
            m_forward.m_states.clear();
            m_registry.SetFeature(kF(Feature::MSAA), before);
            m_colour = std::make_unique<DescribedTarget>(1280, 720, samples);
            Draw(0xe1);
            ASSERT_EQ(m_forward.m_states.size(), 1u);
            // The switch follows the target and not its earlier value: with one sample it is off
            // during the frame even if it was on before, and with four it is on even if it was
            // off.
            EXPECT_NE(m_forward.m_states[0].find(samples >= 2 ? "f67=1" : "f67=0"), std::string::npos);
            EXPECT_EQ(m_registry.IsEnabled(kF(Feature::MSAA)), before);
        }
    }
}

TEST_F(SceneViewTest, WithoutAViewportNoPassBeginsAndTheRendererRectStays)
{
    m_renderer.viewportRect = {1, 2, 3, 4, 5, 6};
    // Begin is still called and answers false, after which Render must not follow. The renderer's
    // rectangle, set to recognisable values above, must survive the frame.
    Draw(0xe1, nullptr);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "forward.Begin"), 1);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "forward.Render"), 0);
    EXPECT_EQ(m_renderer.viewportRect, (ViewportRect{1, 2, 3, 4, 5, 6}));

    // The renderer's own passes answer false too.
    GeometryPass geometry;
    ForwardLightingPass forward;
    DescribedTarget target(64, 64);
    // The target is set first, so the first refusal below comes from the missing viewport alone.
    // The geometry pass needs both, as the last check shows by taking the target away again.
    geometry.SetTarget(target.target);
    render::DrawState state;
    RenderList list;
    EXPECT_FALSE(geometry.Begin(state, nullptr, m_registry, list, nullptr));
    EXPECT_FALSE(forward.Begin(state, nullptr, m_registry, list, nullptr));
    list.m_viewports.push_back(kViewport);
    EXPECT_TRUE(geometry.Begin(state, nullptr, m_registry, list, nullptr));
    geometry.SetTarget({});
    EXPECT_FALSE(geometry.Begin(state, nullptr, m_registry, list, nullptr));
}

TEST_F(SceneViewTest, WithoutAWorldNothingIsCulledAndTheClearColourIsTheArgument)
{
    const kor::shared_ptr<render::RenderTarget_OGL> normal = m_normalDepth->target;
    // Called directly because Draw would replace a null world with the fixture's. The clear mask
    // is 0 and the flag before ViewRecord is true, where Draw passes 0x4000 and false.
    m_view->Render(m_colour->target.Get(), &normal, nullptr, 7, -1, m_registry, nullptr, nullptr, true, ViewRecord{},
                   &kViewport, kClear, 0, 0xe1);
    EXPECT_EQ(m_log, Join({PassOps("forward"), {"geometry target none"}}));
    EXPECT_TRUE(m_view->GetVisibleItems().empty());
    EXPECT_FLOAT_EQ(m_forward.m_clearColour.rgba[1], 0.2f);
    // The mask of 256 is 0x100, the depth bit added to the given 0, so no colour clear appears
    // unless the caller asks for one.
    EXPECT_EQ(m_forward.m_states, std::vector<std::string>{"forward mask=256 prepared=1 occlusion=0 f69=0 f67=0 f63=0"});
}

TEST_F(SceneViewTest, DefaultVisibilityTestStoresTheSlotResult)
{
    math::Matrix4 view, projection;
    math::LookAtMatrix(view, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f);
    math::PerspectiveMatrix(projection, 1.0f, 1.0f, 1.0f, 100.0f, true);
    math::Frustum frustum;
    frustum.SetFromMatrix(view, projection);
    std::uint8_t classes[10] = {};
    math::OBB inside, outside;
    // The camera looks along +z with planes at 1 and 100, so a box at z = 20 is in view and one at
    // z = -20 lies behind the camera.
    inside.centre = {0, 0, 20};
    inside.halfExtents = {1, 1, 1};
    outside.centre = {0, 0, -20};
    outside.halfExtents = {1, 1, 1};
    // The answer is returned and also written to the array at the slot's index, as 1 for visible
    // and 0 for not visible.
    EXPECT_TRUE(DefaultVisibilityTest(classes, nullptr, frustum, 3, {}, inside));
    EXPECT_EQ(classes[3], 1);
    EXPECT_FALSE(DefaultVisibilityTest(classes, nullptr, frustum, 4, {}, outside));
    EXPECT_EQ(classes[4], 0);
}

}  // namespace
}  // namespace kor::graphics

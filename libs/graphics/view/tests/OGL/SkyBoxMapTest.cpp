#include "core/math/Matrix.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/PassType.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SkyBox.h"
#include "graphics/view/WaterViewLists.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

// Every channel within 2 / 255.
bool NearSkyColour(std::uint32_t pixel, std::uint32_t expected)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > 2) {
            ADD_FAILURE() << std::hex << pixel << " against " << expected;
            return false;
        }
    }
    return true;
}

class SkyBoxMapTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        renderer = MakeRenderer();
        renderer->SetRenderSize(kTargetSize, kTargetSize);
        renderer->InitPasses();
    }
    void TearDown() override
    {
        renderer->Shutdown();
        renderer.reset();
        ViewGLFixture::TearDown();
    }

    std::unique_ptr<Renderer> renderer;
    EffectRegistry registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
};

// Each instance renders into its own "SkyBoxMap": cleared to its clear colour with the brightness
// offset, or to transparent black when it has a first texture; key -1's map is hidden while it
// renders, and a second render of the same size keeps the target.
TEST_F(SkyBoxMapTest, EachInstanceClearsItsOwnMap)
{
    ASSERT_NE(renderer->forwardPass, nullptr);
    SkyBox skies(*renderer, [] { return std::uint64_t{1000}; });
    kor::shared_ptr<SkyBoxInstance> fallback = skies.GetCachedResource(-1);
    kor::shared_ptr<SkyBoxInstance> area = skies.GetCachedResource(7);
    EXPECT_EQ(skies.GetCachedResource(7).Get(), area.Get());
    EXPECT_EQ(skies.GetInstances().size(), 2u);
    fallback->m_clearColour = {0.25f, 0.5f, 0.125f, 1.0f};
    fallback->m_brightnessOffset = 0.25f;
    area->m_clearColour = {0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(skies.FindMapTexture(-1), nullptr);

    std::vector<bool> hiddenWhileRendering;
    skies.m_beforeRender = [&](std::int32_t key) {
        hiddenWhileRendering.push_back(key == -1 ? skies.FindMapTexture(-1) == nullptr
                                                 : skies.FindMapTexture(-1) != nullptr);
    };
    skies.RenderToMap(registry, kTargetSize, -kTargetSize);
    m_context->Flush();
    EXPECT_EQ(hiddenWhileRendering, (std::vector<bool>{true, true}));

    render::Texture_OGL* fallbackMap = skies.FindMapTexture(-1);
    render::Texture_OGL* areaMap = skies.FindMapTexture(7);
    ASSERT_NE(fallbackMap, nullptr);
    ASSERT_NE(areaMap, nullptr);
    EXPECT_NE(fallbackMap, areaMap);
    EXPECT_EQ(skies.FindMapTexture(3), nullptr);
    EXPECT_EQ(fallback->m_mapTarget->GetName(), "SkyBoxMap");
    EXPECT_EQ(fallbackMap->GetDesc().width, kTargetSize);
    EXPECT_EQ(fallbackMap->GetDesc().height, kTargetSize);
    EXPECT_EQ(fallbackMap->GetDesc().format, renderer->GetHdrFormat());
    EXPECT_EQ(fallback->m_mapTarget->GetFlags() & 1, 1);

    EXPECT_TRUE(NearSkyColour(PixelAt(ReadTarget(*fallback->m_mapTarget), 20, 10), 0x80BF60FFu));
    EXPECT_TRUE(NearSkyColour(PixelAt(ReadTarget(*area->m_mapTarget), 3, 60), 0x0000FFFFu));

    skies.m_beforeRender = {};
    skies.RenderToMap(registry, kTargetSize, kTargetSize);
    m_context->Flush();
    EXPECT_EQ(skies.FindMapTexture(-1), fallbackMap);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    skies.Shutdown();
    EXPECT_FALSE(fallback->m_mapTarget);
}

// A size the pool cannot make leaves the instance without a map this frame; the next frame with a
// usable size makes one.
TEST_F(SkyBoxMapTest, AnInstanceWithoutAMapIsSkippedAndTriedAgain)
{
    SkyBox skies(*renderer, [] { return std::uint64_t{0}; });
    kor::shared_ptr<SkyBoxInstance> sky = skies.GetCachedResource(2);
    std::vector<std::int32_t> rendered;
    skies.m_beforeRender = [&](std::int32_t key) { rendered.push_back(key); };
    skies.RenderToMap(registry, 0, kTargetSize);
    EXPECT_TRUE(rendered.empty());
    EXPECT_EQ(skies.FindMapTexture(2), nullptr);
    skies.RenderToMap(registry, 16, 16);
    EXPECT_EQ(rendered, std::vector<std::int32_t>{2});
    EXPECT_NE(skies.FindMapTexture(2), nullptr);
    skies.Shutdown();
}

// Writes depth 0.5 and green over the left part of the target (the near scene).
class SkyTestNearItem final : public DrawObject {
public:
    SkyTestNearItem()
    {
        m_program.Build("#version 330 core\n"
                        "void main() {\n"
                        "  vec2 p[3] = vec2[3](vec2(-1.0, -1.0), vec2(-1.0, 3.0), vec2(0.0, -1.0));\n"
                        "  gl_Position = vec4(p[gl_VertexID], 0.0, 1.0);\n"
                        "}\n",
                        "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    }
    ~SkyTestNearItem() override { m_program.Delete(); }
    void Release() override {}
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList&, std::uint32_t,
              EffectRegistry&) override
    {
        render::DrawState state(drawState);
        state.GetPipelineState()->m_program = &m_program;
        renderer.context->DrawArrays(state, GL_TRIANGLES, 3);
        state.Release();
    }
    render::testing::RawGLProgram m_program;
};

class SkyBoxDrawTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        // The program texts as the client installs them at start-up.
        InstallStoredShaderTexts();
        RendererSetup setup;
        setup.hardwareThreads = 2;
        setup.context = m_context;
        setup.shaderManager = std::make_unique<ShaderManager>();
        // The planar reflection effect is real (it stays off unless a test switches it on).
        setup.effectRegistry = std::make_unique<EffectRegistry>([this](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == static_cast<std::uint32_t>(Feature::REFLECTION))
                return std::make_unique<PlanarReflectionEffect>(&host);
            return std::make_unique<PlaceholderEffect>();
        });
        renderer = std::make_unique<Renderer>(std::move(setup));
        renderer->SetRenderSize(kTargetSize, kTargetSize);
        renderer->InitPasses();
        host.targets = renderer->m_targetPool.get();
        host.textureUnits = &units;
        renderer->effects->SetFeature(static_cast<std::uint32_t>(Feature::TEXTURE_ALBEDO_GLOBAL), true);
        renderer->effects->SetFeature(static_cast<std::uint32_t>(Feature::SKYBOX_TEXTURE_VISIBLE), true);
    }
    void TearDown() override
    {
        renderer->Shutdown();
        renderer.reset();
        ViewGLFixture::TearDown();
    }

    // The renderer's main sky as a gradient in every pass: red below the horizon, blue above.
    kor::shared_ptr<SkyBoxInstance> MainGradientSky()
    {
        kor::shared_ptr<SkyBoxInstance> sky = renderer->skyBox->GetCachedResource(-1);
        sky->m_passMask = ~0u;
        sky->m_drawGradient = true;
        sky->m_sky.gradientHandles = {-1.0f, -0.001f, 0.001f, 1.0f};
        sky->m_sky.gradientColours.SetGroup(0, {1.0f, 0.0f, 0.0f, 1.0f});
        sky->m_sky.gradientColours.SetGroup(1, {1.0f, 0.0f, 0.0f, 1.0f});
        sky->m_sky.gradientColours.SetGroup(2, {0.0f, 0.0f, 1.0f, 1.0f});
        sky->m_sky.gradientColours.SetGroup(3, {0.0f, 0.0f, 1.0f, 1.0f});
        return sky;
    }

    // The sky's map rendered through a camera at the origin looking level along +z (empty when no
    // map was made).
    std::vector<std::uint8_t> RenderLevelSkyMap(SkyBoxInstance& sky)
    {
        SkyBox& skies = *renderer->skyBox;
        math::LookAtMatrix(skies.m_view.view, skies.m_view.position, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
        math::PerspectiveMatrix(skies.m_view.projection, 1.2f, 1.0f, 1.0f, 1000.0f, true);
        skies.RenderToMap(*renderer->effects, kTargetSize, kTargetSize);
        m_context->Flush();
        return sky.m_mapTarget ? ReadTarget(*sky.m_mapTarget) : std::vector<std::uint8_t>();
    }

    BindingSlotTable units;
    EffectHost host;
    std::unique_ptr<Renderer> renderer;
};

// The renderer's main sky draws its gradient quad into its map (red below the horizon, blue above
// for a camera looking level); the forward pass then lays the map over the far plane only: the near
// scene keeps its colour.
TEST_F(SkyBoxDrawTest, TheGradientSkyFillsTheMapAndShowsBehindTheScene)
{
    ASSERT_NE(renderer->skyBox, nullptr);
    ASSERT_NE(renderer->forwardPass, nullptr);
    kor::shared_ptr<SkyBoxInstance> sky = MainGradientSky();
    EXPECT_TRUE(sky->HasContent());
    const std::vector<std::uint8_t> map = RenderLevelSkyMap(*sky);
    ASSERT_FALSE(map.empty());
    EXPECT_TRUE(NearSkyColour(PixelAt(map, 32, 4), 0xFF0000FFu));
    EXPECT_TRUE(NearSkyColour(PixelAt(map, 32, 60), 0x0000FFFFu));

    auto target = kor::MakeShared<render::RenderTarget_OGL>();
    render::TextureDesc colour;
    colour.width = colour.height = kTargetSize;
    colour.format = render::TextureFormat_RGBA8;
    render::TextureDesc depth = colour;
    depth.format = render::TextureFormat_D24S8;
    ASSERT_TRUE(target->Initialise("SkyScene", GL_TEXTURE_2D, &colour, 1, depth, render::RenderTargetFlag_Synchronous));
    RenderList list;
    list.m_target = target.Get();
    list.m_clearMask = 0x4100;
    list.m_clearColours.clear();
    list.m_clearColours.push_back(render::ClearColourValue{{0.0f, 0.0f, 0.0f, 1.0f}});
    list.m_viewports.push_back({0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});
    list.m_occlusion = false;
    BucketTable tables[kBucketTableCount];
    SkyTestNearItem nearItem;
    ScenePass& pass = *renderer->forwardPass;
    tables[pass.GetPassType()][0].Add(0, &nearItem, nullptr);
    render::DrawState state;
    ASSERT_TRUE(pass.Begin(state, m_context, *renderer->effects, list, tables));
    pass.Render(*renderer, state, *renderer->effects, list, tables);
    state.Release();
    m_context->Flush();
    const std::vector<std::uint8_t> scene = ReadTarget(*target);
    EXPECT_TRUE(NearSkyColour(PixelAt(scene, 8, 32), 0x00FF00FFu));
    EXPECT_TRUE(NearSkyColour(PixelAt(scene, 56, 4), 0xFF0000FFu));
    EXPECT_TRUE(NearSkyColour(PixelAt(scene, 56, 60), 0x0000FFFFu));

    // Without the feature the pass draws no sky: the clear colour stays.
    renderer->effects->SetFeature(static_cast<std::uint32_t>(Feature::SKYBOX_TEXTURE_VISIBLE), false);
    render::DrawState again;
    ASSERT_TRUE(pass.Begin(again, m_context, *renderer->effects, list, tables));
    pass.Render(*renderer, again, *renderer->effects, list, tables);
    again.Release();
    m_context->Flush();
    EXPECT_TRUE(NearSkyColour(PixelAt(ReadTarget(*target), 56, 60), 0x000000FFu));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    DrawList::ClearBuckets(tables);
}

// A brightened sky (a light probe's capture) lifts every colour of its gradient by the offset, as
// it lifts the map's clear colour: red below the horizon turns pink, blue above pale blue.
TEST_F(SkyBoxDrawTest, TheBrightnessOffsetLiftsTheGradient)
{
    ASSERT_NE(renderer->skyBox, nullptr);
    kor::shared_ptr<SkyBoxInstance> sky = MainGradientSky();
    sky->m_brightnessOffset = 0.5f;
    const std::vector<std::uint8_t> map = RenderLevelSkyMap(*sky);
    ASSERT_FALSE(map.empty());
    EXPECT_TRUE(NearSkyColour(PixelAt(map, 32, 4), 0xFF8080FFu));
    EXPECT_TRUE(NearSkyColour(PixelAt(map, 32, 60), 0x8080FFFFu));
    // The instance's own settings keep their colours.
    EXPECT_EQ(sky->m_sky.gradientColours.m[0][1], 0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The view's sky list hands the sky object the view's camera and frustum, then renders the main
// sky into its map at the size of the view's first viewport: the gradient as that camera sees it
// (red below the horizon, blue above).
TEST_F(SkyBoxDrawTest, TheSkyMapListRendersTheSkyWithTheViewsCamera)
{
    ASSERT_NE(renderer->skyBox, nullptr);
    SkyBox& skies = *renderer->skyBox;
    kor::shared_ptr<SkyBoxInstance> sky = MainGradientSky();

    ViewRecord camera;
    camera.position = {500.0f, 80.0f, -300.0f};
    math::LookAtMatrix(camera.view, camera.position, {500.0f, 80.0f, 700.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
    math::PerspectiveMatrix(camera.projection, 1.2f, 1.5f, 1.0f, 5000.0f, true);
    render::MultiplyMatrices(camera.viewProjection, camera.view, camera.projection);
    RenderList view;
    view.SetView(camera);
    view.m_viewports.push_back({0, 0, 48, 32, 0.0f, 1.0f});

    SkyMapList list(*renderer);
    list.Update(*renderer->effects, view);
    EXPECT_EQ(skies.m_view.position.x, 500.0f);
    EXPECT_EQ(skies.m_view.position.z, -300.0f);
    // The frustum is the camera's: a point ahead is inside, one behind is not.
    const auto inside = [&skies](math::Vector3 p) {
        for (const math::Plane& plane : skies.m_frustum.planes)
            if (plane.Distance(p) < 0.0f)
                return false;
        return true;
    };
    EXPECT_TRUE(inside({500.0f, 80.0f, 200.0f}));
    EXPECT_FALSE(inside({500.0f, 80.0f, -800.0f}));

    list.Render(m_context, 1, 0, *renderer->effects, view, nullptr);
    m_context->Flush();
    ASSERT_TRUE(sky->m_mapTarget);
    const render::TextureDesc& desc = sky->m_mapTarget->GetColourTextures()[0]->GetDesc();
    EXPECT_EQ(desc.width, 48);
    EXPECT_EQ(desc.height, 32);
    std::vector<std::uint8_t> map(48 * 32 * 4);
    m_context->ReadPixels(sky->m_mapTarget.Get(), map.data(), render::TextureFormat_RGBA8, 48, 32);
    const auto at = [&map](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * 48 + static_cast<std::size_t>(x)) * 4;
        return static_cast<std::uint32_t>(map[i]) << 24 | static_cast<std::uint32_t>(map[i + 1]) << 16 |
               static_cast<std::uint32_t>(map[i + 2]) << 8 | 0xFFu;
    };
    EXPECT_TRUE(NearSkyColour(at(24, 3), 0xFF0000FFu));
    EXPECT_TRUE(NearSkyColour(at(24, 28), 0x0000FFFFu));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The water's reflection map shows the view's sky where no scenery is mirrored: the main sky's
// gradient drawn with the mirrored camera, which is turned upside down, so that the sky below the
// horizon (red) lies at the map's top and the sky above it (blue) at its bottom. Without the sky
// the map keeps the fog colour it is cleared to.
TEST_F(SkyBoxDrawTest, TheReflectionMapShowsTheSkyThroughTheMirroredCamera)
{
    ASSERT_NE(renderer->skyBox, nullptr);
    EffectRegistry& registry = *renderer->effects;
    const auto reflection = static_cast<std::uint32_t>(Feature::REFLECTION);
    registry.SetFeature(reflection, true);
    auto& effect = *static_cast<PlanarReflectionEffect*>(registry.GetEffect(reflection));
    effect.SetBackBuffer(kTargetSize, kTargetSize, true);
    ASSERT_TRUE(registry.SetQuality(reflection, 3));
    ASSERT_TRUE(effect.GetMap());

    // A camera 300 above the water (at 0) looking level along z.
    ViewRecord camera;
    camera.position = {0.0f, 300.0f, 0.0f};
    math::LookAtMatrix(camera.view, camera.position, {0.0f, 300.0f, 1000.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
    math::PerspectiveMatrix(camera.projection, 1.2f, 1.0f, 1.0f, 5000.0f, true);
    render::MultiplyMatrices(camera.viewProjection, camera.view, camera.projection);
    RenderList view;
    view.SetView(camera);
    view.m_viewports.push_back({0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});

    PlanarReflectionList list(*renderer);
    list.SetWorld(nullptr, {0.0f, 1.0f, 0.0f, 1.0f});
    const auto renderMap = [&] {
        list.Update(registry, view);
        ASSERT_TRUE(m_context->BeginFrame(false));
        list.Render(m_context, 1, 0, registry, view, nullptr);
        m_context->EndFrame();
        m_context->Flush();
    };
    const auto mapAt = [&](int x, int y) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kTargetSize) * kTargetSize * 4);
        m_context->ReadPixels(effect.GetMap().Get(), pixels.data(), render::TextureFormat_RGBA8, kTargetSize,
                              kTargetSize);
        return PixelAt(pixels, x, y) | 0xFFu;
    };
    renderMap();
    EXPECT_TRUE(NearSkyColour(mapAt(32, 4), 0x00FF00FFu)) << "no sky yet: the fog colour";

    kor::shared_ptr<SkyBoxInstance> sky = MainGradientSky();
    renderMap();
    EXPECT_EQ(list.m_renders, 2);
    EXPECT_TRUE(NearSkyColour(mapAt(32, 60), 0xFF0000FFu)) << "the map's top: the sky below the horizon";
    EXPECT_TRUE(NearSkyColour(mapAt(32, 4), 0x0000FFFFu)) << "the map's bottom: the sky above the horizon";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    effect.ReleaseMap();
}

}  // namespace
}  // namespace kor::graphics

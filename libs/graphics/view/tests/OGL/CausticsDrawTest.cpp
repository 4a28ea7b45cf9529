// The caustics list on Mesa: both of its renders (into the compute target and, stencilled, into the
// float map) against the same scene drawn into that target from a camera placed independently high
// over the water, and the features each render leaves out or adds.
#include "core/math/Matrix.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/CausticsEffect.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/PassType.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/ScenePass.h"
#include "graphics/view/SceneStates.h"
#include "graphics/view/WaterViewLists.h"
#include "graphics/view/testing/BoxDrawKit.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/RawGLProgram.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

constexpr auto kCaustics = static_cast<std::uint32_t>(Feature::CAUSTICS);
constexpr auto kCausticsStencil = static_cast<std::uint32_t>(Feature::CAUSTICS_STENCIL);
// The features both caustics renders leave out.
constexpr std::array<Feature, 3> kCausticsLeftOut = {Feature::REFLECTION, Feature::SUNLIGHT_SHADOWS,
                                                     Feature::POINT_LIGHT_SHADOWS};

// A flat slab drawn in one red value with the render list's view-projection (or a given one). Each
// draw notes the left-out features that were on and whether the stencil feature was.
class CausticsSlabItem final : public DrawObject {
public:
    CausticsSlabItem(math::Vector3 centre, math::Vector3 half, float value) : m_centre(centre), m_half(half), m_value(value)
    {
        m_program.Build(testing::BoxVertexText("uniform mat4 uViewProj;\n"
                                               "uniform vec3 uCentre;\n"
                                               "uniform vec3 uHalf;\n",
                                               "  gl_Position = uViewProj * vec4(uCentre + s * uHalf, 1.0);\n").c_str(),
                        "#version 330 core\n"
                        "uniform float uValue;\n"
                        "out vec4 colour;\n"
                        "void main() { colour = vec4(uValue, 0.0, 0.0, 1.0); }\n");
    }
    ~CausticsSlabItem() override { m_program.Delete(); }
    void Release() override {}
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list, std::uint32_t,
              EffectRegistry& registry) override
    {
        for (const Feature feature : kCausticsLeftOut)
            if (registry.IsEnabled(static_cast<std::uint32_t>(feature)))
                ++featuresOn;
        stencilled.push_back(registry.IsEnabled(kCausticsStencil));
        DrawWith(renderer, drawState, list.m_view.viewProjection);
    }
    void DrawWith(Renderer& renderer, render::DrawState& drawState, const math::Matrix4& viewProjection)
    {
        const GLuint name = m_program.GetGLName();
        glProgramUniformMatrix4fv(name, glGetUniformLocation(name, "uViewProj"), 1, GL_FALSE, &viewProjection.m[0][0]);
        glProgramUniform3f(name, glGetUniformLocation(name, "uCentre"), m_centre.x, m_centre.y, m_centre.z);
        glProgramUniform3f(name, glGetUniformLocation(name, "uHalf"), m_half.x, m_half.y, m_half.z);
        glProgramUniform1f(name, glGetUniformLocation(name, "uValue"), m_value);
        testing::DrawBoxVertices(renderer, drawState, m_program);
    }

    int featuresOn = 0;
    std::vector<bool> stencilled;

private:
    math::Vector3 m_centre;
    math::Vector3 m_half;
    float m_value;
    render::testing::RawGLProgram m_program;
};

// Puts its slab into the caustics table's bucket the caustics pass draws.
class CausticsSlabObject final : public RenderObject {
public:
    explicit CausticsSlabObject(CausticsSlabItem& item) : m_item(item) {}
    void CollectDrawEntries(BucketTable* tables, Renderer&, CollectNode*, const RenderList&, EffectRegistry&) override
    {
        tables[PassType_Caustics][3].Add(0, &m_item, this);
    }
    CausticsSlabItem& m_item;
};

class CausticsSlabWorld final : public WorldScene {
public:
    void CollectVisible(std::vector<CulledDrawable>& out, std::uint32_t, const math::Frustum&, std::int32_t,
                        const NodeVisibilityTest&) override
    {
        ++collections;
        for (CausticsSlabObject* object : m_objects)
            out.push_back({object, nullptr});
    }
    math::Vector4 GetFogColour() const override { return {}; }
    float GetSunShadowFactor() const override { return 1.0f; }

    std::vector<CausticsSlabObject*> m_objects;
    int collections = 0;
};

class CausticsDrawTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        m_renderer = MakeRenderer();
        m_renderer->m_causticsPass = std::make_unique<CausticsPass>();
        m_renderer->m_causticsPass->SetEnabled(true);
        m_host.targets = m_renderer->m_targetPool.get();
        m_host.textureUnits = &m_units;
        m_registry = std::make_unique<EffectRegistry>(
            [this](std::uint32_t feature) -> std::unique_ptr<Effect> {
                if (feature == kCaustics)
                    return std::make_unique<CausticsEffect>(m_host);
                return std::make_unique<PlaceholderEffect>();
            },
            false);
        m_registry->SetFeature(kCaustics, true);
        if (!m_registry->IsEnabled(kCaustics))
            GTEST_SKIP() << "no image load/store here";
        for (const Feature feature : kCausticsLeftOut)
            m_registry->SetFeature(static_cast<std::uint32_t>(feature), true);
        ASSERT_TRUE(m_registry->SetQuality(kCaustics, 3));
        ASSERT_NE(Caustics().m_targets.GetCompute(), nullptr);
        ASSERT_NE(Caustics().m_targets.GetFloat(), nullptr);

        // The view's camera 400 above the ground looking ahead along +z and a little to +x.
        ViewRecord camera;
        camera.position = {300.0f, 400.0f, -500.0f};
        math::LookAtMatrix(camera.view, camera.position, {0.6f, 0.0f, 0.8f}, {0.0f, 1.0f, 0.0f}, 1.0f);
        math::PerspectiveMatrix(camera.projection, 1.0f, 1.0f, 10.0f, 30000.0f, true);
        render::MultiplyMatrices(camera.viewProjection, camera.view, camera.projection);
        m_camera.SetView(camera);
        m_camera.m_viewports.push_back(render::Viewport{0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});

        // Three slabs on the water's floor around the point 7,500 ahead: a bright one toward +x, a
        // dimmer one toward -z, a dim narrow one toward -x and +z. Nothing of the scene is symmetric.
        const math::Vector3 ahead{300.0f + 0.6f * CausticsList::kAhead, 0.0f, -500.0f + 0.8f * CausticsList::kAhead};
        m_slabs.push_back(std::make_unique<CausticsSlabItem>(ahead + math::Vector3{2600.0f, -300.0f, 400.0f},
                                                             math::Vector3{900.0f, 40.0f, 1300.0f}, 1.0f));
        m_slabs.push_back(std::make_unique<CausticsSlabItem>(ahead + math::Vector3{-300.0f, -300.0f, -2800.0f},
                                                             math::Vector3{1500.0f, 40.0f, 600.0f}, 0.6f));
        m_slabs.push_back(std::make_unique<CausticsSlabItem>(ahead + math::Vector3{-2500.0f, -300.0f, 1800.0f},
                                                             math::Vector3{400.0f, 40.0f, 900.0f}, 0.3f));
        for (auto& slab : m_slabs) {
            m_objects.push_back(std::make_unique<CausticsSlabObject>(*slab));
            m_world.m_objects.push_back(m_objects.back().get());
        }
        m_ahead = ahead;
    }
    void TearDown() override
    {
        m_world.m_objects.clear();
        m_objects.clear();
        m_slabs.clear();
        if (m_registry && m_registry->GetEffect(kCaustics) != nullptr)
            Caustics().m_targets.ReleaseTargets();
        m_registry.reset();
        m_renderer.reset();
        ViewGLFixture::TearDown();
    }
    CausticsEffect& Caustics() { return *static_cast<CausticsEffect*>(m_registry->GetEffect(kCaustics)); }
    // The red channel of a square target, row 0 first, as floats.
    std::vector<float> ReadRed(render::RenderTarget_OGL* target, int side)
    {
        std::vector<float> red(static_cast<std::size_t>(side) * side);
        m_context->ReadPixels(target, red.data(), render::TextureFormat_R32F, side, side);
        return red;
    }
    // The slabs drawn into the target's square viewport from the camera the caustics must have: at
    // (x, water + 10,000, z) of the point ahead, looking straight down, world +x up the picture.
    std::vector<float> Reference(render::RenderTarget_OGL* target, int side, float water)
    {
        math::Matrix4 view, viewProjection;
        math::LookAtMatrix(view, {m_ahead.x, water + CausticsList::kHeight, m_ahead.z}, {0.0f, -1.0f, 0.0f},
                           {1.0f, 0.0f, 0.0f}, CausticsList::kHeight);
        render::MultiplyMatrices(viewProjection, view, m_camera.m_view.projection);
        const render::ClearColourValue none{};
        EXPECT_TRUE(m_context->BeginFrame(false));
        m_context->Clear(target, &none, 1, 1.0f, 0, 0x4000);
        render::DrawState state;
        SetScenePresets(state, 0, 5, 0);  // blend off, no culling, no depth
        ScenePass::SetOutput(state, target, render::Viewport{0, 0, side, side, 0.0f, 1.0f});
        for (const auto& slab : m_slabs)
            slab->DrawWith(*m_renderer, state, viewProjection);
        state.Release();
        m_context->EndFrame();
        m_context->Flush();
        return ReadRed(target, side);
    }

    std::unique_ptr<Renderer> m_renderer;
    BindingSlotTable m_units;
    EffectHost m_host;
    std::unique_ptr<EffectRegistry> m_registry;
    RenderList m_camera;
    math::Vector3 m_ahead;
    std::vector<std::unique_ptr<CausticsSlabItem>> m_slabs;
    std::vector<std::unique_ptr<CausticsSlabObject>> m_objects;
    CausticsSlabWorld m_world;
};

// Counts pixels that differ from the reference by more than 2 / 255 away from the reference's
// edges, and the pixels of each slab value the reference shows.
struct PictureMatch {
    int compared = 0;
    int differing = 0;
    int bright = 0;
    int middle = 0;
    int dim = 0;
};

PictureMatch Match(const std::vector<float>& got, const std::vector<float>& expected, int side)
{
    PictureMatch match;
    const auto at = [&](const std::vector<float>& pixels, int x, int y) {
        return pixels[static_cast<std::size_t>(y) * side + x];
    };
    for (int y = 1; y < side - 1; ++y)
        for (int x = 1; x < side - 1; ++x) {
            const float value = at(expected, x, y);
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    edge = edge || std::abs(at(expected, x + dx, y + dy) - value) > 1e-3f;
            if (edge)
                continue;
            ++match.compared;
            match.differing += std::abs(at(got, x, y) - value) > 2.0f / 255.0f ? 1 : 0;
            match.bright += value > 0.9f ? 1 : 0;
            match.middle += std::abs(value - 0.6f) < 0.02f ? 1 : 0;
            match.dim += std::abs(value - 0.3f) < 0.02f ? 1 : 0;
        }
    return match;
}

// Both renders show the water's floor as the camera high above the point ahead sees it: each target
// equals the scene drawn there from that camera (world +x up the picture), the first with shadows and
// reflection off, the second stencilled as well; every feature is as before afterwards.
TEST_F(CausticsDrawTest, BothRendersSeeTheFloorFromHighAboveThePointAhead)
{
    CausticsList list(*m_renderer);
    list.m_planeHeight = -200;
    list.Update(*m_registry, m_camera);
    ASSERT_TRUE(m_context->BeginFrame(false));
    list.Render(m_context, 1, 0, *m_registry, m_camera, &m_world);
    m_context->EndFrame();
    m_context->Flush();
    EXPECT_EQ(list.m_renders, 2);
    EXPECT_EQ(m_world.collections, 1) << "the second render draws the items of the first";
    for (const auto& slab : m_slabs) {
        EXPECT_EQ(slab->featuresOn, 0) << "shadows or reflection were on while the caustics drew";
        EXPECT_EQ(slab->stencilled, (std::vector<bool>{false, true}));
    }
    for (const Feature feature : kCausticsLeftOut)
        EXPECT_TRUE(m_registry->IsEnabled(static_cast<std::uint32_t>(feature))) << static_cast<int>(feature);
    EXPECT_FALSE(m_registry->IsEnabled(kCausticsStencil));

    const int computeSide = Caustics().m_targets.GetComputeSize();
    const int mapSide = Caustics().m_targets.GetMapSize();
    const std::vector<float> compute = ReadRed(Caustics().m_targets.GetCompute(), computeSide);
    const std::vector<float> floatMap = ReadRed(Caustics().m_targets.GetFloat(), mapSide);
    for (const auto& [name, side, target, got] :
         {std::tuple{"compute", computeSide, Caustics().m_targets.GetCompute(), &compute},
          std::tuple{"float", mapSide, Caustics().m_targets.GetFloat(), &floatMap}}) {
        SCOPED_TRACE(name);
        const std::vector<float> expected = Reference(target, side, -200.0f);
        const PictureMatch match = Match(*got, expected, side);
        EXPECT_EQ(match.differing, 0);
        EXPECT_GT(match.compared, side * side / 2);
        EXPECT_GT(match.bright, side * side / 100);
        EXPECT_GT(match.middle, side * side / 100);
        EXPECT_GT(match.dim, side * side / 400);
        // World +x is up the picture: the bright slab (toward +x) lies in the upper half.
        int brightAbove = 0, brightBelow = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (expected[static_cast<std::size_t>(y) * side + x] > 0.9f)
                    (y >= side / 2 ? brightAbove : brightBelow) += 1;
        EXPECT_GT(brightAbove, 0);
        EXPECT_EQ(brightBelow, 0);
    }
}

}  // namespace
}  // namespace kor::graphics

// The planar reflection list on Mesa: its render into the reflection map against the same scene
// mirrored in the water plane on the CPU and drawn from the camera itself, and the features its
// render leaves out.
#include "core/math/Matrix.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/view/PassType.h"
#include "graphics/view/ReflectionPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/ScenePass.h"
#include "graphics/view/SceneStates.h"
#include "graphics/view/WaterViewLists.h"
#include "graphics/view/testing/BoxDrawKit.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

// The registry works with plain integer feature numbers, so the enum value is converted once here.
constexpr auto kMirrorReflection = static_cast<std::uint32_t>(Feature::REFLECTION);
// The features a reflection render must leave out.
constexpr std::array<Feature, 5> kMirrorLeftOut = {Feature::SUNLIGHT_SHADOWS, Feature::CAUSTICS, Feature::REFRACTION,
                                                   Feature::SSAO, Feature::POINT_LIGHT_SHADOWS};
// Width and height in pixels of both the reflection map and the reference target, which are
// compared pixel by pixel.
constexpr int kMirrorSide = 64;
const math::Vector4 kMirrorFog{0.2f, 0.4f, 0.6f, 1.0f};  // the fixture's target side

// A flat-coloured box, drawn with the render list's view-projection; the reference draw mirrors
// its corners in the plane y = mirrorY first. Each draw notes which of the left-out features were on.
class MirrorBoxItem final : public DrawObject {
public:
    // Builds the GL program at once, so a current GL context is needed here and again in the
    // destructor.
    MirrorBoxItem(math::Vector3 centre, math::Vector3 half, math::Vector3 colour)
        : m_centre(centre), m_half(half), m_colour(colour)
    {
        // The mirroring happens per vertex after the box is scaled and placed: with uMirrorY at
        // 25, a corner at y 270 goes to 2 * 25 - 270 = -220. With uMirror at 0 the same program
        // draws the box where it stands, so both renders share one shader.
        m_program.Build(testing::BoxVertexText("uniform mat4 uViewProj;\n"
                                               "uniform vec3 uCentre;\n"
                                               "uniform vec3 uHalf;\n"
                                               "uniform float uMirrorY;\n"
                                               "uniform float uMirror;\n",
                                               "  vec3 p = uCentre + s * uHalf;\n"
                                               "  if (uMirror > 0.5) p.y = 2.0 * uMirrorY - p.y;\n"
                                               "  gl_Position = uViewProj * vec4(p, 1.0);\n").c_str(),
                        "#version 330 core\n"
                        "uniform vec3 uColour;\n"
                        "out vec4 colour;\n"
                        "void main() { colour = vec4(uColour, 1.0); }\n");
        m_worldBox.centre = centre;
        m_worldBox.halfExtents = half;
    }
    ~MirrorBoxItem() override { m_program.Delete(); }
    void Release() override {}
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list, std::uint32_t,
              EffectRegistry& registry) override
    {
        // Asked at draw time, since the features are switched off only for the length of the
        // reflection render. One draw can add up to five, and the test expects a total of zero.
        for (const Feature feature : kMirrorLeftOut)
            if (registry.IsEnabled(static_cast<std::uint32_t>(feature)))
                ++featuresOn;
        // The reflection is already in the list's own view-projection, so the box itself is not
        // mirrored here.
        DrawWith(renderer, drawState, list.m_view.viewProjection, false, 0.0f);
    }
    void DrawWith(Renderer& renderer, render::DrawState& drawState, const math::Matrix4& viewProjection, bool mirror,
                  float mirrorY)
    {
        // The glProgramUniform calls write to the named program without binding it, so no program
        // binding changes before the draw below.
        const GLuint name = m_program.GetGLName();
        // GL_FALSE sends the floats in memory order and GL reads each run of four as a column. The
        // shader's uViewProj * vec4 depends on the matrix being stored that way.
        glProgramUniformMatrix4fv(name, glGetUniformLocation(name, "uViewProj"), 1, GL_FALSE, &viewProjection.m[0][0]);
        glProgramUniform3f(name, glGetUniformLocation(name, "uCentre"), m_centre.x, m_centre.y, m_centre.z);
        glProgramUniform3f(name, glGetUniformLocation(name, "uHalf"), m_half.x, m_half.y, m_half.z);
        glProgramUniform3f(name, glGetUniformLocation(name, "uColour"), m_colour.x, m_colour.y, m_colour.z);
        glProgramUniform1f(name, glGetUniformLocation(name, "uMirrorY"), mirrorY);
        glProgramUniform1f(name, glGetUniformLocation(name, "uMirror"), mirror ? 1.0f : 0.0f);
        testing::DrawBoxVertices(renderer, drawState, m_program);
        // Reference draws count as well, so a test that wants the number of reflection draws has
        // to read it before calling DrawWith itself.
        ++draws;
    }

    int draws = 0;
    int featuresOn = 0;

private:
    math::Vector3 m_centre;
    math::Vector3 m_half;
    math::Vector3 m_colour;
    render::testing::RawGLProgram m_program;
};

// Links a box to the render list by entering it in bucket 1 of the reflection pass, and in no
// other pass. It holds the item by reference, so the item must outlive it.
class MirrorBoxObject final : public RenderObject {
public:
    explicit MirrorBoxObject(MirrorBoxItem& item) : m_item(item) {}
    void CollectDrawEntries(BucketTable* tables, Renderer&, CollectNode*, const RenderList&, EffectRegistry&) override
    {
        tables[PassType_Reflection][1].Add(0, &m_item, this);
    }
    MirrorBoxItem& m_item;
};

// A world that reports each of its boxes as visible without looking at the frustum or the
// visibility test. A box is therefore handed to the list wherever the mirrored camera looks, and
// its draw count does not depend on culling.
class MirrorBoxWorld final : public WorldScene {
public:
    void CollectVisible(std::vector<CulledDrawable>& out, std::uint32_t, const math::Frustum&, std::int32_t,
                        const NodeVisibilityTest&) override
    {
        for (MirrorBoxObject* object : m_objects)
            out.push_back({object, nullptr});
    }
    // The fog that the test looks for is not given here; it is passed to the list through
    // SetWorld.
    math::Vector4 GetFogColour() const override { return {}; }
    float GetSunShadowFactor() const override { return 1.0f; }

    // Not owned; the fixture keeps the objects and empties this list before it destroys them.
    std::vector<MirrorBoxObject*> m_objects;
};

// Holds a renderer with a reflection pass, a registry with a real planar reflection effect, a
// camera above the water and two boxes in a small world. The effect works on m_host, which points
// into the renderer's target pool and at m_units, so those have to be there for as long as the
// effect is. The tests then run a PlanarReflectionList over this scene and look at the map and at
// the counters in the boxes.
class ReflectionDrawTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        // The reference is drawn into a target of the fixture's size and compared with the map
        // pixel by pixel, so the two sides must be equal.
        ASSERT_EQ(kTargetSize, kMirrorSide);
        m_renderer = MakeRenderer();
        m_renderer->m_reflectionPass = std::make_unique<ReflectionPass>();
        m_renderer->m_reflectionPass->SetEnabled(true);
        m_host.targets = m_renderer->m_targetPool.get();
        m_host.textureUnits = &m_units;
        // Only the reflection feature gets a working effect. The others need no more than to be
        // switched on and off, which a placeholder is enough for.
        m_registry = std::make_unique<EffectRegistry>(
            [this](std::uint32_t feature) -> std::unique_ptr<Effect> {
                if (feature == kMirrorReflection)
                    return std::make_unique<PlanarReflectionEffect>(&m_host);
                return std::make_unique<PlaceholderEffect>();
            },
            false);
        m_registry->SetFeature(kMirrorReflection, true);
        // These are switched on beforehand so that the test can tell a render that turns them off
        // from one that never had them on, and can see them come back.
        for (const Feature feature : kMirrorLeftOut)
            m_registry->SetFeature(static_cast<std::uint32_t>(feature), true);
        // The size is handed over before the quality is chosen, and the map has to exist once both
        // calls are done.
        Reflection().SetBackBuffer(kMirrorSide, kMirrorSide, true);
        ASSERT_TRUE(m_registry->SetQuality(kMirrorReflection, 3));
        ASSERT_TRUE(Reflection().GetMap());

        // A camera 300 above the water (at 0) looking ahead and down; the boxes stand above the
        // mirror plane (25 units up), a short red one on the left and a tall green one on the right.
        ViewRecord camera;
        camera.position = {0.0f, 300.0f, -400.0f};
        math::LookAtMatrix(camera.view, camera.position, {0.0f, 0.0f, 300.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
        math::PerspectiveMatrix(camera.projection, 1.4f, 1.0f, 1.0f, 5000.0f, true);
        // View first, then projection: the same order in which the camera's matrix is used for the
        // reference draw.
        render::MultiplyMatrices(camera.viewProjection, camera.view, camera.projection);
        m_camera.SetView(camera);
        m_camera.m_viewports.push_back(render::Viewport{0, 0, kMirrorSide, kMirrorSide, 0.0f, 1.0f});
        m_boxes.push_back(std::make_unique<MirrorBoxItem>(math::Vector3{-160.0f, 60.0f, 250.0f},
                                                          math::Vector3{80.0f, 40.0f, 60.0f},
                                                          math::Vector3{1.0f, 0.0f, 0.0f}));
        m_boxes.push_back(std::make_unique<MirrorBoxItem>(math::Vector3{110.0f, 150.0f, 150.0f},
                                                          math::Vector3{30.0f, 120.0f, 30.0f},
                                                          math::Vector3{0.0f, 1.0f, 0.0f}));
        for (auto& box : m_boxes) {
            m_objects.push_back(std::make_unique<MirrorBoxObject>(*box));
            // The world gets the bare pointer, while m_objects keeps the ownership.
            m_world.m_objects.push_back(m_objects.back().get());
        }
    }
    void TearDown() override
    {
        // The order follows who points at whom: the world lists the objects, the objects refer to
        // the boxes, and the boxes delete their GL programs, which has to happen before the base
        // class takes the context down.
        m_world.m_objects.clear();
        m_objects.clear();
        m_boxes.clear();
        // Google Test calls TearDown even when an assertion in SetUp has failed, and then the
        // registry may not have been made. The map is released while the renderer's pool, which
        // the effect reaches through m_host, still exists.
        if (m_registry)
            Reflection().ReleaseMap();
        m_registry.reset();
        m_renderer.reset();
        ViewGLFixture::TearDown();
    }
    PlanarReflectionEffect& Reflection()
    {
        // The cast holds because the factory in SetUp makes a PlanarReflectionEffect for this
        // feature.
        return *static_cast<PlanarReflectionEffect*>(m_registry->GetEffect(kMirrorReflection));
    }
    // The map's pixels, RGBA8, row 0 first.
    std::vector<std::uint8_t> ReadMap()
    {
        // Four bytes a pixel: 64 * 64 * 4 = 16384 bytes.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kMirrorSide) * kMirrorSide * 4);
        m_context->ReadPixels(Reflection().GetMap().Get(), pixels.data(), render::TextureFormat_RGBA8, kMirrorSide,
                              kMirrorSide);
        return pixels;
    }

    std::unique_ptr<Renderer> m_renderer;
    BindingSlotTable m_units;
    EffectHost m_host;
    std::unique_ptr<EffectRegistry> m_registry;
    RenderList m_camera;
    std::vector<std::unique_ptr<MirrorBoxItem>> m_boxes;
    std::vector<std::unique_ptr<MirrorBoxObject>> m_objects;
    MirrorBoxWorld m_world;
};

// The map holds the scene as the mirror shows it: the boxes mirrored in the plane 25 units above the
// water and drawn by the camera itself, turned over left to right, with every pixel away from an
// edge within 2 of that reference. The render ran with shadows, caustics, refraction and ambient
// occlusion off, and they are on again afterwards.
TEST_F(ReflectionDrawTest, TheMapEqualsTheSceneMirroredOnTheCpu)
{
    PlanarReflectionList list(*m_renderer);
    // With the water at 0 the mirror plane lies at kMirrorLift itself, which is the height the
    // reference draw passes on unchanged.
    list.m_waterHeight = 0;
    // The map is cleared to the world's fog colour first.
    list.SetWorld(&m_world, kMirrorFog);
    list.Update(*m_registry, m_camera);
    ASSERT_TRUE(m_context->BeginFrame(false));
    list.Render(m_context, 1, 0, *m_registry, m_camera, &m_world);
    m_context->EndFrame();
    // The map is read back only after the recorded frame has been flushed.
    m_context->Flush();
    EXPECT_EQ(list.m_renders, 1);
    const std::vector<std::uint8_t> map = ReadMap();
    // Checked before the reference is drawn, because DrawWith raises the same draw counter.
    for (const auto& box : m_boxes) {
        EXPECT_EQ(box->draws, 1);
        EXPECT_EQ(box->featuresOn, 0) << "a left-out feature was on while the reflection drew";
    }
    for (const Feature feature : kMirrorLeftOut)
        EXPECT_TRUE(m_registry->IsEnabled(static_cast<std::uint32_t>(feature))) << static_cast<int>(feature);

    // The reference: the boxes mirrored on the CPU, drawn by the camera into a plain target.
    kor::shared_ptr<render::RenderTarget_OGL> reference = MakeTarget();
    ASSERT_TRUE(reference);
    ASSERT_TRUE(m_context->BeginFrame(false));
    // Alpha is 0 here while the box shader writes 1, so fog and box can be told apart in the
    // reference by alpha.
    const render::ClearColourValue fogClear{{kMirrorFog.x, kMirrorFog.y, kMirrorFog.z, 0.0f}};
    m_context->Clear(reference.Get(), &fogClear, 1, 1.0f, 0, 0x4000);
    render::DrawState state;
    // Mirroring the corners in a plane reverses the winding of the triangles, so with culling on
    // the reference would lose the faces that should be seen.
    SetScenePresets(state, 0, 5, 0);  // blend off, no culling
    ScenePass::SetOutput(state, reference.Get(), render::Viewport{0, 0, kMirrorSide, kMirrorSide, 0.0f, 1.0f});
    for (const auto& box : m_boxes)
        box->DrawWith(*m_renderer, state, m_camera.m_view.viewProjection, true, PlanarReflectionList::kMirrorLift);
    state.Release();
    m_context->EndFrame();
    m_context->Flush();
    const std::vector<std::uint8_t> mirrored = ReadTarget(*reference);

    // Reads the reference with its columns reversed: map column 1 is held against reference column
    // 62, in the same row.
    const auto referenceAt = [&](int x, int y) { return PixelAt(mirrored, kMirrorSide - 1 - x, y); };
    int compared = 0, red = 0, green = 0, fog = 0;
    // The outermost pixels are left out so that the neighbours at x - 1 to x + 1 and y - 1 to y +
    // 1 stay within 0 to 63.
    for (int y = 1; y < kMirrorSide - 1; ++y)
        for (int x = 1; x < kMirrorSide - 1; ++x) {
            const std::uint32_t expected = referenceAt(x, y);
            bool edge = false;
            // A pixel counts as an edge when one of its eight neighbours differs in the reference.
            // The two renders reach the same outline through different arithmetic and may round it
            // to different pixels, so only flat areas are compared.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    edge = edge || referenceAt(x + dx, y + dy) != expected;
            if (edge)
                continue;
            const std::uint32_t got = PixelAt(map, x, y);
            // A pixel is packed with red in the top byte, then green, blue and alpha. Shifts 8, 16
            // and 24 compare blue, green and red, and alpha is left out.
            for (int shift = 8; shift <= 24; shift += 8)
                ASSERT_LE(std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)),
                          2)
                    << x << ", " << y << std::hex << " got " << got << " expected " << expected;
            ++compared;
            red += (expected >> 24) == 0xFF ? 1 : 0;
            green += ((expected >> 16) & 0xFF) == 0xFF ? 1 : 0;
            // Fog is recognised by alpha 0 and a blue above 0x90: 0.6 * 255 is 153, or 0x99, while
            // the boxes have no blue at all.
            fog += (expected & 0xFF) == 0 && ((expected >> 8) & 0xFF) > 0x90 ? 1 : 0;
        }
    // 62 * 62 = 3844 pixels are looked at and more than 2048 must survive the edge test. The
    // colour counts below make sure that both boxes and the fog are really in the picture, since
    // an empty map would match an empty reference.
    EXPECT_GT(compared, kMirrorSide * kMirrorSide / 2);
    EXPECT_GT(red, 20);
    EXPECT_GT(green, 20);
    EXPECT_GT(fog, 100);
}

// Without REFLECTION, or with the list switched off, nothing is drawn.
TEST_F(ReflectionDrawTest, NothingIsDrawnWithReflectionOff)
{
    PlanarReflectionList list(*m_renderer);
    // The two switches are tried one at a time: first the feature is off with the list left as it
    // was made, then the feature is on again and the list is disabled. Either alone must hold the
    // render back, and m_renders counts over both rounds.
    m_registry->SetFeature(kMirrorReflection, false);
    list.Update(*m_registry, m_camera);
    list.Render(m_context, 1, 0, *m_registry, m_camera, &m_world);
    m_registry->SetFeature(kMirrorReflection, true);
    list.m_enabled = false;
    list.Update(*m_registry, m_camera);
    list.Render(m_context, 1, 0, *m_registry, m_camera, &m_world);
    EXPECT_EQ(list.m_renders, 0);
    for (const auto& box : m_boxes)
        EXPECT_EQ(box->draws, 0);
}

}  // namespace
}  // namespace kor::graphics

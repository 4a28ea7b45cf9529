/*
 * Draws three boxes into a sun shadow atlas and checks the depths read back from it. A frame goes
 * through the caster list: Update takes the camera, then Render collects the world's boxes into
 * shadow buckets and draws them once for each cascade that is due. The boxes get the cascade's
 * matrix from the view transforms effect in the shared registry, while the sunlight shadows effect
 * holds the matrices that the tests use to find a world point in the atlas. Expected results come
 * from plain box geometry on the CPU. The last test instead configures passes of its own and looks
 * only at the atlas formats.
 */
#include "core/math/Frustum.h"
#include "core/math/Matrix.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/SunlightShadowsEffect.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/PassType.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneView.h"
#include "graphics/view/SunShadowCasterList.h"
#include "graphics/view/SunShadowPass.h"
#include "graphics/view/testing/BoxDrawKit.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

constexpr auto kSunDrawShadows = static_cast<std::uint32_t>(Feature::SUNLIGHT_SHADOWS);
constexpr auto kSunDrawView = static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS);
constexpr int kSunDrawCascade = 256;
// The four cascades lie two by two, so 256 texels each give an atlas of 512 by 512. SetUp checks
// that the pass arrives at the same size, because the readback indexes texels with this constant.
constexpr int kSunDrawAtlas = 2 * kSunDrawCascade;

// A box drawn depth only with the view-projection the cascade published.
class SunBoxItem final : public DrawObject {
public:
    // Builds a GL program, so a context must be current here and again in the destructor. The
    // oriented box and the axis-aligned bounds describe the same volume: centre y 5 with half
    // height 5 spans y 0 to 10.
    SunBoxItem(math::Vector3 centre, math::Vector3 half) : m_centre(centre), m_half(half)
    {
        m_program.Build(testing::BoxVertexText("uniform mat4 uViewProj;\n"
                                               "uniform vec3 uCentre;\n"
                                               "uniform vec3 uHalf;\n",
                                               "  gl_Position = uViewProj * vec4(uCentre + s * uHalf, 1.0);\n").c_str(),
                        "#version 330 core\n"
                        "out vec4 colour;\n"
                        "void main() { colour = vec4(1.0); }\n");
        m_worldBox.centre = centre;
        m_worldBox.halfExtents = half;
        m_bounds = {centre - half, centre + half};
        m_kind = kDrawKind_Caster | kDrawKind_Receiver;
    }
    ~SunBoxItem() override { m_program.Delete(); }
    void Release() override {}
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList&, std::uint32_t,
              EffectRegistry& registry) override
    {
        // The matrix is fetched on every draw because one item is drawn into several cascades
        // within a frame, each with its own view-projection. The registry must supply a real
        // ViewTransformsEffect for this feature; the fixture's factory does.
        auto* view = dynamic_cast<ViewTransformsEffect*>(registry.GetEffect(kSunDrawView));
        const GLuint name = m_program.GetGLName();
        // Setting uniforms through the program's name needs no bound program, so the draw state's
        // own binding is left alone until DrawBoxVertices.
        glProgramUniformMatrix4fv(name, glGetUniformLocation(name, "uViewProj"), 1, GL_FALSE,
                                  &view->m_block.uViewProjMatrix.m[0][0]);
        glProgramUniform3f(name, glGetUniformLocation(name, "uCentre"), m_centre.x, m_centre.y, m_centre.z);
        glProgramUniform3f(name, glGetUniformLocation(name, "uHalf"), m_half.x, m_half.y, m_half.z);
        testing::DrawBoxVertices(renderer, drawState, m_program);
        ++draws;
    }

    math::Vector3 m_centre;
    math::Vector3 m_half;
    math::AABB m_bounds;
    int draws = 0;

private:
    render::testing::RawGLProgram m_program;
};

class SunBoxObject final : public RenderObject {
public:
    explicit SunBoxObject(SunBoxItem& item) : m_item(item) {}
    void CollectDrawEntries(BucketTable* tables, Renderer&, CollectNode*, const RenderList&, EffectRegistry&) override
    {
        // Entries go into the shadow map pass only; the tables of the other passes stay untouched
        // by these objects.
        tables[PassType_ShadowMap][m_bucket].Add(0, &m_item, this);
    }
    SunBoxItem& m_item;
    // Read on each collection, so a test must change it before calling Frame for it to take
    // effect.
    std::uint32_t m_bucket = 1;
};

// Leaves the culling to the test it is handed and only reports the objects that pass. Objects and
// class rows are matched by index, so the world holds at most the eight objects that m_classes has
// rows for.
class SunBoxWorld final : public WorldScene {
public:
    void CollectVisible(std::vector<CulledDrawable>& out, std::uint32_t, const math::Frustum& frustum,
                        std::int32_t slot, const NodeVisibilityTest& test) override
    {
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            SunBoxObject* object = m_objects[i];
            if (test(m_classes[i], nullptr, frustum, slot, object->m_item.m_bounds, object->m_item.m_worldBox))
                out.push_back({object, nullptr});
        }
    }
    math::Vector4 GetFogColour() const override { return {}; }
    float GetSunShadowFactor() const override { return 1.0f; }

    // Not owned: the fixture keeps the objects and empties this list before it destroys them.
    std::vector<SunBoxObject*> m_objects;
    std::uint8_t m_classes[8][10] = {};
};

// The returned host keeps the address of the units, so the table must outlive it. In the fixture
// m_units is declared before m_host for this reason.
EffectHost SunDrawHost(BindingSlotTable& units)
{
    EffectHost host;
    host.textureUnits = &units;
    return host;
}

// Ground (a slab whose top is y = 0), two boxes on it and a sun straight overhead, four cascades of
// 256 texels.
class SunShadowDrawTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        m_renderer = MakeRenderer();
        m_caps.m_renderableR8 = true;
        m_pass = std::make_unique<SunShadowPass>(m_renderer->m_targetPool.get(), &m_caps);
        SunShadowSettings settings;
        settings.cascadeSize = kSunDrawCascade;
        settings.nearDistance = 1.0f;
        settings.farDistance = 250.0f;
        // Frames between redraws for each cascade, nearest first; the redraw counts expected in
        // the first test follow from these numbers.
        settings.updateInterval = {1, 1, 2, 3};
        settings.casterDepthExtension = -100.0f;
        ASSERT_TRUE(m_pass->Configure(settings));
        m_pass->EnableCascades(4);
        ASSERT_EQ(m_pass->GetAtlasSize(), kSunDrawAtlas);
        m_registry.SetFeature(kSunDrawShadows, true);
        // The feature is switched on and the atlas configured before the effect is given the pass.
        // The effect then refers to the pass until TearDown takes it away again.
        SunEffect().SetShadowMaps(m_pass.get());
        m_view = std::make_unique<SceneView>(*m_renderer, ViewPasses{}, 16, 1, SceneView::kMainBuckets,
                                             SceneView::kShadowBuckets);
        m_list = std::make_unique<SunShadowCasterList>(*m_view, *m_renderer);
        // The list is given the address, not a copy, so a test sets the camera of the frame before
        // by writing to m_previous.
        m_list->SetPreviousCamera(&m_previous);
        ViewRecord camera;
        camera.position = {0.0f, 30.0f, -60.0f};
        math::LookAtMatrix(camera.view, camera.position, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
        math::PerspectiveMatrix(camera.projection, 1.2f, 1.0f, 1.0f, 1000.0f, true);
        render::MultiplyMatrices(camera.viewProjection, camera.view, camera.projection);
        m_camera.SetView(camera);
        // The previous camera starts equal to the current one, so the first frame sees no
        // movement.
        m_previous = camera;
        // The ground must stay at index 0, since UnderABox skips that entry. Its centre at y -20
        // and half height 20 put the top at y = 0, where the other two boxes stand: the tall one
        // reaches y 10, the low one y 4.
        m_boxes.push_back(std::make_unique<SunBoxItem>(math::Vector3{0.0f, -20.0f, 0.0f}, math::Vector3{60, 20, 60}));
        m_boxes.push_back(std::make_unique<SunBoxItem>(math::Vector3{0.0f, 5.0f, 10.0f}, math::Vector3{3, 5, 3}));
        m_boxes.push_back(std::make_unique<SunBoxItem>(math::Vector3{-12.0f, 2.0f, -5.0f}, math::Vector3{2, 2, 4}));
        for (auto& box : m_boxes) {
            m_objects.push_back(std::make_unique<SunBoxObject>(*box));
            m_world.m_objects.push_back(m_objects.back().get());
        }
    }
    // Users go before what they use: the list before the view, the world's pointers before the
    // objects, the objects before the boxes they refer to. The effect lets go of the pass before
    // the pass is destroyed, and the boxes delete their programs while the base fixture is still
    // set up.
    void TearDown() override
    {
        m_list.reset();
        m_view.reset();
        m_world.m_objects.clear();
        m_objects.clear();
        m_boxes.clear();
        SunEffect().SetShadowMaps(nullptr);
        m_pass.reset();
        m_renderer.reset();
        ViewGLFixture::TearDown();
    }
    // The unchecked cast holds because the registry's factory makes a SunlightShadowsEffect for
    // exactly this feature.
    SunlightShadowsEffect& SunEffect() { return *static_cast<SunlightShadowsEffect*>(m_registry.GetEffect(kSunDrawShadows)); }
    void Frame()
    {
        m_list->Update(m_registry, m_camera);
        ASSERT_TRUE(m_context->BeginFrame(false));
        m_list->Render(m_context, 1, 0, m_registry, m_camera, &m_world);
        m_context->EndFrame();
        m_context->Flush();
    }
    // Returns the atlas depth row by row, texel (x, y) at y * 512 + x. GL converts the stored
    // depth to 16 bits, whatever the texture's format, so 1.0 reads as 0xFFFF. Without a depth
    // texture every texel is 0.
    std::vector<std::uint16_t> ReadAtlas()
    {
        render::Texture_OGL* depth = m_pass->GetAtlas()->GetDepthStencilTexture();
        std::vector<std::uint16_t> texels(static_cast<std::size_t>(kSunDrawAtlas * kSunDrawAtlas), 0);
        if (depth == nullptr || depth->GetGLName() == 0)
            return texels;
        glBindTexture(GL_TEXTURE_2D, depth->GetGLName());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels;
    }
    // Whether a box other than the ground stands over the point (the sun is straight overhead),
    // and whether the point is within margin of such a box's outline.
    bool UnderABox(float x, float z, float margin) const
    {
        // Starts at 1 to leave out the ground. A negative margin shrinks the outline: the tall
        // box, 3 wide to each side, reaches 3.6 at margin 0.6 and 2.4 at -0.6.
        for (std::size_t i = 1; i < m_boxes.size(); ++i) {
            const SunBoxItem& b = *m_boxes[i];
            if (std::fabs(x - b.m_centre.x) <= b.m_half.x + margin && std::fabs(z - b.m_centre.z) <= b.m_half.z + margin)
                return true;
        }
        return false;
    }
    // Picks the first cascade whose far split lies beyond the depth. Counting down lets the lowest
    // match win, which needs ascending splits: with splits at 10, 30, 90 and 250, depth 20 sets 2,
    // then 1, and stays there. Anything past the third split falls to cascade 3.
    static int CascadeOf(const std::array<float, 4>& splits, float depth)
    {
        int cascade = 3;
        for (int i = 2; i >= 0; --i)
            if (depth < splits[static_cast<std::size_t>(i)])
                cascade = i;
        return cascade;
    }

    std::unique_ptr<Renderer> m_renderer;
    render::DeviceCaps m_caps;
    BindingSlotTable m_units;
    EffectHost m_host = SunDrawHost(m_units);
    // Only the two effects that the tests and the boxes read are real. The factory uses m_host
    // through this, so the host is declared ahead of the registry.
    EffectRegistry m_registry{[this](std::uint32_t feature) -> std::unique_ptr<Effect> {
                                  if (feature == kSunDrawShadows)
                                      return std::make_unique<SunlightShadowsEffect>(&m_host);
                                  if (feature == kSunDrawView)
                                      return std::make_unique<ViewTransformsEffect>();
                                  return std::make_unique<PlaceholderEffect>();
                              },
                              false};
    std::unique_ptr<SunShadowPass> m_pass;
    std::unique_ptr<SceneView> m_view;
    std::unique_ptr<SunShadowCasterList> m_list;
    RenderList m_camera;
    ViewRecord m_previous;
    std::vector<std::unique_ptr<SunBoxItem>> m_boxes;
    std::vector<std::unique_ptr<SunBoxObject>> m_objects;
    SunBoxWorld m_world;
};

TEST_F(SunShadowDrawTest, CascadesWriteOnlyTheirViewportsAndRedrawWhenDue)
{
    Frame();
    EXPECT_TRUE(m_list->ClearedAtlas());
    EXPECT_EQ(m_list->GetCascadesDrawn(), 4);
    const std::vector<std::uint16_t> first = ReadAtlas();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    int written[4] = {};
    for (int y = 0; y < kSunDrawAtlas; ++y)
        for (int x = 0; x < kSunDrawAtlas; ++x) {
            // Stays -1 for a texel outside all four viewports. Such a texel must still hold the
            // cleared depth, which shows that no cascade draws beyond its own area.
            int inside = -1;
            for (int i = 0; i < 4; ++i) {
                const render::Viewport& v = m_pass->GetCascade(static_cast<std::size_t>(i)).m_viewport;
                if (x >= v.x && x < v.x + v.width && y >= v.y && y < v.y + v.height)
                    inside = i;
            }
            const std::uint16_t depth = first[static_cast<std::size_t>(y * kSunDrawAtlas + x)];
            if (inside < 0)
                ASSERT_EQ(depth, 0xFFFF) << x << ", " << y;
            else if (depth < 0xFFFF)
                ++written[inside];
        }
    // The first slice ends some 20 units above the ground: nothing in it casts or receives.
    EXPECT_EQ(written[0], 0);
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(written[i], 0) << i;

    // A camera standing still: the first two cascades every frame, the third every second and the
    // fourth every third frame; the atlas is no longer cleared whole.
    Frame();
    EXPECT_FALSE(m_list->ClearedAtlas());
    // Counting the first frame as 0, the intervals 1, 1, 2, 3 make frame 1 draw cascades 0 and 1,
    // frame 2 cascades 0, 1 and 2, and frame 3 cascades 0, 1 and 3: two, three and three.
    EXPECT_EQ(m_list->GetCascadesDrawn(), 2);
    Frame();
    EXPECT_EQ(m_list->GetCascadesDrawn(), 3);
    Frame();
    EXPECT_EQ(m_list->GetCascadesDrawn(), 3);
    // Exact equality covers kept and redrawn cascades alike, so a still camera must give the same
    // cascade matrices each time.
    EXPECT_EQ(ReadAtlas(), first);  // the same scene gives the same depths

    // Moving 12.4 units keeps what is due to be kept.
    m_previous = m_camera.m_view;
    // Only the position moves; the view matrix stays as it was. m_previous has just taken the old
    // position, so the two cameras are 12.4 apart.
    m_camera.m_view.position.x += 12.4f;
    Frame();
    EXPECT_FALSE(m_list->ClearedAtlas());
    EXPECT_LT(m_list->GetCascadesDrawn(), 4);
    m_camera.m_view.position.x -= 12.4f;

    // Moving 12.5 units redraws everything after a full clear.
    ViewRecord moved = m_camera.m_view;
    // The position is back at x = 0 and 12.5 is exact in binary, so the distance between the two
    // cameras is exactly 12.5, without rounding that could drop it below the limit.
    moved.position.x += 12.5f;
    m_previous = m_camera.m_view;
    m_previous.position = moved.position;
    m_previous.position.x -= 12.5f;
    m_camera.m_view.position = moved.position;
    Frame();
    EXPECT_TRUE(m_list->ClearedAtlas());
    EXPECT_EQ(m_list->GetCascadesDrawn(), 4);
}

// With the sun overhead, a ground point is in shadow exactly when it lies within a box's
// footprint. The test compares that answer with a depth lookup in the atlas, done on the CPU over
// a grid of 81 by 81 points.
TEST_F(SunShadowDrawTest, ShadowedGroundMatchesAShadowRay)
{
    Frame();
    const std::vector<std::uint16_t> atlas = ReadAtlas();
    const SunlightShadowsBlock& block = SunEffect().m_block;
    const std::array<float, 4>& splits = m_pass->GetSplits();
    int shadowed = 0, lit = 0, checked = 0;
    for (float z = -30.0f; z <= 30.0f; z += 0.75f)
        for (float x = -30.0f; x <= 30.0f; x += 0.75f) {
            // Texels are too coarse to decide points beside an outline. At z 9.75 the tall box's
            // edge is at x 3: x 3 is skipped, as it is inside 3.6 but outside 2.4, while 2.25 and
            // 3.75 are kept.
            if (UnderABox(x, z, 0.6f) != UnderABox(x, z, -0.6f))
                continue;  // near an outline
            const math::Vector4 viewPoint = math::ApplyMatrix(m_camera.m_view.view, {x, 0.0f, z, 1.0f});
            if (viewPoint.z <= 1.0f || viewPoint.z >= block.uSunlightFadeAttenParams.x)
                continue;
            const int cascade = CascadeOf(splits, viewPoint.z);
            // The matrix leads to coordinates of the whole atlas, not of one cascade: x and y come
            // out in 0 to 1, z in -1 to 1. So x 0.75 becomes texel 384, and z 0 becomes depth 0.5.
            math::Vector4 t = math::ApplyMatrix(block.uSunlightViewProjTexMatrix[static_cast<std::size_t>(cascade)],
                                                {x, 0.0f, z, 1.0f});
            const float reference = (t.z / t.w) * 0.5f + 0.5f;
            const int tx = static_cast<int>(t.x / t.w * kSunDrawAtlas);
            const int ty = static_cast<int>(t.y / t.w * kSunDrawAtlas);
            ASSERT_GE(tx, 0);
            ASSERT_LT(tx, kSunDrawAtlas);
            const float stored = atlas[static_cast<std::size_t>(ty * kSunDrawAtlas + tx)] / 65535.0f;
            // The ground is a caster too, so a lit point may be compared with its own surface. The
            // margin of 0.001, about 66 steps of the 16-bit readback, keeps rounding from counting
            // as shadow.
            const bool inShadow = reference > stored + 1e-3f;
            EXPECT_EQ(inShadow, UnderABox(x, z, 0.0f)) << x << ", " << z << " cascade " << cascade;
            ++checked;
            (inShadow ? shadowed : lit) += 1;
        }
    // Points can be skipped above, so these minimums keep the test from passing on an empty or
    // one-sided sample.
    EXPECT_GT(checked, 500);
    EXPECT_GT(shadowed, 20);
    EXPECT_GT(lit, 200);
}

// Bucket 0 of a cascade keeps the faces the main passes leave out (their raster preset 0 culls the
// GL front winding; the boxes' outward faces wind the other way). The cascade's view mirrors the
// winding of the main views, so its preset culling GL front faces is the one that drops the faces
// toward the sun: under the sun straight overhead the tall box's middle holds the depth of its
// bottom, not of its lit top, and the top never shadows itself.
TEST_F(SunShadowDrawTest, BucketZeroKeepsTheFacesAwayFromTheSun)
{
    // Object 1 is the tall box; the ground and the low box stay in bucket 1.
    m_objects[1]->m_bucket = 0;
    Frame();
    const std::vector<std::uint16_t> atlas = ReadAtlas();
    const SunlightShadowsBlock& block = SunEffect().m_block;
    const math::Vector4 viewPoint = math::ApplyMatrix(m_camera.m_view.view, {0.0f, 0.0f, 10.0f, 1.0f});
    // The cascade is chosen at the foot of the box, about 76 units ahead of the camera, and
    // depthAt uses it for the top as well, so both depths are on one scale.
    const auto cascade = static_cast<std::size_t>(CascadeOf(m_pass->GetSplits(), viewPoint.z));
    const auto depthAt = [&](float y) {
        const math::Vector4 t = math::ApplyMatrix(block.uSunlightViewProjTexMatrix[cascade], {0.0f, y, 10.0f, 1.0f});
        return std::array<float, 3>{t.x / t.w, t.y / t.w, (t.z / t.w) * 0.5f + 0.5f};
    };
    const std::array<float, 3> bottom = depthAt(0.0f);
    const std::array<float, 3> top = depthAt(10.0f);
    // Under an overhead sun the box's vertical axis falls on a single texel, so the bottom's
    // coordinates serve to look up either face.
    const int tx = static_cast<int>(bottom[0] * kSunDrawAtlas);
    const int ty = static_cast<int>(bottom[1] * kSunDrawAtlas);
    ASSERT_GE(tx, 0);
    ASSERT_LT(tx, kSunDrawAtlas);
    const float stored = atlas[static_cast<std::size_t>(ty * kSunDrawAtlas + tx)] / 65535.0f;
    // The preset's depth bias moves the stored depth a little away from the sun.
    ASSERT_GT(bottom[2] - top[2], 0.03f);
    // The two faces are more than 0.03 apart, six times this tolerance, so a stored depth that
    // passes here cannot be that of the top.
    EXPECT_NEAR(stored, bottom[2], 0.005f) << "top at " << top[2];
}

}  // namespace
}  // namespace kor::graphics

namespace kor::graphics {
namespace {

// Configures a separate pass for each case, on the fixture's target pool. The requested bits
// select the depth format, and 20 bits give an atlas with no depth texture at all. The colour
// format depends on whether the device can render to R8, with RGB565 used otherwise.
TEST_F(SunShadowDrawTest, DepthBitsAndDeviceChooseTheAtlasFormats)
{
    struct Case {
        std::uint32_t depthBits;
        bool r8;
        std::int32_t depthFormat;  // TextureFormat_None: no depth texture
        std::int32_t colourFormat;
    };
    for (const Case& c : {Case{24, true, render::TextureFormat_D24, render::TextureFormat_R8},
                          Case{20, true, render::TextureFormat_None, render::TextureFormat_R8},
                          Case{16, false, render::TextureFormat_D16, render::TextureFormat_RGB565},
                          Case{32, true, render::TextureFormat_D32F, render::TextureFormat_R8}}) {
        // Adds the depth bits to any failure message, since all cases share the same checks.
        SCOPED_TRACE(c.depthBits);
        render::DeviceCaps caps;
        caps.m_renderableR8 = c.r8;
        SunShadowPass pass(m_renderer->m_targetPool.get(), &caps);
        SunShadowSettings settings;
        settings.cascadeSize = 256;
        settings.depthBits = c.depthBits;
        ASSERT_TRUE(pass.Configure(settings));
        const render::RenderTarget_OGL& atlas = *pass.GetAtlas();
        EXPECT_EQ(atlas.GetName(), "DirLightShadowMapAtlas");
        ASSERT_EQ(atlas.GetColourTextures().size(), 1u);
        EXPECT_EQ(atlas.GetColourTextures()[0]->GetDesc().format, c.colourFormat);
        EXPECT_EQ(atlas.GetColourTextures()[0]->GetDesc().width, 512);
        const render::Texture_OGL* depth = atlas.GetDepthStencilTexture();
        if (c.depthFormat == render::TextureFormat_None)
            EXPECT_EQ(depth, nullptr);
        else {
            ASSERT_NE(depth, nullptr);
            EXPECT_EQ(depth->GetDesc().format, c.depthFormat);
        }
        // Comes last in the round, after the final use of the atlas and depth references taken
        // from the pass.
        pass.ReleaseAtlas();
    }
}

}  // namespace
}  // namespace kor::graphics

/*
 * Draws a point light's six shadow faces into a 256 x 256 depth atlas through real GL and checks
 * the texels, and the lit or shadowed ground they lead to, against rays traced on the CPU. A frame
 * scores and gathers the light, then renders the caster list: the world offers its boxes to each
 * face's visibility test, the drawables put them in a bucket, and each box writes its squared
 * distance over the squared reach as depth. The CPU tracers read the same box centres and half
 * sizes that the draws upload, so a box must be moved through Place.
 */
#include "core/math/Frustum.h"
#include "core/math/Matrix.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ShaderSnippets.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/PointLightShadowCasterList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/ScenePass.h"
#include "graphics/view/SceneStates.h"
#include "graphics/view/testing/BoxDrawKit.h"
#include "graphics/view/testing/ShadowLightKit.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Used both to switch the feature on and in the registry's factory to pick the effect to build, so
// the two cannot drift apart.
constexpr auto kDrawShadows = static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS);

// A box drawn depth only into a face: its 36 corners from the vertex index, the face's
// view-projection, and the depth its fragments write the squared distance from the light over the
// squared reach, as the shadow programs do.
class ShadowBoxItem final : public DrawObject {
public:
    // Builds a GL program, so a context must be current. The reach is fixed here and has to equal
    // the light's, or the written depths would be on another scale than the traced ones.
    ShadowBoxItem(math::Vector3 centre, float half, float reach) : m_reach(reach)
    {
        // The body uses a variable s that BoxVertexText has to supply. The bounds set in Place fit
        // the drawn box when s is -1 or 1 on each axis.
        m_program.Build(testing::BoxVertexText("uniform mat4 uViewProj;\n"
                                               "uniform vec3 uCentre;\n"
                                               "uniform float uHalf;\n"
                                               "out vec3 vWorld;\n",
                                               "  vWorld = uCentre + s * uHalf;\n"
                                               "  gl_Position = uViewProj * vec4(vWorld, 1.0);\n").c_str(),
                        "#version 330 core\n"
                        "uniform vec3 uLight;\n"
                        "uniform float uInvReach2;\n"
                        "in vec3 vWorld;\n"
                        "out vec4 colour;\n"
                        "void main() {\n"
                        "  vec3 d = vWorld - uLight;\n"
                        "  gl_FragDepth = clamp(dot(d, d) * uInvReach2, 0.0, 1.0);\n"
                        "  colour = vec4(1.0);\n"
                        "}\n");
        Place(centre, half);
        m_kind = kDrawKind_Caster | kDrawKind_Receiver;
    }
    // Deletes the program through GL, which is why the fixture drops its items before the base
    // class takes the context down.
    ~ShadowBoxItem() override { m_program.Delete(); }
    // Keeps the drawn box and the two bounds used for culling in step. A centre of (0, 2, 0) with
    // half 0.5 gives bounds from (-0.5, 1.5, -0.5) to (0.5, 2.5, 0.5). Setting m_centre alone
    // would move the picture and the traced box but leave the culling at the old place.
    void Place(math::Vector3 centre, float half)
    {
        m_centre = centre;
        m_half = half;
        m_worldBox.centre = centre;
        m_worldBox.halfExtents = {half, half, half};
        m_bounds = {{centre.x - half, centre.y - half, centre.z - half}, {centre.x + half, centre.y + half, centre.z + half}};
    }
    // Nothing to give back: the fixture owns the items through unique pointers.
    void Release() override {}
    // Takes the whole view from the list it is given, so one item serves any face, and a test can
    // also call it directly with a list of its own.
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list, std::uint32_t,
              EffectRegistry&) override
    {
        const GLuint name = m_program.GetGLName();
        // glProgramUniform writes to the named program without binding it, so the current program
        // stays as the draw state left it. The matrix goes up untransposed: m[0] is the first
        // column, as the CPU unprojection further down also reads it.
        glProgramUniformMatrix4fv(name, glGetUniformLocation(name, "uViewProj"), 1, GL_FALSE,
                                  &list.m_view.viewProjection.m[0][0]);
        glProgramUniform3f(name, glGetUniformLocation(name, "uCentre"), m_centre.x, m_centre.y, m_centre.z);
        glProgramUniform1f(name, glGetUniformLocation(name, "uHalf"), m_half);
        // The view's eye stands in for the light, so the depth is right only for a view placed at
        // the light, as the face views are.
        glProgramUniform3f(name, glGetUniformLocation(name, "uLight"), list.m_view.position.x, list.m_view.position.y,
                           list.m_view.position.z);
        // With a reach of 100 the factor is 0.0001: a fragment 7.5 away writes 56.25 * 0.0001 =
        // 0.005625.
        glProgramUniform1f(name, glGetUniformLocation(name, "uInvReach2"), 1.0f / (m_reach * m_reach));
        testing::DrawBoxVertices(renderer, drawState, m_program);
    }

    math::Vector3 m_centre;
    float m_half = 0.0f;

private:
    float m_reach;
    render::testing::RawGLProgram m_program;
};

// A drawable of one box that adds it to bucket 1 (no culling) of the point-light shadow pass, or to
// the bucket it is given.
class ShadowBoxObject final : public RenderObject {
public:
    // Keeps a reference, so the item must outlive this object; TearDown clears the objects first.
    explicit ShadowBoxObject(ShadowBoxItem& item) : m_item(item) {}
    // Fills the point-light shadow table alone, so the box adds no entry to the tables of other
    // passes.
    void CollectDrawEntries(BucketTable* tables, Renderer&, CollectNode*, const RenderList&, EffectRegistry&) override
    {
        tables[PassType_PointLightShadowMap][m_bucket].Add(0, &m_item, this);
    }
    ShadowBoxItem& m_item;
    // Read at each collection, so a change takes effect with the next frame.
    std::uint32_t m_bucket = 1;
};

// The boxes as the world's cull sees them: each through the node test of the face.
class ShadowBoxWorld final : public WorldScene {
public:
    // Visibility is left wholly to the test handed in, which gets a null node because these boxes
    // belong to no scene tree. The order of m_objects is the order of the output.
    void CollectVisible(std::vector<CulledDrawable>& out, std::uint32_t, const math::Frustum& frustum,
                        std::int32_t slot, const NodeVisibilityTest& test) override
    {
        for (ShadowBoxObject* object : m_objects) {
            // Cleared anew for each box, so nothing the test may write carries over to the next
            // one.
            std::uint8_t classes[8] = {};
            if (test(classes, nullptr, frustum, slot, object->m_item.m_bounds, object->m_item.m_worldBox))
                out.push_back({object, nullptr});
        }
    }
    math::Vector4 GetFogColour() const override { return {}; }
    float GetSunShadowFactor() const override { return 1.0f; }

    // Not owned. Taking an entry out stops that box from casting while its item stays available to
    // the tracers.
    std::vector<ShadowBoxObject*> m_objects;
};

// Makes the constructors and BeginShadowGathering public, because the fixture runs the gathering
// step by step itself.
class SelectingDrawView final : public SceneView {
public:
    using SceneView::SceneView;
    using SceneView::BeginShadowGathering;
};

// Sets one light at (0, 10, 0) above three boxes and runs frames on demand. The renderer, pool,
// view and caster list build on one another, which fixes the order of SetUp and of TearDown.
class PointLightShadowDrawTest : public testing::ViewGLFixture {
protected:
    // Shared by the light, the boxes and the tracer. A depth of 1 stands for 100 units or more,
    // and depth grows with the square of distance: 10 units give 0.01.
    static constexpr float kReach = 100.0f;

    // The base class comes first since the items compile programs. The pool draws on the
    // renderer's target pool, and the caster list on the view and the renderer, so each is made
    // after what it uses.
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        m_renderer = MakeRenderer();
        m_pool = std::make_unique<PointLightShadowCasterPool>(m_renderer->m_targetPool.get());
        // One caster, one level of 64-pixel tiles: a 256 x 256 atlas.
        PointLightShadowSettings atlas;
        atlas.casterCount = 1;
        atlas.levelCount = 1;
        atlas.tileSize = 64;
        ASSERT_TRUE(m_pool->Init(atlas));
        // ReadAtlas and the texel indexes in the tests are written for a side of 256, so another
        // size has to stop here.
        ASSERT_EQ(m_pool->GetAtlasSize().atlasSide, 256u);
        m_registry.SetFeature(kDrawShadows, true);
        Shadows().SetCasterPool(m_pool.get());
        // Matches the single caster the pool was set up with.
        Shadows().m_settings.casterCount = 1;
        m_view = std::make_unique<SelectingDrawView>(*m_renderer, ViewPasses{}, 16, 1, SceneView::kMainBuckets,
                                                     SceneView::kShadowBuckets);
        m_list = std::make_unique<PointLightShadowCasterList>(*m_view, *m_renderer);
        // The camera above and behind the scene, looking at it.
        ViewRecord camera;
        camera.position = {0.0f, 30.0f, -60.0f};
        math::LookAtMatrix(camera.view, camera.position, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
        math::PerspectiveMatrix(camera.projection, 1.2f, 1.0f, 1.0f, 1000.0f, true);
        // The product is stored apart from its two factors, so it has to be worked out again
        // whenever either changes, view first and then projection.
        render::MultiplyMatrices(camera.viewProjection, camera.view, camera.projection);
        m_camera.SetView(camera);
        m_light = kor::MakeShared<testing::FakeShadowLight>(math::Vector3{0.0f, 10.0f, 0.0f}, kReach);
        // A cube from y = -40 to y = 0 and from -20 to 20 in x and z. Its top is the plane y = 0
        // that the lookup test draws and traces.
        m_ground = std::make_unique<ShadowBoxItem>(math::Vector3{0.0f, -20.0f, 0.0f}, 20.0f, kReach);
        // Spans y = 1.5 to 2.5, so its top is 7.5 below the light.
        m_below = std::make_unique<ShadowBoxItem>(math::Vector3{0.0f, 2.0f, 0.0f}, 0.5f, kReach);
        // Spans x = 7 to 9 and y = 4 to 6. Its shadow on the ground starts at x = 7 * 10 / 6,
        // about 11.7, and runs past the ground's border at 20.
        m_side = std::make_unique<ShadowBoxItem>(math::Vector3{8.0f, 5.0f, 0.0f}, 1.0f, kReach);
        // Tests rely on this order: index 1 is the box below the light, and the world's first
        // entry is the ground.
        for (ShadowBoxItem* item : {m_ground.get(), m_below.get(), m_side.get()}) {
            m_objects.push_back(std::make_unique<ShadowBoxObject>(*item));
            m_world.m_objects.push_back(m_objects.back().get());
        }
    }
    // Users go before what they use: the caster list before the view, the drawables before the
    // items they refer to, the pool before the renderer whose target pool it was given. All of it
    // goes before the base class ends the context.
    void TearDown() override
    {
        m_light.Reset();
        m_list.reset();
        m_world.m_objects.clear();
        m_objects.clear();
        m_ground.reset();
        m_below.reset();
        m_side.reset();
        m_view.reset();
        m_pool.reset();
        m_renderer.reset();
        ViewGLFixture::TearDown();
    }
    // The unchecked cast holds because the registry's factory builds exactly this type for the
    // feature.
    PointLightShadowsEffect& Shadows()
    {
        return *static_cast<PointLightShadowsEffect*>(m_registry.GetEffect(kDrawShadows));
    }
    // One frame: the light selected, its faces drawn.
    void Frame()
    {
        std::vector<kor::shared_ptr<ShadowLight>> candidates{m_light};
        // The faces are to be drawn from the point the CPU tracer starts at, so the shadow
        // position is set to the light's own.
        m_light->m_shadowPosition = m_light->m_position;
        // Scoring comes before the gathering that chooses among the candidates, and is handed the
        // light's own key and distance fields.
        m_view->ScoreShadowLight(*m_light, m_camera, m_light->m_shadowKey, m_light->m_shadowDistance);
        m_view->BeginShadowGathering();
        m_view->GatherShadowLights(m_registry, candidates, Shadows(), m_camera);
        ASSERT_TRUE(m_context->BeginFrame(false));
        m_list->Render(m_context, 1, 0, m_registry, m_camera, &m_world);
        m_context->EndFrame();
        m_context->Flush();
    }
    // The atlas's depth, 16 bits a texel, row 0 first.
    std::vector<std::uint16_t> ReadAtlas()
    {
        render::Texture_OGL* depth = m_pool->GetAtlasTarget()->GetDepthStencilTexture();
        // Zeros are returned when there is no depth texture. They fail the check that texels
        // outside the tiles hold 0xFFFF, so a missing atlas cannot pass for an empty one.
        std::vector<std::uint16_t> texels(256u * 256u, 0);
        if (depth == nullptr || depth->GetGLName() == 0)
            return texels;
        glBindTexture(GL_TEXTURE_2D, depth->GetGLName());
        // Rows are packed without padding, as the vector expects. At 256 texels of 2 bytes a row
        // is 512 bytes and needs none anyway; an odd side would.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // GL scales depth to the full 16 bits, so the far value 1 reads as 65535 and the tests
        // divide by that to get depth back.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels;
    }
    // The squared distance from the light to the nearest box along a direction over the squared
    // reach (1 when the ray meets none): what the face's depth must be, traced on the CPU.
    float TracedDepth(const math::Vector3& direction) const
    {
        // A negative value marks that no box was met yet, since a hit has a distance of 0 or more.
        float nearest = -1.0f;
        for (const ShadowBoxItem* box : {m_ground.get(), m_below.get(), m_side.get()}) {
            // The part of the ray inside the box, narrowed axis by axis. Starting at 0 drops
            // anything behind the light.
            float t0 = 0.0f, t1 = 1.0e30f;
            const float origin[3] = {m_light->m_position.x, m_light->m_position.y, m_light->m_position.z};
            const float d[3] = {direction.x, direction.y, direction.z};
            const float c[3] = {box->m_centre.x, box->m_centre.y, box->m_centre.z};
            bool hit = true;
            for (int axis = 0; axis < 3 && hit; ++axis) {
                const float lo = c[axis] - box->m_half, hi = c[axis] + box->m_half;
                // A ray parallel to this pair of sides would divide by almost zero. It meets the
                // box only if it already runs between them, as a ray straight down does for x and
                // z.
                if (std::fabs(d[axis]) < 1e-9f) {
                    hit = origin[axis] >= lo && origin[axis] <= hi;
                    continue;
                }
                // Straight down from y = 10 onto the box spanning 1.5 to 2.5, a is 8.5 and b is
                // 7.5. After the swap the ray enters at 7.5 and leaves at 8.5.
                float a = (lo - origin[axis]) / d[axis], b = (hi - origin[axis]) / d[axis];
                if (a > b)
                    std::swap(a, b);
                t0 = std::max(t0, a);
                t1 = std::min(t1, b);
                hit = t0 <= t1;
            }
            if (hit && (nearest < 0.0f || t0 < nearest))
                nearest = t0;
        }
        if (nearest < 0.0f)
            return 1.0f;
        // The hit is measured in lengths of the direction, which need not be 1, so its square is
        // scaled by the squared length. For the ray straight down: 7.5 * 7.5 * 1 / 10000 =
        // 0.005625.
        const float length2 = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
        return std::min(nearest * nearest * length2 / (kReach * kReach), 1.0f);
    }
    // The faces whose frustum the box reaches.
    int FacesSeeing(const ShadowBoxItem& box) const
    {
        // Rebuilds each face's frustum and counts those the box is not wholly outside of. A box
        // across the border of two faces counts for both, which is how many redraws its move
        // should cause.
        int faces = 0;
        for (std::int32_t face = 0; face < 6; ++face) {
            const ViewRecord view = PointLightFaceView(face, m_light->m_position, kReach, 1.0f);
            math::Frustum frustum;
            frustum.SetFromMatrix(view.view, view.projection);
            faces += math::TestBoxAgainstPlanes(frustum.planes, box.m_worldBox) != math::IntersectionType::Outside;
        }
        return faces;
    }

    std::unique_ptr<Renderer> m_renderer;
    // Only the shadow feature gets a real effect, which Shadows() depends on; any other feature
    // gets a placeholder.
    EffectRegistry m_registry{[](std::uint32_t feature) -> std::unique_ptr<Effect> {
                                  if (feature == kDrawShadows)
                                      return std::make_unique<PointLightShadowsEffect>();
                                  return std::make_unique<PlaceholderEffect>();
                              },
                              false};
    std::unique_ptr<PointLightShadowCasterPool> m_pool;
    std::unique_ptr<SelectingDrawView> m_view;
    std::unique_ptr<PointLightShadowCasterList> m_list;
    RenderList m_camera;
    kor::shared_ptr<testing::FakeShadowLight> m_light;
    // A ground slab below the light, a box right below it and one off to the side.
    std::unique_ptr<ShadowBoxItem> m_ground;
    std::unique_ptr<ShadowBoxItem> m_below;
    std::unique_ptr<ShadowBoxItem> m_side;
    // Owns the drawables; the world holds plain pointers to them and has to be emptied first.
    std::vector<std::unique_ptr<ShadowBoxObject>> m_objects;
    ShadowBoxWorld m_world;
};

// Runs three frames: a first one that draws everything, an unchanged one, and one after a box has
// moved. The atlas read after the first is the baseline for both of the others.
TEST_F(PointLightShadowDrawTest, FacesDrawIntoTheirTilesOnlyAndRedrawOnlyWhatChanged)
{
    Frame();
    ASSERT_NE(m_light->m_caster, nullptr);
    const PointLightFaceTiles* tiles = m_light->m_caster->GetLevelTiles();
    ASSERT_NE(tiles, nullptr);
    const int drawn = m_list->GetFacesDrawn();
    EXPECT_EQ(drawn, 6);  // the light is in view: every face draws (and clears) its tile once
    const std::vector<std::uint16_t> first = ReadAtlas();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Depth below the far value only inside the six tiles; the tile of the face looking down holds
    // the box below the light (nearer than the ground).
    int insideWritten = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            bool inTile = false;
            // A viewport is x, y, width and height in atlas texels, with the far edges left out.
            // Row 0 is the lowest in both the viewport and the read-back, so no flip is needed.
            for (const std::array<std::int32_t, 4>& v : tiles->faceViewports)
                inTile = inTile || (x >= v[0] && x < v[0] + v[2] && y >= v[1] && y < v[1] + v[3]);
            const std::uint16_t depth = first[static_cast<std::size_t>(y * 256 + x)];
            if (!inTile)
                ASSERT_EQ(depth, 0xFFFF) << x << ", " << y;
            else if (depth < 0xFFFF)
                ++insideWritten;
        }
    // An atlas left entirely at the far value would pass the loop above, so something must have
    // been drawn.
    EXPECT_GT(insideWritten, 0);

    // The same frame again: every face skipped, the tiles unchanged.
    Frame();
    EXPECT_EQ(m_list->GetFacesDrawn(), 0);
    EXPECT_EQ(m_list->GetFacesSkipped(), drawn);
    EXPECT_EQ(ReadAtlas(), first);

    // The box below moves within its face: only the faces that see it are drawn again.
    const int seeing = FacesSeeing(*m_below);
    // The box reaches 0.5 sideways at 7.5 or more below the light, far from the diagonals where
    // the neighbouring faces begin.
    EXPECT_EQ(seeing, 1);  // right below the light: the downward face alone
    // The box now reaches at most 0.7 sideways, still well inside the downward face, so the count
    // taken before the move also holds after it.
    m_below->Place({0.2f, 2.0f, 0.1f}, 0.5f);
    EXPECT_EQ(FacesSeeing(*m_below), seeing);
    Frame();
    EXPECT_EQ(m_list->GetFacesDrawn(), seeing);
    EXPECT_NE(ReadAtlas(), first);
}

// Goes from a texel back to a world direction, traces that ray on the CPU and compares the result
// with the stored depth. This ties the tile's placement, the face's view and the written depth
// together.
TEST_F(PointLightShadowDrawTest, TheDownwardFaceHoldsTheDistanceAShadowRayFinds)
{
    Frame();
    ASSERT_NE(m_light->m_caster, nullptr);
    const PointLightFaceTiles* tiles = m_light->m_caster->GetLevelTiles();
    ASSERT_NE(tiles, nullptr);
    const std::vector<std::uint16_t> atlas = ReadAtlas();
    // The face is found by where it looks, so the test does not depend on the order of the faces.
    std::int32_t down = -1;
    for (std::int32_t face = 0; face < 6; ++face)
        if (ViewForward(PointLightFaceView(face, m_light->m_position, kReach, 1.0f).view).y < -0.99f)
            down = face;
    ASSERT_GE(down, 0);
    const ViewRecord view = PointLightFaceView(down, m_light->m_position, kReach, 1.0f);
    // The inversion works in place, so it gets a copy.
    math::Matrix4 inverse = view.viewProjection;
    math::Matrix4Inverse(inverse);
    const std::array<std::int32_t, 4>& v = tiles->faceViewports[static_cast<std::size_t>(down)];
    // The direction from the light through texel (x, y) of the tile.
    const auto directionAt = [&](float x, float y) {
        // Adding 0.5 aims at the texel's centre. In a viewport 64 wide, x = 0 maps to -0.984375
        // and x = 63 to 0.984375.
        const float nx = (x + 0.5f) / static_cast<float>(v[2]) * 2.0f - 1.0f;
        const float ny = (y + 0.5f) / static_cast<float>(v[3]) * 2.0f - 1.0f;
        float p[4];
        // Multiplies the inverse by (nx, ny, 1, 1), a point on the far plane. Any depth would give
        // the same ray, because TracedDepth allows for the direction's length.
        for (int j = 0; j < 4; ++j)
            p[j] = inverse.m[0][j] * nx + inverse.m[1][j] * ny + inverse.m[2][j] * 1.0f + inverse.m[3][j];
        return math::Vector3{p[0] / p[3], p[1] / p[3], p[2] / p[3]} - m_light->m_position;
    };
    int compared = 0, boxTexels = 0;
    // The margin of 2 keeps the neighbours looked at below inside the tile.
    for (int y = 2; y < v[3] - 2; ++y)
        for (int x = 2; x < v[2] - 2; ++x) {
            const float expected = TracedDepth(directionAt(static_cast<float>(x), static_cast<float>(y)));
            // Texels within 2 of an edge between two surfaces are left out.
            bool edge = false;
            for (int dy = -2; dy <= 2 && !edge; ++dy)
                for (int dx = -2; dx <= 2 && !edge; ++dx)
                    edge = std::fabs(TracedDepth(directionAt(static_cast<float>(x + dx), static_cast<float>(y + dy))) -
                                     expected) > 0.01f;
            if (edge)
                continue;
            // Moves from tile to atlas coordinates: whole rows of 256 first, then the column.
            const float depth = atlas[static_cast<std::size_t>((v[1] + y) * 256 + v[0] + x)] / 65535.0f;
            EXPECT_NEAR(depth, expected, 0.002f) << x << ", " << y;
            ++compared;
            // The ground is at least 10 from the light, a depth of 0.01 or more, so a smaller
            // value belongs to a box. The one below the light starts at 0.005625.
            boxTexels += expected < 0.01f ? 1 : 0;
        }
    // Makes sure that leaving out edges has not emptied the comparison.
    EXPECT_GT(compared, 1000);
    EXPECT_GT(boxTexels, 0);  // the box right below shows in the face
}

// Bucket 0 of a face leaves out the sides of a box that face the light, which the main passes keep
// (their raster preset 0): drawn from the face's view as the main passes draw, the tile's middle
// holds one side of the box right below the light, and the face pass keeps the other, so that lit
// sides never shadow themselves.
TEST_F(PointLightShadowDrawTest, BucketZeroOfAFaceKeepsTheSidesTheMainPassesLeaveOut)
{
    // Set before Frame, because the bucket is read while the frame collects its entries.
    m_objects[1]->m_bucket = 0;  // the box right below the light
    Frame();
    ASSERT_NE(m_light->m_caster, nullptr);
    const PointLightFaceTiles* tiles = m_light->m_caster->GetLevelTiles();
    ASSERT_NE(tiles, nullptr);
    std::int32_t down = -1;
    for (std::int32_t face = 0; face < 6; ++face)
        if (ViewForward(PointLightFaceView(face, m_light->m_position, kReach, 1.0f).view).y < -0.99f)
            down = face;
    ASSERT_GE(down, 0);
    const std::array<std::int32_t, 4>& v = tiles->faceViewports[static_cast<std::size_t>(down)];
    // The middle of the tile looks straight down, where the ray passes through both the top and
    // the bottom of the box.
    const std::size_t middle = static_cast<std::size_t>((v[1] + v[3] / 2) * 256 + v[0] + v[2] / 2);
    // Read now, because the draw below goes into the same tile and replaces this depth.
    const float faceDepth = ReadAtlas()[middle] / 65535.0f;

    // The same box from the same view with the main passes' raster preset, into the same tile.
    RenderList faceList;
    faceList.SetView(PointLightFaceView(down, m_light->m_position, kReach, 1.0f));
    render::DrawState state;
    SetScenePresets(state, 9, 0, 1);
    const render::Viewport tile{v[0], v[1], v[2], v[3]};
    ScenePass::SetOutput(state, m_pool->GetAtlasTarget().Get(), tile);
    ASSERT_TRUE(m_context->BeginFrame(false));
    // A clear ignores the viewport but obeys the scissor, so the scissor confines it to this tile.
    // Without the clear, the face pass's depth would still lie under the second draw.
    m_context->SetScissor(true, v[0], v[1], v[2], v[3]);
    m_context->Clear(m_pool->GetAtlasTarget().Get(), nullptr, 0, 1.0f, 0, 0x100);
    m_context->SetScissor(false, v[0], v[1], v[2], v[3]);
    // Called directly rather than through the caster list, so that the state set above decides
    // which sides are left out, not a bucket.
    m_below->Draw(*m_renderer, state, faceList, PassType_PointLightShadowMap, m_registry);
    m_context->EndFrame();
    m_context->Flush();
    state.Release();
    const float mainDepth = ReadAtlas()[middle] / 65535.0f;

    // The box's top (2.5) is 7.5 below the light, its bottom 8.5.
    const float top = 7.5f * 7.5f / (kReach * kReach);
    // The top gives 0.005625 and the bottom 0.007225, a gap of 0.0016. The tolerance of 0.0005 is
    // under half of that, so a depth can match just one of them.
    const float bottom = 8.5f * 8.5f / (kReach * kReach);
    for (const float depth : {faceDepth, mainDepth})
        EXPECT_TRUE(std::fabs(depth - top) < 0.0005f || std::fabs(depth - bottom) < 0.0005f) << depth;
    // Two depths that match the same side differ by less than 0.001, so a larger difference means
    // one is the top and the other the bottom.
    EXPECT_GT(std::fabs(faceDepth - mainDepth), 0.001f) << "the face pass keeps the sides the main passes keep";
}

// The shadow-ray reference on the CPU: whether the segment from the light to a ground point meets
// the box below the light or the one to the side.
bool GroundPointShadowed(const math::Vector3& light, const math::Vector3& point,
                         std::initializer_list<const ShadowBoxItem*> boxes)
{
    const float origin[3] = {light.x, light.y, light.z};
    // Left unnormalised, so that a position along the segment is 0 at the light and 1 at the
    // ground point.
    const float d[3] = {point.x - light.x, point.y - light.y, point.z - light.z};
    for (const ShadowBoxItem* box : boxes) {
        const float c[3] = {box->m_centre.x, box->m_centre.y, box->m_centre.z};
        // Ends just short of the point, so that a surface touching the point itself does not
        // shadow it.
        float t0 = 0.0f, t1 = 0.999f;
        for (int axis = 0; axis < 3 && t0 <= t1; ++axis) {
            const float lo = c[axis] - box->m_half, hi = c[axis] + box->m_half;
            // For an axis the segment does not move along, a start outside the box sets t0 past
            // t1, which ends the loop as a miss.
            if (std::fabs(d[axis]) < 1e-9f) {
                if (origin[axis] < lo || origin[axis] > hi)
                    t0 = 2.0f;
                continue;
            }
            // From (0, 10, 0) to the origin, the box spanning y = 1.5 to 2.5 gives 0.85 and 0.75,
            // so the segment is inside it from 0.75 to 0.85 and the point is shadowed.
            float a = (lo - origin[axis]) / d[axis], b = (hi - origin[axis]) / d[axis];
            if (a > b)
                std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
        }
        if (t0 <= t1)
            return true;
    }
    return false;
}

// Draws the ground into a small picture with the shader lookup reading the atlas just rendered,
// then works out for each pixel which ground point it shows and whether a ray from the light
// reaches it.
TEST_F(PointLightShadowDrawTest, TheForwardLookupShadowsTheGroundWhereAShadowRayMeetsABox)
{
    // The boxes alone cast (the ground only receives), seen from high above the ground.
    m_world.m_objects.erase(m_world.m_objects.begin());
    ViewRecord camera;
    camera.position = {0.0f, 45.0f, -25.0f};
    math::LookAtMatrix(camera.view, camera.position, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
    math::PerspectiveMatrix(camera.projection, 1.2f, 1.0f, 1.0f, 1000.0f, true);
    render::MultiplyMatrices(camera.viewProjection, camera.view, camera.projection);
    // Has to come before Frame, which scores, gathers and renders with this camera.
    m_camera.SetView(camera);
    Frame();
    ASSERT_NE(m_light->m_caster, nullptr);
    // Takes the first caster entry with a positive x as the light's; with a single light selected
    // there is no other to confuse it with. It stays -1 if none is enabled.
    std::int32_t slot = -1;
    for (std::size_t i = 0; i < Shadows().m_block.casters.size(); ++i)
        if (Shadows().m_block.casters[i].enabledFadeViewParams.x > 0.0f && slot < 0)
            slot = static_cast<std::int32_t>(i);
    ASSERT_GE(slot, 0);

    // The ground's top (y = 0) seen from the camera, each fragment shaded by the lookup the forward
    // programs include, with the frame's constants and the atlas compared as they sample it.
    const std::string fragment = "#version 330 core\n"
                                 "#define UNIFORM_BUFFER_BEGIN(name) layout(std140) uniform name {\n"
                                 "#define UNIFORM_BUFFER_END };\n" +
                                 ShaderSnippets::PointLightShadowsBlock() +
                                 ShaderSnippets::PointLightShadowFunctions(SourceCapabilities{}) +
                                 "uniform vec3 uLight;\n"
                                 "uniform float uInvReach2;\n"
                                 "uniform int uSlot;\n"
                                 "in vec3 vWorld;\n"
                                 "out vec4 colour;\n"
                                 "void main() {\n"
                                 "  float lit = PointLightShadowVisibility(uSlot, vWorld - uLight, uInvReach2);\n"
                                 "  colour = vec4(lit, lit, lit, 1.0);\n"
                                 "}\n";
    render::testing::RawGLProgram program;
    // The corner comes from the two low bits of the vertex number: 0 to 3 give (-20, -20), (20,
    // -20), (-20, 20) and (20, 20) in x and z, a strip that covers exactly the ground box's top.
    program.Build("#version 330 core\n"
                  "uniform mat4 uViewProj;\n"
                  "out vec3 vWorld;\n"
                  "void main() {\n"
                  "  vWorld = vec3((gl_VertexID & 1) != 0 ? 20.0 : -20.0, 0.0, (gl_VertexID & 2) != 0 ? 20.0 : -20.0);\n"
                  "  gl_Position = uViewProj * vec4(vWorld, 1.0);\n"
                  "}\n",
                  fragment.c_str());
    const GLuint name = program.GetGLName();
    ASSERT_NE(name, 0u);
    // The glUniform calls below write to the program in use, so it is bound first.
    glUseProgram(name);
    glUniformMatrix4fv(glGetUniformLocation(name, "uViewProj"), 1, GL_FALSE, &m_camera.m_view.viewProjection.m[0][0]);
    glUniform3f(glGetUniformLocation(name, "uLight"), m_light->m_position.x, m_light->m_position.y,
                m_light->m_position.z);
    glUniform1f(glGetUniformLocation(name, "uInvReach2"), 1.0f / (kReach * kReach));
    glUniform1i(glGetUniformLocation(name, "uSlot"), slot);
    glUniform1i(glGetUniformLocation(name, "uPointLightShadowMap"), 0);
    GLuint constants = 0;
    glGenBuffers(1, &constants);
    glBindBuffer(GL_UNIFORM_BUFFER, constants);
    // The struct is uploaded byte for byte, so its layout must agree with the std140 block the
    // shader declares.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(PointLightShadowsBlock), &Shadows().m_block, GL_STATIC_DRAW);
    // The shader's block and the buffer meet at binding point 9, so both calls must name the same
    // number.
    glUniformBlockBinding(name, glGetUniformBlockIndex(name, "PointLightShadows"), 9);
    glBindBufferBase(GL_UNIFORM_BUFFER, 9, constants);
    render::Texture_OGL* depth = m_pool->GetAtlasTarget()->GetDepthStencilTexture();
    ASSERT_NE(depth, nullptr);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, depth->GetGLName());
    // Turns a fetch into a comparison: 1 where the reference is at or nearer than the stored
    // depth, meaning lit, and 0 otherwise. Nearest filtering keeps each comparison from being
    // blended with its neighbours.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    constexpr int kSide = 128;
    GLuint picture = 0, framebuffer = 0, vertexArray = 0;
    glGenTextures(1, &picture);
    // The picture is bound on unit 1 so that the atlas stays on unit 0, where the sampler reads
    // it.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, picture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture, 0);
    // A core profile draws only with a vertex array bound, even when the vertices come from
    // gl_VertexID alone.
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glViewport(0, 0, kSide, kSide);
    // The frame before may have left any of these states on, and each could drop or alter pixels
    // of the picture. The same goes for a colour mask left closed by depth-only drawing.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Red is 0 here, so a ground pixel the quad failed to cover reads as shadowed and fails
    // wherever light is expected.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide * kSide * 4), 0);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &picture);
    // Unit 1 is still active at this point; unit 0 is made active next, to release the atlas and
    // to leave the usual unit selected.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteBuffers(1, &constants);
    glUseProgram(0);
    program.Delete();

    // Per pixel: the ground point under it (the camera ray meets y = 0) lit unless the shadow ray
    // meets a box; pixels within 2 of a shadow edge or of the ground's border are left out.
    math::Matrix4 inverse = m_camera.m_view.viewProjection;
    math::Matrix4Inverse(inverse);
    const auto unproject = [&](float nx, float ny, float nz) {
        float p[4];
        for (int j = 0; j < 4; ++j)
            p[j] = inverse.m[0][j] * nx + inverse.m[1][j] * ny + inverse.m[2][j] * nz + inverse.m[3][j];
        return math::Vector3{p[0] / p[3], p[1] / p[3], p[2] / p[3]};
    };
    // 0 lit, 1 shadowed, -1 off the ground.
    const auto expectedAt = [&](int x, int y) {
        const float nx = (static_cast<float>(x) + 0.5f) / kSide * 2.0f - 1.0f;
        // Row 0 of glReadPixels is the lowest, so y grows upwards as it does in clip space.
        const float ny = (static_cast<float>(y) + 0.5f) / kSide * 2.0f - 1.0f;
        const math::Vector3 a = unproject(nx, ny, -1.0f);
        const math::Vector3 b = unproject(nx, ny, 1.0f);
        // Both ends of the pixel's ray on the same side of y = 0 mean that it misses the ground's
        // plane. It also keeps the division below from being by zero.
        if ((a.y > 0.0f) == (b.y > 0.0f))
            return -1;
        // Where the ray crosses y = 0: with ends at y = 44 and y = -56, t is 44 / 100 = 0.44.
        const float t = a.y / (a.y - b.y);
        const math::Vector3 point{a.x + (b.x - a.x) * t, 0.0f, a.z + (b.z - a.z) * t};
        // Stays half a unit inside the ground's border at 20, so that rounding there does not
        // matter.
        if (std::fabs(point.x) > 19.5f || std::fabs(point.z) > 19.5f)
            return -1;
        return GroundPointShadowed(m_light->m_position, point, {m_below.get(), m_side.get()}) ? 1 : 0;
    };
    int compared = 0, shadowed = 0;
    for (int y = 2; y < kSide - 2; ++y)
        for (int x = 2; x < kSide - 2; ++x) {
            const int expected = expectedAt(x, y);
            if (expected < 0)
                continue;
            bool edge = false;
            // Off-ground neighbours differ as well, so this one check leaves out shadow edges and
            // the border alike.
            for (int dy = -2; dy <= 2 && !edge; ++dy)
                for (int dx = -2; dx <= 2 && !edge; ++dx)
                    edge = expectedAt(x + dx, y + dy) != expected;
            if (edge)
                continue;
            const std::uint8_t* pixel = &pixels[static_cast<std::size_t>((y * kSide + x) * 4)];
            // Compared exactly: away from edges the lookup must be fully lit or fully shadowed.
            EXPECT_EQ(pixel[0], expected == 1 ? 0 : 255) << x << ", " << y;
            ++compared;
            // Off-ground pixels were skipped above, so expected is 0 or 1 and the sum counts the
            // shadowed ones.
            shadowed += expected;
        }
    EXPECT_GT(compared, 2000);
    EXPECT_GT(shadowed, 20);  // both boxes throw a shadow onto the ground in view
}

}  // namespace
}  // namespace kor::graphics

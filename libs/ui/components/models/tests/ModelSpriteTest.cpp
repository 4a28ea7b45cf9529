/*
 * Exercises how a model, or a group of models seen through cameras, is rendered to off-screen
 * targets and then placed on the canvas as textured quads. The geometry tests call the size, angle
 * and projection functions directly. The others draw through a renderer built on a rig of
 * recorders: inputs are set on the rig's owner, the seam notes each render, the pool each target,
 * and the canvas each quad. These records pile up from draw to draw, so tests that draw repeatedly
 * clear them or index past the older ones. The drawing helpers also compare the rig's state before
 * and after.
 */
#include "ui/components/models/ModelSprite.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "ui/components/models/ModelGroup.h"
#include "ui/components/models/ModelRenderParts.h"
#include "ui/components/models/testing/ModelFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

namespace kor::ui {
namespace {

using graphics::Feature;
using testing::ModelRenderRig;

constexpr std::uint32_t F(Feature feature) { return static_cast<std::uint32_t>(feature); }

// The members are public because the early-exit cases change them from lambdas through a
// ModelSpriteTest reference. Protected access through the base type would not compile in the class
// that TEST_F derives.
class ModelSpriteTest : public ::testing::Test {
public:
    ModelSpriteTest()
    {
        model.m_modelId = 4;
        model.m_width = 100;
        model.m_height = 80;
        // The clip is given as left, top, right and bottom edges. Its right and bottom lie beyond
        // the 600 x 300 viewport, so only its left and top edges cut into the sprite.
        rig.canvas.clip = {10, 10, 700, 500};
        // Not what a composite leaves: a draw must put it back.
        rig.canvas.mode = 2;
        rig.canvas.width = 640;
        rig.canvas.height = 480;
    }

    // Draws and checks that everything the render changed is back.
    bool DrawAndCheckRestored()
    {
        // The comparison runs whether or not anything was drawn, so failed draws are held to the
        // same rule. It uses EXPECT because a gtest ASSERT cannot be used in a function that
        // returns a value.
        const testing::RestoredState before = rig.Snapshot();
        const bool drew = renderer.DrawModel(model, 50, 60);
        EXPECT_TRUE(rig.Snapshot() == before);
        return drew;
    }

    // Declaration order matters: the renderer is built from rig.owner and the model from the
    // addresses of sources and renderer, and destruction runs in reverse.
    ModelRenderRig rig;
    testing::FakeModelSources sources;
    ModelSpriteRenderer renderer{rig.owner};
    Model model{&sources, &renderer};
};

TEST(ModelSpriteGeometryTest, TargetSizesAndNames)
{
    struct Case {
        std::int32_t w, h, tw, th;
    };
    // The sides are not sized independently: height 300 gets 1024 beside width 600 but 512 beside
    // width 400. Limits are inclusive, so 512 stays 512, while 1025 moves up to 2048. Zero still
    // yields a usable 512.
    const Case cases[] = {{600, 300, 1024, 1024}, {400, 300, 512, 512}, {1500, 800, 2048, 1024},
                          {512, 512, 512, 512},   {0, 1, 512, 512},     {1024, 1025, 1024, 2048}};
    for (const Case& c : cases) {
        EXPECT_EQ(ModelSpriteTargetSize(c.w, c.h), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;
    }
    EXPECT_EQ(ModelSpriteTargetName("ModelSpriteResolve_", 2048, 1024), "ModelSpriteResolve_20481024");
    // The arguments are benchmark tier and vendor class. Tier 3 gets the low quality, and vendor
    // class 5 keeps it low even at tier 4.
    EXPECT_EQ(ModelAmbientOcclusionQuality(3, 0), 1);
    EXPECT_EQ(ModelAmbientOcclusionQuality(4, 5), 1);
    EXPECT_EQ(ModelAmbientOcclusionQuality(4, 0), 3);
    // A reference width of 0 gives the plain 512; otherwise the length scales with the width, 512
    // x 300 / 600 = 256.
    EXPECT_EQ(ModelFocalLength(300, 0), 512);
    EXPECT_EQ(ModelFocalLength(300, 600), 256);
}

TEST(ModelSpriteGeometryTest, AnglesOfBothModesTurnAQuarterAtTheirUnits)
{
    EXPECT_FLOAT_EQ(ModelAngleRadians(4096), std::numbers::pi_v<float> / 2);
    EXPECT_FLOAT_EQ(ModelAngleRadians(8 * 512), std::numbers::pi_v<float> / 2);
    EXPECT_FLOAT_EQ(ModelAngleRadians(-4096), -std::numbers::pi_v<float> / 2);
    // Angles wrap at 16384 to the turn, so 20480 equals 4096. Three quarters of a turn, 12288,
    // comes back as the shorter negative quarter.
    EXPECT_FLOAT_EQ(ModelAngleRadians(16384 + 4096), std::numbers::pi_v<float> / 2);
    EXPECT_FLOAT_EQ(ModelAngleRadians(12288), -std::numbers::pi_v<float> / 2);

    testing::FakeModelSources sources;
    Model item(&sources, nullptr);
    item.m_angleY = 512;  // item view: 2048 a turn
    Model offset(&sources, nullptr);
    offset.m_offsetMode3d = true;
    offset.m_angleY = 4096;  // 3D offsets: 16384 a turn
    // Both models describe the same quarter turn in different units, 512 of 2048 and 4096 of
    // 16384, so both must carry +x onto -z.
    for (const Model* m : {&item, &offset}) {
        const math::Matrix4 matrix = ModelComponentMatrix(*m, 0, 0);
        math::Vector3 x{1.0f, 0.0f, 0.0f};
        x.Transform(matrix);
        EXPECT_NEAR(x.x, 0.0f, 1e-5f);
        EXPECT_NEAR(x.z, -1.0f, 1e-5f);
    }
}

TEST(ModelSpriteGeometryTest, ProjectionsPlacePointsWhereTheViewSays)
{
    // In order: viewport size, centre in pixels, the two focal lengths, distance, orthographic
    // flag, near and far.
    ModelView view{600, 300, 250, 100, 512, 512, 400, false, 10.0f, 1000.0f};
    for (const bool ortho : {false, true}) {
        view.orthographic = ortho;
        const auto p = ModelProjection(view);
        ASSERT_TRUE(p);
        const float x = 20.0f, y = 10.0f, z = 400.0f;
        // The point is multiplied as a row vector, so translation sits in row 3 of the matrix. The
        // third clip component is left out because depth is checked separately below.
        const float cx = x * p->m[0][0] + y * p->m[1][0] + z * p->m[2][0] + p->m[3][0];
        const float cy = x * p->m[0][1] + y * p->m[1][1] + z * p->m[2][1] + p->m[3][1];
        const float cw = x * p->m[0][3] + y * p->m[1][3] + z * p->m[2][3] + p->m[3][3];
        const float px = (cx / cw + 1.0f) * 0.5f * 600.0f;
        const float py = (1.0f - cy / cw) * 0.5f * 300.0f;
        // Perspective divides by the point's own depth and orthographic by the fixed distance.
        // Here both are 400, so both modes must land on x = 250 + 512 x 20 / 400 = 275.6 and y =
        // 100 - 12.8 = 87.2; y is subtracted because screen rows run downwards.
        const float depth = ortho ? 400.0f : z;
        EXPECT_NEAR(px, 250.0f + 512.0f * x / depth, 1e-2f);
        EXPECT_NEAR(py, 100.0f - 512.0f * y / depth, 1e-2f);
        // A point on the near plane, z = 10, must map to depth -1 after the divide.
        const float nz = (10.0f * p->m[2][2] + p->m[3][2]) / (10.0f * p->m[2][3] + p->m[3][3]);
        EXPECT_NEAR(nz, -1.0f, 1e-4f);
    }
}

TEST(ModelSpriteGeometryTest, DegenerateViewsHaveNoProjection)
{
    const ModelView good{600, 300, 250, 100, 512, 512, 400, true, 10.0f, 1000.0f};
    ASSERT_TRUE(ModelProjection(good));
    // Each change is applied to a new copy of the valid view, so a missing projection can be put
    // down to that one field.
    auto bad = [&](auto change) {
        ModelView v = good;
        change(v);
        return !ModelProjection(v).has_value();
    };
    EXPECT_TRUE(bad([](ModelView& v) { v.viewWidth = 0; }));
    EXPECT_TRUE(bad([](ModelView& v) { v.viewHeight = -3; }));
    EXPECT_TRUE(bad([](ModelView& v) { v.distance = 0; }));
    EXPECT_TRUE(bad([](ModelView& v) { v.focalX = 0; }));
    EXPECT_TRUE(bad([](ModelView& v) { v.far = v.near; }));
    // NaN makes every ordered comparison false, so a test written only as "far is not above near"
    // by means of <= would let it through.
    EXPECT_TRUE(bad([](ModelView& v) { v.near = NAN; }));
    // Both ends of the angle range are excluded: the tangent of half the angle is 0 at 0 degrees
    // and has no finite value at 180.
    EXPECT_FALSE(GroupCameraProjection(0.0f, 100, 100, 1.0f, 10.0f));
    EXPECT_FALSE(GroupCameraProjection(180.0f, 100, 100, 1.0f, 10.0f));
    EXPECT_FALSE(GroupCameraProjection(90.0f, 100, 0, 1.0f, 10.0f));
    EXPECT_FALSE(GroupCameraProjection(90.0f, 100, 100, 10.0f, 10.0f));
    EXPECT_TRUE(GroupCameraProjection(90.0f, 100, 100, 1.0f, 10.0f));
}

TEST_F(ModelSpriteTest, SpriteCoversTheViewportAndUsesItsShareOfTheTarget)
{
    ASSERT_TRUE(DrawAndCheckRestored());
    // 600 x 300 at scale 1: 1024 x 1024, used 600/1024 by 300/1024, rows bottom-up.
    ASSERT_EQ(rig.canvas.quads.size(), 1u);
    const auto& quad = rig.canvas.quads[0];
    EXPECT_EQ(quad.x0, 0.0f);
    EXPECT_EQ(quad.x1, 600.0f);
    EXPECT_EQ(quad.y1, 300.0f);
    EXPECT_FLOAT_EQ(quad.u1, 600.0f / 1024.0f);
    // The top edge takes the higher v and the bottom edge 0, which turns the bottom-up rows of the
    // target the right way round.
    EXPECT_FLOAT_EQ(quad.v0, 300.0f / 1024.0f);
    EXPECT_EQ(quad.v1, 0.0f);
    EXPECT_EQ(quad.colour, 0xffffffffu);
    EXPECT_EQ(quad.blend, 2);
    // The fixture sets mode 2, so 1 here shows that the draw switches the mode for its quad and
    // the snapshot shows that it switches back.
    EXPECT_EQ(quad.modeAtDraw, 1);
    // The clip is the viewport rectangle cut by the clip in force.
    EXPECT_EQ(quad.clipAtDraw, (ModelCanvas::Clip{10, 10, 600, 300}));
    ASSERT_EQ(rig.pool.acquired.size(), 1u);  // ambient occlusion off: the resolve target alone
    EXPECT_EQ(rig.pool.acquired[0].name, "ModelSpriteResolve_10241024");
    EXPECT_EQ(rig.pool.released, std::vector<std::string>{"ModelSpriteResolve_10241024"});
    ASSERT_EQ(rig.seam.renders.size(), 1u);
    EXPECT_EQ(rig.seam.renders[0].draw.renderFlags, 225u);
    EXPECT_EQ(rig.seam.renders[0].draw.clearMask, 0x4000u);
    // The render covers only the 600 pixels in use, not the full 1024 of the target.
    EXPECT_EQ(rig.seam.renders[0].draw.width, 600);

    // A second draw reuses the shared target.
    ASSERT_TRUE(DrawAndCheckRestored());
    EXPECT_EQ(rig.pool.sharedMade, 1);
}

TEST_F(ModelSpriteTest, CompositeKeepsToThePartTheRenderReached)
{
    // Areas in texels, rows from the bottom, of a 600 x 300 viewport (the clip in force from
    // (10, 10)). Each is taken a texel wider for linear filtering and mapped onto interface units,
    // rounded outwards.
    struct Case {
        const char* name;
        float scale;
        ModelTargetArea drawn;
        std::optional<ModelTargetArea> postProcessed;
        std::optional<ModelCanvas::Clip> clip;  // none: no quad
    };
    // Traced for "inside": widening by a texel gives x 99 to 201 and y 49 to 151 from the bottom;
    // flipped in a height of 300, the rows become 149 to 251. At scale 2 the widened 199 to 401
    // halves to 99.5 to 200.5, which rounds outwards to the same 99 to 201. A post-processed area,
    // when there is one, decides the clip in place of the drawn area.
    const Case cases[] = {
        {"whole", 1.0f, kWholeTargetArea, std::nullopt, ModelCanvas::Clip{10, 10, 600, 300}},
        {"inside", 1.0f, {100, 50, 200, 150}, std::nullopt, ModelCanvas::Clip{99, 149, 201, 251}},
        {"twice the texels", 2.0f, {200, 100, 400, 300}, std::nullopt, ModelCanvas::Clip{99, 149, 201, 251}},
        {"post-process reach", 1.0f, {100, 50, 200, 150}, ModelTargetArea{90, 40, 210, 160},
         ModelCanvas::Clip{89, 139, 211, 261}},
        {"over the edges", 1.0f, {-50, 250, 700, 400}, std::nullopt, ModelCanvas::Clip{10, 10, 600, 51}},
        {"outside the clip in force", 1.0f, {0, 0, 5, 5}, std::nullopt, std::nullopt},
        {"nothing drawn", 1.0f, {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.canvas.quads.clear();
        rig.owner.scaleA = c.scale;
        rig.seam.drawnArea = c.drawn;
        rig.seam.postProcessedArea = c.postProcessed;
        // The draw reports success even where no quad follows: the render took place, and only the
        // composite had nothing to show.
        ASSERT_TRUE(DrawAndCheckRestored());
        if (!c.clip) {
            EXPECT_TRUE(rig.canvas.quads.empty());
            continue;
        }
        ASSERT_EQ(rig.canvas.quads.size(), 1u);
        const auto& quad = rig.canvas.quads[0];
        // The quad itself stays the viewport's with the used share of the texture.
        EXPECT_EQ(quad.x1, 600.0f);
        EXPECT_EQ(quad.y1, 300.0f);
        // The share does not depend on the scale here: at scale 2 the render is 1200 wide in a
        // 2048 target, which is again 600 / 1024.
        EXPECT_FLOAT_EQ(quad.u1, 600.0f / 1024.0f);
        EXPECT_EQ(quad.clipAtDraw, *c.clip);
    }
}

TEST_F(ModelSpriteTest, SizesFollowTheViewportAndScale)
{
    struct Case {
        ModelViewport viewport;
        float scale;
        std::string resolve;
    };
    // The viewport holds edges, so the last case is 300 units wide, not 400; at scale 2 it renders
    // 600 x 600 and needs the 1024 target.
    const Case cases[] = {{{0, 0, 400, 300}, 1.0f, "ModelSpriteResolve_512512"},
                          {{0, 0, 1500, 800}, 1.0f, "ModelSpriteResolve_20481024"},
                          {{100, 0, 400, 300}, 2.0f, "ModelSpriteResolve_10241024"}};
    for (const Case& c : cases) {
        // The check reads the first target acquired, which is this case's own only if the earlier
        // names are gone.
        rig.pool.acquired.clear();
        rig.owner.viewport = c.viewport;
        rig.owner.scaleA = c.scale;
        ASSERT_TRUE(DrawAndCheckRestored());
        EXPECT_EQ(rig.pool.acquired.at(0).name, c.resolve);
    }
}

TEST_F(ModelSpriteTest, AmbientOcclusionTargetsAndStateDuringTheRender)
{
    rig.owner.state.ambientOcclusionEnabled = true;
    rig.owner.state.sunShadowsEnabled = true;
    rig.owner.state.benchmarkTier = 5;
    rig.owner.state.r8Targets = false;
    model.m_lighting.colour = {1.0f, 0.5f, 0.0f};
    int environment = 0;
    model.m_lighting.environmentTextureId = 7;
    // Only id 7 resolves, so finding this address in the render state proves that the id from the
    // model's lighting was the one loaded.
    rig.owner.loadEnvironment = [&environment](std::int32_t id) -> const void* { return id == 7 ? &environment : nullptr; };
    ASSERT_TRUE(DrawAndCheckRestored());
    EXPECT_EQ(rig.seam.renders.at(0).state.environmentOverride, &environment);
    EXPECT_EQ(model.m_lighting.environmentLoadedId, 7);
    std::vector<std::string> names;
    for (const auto& desc : rig.pool.acquired)
        names.push_back(desc.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ModelSpriteResolve_10241024", "ModelSpriteGBuffer_10241024",
                                               "ModelSpriteSSAO_10241024"}));
    // Without R8 targets the occlusion image falls back to RGB565; the second draw below turns
    // them on and expects R8.
    EXPECT_EQ(rig.pool.acquired[2].colourFormat, kFormatRgb565);
    EXPECT_TRUE(rig.pool.acquired[1].depth);

    // This refers to the first render's record. Everything read through it comes before the second
    // draw, which appends another.
    const ModelRenderState& during = rig.seam.renders.at(0).state;
    EXPECT_EQ(during.ambientOcclusionQuality, 3);
    EXPECT_NE(during.ambientOcclusionTarget, nullptr);
    // The render pushes its own shadow record for the sun, so the stack is deeper during the
    // render than the restored state left behind.
    ASSERT_EQ(during.shadowStack.size(), 2u);
    EXPECT_FLOAT_EQ(during.shadowStack[1].bias, -0.0135f);
    EXPECT_TRUE(during.shadowStack[1].overridden);
    // Green is 0.5 x 2.0 = 1.0. The second colour is scaled separately, so red 1.0 becomes 2.5
    // there.
    EXPECT_FLOAT_EQ(during.sun.colourA.y, 1.0f);  // colour x intensity A (2.0)
    EXPECT_FLOAT_EQ(during.sun.colourB.x, 2.5f);
    // The direction is normalised: 50 divided by the length, the root of 5100, is about 0.70.
    EXPECT_NEAR(during.sun.direction.x, 50.0f / std::sqrt(5100.0f), 1e-5f);

    // The post-process copy.
    ASSERT_EQ(rig.seam.postProcesses.size(), 1u);
    const PostProcessRecord& post = rig.seam.postProcesses[0];
    EXPECT_FALSE(post.toneMapping);
    EXPECT_FALSE(post.bloom);
    EXPECT_TRUE(post.srgbOutput);
    EXPECT_EQ(post.toneSetting, 2);
    EXPECT_TRUE(post.fxaa);
    EXPECT_FALSE(post.cubeMap);
    EXPECT_EQ(post.maximumAutoExposure.value, 5.0f);
    EXPECT_EQ(post.exposureKey.endTime, 0u);

    // The tier is still 5, so the drop in quality from 3 to 1 comes from the vendor class alone.
    rig.owner.state.vendorClass = 5;
    rig.owner.state.r8Targets = true;
    // Only the pool's list is cleared, which is why the next checks use index 1 for the render but
    // index 2 for the occlusion target as before.
    rig.pool.acquired.clear();
    ASSERT_TRUE(DrawAndCheckRestored());
    EXPECT_EQ(rig.seam.renders.at(1).state.ambientOcclusionQuality, 1);
    EXPECT_EQ(rig.pool.acquired.at(2).colourFormat, kFormatR8);
}

TEST_F(ModelSpriteTest, FeatureOverridesHoldDuringTheRenderOnly)
{
    rig.seam.forcesOpaque = true;
    ASSERT_TRUE(DrawAndCheckRestored());
    const std::set<std::uint32_t>& during = rig.seam.renders.at(0).featuresOn;
    for (const Feature on : {Feature::FORCE_OPAQUE, Feature::PREMULTIPLY_ALPHA, Feature::GLOBAL_ENVIRONMENTMAPPING,
                             Feature::SPECULAR_LIGHTING})
        EXPECT_EQ(during.count(F(on)), 1u) << F(on);
    for (const Feature off : {Feature::FOG_DISTANCE, Feature::SSAO, Feature::ANISOTROPY_BRDF, Feature::SUNLIGHT_SHADOWS})
        EXPECT_EQ(during.count(F(off)), 0u) << F(off);
    // Fog was off in the record taken during the render, so finding it on here shows that the
    // override was undone.
    EXPECT_TRUE(rig.features.IsEnabled(F(Feature::FOG_DISTANCE)));

    // The group leaves premultiplied alpha and the anisotropy term alone and never forces opacity.
    for (const FeatureOverride& entry : ModelFeatureOverrides(false, false, true, true)) {
        EXPECT_NE(entry.feature, F(Feature::PREMULTIPLY_ALPHA));
        EXPECT_NE(entry.feature, F(Feature::ANISOTROPY_BRDF));
        // An entry for this feature may be present, but then it must switch it off, even though
        // the third argument is true as in the registry test below, where the feature comes on.
        if (entry.feature == F(Feature::FORCE_OPAQUE)) {
            EXPECT_FALSE(entry.on);
        }
    }
}

TEST(ModelFeatureOverridesTest, TheRegistryGetsEveryFeatureBack)
{
    graphics::EffectRegistry registry(
        [](std::uint32_t) { return std::make_unique<graphics::PlaceholderEffect>(); }, false);
    // Fog starts on and is overridden to off, while occlusion starts unset and is overridden to
    // on, so Undo is tested in both directions.
    registry.SetFeature(F(Feature::FOG_DISTANCE), true);
    registry.SetFeature(F(Feature::REFLECTION), true);
    const graphics::FeatureMask before = registry.GetEnabled();
    RegistryFeatures features(registry);
    FeatureOverrides overrides;
    overrides.Apply(&features, ModelFeatureOverrides(true, false, true, false));
    EXPECT_FALSE(registry.IsEnabled(F(Feature::FOG_DISTANCE)));
    EXPECT_TRUE(registry.IsEnabled(F(Feature::SSAO)));
    EXPECT_TRUE(registry.IsEnabled(F(Feature::FORCE_OPAQUE)));
    overrides.Undo();
    // The whole mask is compared, which also catches a feature that the overrides touched but the
    // checks above do not name.
    EXPECT_TRUE(registry.GetEnabled() == before);
}

TEST_F(ModelSpriteTest, EveryEarlyExitLeavesTheStateAsItWas)
{
    // With occlusion and sun shadows on, a draw has more state to change, so an exit that skips
    // part of the restoring is more likely to show in the snapshot.
    rig.owner.state.ambientOcclusionEnabled = true;
    rig.owner.state.sunShadowsEnabled = true;
    struct Case {
        const char* name;
        std::function<void(ModelSpriteTest&)> set;
    };
    // The focal length case follows from 512 x 0 / 100 = 0: a reference width above 0 is needed,
    // since 0 would select the plain 512. The viewport case has equal left and right edges, so its
    // width is 0.
    const Case cases[] = {
        {"textures not ready", [](ModelSpriteTest& t) { t.rig.seam.ready = false; }},
        {"no model",
         [](ModelSpriteTest& t) {
             t.sources.fileResult = &LoadResult::Pending();
             t.model.SetModelId(5);
         }},
        {"empty viewport", [](ModelSpriteTest& t) { t.rig.owner.viewport = {10, 10, 10, 300}; }},
        {"distance 0 orthographic",
         [](ModelSpriteTest& t) {
             // The zoom only has to be 0 together with the orthographic flag, where the distance
             // is a divisor.
             t.model.m_orthographic = true;
             t.model.m_zoom = 0;
         }},
        {"focal length 0", [](ModelSpriteTest& t) { t.model.m_width = 0; t.model.m_referenceWidth = 100; }},
        {"targets refused", [](ModelSpriteTest& t) { t.rig.pool.refuse = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpriteTest& self = *this;
        const auto savedViewport = rig.owner.viewport;
        c.set(self);
        model.m_dirty = true;
        // Both lists must start empty, or records from an earlier draw would hide whether this
        // case drew anything.
        rig.canvas.quads.clear();
        rig.seam.renders.clear();
        EXPECT_FALSE(DrawAndCheckRestored());
        EXPECT_TRUE(rig.canvas.quads.empty());
        EXPECT_TRUE(rig.seam.renders.empty());
        // Back to a drawable set-up for the next case.
        rig.seam.ready = true;
        // One fixture serves all the cases, so each input that a case breaks is mended here; a new
        // case that changes another field needs its own reset. The model id stays at 5 after the
        // second case, which is harmless once loading reports ready.
        sources.fileResult = &LoadResult::Ready();
        rig.owner.viewport = savedViewport;
        model.m_orthographic = false;
        model.m_zoom = 100;
        model.m_width = 100;
        model.m_referenceWidth = 0;
        rig.pool.refuse = false;
    }
    // A shadow stack the render did not push onto keeps its records.
    rig.owner.state.shadowStack = {{}, {0.5f, false}};
    // With sun shadows off the render adds no record, so an unconditional pop at the end would
    // leave one entry of the two.
    rig.owner.state.sunShadowsEnabled = false;
    ASSERT_TRUE(DrawAndCheckRestored());
    EXPECT_EQ(rig.owner.state.shadowStack.size(), 2u);
}

TEST_F(ModelSpriteTest, ItemViewCentreAndFocalLengths)
{
    model.m_referenceWidth = 0;
    model.m_offsetX = 512;  // (fx x offset) >> 9 = 512 pixels
    ASSERT_TRUE(DrawAndCheckRestored());
    const auto& p = rig.seam.renders.at(0).draw.projection;
    // Perspective: g2.x = 2 cx / vw - 1 with cx = 50 + 50 + 512.
    EXPECT_NEAR(p.m[2][0], 2.0f * 612.0f / 600.0f - 1.0f, 1e-5f);
    EXPECT_NEAR(p.m[0][0], 2.0f * 512.0f / 600.0f, 1e-5f);
}

// Sets up a group with two cameras, the first active, and leaves it without children so that each
// test chooses its own content. As in the sprite fixture, members are declared so that what the
// renderer and the group refer to exists before them.
class ModelGroupDrawTest : public ::testing::Test {
protected:
    ModelGroupDrawTest()
    {
        group.m_width = 200;
        group.m_height = 100;
        rig.canvas.clip = {0, 0, 800, 600};
        rig.canvas.mode = 2;
        rig.canvas.width = 320;
        rig.canvas.height = 200;
        group.InsertCamera(1, {});
        group.InsertCamera(2, {});
        group.m_activeCamera = 1;
    }
    void AddModels(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The group holds the child through a shared pointer, so it outlives this loop. Ids
            // start at 10 and differ from child to child.
            auto child = kor::MakeShared<Model>(&sources, &renderer);
            child->m_modelId = 10 + i;
            group.AddStaticChild({0, shared_ptr<Component>(child)});
        }
    }
    bool DrawAndCheckRestored()
    {
        const testing::RestoredState before = rig.Snapshot();
        const bool drew = group.DrawImages(renderer, 20, 30);
        EXPECT_TRUE(rig.Snapshot() == before);
        return drew;
    }

    ModelRenderRig rig;
    testing::FakeModelSources sources;
    ModelSpriteRenderer renderer{rig.owner};
    ModelGroup group{&renderer};
};

TEST_F(ModelGroupDrawTest, NothingWithoutAnActiveCameraOrContent)
{
    AddModels(1);
    group.m_activeCamera = -1;
    EXPECT_FALSE(DrawAndCheckRestored());
    group.m_activeCamera = 1;
    group.m_staticChildren.clear();
    EXPECT_FALSE(DrawAndCheckRestored());  // no model child, clear colour (0, 0, 0, 0)
    group.m_cameras[1].clearColour = {0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_TRUE(DrawAndCheckRestored());   // a clear colour alone fills the image
    // Three draws have been made by now, so a single record also proves that the two refused ones
    // rendered nothing.
    ASSERT_EQ(rig.seam.renders.size(), 1u);
    EXPECT_TRUE(rig.seam.renders[0].draw.models.empty());
    EXPECT_EQ(rig.seam.renders[0].draw.clearColour[2], 1.0f);
    EXPECT_TRUE(rig.canvas.quads.size() == 1u);
}

TEST_F(ModelGroupDrawTest, CrossFadeCompositesBothImagesByProgress)
{
    AddModels(1);
    struct FakeMask final : ModelMask {
        // Returning its own address gives a texture pointer that is not null without needing a
        // real texture.
        const void* GetTexture() const override { return this; }
    };
    const auto mask = kor::MakeShared<FakeMask>();
    std::vector<std::int32_t> loads;
    rig.owner.loadMask = [&](std::int32_t id) {
        loads.push_back(id);
        return shared_ptr<ModelMask>(mask);
    };
    // The cross-fade runs from 1000 to 1100, so a clock of 1025 puts it at progress 0.25.
    group.SetActiveCamera(2, 2, 9, 100, 1000);
    rig.now = 1025;
    ASSERT_TRUE(DrawAndCheckRestored());
    ASSERT_EQ(rig.canvas.quads.size(), 2u);
    // The low byte carries the weight, cut down rather than rounded: 0.75 x 255 = 191.25 gives 191
    // and 0.25 x 255 = 63.75 gives 63.
    EXPECT_EQ(rig.canvas.quads[0].colour & 0xff, 191u);
    EXPECT_EQ(rig.canvas.quads[1].colour & 0xff, 63u);
    EXPECT_EQ(rig.canvas.quads[0].mask, mask.Get());
    EXPECT_EQ(loads, std::vector<std::int32_t>{9});
    EXPECT_EQ(rig.canvas.quads[0].x0, 20.0f);
    // The quad spans the group's own width from where it is drawn, 20 + 200.
    EXPECT_EQ(rig.canvas.quads[0].x1, 220.0f);
    // At progress 1 only the incoming image, opaque and without a mask, until the swap.
    rig.canvas.quads.clear();
    rig.now = 1100;
    ASSERT_TRUE(DrawAndCheckRestored());
    ASSERT_EQ(rig.canvas.quads.size(), 1u);
    EXPECT_EQ(rig.canvas.quads[0].colour & 0xff, 255u);
    EXPECT_EQ(rig.canvas.quads[0].mask, nullptr);
    EXPECT_EQ(loads.size(), 1u);  // loaded once, kept by the camera
    // Drawing at the end time only shows the incoming image; the change of active camera is
    // expected from this call.
    group.UpdateInput();
    EXPECT_EQ(group.m_activeCamera, 2);
    EXPECT_FALSE(group.m_cameras.at(2).mask);  // dropped with the finished transition
}

TEST_F(ModelGroupDrawTest, SortedPassesClearOnceAndDrawOver)
{
    AddModels(3);
    group.m_cameras[1].sortByComponentOrder = true;
    ASSERT_TRUE(DrawAndCheckRestored());
    ASSERT_EQ(rig.seam.renders.size(), 3u);
    // Only the first pass may clear. A clear in the second or third would wipe out the models
    // already drawn into the same image.
    EXPECT_EQ(rig.seam.renders[0].draw.clearMask, 0x4000u);
    EXPECT_EQ(rig.seam.renders[1].draw.clearMask, 0u);
    EXPECT_EQ(rig.seam.renders[2].draw.clearMask, 0u);
    EXPECT_EQ(rig.seam.renders[1].draw.models.size(), 1u);
    rig.seam.renders.clear();
    group.m_cameras[1].sortByComponentOrder = false;
    ASSERT_TRUE(DrawAndCheckRestored());
    ASSERT_EQ(rig.seam.renders.size(), 1u);
    EXPECT_EQ(rig.seam.renders[0].draw.models.size(), 3u);
}

TEST_F(ModelGroupDrawTest, DegenerateCamerasDrawNothing)
{
    AddModels(1);
    struct Case {
        const char* name;
        // The setter takes the group as well as the camera because the last case spoils the
        // group's height, not a camera field.
        std::function<void(ModelGroupCamera&, ModelGroup&)> set;
    };
    const Case cases[] = {
        {"fov 0", [](ModelGroupCamera& c, ModelGroup&) { c.fov = {0, 0.0f, 0, 0.0f}; }},
        {"fov 180", [](ModelGroupCamera& c, ModelGroup&) { c.fov = {0, 180.0f, 0, 180.0f}; }},
        {"far at near", [](ModelGroupCamera& c, ModelGroup&) { c.far = c.near; }},
        {"no height", [](ModelGroupCamera&, ModelGroup& g) { g.m_height = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new group for each case means nothing has to be put back afterwards, and the child is
        // shared with the fixture's group.
        ModelGroup fresh{&renderer};
        fresh.m_width = 200;
        fresh.m_height = 100;
        fresh.AddStaticChild(group.GetStaticChildren().at(0));
        fresh.InsertCamera(1, {});
        fresh.m_activeCamera = 1;
        // This runs after InsertCamera, so the change applies to the camera that is already
        // active.
        c.set(fresh.m_cameras[1], fresh);
        const testing::RestoredState before = rig.Snapshot();
        EXPECT_FALSE(fresh.DrawImages(renderer, 0, 0));
        EXPECT_TRUE(rig.Snapshot() == before);
    }
    // Position at the look-at point looks along +z.
    group.m_cameras[1].useLookAt = true;
    ASSERT_TRUE(DrawAndCheckRestored());
    // With no distance between the two points, normalising the view direction would divide 0 by 0
    // and spread NaN through the matrix, so each entry is tested for being finite.
    for (const auto& row : rig.seam.renders.at(0).draw.view.m) {
        for (const float v : row)
            EXPECT_TRUE(std::isfinite(v));
    }
}

}  // namespace
}  // namespace kor::ui

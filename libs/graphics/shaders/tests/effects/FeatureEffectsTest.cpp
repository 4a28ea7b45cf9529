/*
 * Checks the effects a feature registry builds, using a fake host instead of a running renderer. A
 * fixture owns the slot table, texture sources and clocks and points the host at them. Each test
 * enables features or builds an effect directly, moves an input, runs an update, apply or block
 * build, and compares the resulting members with numbers worked out by hand. The registry is made
 * on first use, so changes to the host come before it. The last tests cover the packing of
 * irradiance coefficients and need no fixture.
 */
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/CausticsEffect.h"
#include "graphics/shaders/effects/DebugEffect.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/shaders/effects/SimpleScatteringEffect.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/WaterEffects.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// The enumerator's value is a bit position, not a shifted mask, so the result goes to
// FeatureMask::Set and Test as it is.
constexpr std::uint32_t Bit(Feature feature) { return static_cast<std::uint32_t>(feature); }

// The sky object's built-in textures as the viewport map asks for them.
class BuiltInTextures : public BuiltInTextureSource {
public:
    // Only index 0 has a texture. The viewport map test recognises it by address, so a null result
    // there means that no built-in texture was found.
    render::Texture_OGL* GetCachedResource(std::int32_t index) override { return index == 0 ? &first : nullptr; }
    render::Texture_OGL first{render::kTexture2D};
};

// Refuses every request, so an id that has to be loaded as content, such as 42 in the viewport map
// test, ends without a texture.
class NoContentTextures : public ReferenceTextureSource {
public:
    bool CreateTexture(std::int32_t, std::int32_t, ReferenceTextureData&) override { return false; }
};

// A registry of the feature effects over a host with injectable clocks; no device, so every effect
// takes the path without uniform buffers.
class FeatureEffectsTest : public ::testing::Test {
protected:
    FeatureEffectsTest()
    {
        // The host gets pointers to the fixture's members and lambdas that capture the fixture,
        // not their values. A test can therefore change seconds, now or transitions at any point,
        // and the next read through the host sees the change.
        host.textureUnits = &units;
        host.textures = &content;
        host.builtIns = &sky;
        host.secondsSinceStart = [this] { return seconds; };
        host.milliseconds = [this] { return now; };
        host.transitionsOn = [this] { return transitions; };
    }
    EffectRegistry& Registry()
    {
        // Built on the first call so that a test can alter the host beforehand, as the slot test
        // does with its empty table. Later calls return the same registry with its state kept.
        if (!registry)
            registry = std::make_unique<EffectRegistry>(MakeFeatureEffectFactory(host), false);
        return *registry;
    }
    template <class T>
    T& EffectOf(Feature feature)
    {
        // Gives the instance the registry itself updates and applies, so members set or read
        // through the reference are the ones UpdateAll and ApplyEffects work on. T has to be the
        // class that the factory makes for this feature.
        T* effect = FindEffect<T>(Registry(), Bit(feature));
        EXPECT_NE(effect, nullptr);
        return *effect;
    }

    // Five slots starting at 10, so the units handed out are 10 to 14 and cannot be mistaken for a
    // default of 0.
    BindingSlotTable units{5, 10};
    NoContentTextures content;
    BuiltInTextures sky;
    EffectHost host;
    float seconds = 0.0f;
    std::uint64_t now = 0;
    bool transitions = true;
    // Declared last and so destroyed first, while the host, clocks and textures that its effects
    // may use still exist.
    std::unique_ptr<EffectRegistry> registry;
};

TEST_F(FeatureEffectsTest, StartupEnablesTheRealEffectsOfTheStartupFeatures)
{
    EffectRegistry& registry = Registry();
    FeatureMask built;
    for (Feature f : {Feature::CAUSTICS, Feature::LIGHT_SCATTERING, Feature::VIEWPORTMAP, Feature::VIEW_TRANSFORMS,
                      Feature::CLIP_PLANE, Feature::TIME, Feature::WATER_COMMON, Feature::WATER_NORMAL_MAPS,
                      Feature::WATER_EXTINCTION_FOAM, Feature::WATER_EMISSIVE, Feature::VIEWPORTLOOKUPSCALE,
                      Feature::STIPPLE_TRANSPARENCY_CUTOUT, Feature::DEBUG_MODE, Feature::SUNLIGHT_DIRECT_LIGHTING,
                      Feature::FOG_DISTANCE, Feature::SSAO, Feature::IRRADIANCE_LIGHTING,
                      Feature::GLOBAL_ENVIRONMENTMAPPING, Feature::POINT_LIGHT_SHADOWS,
                      Feature::POINT_LIGHT_SHADOWS_PASS, Feature::SUNLIGHT_SHADOWS, Feature::REFLECTION,
                      Feature::REFRACTION, Feature::VOLUMETRIC_SCATTERING})
        built.Set(Bit(f));
    // The masks must be equal, not merely overlap, so an effect added to or dropped from the
    // factory has to be matched in the list above.
    EXPECT_EQ(registry.GetAvailable(), built);

    registry.InitialiseAll();
    // Plain numbers instead of Bit() tie the check to the numeric values of the features as well
    // as to their names.
    for (std::uint32_t bit : {59u, 84u, 65u, 73u, 36u, 77u, 78u, 79u, 80u, 29u, 9u, 10u, 38u, 2u})
        EXPECT_TRUE(registry.GetActive().Test(bit)) << bit;
    // Not start-up features: the options switch them.
    for (std::uint32_t bit : {25u, 94u, 95u})
        EXPECT_FALSE(registry.GetEnabled().Test(bit)) << bit;
    // Initialised and enabled are separate states: bit 17 goes through initialisation and still
    // ends up off.
    EXPECT_TRUE(registry.GetInitialised().Test(17));
    EXPECT_FALSE(registry.IsEnabled(17));
    EXPECT_TRUE(registry.IsEnabled(81));
    // The viewport map took the unit of its key.
    EXPECT_EQ(EffectOf<ViewportMapEffect>(Feature::VIEWPORTMAP).GetTextureUnit(), units.Find(4));
}

TEST_F(FeatureEffectsTest, TextureUnitsAreKeptPerKeyAndRunOut)
{
    // Reset to 16: new ids take 0 to 15 lowest first, the 17th none, a known id its slot again.
    BindingSlotTable table(4);
    table.Reset(16);
    // The keys fall from 1000 to 895 while the slots rise from 0 to 15, which shows that a slot
    // follows the order of arrival and not the size of the key.
    for (std::uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(table.Find(1000 - i * 7), static_cast<std::int32_t>(i));
    EXPECT_EQ(table.Find(5), -1);
    EXPECT_EQ(table.Lookup(5), -1);
    // The refused key 5 is not counted, so a failed Find leaves the table as it was.
    EXPECT_EQ(table.GetUsedCount(), 16u);
    // Key 979 was the fourth to arrive and holds slot 3. A full table still answers for the keys
    // it knows.
    EXPECT_EQ(table.Find(1000 - 3 * 7), 3);
    EXPECT_EQ(table.Find(1000), 0);
    // A table with a first slot hands out from there.
    BindingSlotTable offset(2, 3);
    // Two slots from 3 are 3 and 4. The repeat of key 9 uses up nothing, and the third distinct
    // key gets -1.
    EXPECT_EQ(offset.Find(9), 3);
    EXPECT_EQ(offset.Find(4), 4);
    EXPECT_EQ(offset.Find(9), 3);
    EXPECT_EQ(offset.Find(7), -1);

    // An effect whose key finds no free unit stays off.
    BindingSlotTable full(0, 0);
    // The swap has to come before the first call of Registry(), which builds the factory from the
    // host.
    host.textureUnits = &full;
    EffectRegistry& registry = Registry();
    registry.SetFeature(Bit(Feature::VIEWPORTMAP), true);
    EXPECT_FALSE(registry.IsEnabled(Bit(Feature::VIEWPORTMAP)));
}

TEST_F(FeatureEffectsTest, ViewportScalesOfAViewportOnItsTarget)
{
    struct Case {
        render::Viewport viewport;
        float width, height;
        math::Vector4 lookup, offset, fullScreen;
    };
    // The lookup scale comes from the viewport's size, the full-screen scale from the target's,
    // and the offset scale from the ratio of the two. In the second case 320/1280 and 180/720 give
    // the offset 0.25, and 640/1280 and 360/720 give the size 0.5. The first case fills its
    // target, so both lookup scales agree.
    const Case cases[] = {
        {{0, 0, 1280, 720}, 1280.0f, 720.0f, {1.0f / 1280, 1.0f / 720, 1280, 720}, {0, 0, 1, 1},
         {1.0f / 1280, 1.0f / 720, 1280, 720}},
        {{320, 180, 640, 360}, 1280.0f, 720.0f, {1.0f / 640, 1.0f / 360, 640, 360}, {0.25f, 0.25f, 0.5f, 0.5f},
         {1.0f / 1280, 1.0f / 720, 1280, 720}},
    };
    // Compares within a few units in the last place, since the reciprocals are rounded.
    auto expectVec = [](const math::Vector4& got, const math::Vector4& want) {
        EXPECT_FLOAT_EQ(got.x, want.x);
        EXPECT_FLOAT_EQ(got.y, want.y);
        EXPECT_FLOAT_EQ(got.z, want.z);
        EXPECT_FLOAT_EQ(got.w, want.w);
    };
    // Both effects serve all cases, so the second SetViewport also has to replace whatever the
    // first one stored.
    ViewTransformsEffect view;
    ViewportLookupScaleEffect lookup;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewport.x);
        view.SetViewport(c.viewport, c.width, c.height);
        lookup.SetViewport(c.viewport, c.width, c.height);
        expectVec(view.m_block.uViewportLookupScale, c.lookup);
        expectVec(view.m_block.uViewportOffsetScale, c.offset);
        expectVec(view.m_block.uFullScreenLookupScale, c.fullScreen);
        expectVec(lookup.m_block.uViewportLookupScale, c.lookup);
        expectVec(lookup.m_block.uViewportOffsetScale, c.offset);
        expectVec(lookup.m_block.uFullScreenLookupScale, c.fullScreen);
    }
    // Before any viewport: the documented starting scales.
    const ViewTransformsEffect fresh;
    expectVec(fresh.m_block.uViewportLookupScale, {1, 1, 0, 0});
    expectVec(fresh.m_block.uFullScreenLookupScale, {1, 1, 0, 0});
}

TEST_F(FeatureEffectsTest, CutoutFollowsTheNearestPointOfTheCentreSegment)
{
    // A 100-unit tall, 20-unit wide character at the origin: the segment runs from y 70 to 80, and
    // the cutout point lies 20 units (the wider side) from it towards the eye. With identity view
    // and projection the screen position is that point's x and y.
    const math::AABB bounds{{-10.0f, 0.0f, -5.0f}, {10.0f, 100.0f, 5.0f}};
    const math::Matrix4 identity;
    struct Case {
        const char* name;
        math::Vector3 eye;
        math::Vector3 expectedPoint;
    };
    // The nearest point of the segment is its end or the eye's own height, and 20 units towards
    // the eye are then added. From above that is 80 + 20 = 100, from below 70 - 20 = 50. At height
    // 75 the eye lies level with the segment, so the step goes sideways to x = 20.
    const Case cases[] = {
        {"eye above the top", {0.0f, 500.0f, 0.0f}, {0.0f, 100.0f, 0.0f}},
        {"eye below the bottom", {0.0f, -500.0f, 0.0f}, {0.0f, 50.0f, 0.0f}},
        {"eye level with the middle", {300.0f, 75.0f, 0.0f}, {20.0f, 75.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StippleCutoutBlock out{};
        // A marker value that shows whether ComputeCutout writes to this component, which the
        // caller owns.
        out.uStippleCutoutStartRangeAndMinAlpha.w = 7.0f;
        StippleCutoutEffect::ComputeCutout(out, bounds, 0.5f, c.eye, identity, identity);
        EXPECT_NEAR(out.uStippleCutoutPosDepthVisibility.x, c.expectedPoint.x, 1e-4f);
        EXPECT_NEAR(out.uStippleCutoutPosDepthVisibility.y, c.expectedPoint.y, 1e-4f);
        // With an identity view the camera sits at the origin, so the depth is the point's own
        // length: for (20, 75, 0) that is the root of 6025, about 77.6.
        EXPECT_NEAR(out.uStippleCutoutPosDepthVisibility.z, c.expectedPoint.Length(), 1e-3f);
        EXPECT_EQ(out.uStippleCutoutPosDepthVisibility.w, 0.5f);
        EXPECT_EQ(out.uStippleCutoutStartRangeAndMinAlpha.w, 7.0f) << "the fourth value is left alone";
    }
}

TEST_F(FeatureEffectsTest, CutoutFadeScalesWithTheCameraDistanceWithinItsLimits)
{
    // 10 tall and 2 wide, so the segment runs from y 7 to 8 and the cutout point for an eye
    // overhead is at y = 8 + 2 = 10.
    const math::AABB bounds{{-1.0f, 0.0f, -1.0f}, {1.0f, 10.0f, 1.0f}};
    // The view moves the point away along z by the distance (row 3 holds the translation).
    struct Case {
        float distance;
        float k;
    };
    // The expected factors agree with 2000 / distance: 0.05 at 40,000 and 0.5 at 4,000. At 1,000
    // the quotient would be 2, and the factor is held at 1.
    for (const Case c : {Case{40000.0f, 0.05f}, Case{1000.0f, 1.0f}, Case{4000.0f, 0.5f}}) {
        SCOPED_TRACE(c.distance);
        math::Matrix4 view;
        view.m[3][2] = c.distance;
        StippleCutoutBlock out{};
        // The eye on the segment's line: the point lies r = 2 above the segment's top.
        StippleCutoutEffect::ComputeCutout(out, bounds, 1.0f, {0.0f, 100.0f, 0.0f}, view, math::Matrix4{});
        const float distance = out.uStippleCutoutPosDepthVisibility.z;
        // The point keeps its height of 10 in view space, hence the 100 under the root. The wider
        // tolerance allows for float rounding at distances of up to 40,000.
        EXPECT_NEAR(distance, std::sqrt(c.distance * c.distance + 100.0f), 0.05f);
        // Only the first two values scale. At 4,000 they are 0.1 and 0.625, while the third stays
        // 0.1 at each distance.
        EXPECT_NEAR(out.uStippleCutoutStartRangeAndMinAlpha.x, 0.2f * c.k, 1e-4f);
        EXPECT_NEAR(out.uStippleCutoutStartRangeAndMinAlpha.y, 1.25f * c.k, 1e-4f);
        EXPECT_EQ(out.uStippleCutoutStartRangeAndMinAlpha.z, 0.1f);
    }
}

TEST_F(FeatureEffectsTest, StippleTextsAreTheProvidersOnes)
{
    // The text is compared to the last line break because a #define runs to the end of its line.
    // Without the final break, source appended after it would become part of the second define.
    EXPECT_EQ(StippleCutoutEffect::GetClipDefines(),
              "#define STIPPLE_TRANSPARENCY_CLIP_NEAR\n#define STIPPLE_TRANSPARENCY_CLIP_FAR\n");
    EXPECT_EQ(StippleCutoutEffect::GetBlockSource(),
              "UNIFORM_BUFFER_BEGIN(StippleCutoutConsts)\n   uniform highp vec4 uStippleCutoutPosDepthVisibility;\n"
              "   uniform highp vec4 uStippleCutoutStartRangeAndMinAlpha;\nUNIFORM_BUFFER_END\n");
}

TEST_F(FeatureEffectsTest, TimeIsReadOncePerFrameFromTheClock)
{
    EffectRegistry& registry = Registry();
    registry.InitialiseAll();
    TimeEffect& time = EffectOf<TimeEffect>(Feature::TIME);
    seconds = 12.5f;
    EXPECT_EQ(time.m_seconds, 0.0f) << "nothing read before the frame starts";
    // The update copies the clock into the effect. Later reads use that copy, so everything drawn
    // in one frame sees the same time.
    registry.UpdateAll();
    EXPECT_EQ(time.m_seconds, 12.5f);
    // The clock moves on without an update, and the stored value must not follow it.
    seconds = 13.0f;
    EXPECT_EQ(time.m_seconds, 12.5f);
}

// A draw's viewport map is the texture of its own id; a draw without one keeps no texture of the
// draw before it in a shared draw state.
TEST_F(FeatureEffectsTest, ViewportMapBindsOnlyTheCurrentDrawsTexture)
{
    EffectRegistry& registry = Registry();
    registry.SetFeature(Bit(Feature::VIEWPORTMAP), true);
    ViewportMapEffect& map = EffectOf<ViewportMapEffect>(Feature::VIEWPORTMAP);
    // The unit is cast to unsigned in the search below, so a unit of -1 has to stop the test here.
    ASSERT_GE(map.GetTextureUnit(), 0);
    ShaderProgram program(0, FeatureMask(), 0, 0);
    render::DrawState state;
    // Finds the texture bound at the map's unit in group 1. Null stands for no pipeline state yet,
    // no binding at that unit, or a binding without a texture; the test treats these alike.
    auto boundAtUnit = [&]() -> render::Texture_OGL* {
        if (!state.m_pipelineState)
            return nullptr;
        for (const render::TextureBinding& b : state.m_pipelineState->m_bindingGroups[1].textures)
            if (b.unit == static_cast<std::uint32_t>(map.GetTextureUnit()))
                return b.texture;
        return nullptr;
    };
    struct Step {
        std::int32_t id;
        render::Texture_OGL* expected;
    };
    // Each id without a texture follows a -3, so a binding left over from the step before would
    // show up as the sky's texture. The one draw state is kept through all steps for this reason.
    const Step steps[] = {{-3, &sky.first}, {-1, nullptr}, {-3, &sky.first}, {42, nullptr},
                          {-3, &sky.first}, {-4, nullptr}, {-3, &sky.first}, {-2, nullptr}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.id);
        map.SetTextureId(step.id);
        // A new mask with this one feature keeps the other effects out of the draw state.
        FeatureMask mask;
        mask.Set(Bit(Feature::VIEWPORTMAP));
        registry.ApplyEffects(state, *render::MainContext(), program, mask);
        EXPECT_EQ(boundAtUnit(), step.expected);
    }
}

TEST_F(FeatureEffectsTest, DebugSnippetAndBlockValues)
{
    std::istringstream lines(DebugEffect::GetSourceSnippet());
    std::vector<std::string> read;
    for (std::string line; std::getline(lines, line);)
        read.push_back(line);
    // Stops the test before it reads index 21 of a shorter list.
    ASSERT_GE(read.size(), 22u);
    EXPECT_EQ(read[0], "#define DEBUG_MODE_WIREFRAME 1");
    // The defines are single bits in line order: the first line is 1 << 0 and the line at index 21
    // is 1 << 21 = 2097152.
    EXPECT_EQ(read[21], "#define DEBUG_MODE_INSTANCE_COLOUR 2097152");

    DebugEffect debug;
    DebugBlock block = debug.BuildBlock();
    EXPECT_EQ(block.uDebugTexelDensity.x, 2.0f);
    EXPECT_EQ(block.uDebugTexelDensity.y, 0.5f);
    EXPECT_EQ(block.uDebugTexelDensity.z, 0.125f);
    EXPECT_EQ(block.uDebugTexelDensity.w, 0.25f);
    EXPECT_EQ(block.uDebugMaterialHighlight, -1.0f);
    debug.m_texelDensityBase = 512.0f;
    debug.m_texelDensityFactor = 1.0f;
    // The block is a copy of the values at the time of the call, so it has to be built again after
    // the members change. The w value stays 0.25 and depends on neither of them.
    block = debug.BuildBlock();
    EXPECT_EQ(block.uDebugTexelDensity.x, 1.0f);
    EXPECT_EQ(block.uDebugTexelDensity.y, 1.0f);
    EXPECT_EQ(block.uDebugTexelDensity.z, 1.0f);
    EXPECT_EQ(block.uDebugTexelDensity.w, 0.25f);
}

TEST_F(FeatureEffectsTest, ScatteringTargetsAndTheirEvaluation)
{
    EffectRegistry& registry = Registry();
    registry.InitialiseAll();
    SimpleScatteringEffect& scattering = EffectOf<SimpleScatteringEffect>(Feature::LIGHT_SCATTERING);
    ScatteringSettings target;
    target.outscattering = {1.0f, 0.5f, 0.0f};
    target.parameters = {0.00003f, 20000.0f, 4.0f, 2.5f};

    // Duration 0: the parameters take the new values at once.
    scattering.SetTarget(target, 0, 10000);
    // An end time of 0 marks a parameter with no transition running. It holds although the call
    // was made at 10,000.
    EXPECT_EQ(scattering.m_parameters[1].endTime, 0u);
    EXPECT_EQ(scattering.m_parameters[1].endValue, 20000.0f);

    // 2000 ms at 10,000: from the values at 10,000 to the new ones at 12,000.
    ScatteringSettings back;
    // The default settings serve as the second target. The start time is the argument and not the
    // host's clock, which still reads 0 here.
    scattering.SetTarget(back, 2000, 10000);
    EXPECT_EQ(scattering.m_parameters[1].startTime, 10000u);
    EXPECT_EQ(scattering.m_parameters[1].endTime, 12000u);
    EXPECT_EQ(scattering.m_parameters[1].startValue, 20000.0f);
    EXPECT_EQ(scattering.m_parameters[1].endValue, 17500.0f);
    EXPECT_EQ(scattering.m_outscattering.endTime, 12000u);

    // The frame's update moves the block along: halfway at 11,000, there at 12,000.
    now = 11000;
    registry.UpdateAll();
    // Halfway between 20,000 and 17,500 is 18,750. In the same way z goes from 4 towards 8 and
    // reads 6, and the red amount goes from 1 towards 0.3 and reads 0.65.
    EXPECT_FLOAT_EQ(scattering.m_block.uScatteringParameters.y, 18750.0f);
    EXPECT_FLOAT_EQ(scattering.m_block.uScatteringParameters.z, 6.0f);
    EXPECT_FLOAT_EQ(scattering.m_block.uOutscatteringAmount.x, 0.65f);
    now = 12000;
    registry.UpdateAll();
    EXPECT_FLOAT_EQ(scattering.m_block.uScatteringParameters.y, 17500.0f);
    EXPECT_FLOAT_EQ(scattering.m_block.uOutscatteringAmount.x, 0.3f);

    // Without transitions every value reads as its end.
    scattering.SetTarget(target, 2000, 12000);
    transitions = false;
    // A quarter of the way into the new transition, y would read 18,125 if transitions were on.
    // Reading 20,000 shows that the time is ignored.
    now = 12500;
    registry.UpdateAll();
    EXPECT_FLOAT_EQ(scattering.m_block.uScatteringParameters.y, 20000.0f);
    EXPECT_FLOAT_EQ(scattering.m_block.uOutscatteringAmount.x, 1.0f);
}

// Layers 0-2 with textures and enabled records of weights 1, 2, 3 (normal) and 10, 20, 30 (macro).
WaterNormalMaps ThreeLayers()
{
    // The weights differ between layers and between normal and macro records, so a value taken
    // from the wrong layer or record shows at once.
    WaterNormalMaps water;
    for (int i = 0; i < 3; ++i) {
        water.normal[i].enabled = true;
        water.normal[i].weight = static_cast<float>(i + 1);
        water.normal[i].uvDistortion = 0.5f;
        water.macro[i].enabled = true;
        water.macro[i].weight = static_cast<float>(10 * (i + 1));
        water.textures[i] = kor::MakeShared<render::Texture_OGL>(render::kTexture2D);
    }
    return water;
}

TEST_F(FeatureEffectsTest, WaterLayerWeightsFollowTheQualityLevel)
{
    struct Case {
        std::int32_t level;
        float normal[3];
        float macro[3];
    };
    // Normal layers in use per level from -1 to 3 are 0, 1, 1, 2, 3, and macro layers are 0, 0, 2,
    // 2, 3. Level 1 adds two macro layers at once while the second normal layer waits for level 2.
    const Case cases[] = {
        {-1, {0, 0, 0}, {0, 0, 0}}, {0, {1, 0, 0}, {0, 0, 0}},   {1, {1, 0, 0}, {10, 20, 0}},
        {2, {1, 2, 0}, {10, 20, 0}}, {3, {1, 2, 3}, {10, 20, 30}},
    };
    const WaterNormalMaps water = ThreeLayers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        WaterNormalMapEffect effect;
        effect.SetQualityLevel(c.level);
        effect.SetFromWater(water, {1, 2, 3});
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(effect.m_sampling.uSampleWeight_uvDistortion_sparezw[i].x, c.normal[i]) << i;
            EXPECT_EQ(effect.m_sampling.uMacroSampleWeight_uvDistortion_sparezw[i].x, c.macro[i]) << i;
            // The level changes only the weight. The distortion is stored for each layer even when
            // its weight is 0.
            EXPECT_EQ(effect.m_sampling.uSampleWeight_uvDistortion_sparezw[i].y, 0.5f);
        }
    }
    // A layer without a texture weighs nothing, however its records read.
    WaterNormalMaps untextured = water;
    // Clears the reference in the copy only. The shared layers in water keep their textures.
    untextured.textures[1].Reset();
    WaterNormalMapEffect effect;
    effect.SetQualityLevel(3);
    // Level 3 admits all layers and both records are still enabled, so the missing texture alone
    // brings the weights to 0.
    effect.SetFromWater(untextured, {1, 2, 3});
    EXPECT_EQ(effect.m_sampling.uSampleWeight_uvDistortion_sparezw[1].x, 0.0f);
    EXPECT_EQ(effect.m_sampling.uMacroSampleWeight_uvDistortion_sparezw[1].x, 0.0f);
}

TEST_F(FeatureEffectsTest, WaterRotationsAndOneFrameTextures)
{
    WaterNormalMaps water = ThreeLayers();
    water.normal[0].uvRotationDegrees = 90.0f;
    water.macro[2].flowRotationDegrees = 90.0f;
    water.stillWaterNormalStrength = 0.75f;
    WaterNormalMapEffect effect;
    effect.SetQualityLevel(3);
    effect.SetFromWater(water, {4, 5, 6});
    // One matrix comes from a normal layer's uv angle and the other from a macro layer's flow
    // angle, and both must turn the same way. The columns are (cos, -sin) and (sin, cos), which at
    // 90 degrees gives (0, -1) and (1, 0).
    for (const BlockMat2& m : {effect.m_texCoords.uWaterNormalMapTexCoordParams[0].uvRotation,
                               effect.m_texCoords.uWaterNormalMapMacroTexCoordParams[2].flowRotation}) {
        // 90 degrees in radians is not exact in floating point, so the cosine comes out close to 0
        // rather than equal to it.
        EXPECT_NEAR(m.column0.x, 0.0f, 1e-6f);
        EXPECT_NEAR(m.column0.y, -1.0f, 1e-6f);
        EXPECT_NEAR(m.column1.x, 1.0f, 1e-6f);
        EXPECT_NEAR(m.column1.y, 0.0f, 1e-6f);
    }
    EXPECT_EQ(effect.m_sampling.uWaterStillWaterNormalStrength_spareyzw.x, 0.75f);
    // The units are given in layer order, so the third of 4, 5 and 6 belongs to layer 2.
    EXPECT_EQ(effect.m_units[2], 6);

    WaterEmissiveEffect emissive;
    emissive.m_map = water.textures[0];
    emissive.m_unit = 7;
    WaterExtinctionFoamEffect foam;
    foam.m_foamTexture = water.textures[1];
    // A frame with no water drawn: the one-frame references are gone, the foam texture stays.
    effect.Age();
    emissive.Age();
    foam.Age();
    // The units go back to -1 together with the textures, so no layer keeps a unit for a texture
    // it no longer holds.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(effect.m_textures[i]) << i;
        EXPECT_EQ(effect.m_units[i], -1);
    }
    EXPECT_FALSE(emissive.m_map);
    EXPECT_EQ(emissive.m_unit, -1);
    EXPECT_TRUE(foam.m_foamTexture);
}

TEST_F(FeatureEffectsTest, WaterBlocksFromTheirMembers)
{
    EffectRegistry& registry = Registry();
    registry.InitialiseAll();
    WaterCommonEffect& common = EffectOf<WaterCommonEffect>(Feature::WATER_COMMON);
    common.m_transition = 0.4f;
    // Three distinct values make the reversed order visible: index 2 goes to x, 1 to z and 0 to w,
    // with the transition placed between them in y.
    common.m_brdf[0] = 1.0f;
    common.m_brdf[1] = 2.0f;
    common.m_brdf[2] = 3.0f;
    WaterCommonBlock block = common.BuildBlock();
    EXPECT_EQ(block.uWaterNormalBRDFParams.x, 3.0f);
    EXPECT_EQ(block.uWaterNormalBRDFParams.y, 0.4f);
    EXPECT_EQ(block.uWaterNormalBRDFParams.z, 2.0f);
    EXPECT_EQ(block.uWaterNormalBRDFParams.w, 1.0f);
    // The switch is read while the block is built, so no update is needed. The stored transition
    // of 0.4 is left as it is, and only the block receives 0.
    transitions = false;
    EXPECT_EQ(common.BuildBlock().uWaterNormalBRDFParams.y, 0.0f) << "no transition value without transitions";

    // The effect is a temporary, which works because BuildBlock returns the block by value. The
    // numbers are the defaults of an effect that no water has set.
    const WaterExtinctionFoamBlock foam = WaterExtinctionFoamEffect().BuildBlock();
    EXPECT_EQ(foam.uWaterExtinctionRGBDepthMetres.z, 300.0f);
    EXPECT_EQ(foam.uWaterExtinctionRGBDepthMetres.w, 1.0f);
    EXPECT_EQ(foam.uWaterExtinctionOpaqueWaterColour.w, 1.0f);
    EXPECT_EQ(foam.uWaterExtinctionVisibilityMetres, 10.0f);
}

TEST_F(FeatureEffectsTest, CausticsConstantsAndDevicesWithoutImageStore)
{
    // Built directly on the host, outside the registry, so its constants can be read although the
    // feature cannot be enabled here.
    CausticsEffect caustics(host);
    const CausticsBlock block = caustics.BuildBlock();
    EXPECT_FLOAT_EQ(block.uCausticsScale, 0.005f);
    EXPECT_FLOAT_EQ(block.uCausticsRefractionScale, 0.18f);
    EXPECT_FLOAT_EQ(block.uCausticsPlaneHeight, -100.0f);
    EXPECT_EQ(block.uCausticsOverWaterFade[1], 2300.0f);
    // No device here: never enabled, and a quality change leaves the maps alone.
    EXPECT_FALSE(caustics.CanEnable());
    // False reports that nothing was changed, and the first map size still has its starting value
    // of 1024.
    EXPECT_FALSE(caustics.OnQualityChanged(4));
    EXPECT_EQ(caustics.m_mapSizes[0], 1024);
    EffectRegistry& registry = Registry();
    // Asking through the registry does not get round the effect's refusal: the feature stays off.
    registry.SetFeature(Bit(Feature::CAUSTICS), true);
    EXPECT_FALSE(registry.IsEnabled(Bit(Feature::CAUSTICS)));
}

}  // namespace
}  // namespace kor::graphics

namespace kor::graphics {
namespace {

// Exact comparison, usable because the expected values repeat the packing's own float arithmetic.
// It also takes -0.0 as equal to 0.0, which matters where a zero coefficient is multiplied by a
// negative constant. As a named predicate it lets EXPECT_PRED2 print both vectors on failure.
bool SameVec4(const math::Vector4& a, const math::Vector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

TEST(IrradianceSHTest, PackingOfBandsAndScales)
{
    // The factors are linked: c4 is a third of c3 and c5 is half of c2, so none of these can be
    // changed alone.
    constexpr float c0 = 0.2820765f, c1 = 0.3257139f, c2 = 0.27311942f, c3 = 0.23652834f, c4 = 0.07884278f,
                    c5 = 0.13655971f;
    // Only the first coefficient is set, so c0 in the w of the first three vectors is the sole
    // trace of the input.
    const IrradianceSH::Channel constant{1, 0, 0, 0, 0, 0, 0, 0, 0};
    IrradianceSH out;
    IrradianceSH::PackCoefficients(out, constant, constant, constant, 1.0f, 1.0f, 1.0f);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_PRED2(SameVec4, out.coefficients[i], (math::Vector4{0.0f, 0.0f, 0.0f, c0})) << i;
        EXPECT_PRED2(SameVec4, out.coefficients[3 + i], (math::Vector4{0.0f, 0.0f, 0.0f, 0.0f})) << i;
    }
    // The w of the last vector is a fixed 1, whatever the coefficients and scales.
    EXPECT_PRED2(SameVec4, out.coefficients[6], (math::Vector4{0.0f, 0.0f, 0.0f, 1.0f}));

    // Every coefficient a distinct value: each lands where the block's layout says, and a zero scale
    // removes its band (band 2 also takes the c4 term out of the linear w).
    IrradianceSH::Channel red{}, green{}, blue{};
    // Red runs from 1 to 9, green from 10 to 18 and blue from 100 to 108. No value occurs twice,
    // so a swapped channel or index cannot pass.
    for (std::size_t i = 0; i < 9; ++i) {
        red[i] = 1.0f + static_cast<float>(i);
        green[i] = 10.0f + static_cast<float>(i);
        blue[i] = 100.0f + static_cast<float>(i);
    }
    IrradianceSH::PackCoefficients(out, red, green, blue, 2.0f, 1.0f, 1.0f);
    // Vectors 0 to 2 hold the linear part of red, green and blue, with coefficients 3, 1 and 2 in
    // x, y and z. The first scale doubles only the c0 term of w: 0.2820765 * 2 * 10 - 0.07884278 *
    // 16 is about 4.38.
    EXPECT_PRED2(SameVec4, out.coefficients[1], (math::Vector4{-c1 * green[3], -c1 * green[1], c1 * green[2],
                                                  c0 * 2.0f * green[0] - c4 * green[6]}));
    // Vectors 3 to 5 take coefficients 4 to 7 of each channel. The ninth coefficient has no room
    // there, so the three channels share the last vector for it.
    EXPECT_PRED2(SameVec4, out.coefficients[5], (math::Vector4{c2 * blue[4], -c2 * blue[5], c3 * blue[6], -c2 * blue[7]}));
    EXPECT_PRED2(SameVec4, out.coefficients[6], (math::Vector4{c5 * red[8], c5 * green[8], c5 * blue[8], 1.0f}));

    // The second scale covers coefficients 1 to 3, so at 0 it clears x, y and z of the linear
    // vectors. Their w has no part from that band and is not checked here.
    IrradianceSH::PackCoefficients(out, red, green, blue, 1.0f, 0.0f, 1.0f);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out.coefficients[i].x, 0.0f);
        EXPECT_EQ(out.coefficients[i].y, 0.0f);
        EXPECT_EQ(out.coefficients[i].z, 0.0f);
    }
    IrradianceSH::PackCoefficients(out, red, green, blue, 1.0f, 1.0f, 0.0f);
    // With the third scale at 0 the c4 term drops out, which leaves c0 times the first coefficient
    // alone.
    EXPECT_EQ(out.coefficients[0].w, c0 * red[0]);
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_PRED2(SameVec4, out.coefficients[i], (math::Vector4{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_PRED2(SameVec4, out.coefficients[6], (math::Vector4{0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST(IrradianceSHTest, DefaultAndNeutralBlocks)
{
    IrradianceSH packed;
    IrradianceSH::PackCoefficients(packed, IrradianceSH::kDefaultRed, IrradianceSH::kDefaultGreen,
                                   IrradianceSH::kDefaultBlue, 1.0f, 1.0f, 1.0f);
    const IrradianceSH defaults;
    // Seven vectors of four floats are 112 bytes. The comparison is bit for bit and so stricter
    // than SameVec4: even the sign of a zero has to match.
    EXPECT_EQ(0, std::memcmp(&defaults, &packed, 112));
    // The default sky is brighter in blue than in red straight above.
    EXPECT_GT(defaults.coefficients[2].w, defaults.coefficients[0].w);
    // The neutral block is written as it stands and not packed: its last vector is all zero, where
    // a packed block has 1 in w. A w of 1 with zero x, y and z gives the same value for every
    // direction.
    const IrradianceSH neutral = IrradianceSH::Neutral();
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_PRED2(SameVec4, neutral.coefficients[i], (i < 3 ? math::Vector4{0, 0, 0, 1} : math::Vector4{0, 0, 0, 0})) << i;

    IrradianceSHEffect effect;
    // Setup succeeds without a device and already fixes the block's size and binding. Before any
    // coefficients are set, the effect holds the default sky.
    EXPECT_TRUE(effect.Setup());
    EXPECT_EQ(effect.m_holder.m_size, 112u);
    EXPECT_EQ(effect.m_holder.GetBinding(), 12u);
    EXPECT_EQ(0, std::memcmp(&effect.m_coefficients, &packed, 112));
    // Replaces the whole block, including the last vector, so nothing of the default sky remains.
    effect.SetCoefficients(neutral);
    EXPECT_EQ(0, std::memcmp(&effect.m_coefficients, &neutral, 112));
}

}  // namespace
}  // namespace kor::graphics

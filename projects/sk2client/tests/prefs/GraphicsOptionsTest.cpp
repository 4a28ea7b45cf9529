/*
 * Checks a graphics options block end to end: ranges, defaults, recommended presets, loading, and
 * preset or power-saving changes. Make builds a block from device limits, and fake display,
 * renderer and settings objects in the fixture stand behind it. Limits are changed before the
 * block is built, while several display and renderer values are changed afterwards and read on the
 * next call. Most tests walk a table of inputs and expected values; the last ones follow the
 * effects that options have on each other when several are set at once.
 */
#include "sk2client/prefs/GraphicsOptions.h"

#include "sk2client/tests/prefs/PrefsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace graphicsoptionstest {
namespace {

using kor::EffectFeature;
using kor::GpuBenchmarkScores;
using kor::GraphicsOptions;
using kor::GraphicsPreset;
using kor::PreferenceLimits;
using kor::PreferenceOption;
using kor::prefstest::FullLimits;

// Googletest constructs a new fixture object for each test, so values left in m_display,
// m_renderer or m_group do not reach the next test. Within one test they persist, and loops over
// table rows have to reset them.
class GraphicsOptionsTest : public kor::prefstest::GraphicsFixture {};

// Each row changes the limits or the fake renderer, builds a block and compares both ends of one
// option's range. Rows without a change give the starting range, such as 0 to 4 for anisotropy,
// against which the restricted rows can be read.
TEST_F(GraphicsOptionsTest, TheDeviceLimitsTheRanges)
{
    using Change = std::function<void(PreferenceLimits&, kor::testing::FakeOptionRenderer&)>;
    using Pick = std::function<const PreferenceOption&(const GraphicsOptions&)>;
    // Both ends are inclusive, and 0 to 0 leaves a single value. Some limits work together:
    // missing float textures close reflections (0 to 0), but with vendorIsIntel set the range is 0
    // to 4 again. Texturing reaches 2 with compression on tier 3, 1 with compression on tier 2,
    // and 2 without compression on tier 0, so a lower tier does not by itself mean a shorter
    // range.
    const struct {
        const char* what;
        Change change;
        // The lambdas return auto&, so the reference leads to the option inside the block.
        // Returning by value would leave a reference to a temporary that is gone when GetRange
        // runs.
        Pick option;
        std::int32_t min, max;
    } cases[] = {
        {"full anisotropy", [](auto&, auto&) {}, [](auto& g) -> auto& { return g.anisotropicFiltering; }, 0, 4},
        {"no anisotropy", [](auto& c, auto&) { c.textureFilterAnisotropic = false; },
         [](auto& g) -> auto& { return g.anisotropicFiltering; }, 0, 0},
        {"multisampling", [](auto&, auto&) {}, [](auto& g) -> auto& { return g.antialiasingMode; }, 0, 3},
        {"no multisample textures", [](auto& c, auto&) { c.textureMultisample = false; },
         [](auto& g) -> auto& { return g.antialiasingMode; }, 0, 1},
        {"single depth sample", [](auto& c, auto&) { c.maxDepthTextureSamples = 1; },
         [](auto& g) -> auto& { return g.antialiasingMode; }, 0, 1},
        {"only R11G11B10F targets", [](auto& c, auto&) { c.renderableRGBA16F = c.renderableRGBA32F = false; },
         [](auto& g) -> auto& { return g.bloom; }, 0, 3},
        {"no float targets",
         [](auto& c, auto&) { c.renderableR11G11B10F = c.renderableRGBA16F = c.renderableRGBA32F = false; },
         [](auto& g) -> auto& { return g.bloom; }, 0, 0},
        {"memory tier 0: bloom", [](auto& c, auto&) { c.videoMemoryTier = 0; }, [](auto& g) -> auto& { return g.bloom; }, 0, 0},
        {"memory tier 0: DOF", [](auto& c, auto&) { c.videoMemoryTier = 0; }, [](auto& g) -> auto& { return g.dof; }, 0, 0},
        {"memory tier 0: clip fade", [](auto& c, auto&) { c.videoMemoryTier = 0; },
         [](auto& g) -> auto& { return g.smoothClipFade; }, 0, 0},
        {"memory tier 0: canopy", [](auto& c, auto&) { c.videoMemoryTier = 0; },
         [](auto& g) -> auto& { return g.canopyCutout; }, 0, 0},
        {"no canopy cutout", [](auto& c, auto&) { c.canopyCutout = false; },
         [](auto& g) -> auto& { return g.canopyCutout; }, 0, 0},
        {"no derivatives", [](auto& c, auto&) { c.standardDerivatives = false; },
         [](auto& g) -> auto& { return g.lightingQuality; }, 0, 0},
        {"no sunlight shadows", [](auto&, auto& r) { r.effects.cannotEnable.set(10); },
         [](auto& g) -> auto& { return g.shadows; }, 0, 0},
        {"ambient occlusion", [](auto&, auto&) {}, [](auto& g) -> auto& { return g.ambientOcclusion; }, 0, 3},
        {"no SSAO effect", [](auto&, auto& r) { r.effects.cannotEnable.set(88); },
         [](auto& g) -> auto& { return g.ambientOcclusion; }, 0, 0},
        {"texel offset 3", [](auto& c, auto&) { c.maxProgramTexelOffset = 3; },
         [](auto& g) -> auto& { return g.ambientOcclusion; }, 0, 1},
        {"texel offset 4", [](auto& c, auto&) { c.maxProgramTexelOffset = 4; },
         [](auto& g) -> auto& { return g.ambientOcclusion; }, 0, 3},
        {"ARM", [](auto& c, auto&) { c.vendorIsArm = true; }, [](auto& g) -> auto& { return g.ambientOcclusion; }, 0, 1},
        {"compression on tier 3", [](auto&, auto&) {}, [](auto& g) -> auto& { return g.texturing; }, 0, 2},
        {"compression on tier 2", [](auto& c, auto&) { c.videoMemoryTier = 2; },
         [](auto& g) -> auto& { return g.texturing; }, 0, 1},
        {"ETC2 on tier 2", [](auto& c, auto&) { c.videoMemoryTier = 2, c.textureCompressionS3TC = false, c.textureCompressionETC2 = true; },
         [](auto& g) -> auto& { return g.texturing; }, 0, 1},
        {"no compression on tier 0", [](auto& c, auto&) { c.videoMemoryTier = 0, c.textureCompressionS3TC = false; },
         [](auto& g) -> auto& { return g.texturing; }, 0, 2},
        {"reflections read back through storage", [](auto&, auto&) {}, [](auto& g) -> auto& { return g.reflections; }, 0, 4},
        {"no depth texture", [](auto& c, auto&) { c.depthTexture = false; },
         [](auto& g) -> auto& { return g.reflections; }, 0, 0},
        {"storage without float textures", [](auto& c, auto&) { c.textureFloat = false; },
         [](auto& g) -> auto& { return g.reflections; }, 0, 0},
        {"storage without float textures on Intel", [](auto& c, auto&) { c.textureFloat = false, c.vendorIsIntel = true; },
         [](auto& g) -> auto& { return g.reflections; }, 0, 4},
        {"texture mapping only", [](auto& c, auto&) { c.shaderStorageBufferObject = false, c.intelMapTexture = true; },
         [](auto& g) -> auto& { return g.reflections; }, 0, 4},
        {"no read-back path", [](auto& c, auto&) { c.mapBufferRange = false; },
         [](auto& g) -> auto& { return g.reflections; }, 0, 0},
        {"swap control with tear", [](auto&, auto&) {}, [](auto& g) -> auto& { return g.vsync; }, -1, 3},
        {"swap control without tear", [](auto& c, auto&) { c.swapControlTear = false; },
         [](auto& g) -> auto& { return g.vsync; }, 0, 3},
        {"no swap control", [](auto& c, auto&) { c.swapControl = false; }, [](auto& g) -> auto& { return g.vsync; }, 0, 0},
        {"no volumetric scattering", [](auto&, auto& r) { r.volumetricSupported = false; },
         [](auto& g) -> auto& { return g.volumetricLighting; }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PreferenceLimits caps = FullLimits();
        // Rows share one fake renderer. Without these two resets, bit 10 set by the sunlight
        // shadows row would still be set in the rows after it.
        m_renderer.effects.cannotEnable.reset();
        m_renderer.volumetricSupported = true;
        // The change must come before Make, because the block is built from caps.
        c.change(caps, m_renderer);
        auto block = Make(caps);
        const kor::OptionRange range = c.option(*block).GetRange();
        EXPECT_EQ(range.min, c.min);
        EXPECT_EQ(range.max, c.max);
    }
}

TEST_F(GraphicsOptionsTest, VSyncKeepsItsLoweringBoundWhateverTheDevice)
{
    // Without swap control the vsync range is 0 to 0. The lowering bound still reads 3 and the
    // name list still begins with "Adaptive", so neither is cut down to the range; only the loaded
    // value is.
    PreferenceLimits caps = FullLimits();
    caps.swapControl = false;
    auto block = Make(caps);
    EXPECT_EQ(block->vsync.GetMaxLower(), 3);
    EXPECT_EQ(block->vsync.GetValueNames().front(), std::string("Adaptive"));
    block->vsync.Load(false);
    EXPECT_EQ(block->vsync.Get(), 0);
}

TEST_F(GraphicsOptionsTest, RunTimeDefaults)
{
    // One block serves both tables. The display values change after it is built, so GetDefault has
    // to work out its answer at each call rather than keep one from construction.
    auto block = Make();
    const struct {
        std::optional<std::int32_t> hz;
        // The default is the refresh rate plus 10, with the rate first held to 10 to 300 and a
        // missing rate taken as 60. So 144 gives 154, 5 counts as 10 and gives 20, and 400 counts
        // as 300 and gives 310.
        std::int32_t expected;
    } refresh[] = {{60, 70}, {144, 154}, {std::nullopt, 70}, {5, 20}, {290, 300}, {400, 310}};
    for (const auto& c : refresh) {
        SCOPED_TRACE(c.expected);
        m_display.displayFrequency = c.hz;
        EXPECT_EQ(block->maxForegroundFps.GetDefault(), c.expected);
    }
    m_display.displayFrequency = 400;
    // The default of 310 lies above the option's range, so GetDefault and the loaded value differ
    // here: Load(true) takes the default and then limits it to 300.
    block->maxForegroundFps.Load(true);
    EXPECT_EQ(block->maxForegroundFps.Get(), 300);  // the range still holds

    const struct {
        std::optional<float> dpi;
        // The scale is 9600 / dpi, rounded to a whole number, then to the nearest ten with halves
        // going up, and held to 50 to 100. For 144 that is 66.67, 67, then 70; for 480 it is 20,
        // raised to 50; for 72 it is 133, cut to 100. A missing or zero dpi gives 100 without a
        // division. Rounding 64.86 straight to tens would give 60 instead of 70.
        std::uint32_t expected;
    } scales[] = {{96.0f, 100}, {120.0f, 80}, {144.0f, 70}, {192.0f, 50}, {480.0f, 50},
                  {72.0f, 100}, {0.0f, 100}, {std::nullopt, 100}, {160.0f, 60},
                  {288.0f, 50}, {148.0f, 70}};  // 148: 64.86 is first rounded to 65
    for (const auto& c : scales) {
        // A missing dpi is shown as -1 in the trace, which no row uses as a real value.
        SCOPED_TRACE(c.dpi ? *c.dpi : -1.0f);
        m_display.windowDpi = c.dpi;
        EXPECT_EQ(block->gameRenderScale.GetDefault(), c.expected);
    }

    EXPECT_EQ(block->dof.GetDefault(), 1);
    PreferenceLimits lowTier = FullLimits();
    lowTier.videoMemoryTier = 0;
    EXPECT_EQ(Make(lowTier)->dof.GetDefault(), 0);  // the maximum after the limit
}

// A preset is cut to the ranges of the block it is given to, so the same record can end up
// different on two devices. Fields whose value fits the range pass through, as shadowQuality does
// with 4.
TEST_F(GraphicsOptionsTest, ClampPresetFollowsTheLoweredRanges)
{
    PreferenceLimits caps = FullLimits();
    caps.textureFilterAnisotropic = false;
    caps.vendorIsArm = true;
    auto block = Make(caps);
    // This is a copy, since ClampPreset writes into its argument and the shared preset table must
    // keep its values for other tests.
    GraphicsPreset ultraPlus = kor::kGraphicsPresets[5];
    block->ClampPreset(ultraPlus);
    EXPECT_EQ(ultraPlus.anisotropicFiltering, 0);
    EXPECT_EQ(ultraPlus.ambientOcclusion, 1);
    EXPECT_EQ(ultraPlus.shadowQuality, 4);
    EXPECT_EQ(ultraPlus.customPlayerModelCount, 3);  // not the block's field
    // Clamping a record that already fits must change nothing, so a second pass has to compare
    // equal in full.
    GraphicsPreset again = ultraPlus;
    block->ClampPreset(again);
    EXPECT_EQ(again, ultraPlus);
}

// ---- the recommended preset

struct Scores {
    // The order must match GpuBenchmarkScores, because the conversion below fills that type by
    // position. Swapping two fields would still compile and would send scores to the wrong
    // thresholds.
    std::int32_t fill = 0, driver = 0, alu = 0, texture = 0;
    operator GpuBenchmarkScores() const { return {fill, driver, alu, texture}; }
};

// The rows treat A as fill plus texture: 251 in either one alone gives antialiasing mode 2. This
// helper puts the whole amount in fill.
Scores A(std::int32_t a) { return {a, 0, 0, 0}; }         // A = s(256) + s(261)
// F is the sum of all four scores. Putting it all in driver keeps fill and texture at 0, so a row
// can move F without moving A.
Scores F(std::int32_t f) { return {0, f, 0, 0}; }         // F only, A = 0
Scores Alu(std::int32_t v) { return {0, 0, v, 0}; }
Scores Driver(std::int32_t v) { return {0, v, 0, 0}; }
Scores Fill(std::int32_t v) { return {v, 0, 0, 0}; }

// Pairs of rows sit on both sides of a threshold, so a slip between > and >= fails one of them.
// Most thresholds are exclusive: A(100) gives mode 0 and A(101) gives 1. Texturing, clip fade,
// canopy cutout and entity highlights are inclusive: 50 + 50 = 100 turns texturing on, and 50
// turns highlights on.
TEST_F(GraphicsOptionsTest, RecommendedPresetAtAndAroundEveryBoundary)
{
    const struct {
        const char* field;
        // A pointer to member lets one loop check a different preset field in each row.
        std::int32_t GraphicsPreset::*member;
        Scores scores;
        // Antialiasing quality falls from 3 at A(250) to 0 at A(251), because the mode moves from
        // 1 to 2 there and the quality then climbs a second ladder, stepping up at 451, 801 and
        // 2001. Lighting reaches 3 on a sum: 300 + 350 = 650 gives 2 and 301 + 350 = 651 gives 3.
        // Ambient occlusion goes from 0 straight to 2, and ground decor is 1 even with no score.
        std::int32_t expected;
    } cases[] = {
        {"AAMode", &GraphicsPreset::antialiasingMode, A(100), 0},
        {"AAMode", &GraphicsPreset::antialiasingMode, A(101), 1},
        {"AAMode", &GraphicsPreset::antialiasingMode, A(250), 1},
        {"AAMode", &GraphicsPreset::antialiasingMode, A(251), 2},
        {"AAMode texture", &GraphicsPreset::antialiasingMode, {0, 0, 0, 251}, 2},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(150), 0},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(151), 1},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(190), 1},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(191), 2},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(220), 2},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(221), 3},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(230), 3},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(250), 3},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(251), 0},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(450), 0},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(451), 1},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(800), 1},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(801), 2},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(2000), 2},
        {"AAQuality", &GraphicsPreset::antialiasingQuality, A(2001), 3},
        {"Bloom", &GraphicsPreset::bloom, A(120), 0},
        {"Bloom", &GraphicsPreset::bloom, A(121), 1},
        {"Bloom", &GraphicsPreset::bloom, A(200), 1},
        {"Bloom", &GraphicsPreset::bloom, A(201), 2},
        {"Bloom", &GraphicsPreset::bloom, A(750), 2},
        {"Bloom", &GraphicsPreset::bloom, A(751), 3},
        {"DrawDistance", &GraphicsPreset::drawDistance, F(300), 0},
        {"DrawDistance", &GraphicsPreset::drawDistance, F(301), 1},
        {"DrawDistance", &GraphicsPreset::drawDistance, F(450), 1},
        {"DrawDistance", &GraphicsPreset::drawDistance, F(451), 2},
        {"DrawDistance", &GraphicsPreset::drawDistance, F(1000), 2},
        {"DrawDistance", &GraphicsPreset::drawDistance, F(1001), 3},
        {"DrawDistance sums all four", &GraphicsPreset::drawDistance, {100, 100, 100, 151}, 2},
        {"Lighting", &GraphicsPreset::lightingQuality, Alu(150), 0},
        {"Lighting", &GraphicsPreset::lightingQuality, Alu(151), 1},
        {"Lighting", &GraphicsPreset::lightingQuality, Alu(350), 1},
        {"Lighting", &GraphicsPreset::lightingQuality, Alu(351), 2},
        {"Lighting", &GraphicsPreset::lightingQuality, {300, 0, 350, 0}, 2},
        {"Lighting", &GraphicsPreset::lightingQuality, {301, 0, 350, 0}, 3},
        {"Lighting ignores texture", &GraphicsPreset::lightingQuality, {0, 0, 0, 900}, 0},
        {"Shadows", &GraphicsPreset::shadows, Driver(210), 0},
        {"Shadows", &GraphicsPreset::shadows, Driver(211), 1},
        {"Shadows ignore ALU", &GraphicsPreset::shadows, Alu(900), 0},
        {"ShadowQuality", &GraphicsPreset::shadowQuality, Alu(500), 0},
        {"ShadowQuality", &GraphicsPreset::shadowQuality, Alu(501), 1},
        {"ShadowQuality", &GraphicsPreset::shadowQuality, Alu(850), 1},
        {"ShadowQuality", &GraphicsPreset::shadowQuality, Alu(851), 2},
        {"ShadowQuality", &GraphicsPreset::shadowQuality, Alu(2000), 2},
        {"ShadowQuality", &GraphicsPreset::shadowQuality, Alu(2001), 3},
        {"ShadowQuality ignores driver", &GraphicsPreset::shadowQuality, Driver(3000), 0},
        {"Texturing", &GraphicsPreset::texturing, {0, 0, 50, 49}, 0},
        {"Texturing", &GraphicsPreset::texturing, {0, 0, 50, 50}, 1},
        {"Texturing ignores fill", &GraphicsPreset::texturing, Fill(500), 0},
        {"Reflections", &GraphicsPreset::reflections, A(110), 0},
        {"Reflections", &GraphicsPreset::reflections, A(111), 1},
        {"Reflections", &GraphicsPreset::reflections, A(400), 1},
        {"Reflections", &GraphicsPreset::reflections, A(401), 2},
        {"Reflections", &GraphicsPreset::reflections, A(650), 2},
        {"Reflections", &GraphicsPreset::reflections, A(651), 3},
        {"AO", &GraphicsPreset::ambientOcclusion, F(2000), 0},
        {"AO", &GraphicsPreset::ambientOcclusion, F(2001), 2},
        {"Anisotropy", &GraphicsPreset::anisotropicFiltering, A(300), 0},
        {"Anisotropy", &GraphicsPreset::anisotropicFiltering, A(301), 1},
        {"Anisotropy", &GraphicsPreset::anisotropicFiltering, A(650), 1},
        {"Anisotropy", &GraphicsPreset::anisotropicFiltering, A(651), 2},
        {"Anisotropy", &GraphicsPreset::anisotropicFiltering, A(1000), 2},
        {"Anisotropy", &GraphicsPreset::anisotropicFiltering, A(1001), 3},
        {"Volumetric", &GraphicsPreset::volumetricLighting, F(500), 0},
        {"Volumetric", &GraphicsPreset::volumetricLighting, F(501), 1},
        {"Volumetric", &GraphicsPreset::volumetricLighting, F(1000), 1},
        {"Volumetric", &GraphicsPreset::volumetricLighting, F(1001), 2},
        {"Volumetric", &GraphicsPreset::volumetricLighting, F(1500), 2},
        {"Volumetric", &GraphicsPreset::volumetricLighting, F(1501), 3},
        {"Volumetric", &GraphicsPreset::volumetricLighting, F(2000), 3},
        {"Volumetric", &GraphicsPreset::volumetricLighting, F(2001), 4},
        {"GroundDecor", &GraphicsPreset::groundDecor, F(0), 1},
        {"SmoothClipFade", &GraphicsPreset::smoothClipFade, {70, 0, 69, 0}, 0},
        {"SmoothClipFade", &GraphicsPreset::smoothClipFade, {70, 0, 70, 0}, 1},
        {"CanopyCutout", &GraphicsPreset::canopyCutout, {100, 100, 59, 0}, 0},
        {"CanopyCutout", &GraphicsPreset::canopyCutout, {100, 100, 60, 0}, 1},
        {"CanopyCutout ignores texture", &GraphicsPreset::canopyCutout, {0, 0, 0, 900}, 0},
        {"EntityHighlights", &GraphicsPreset::entityHighlights, Fill(49), 0},
        {"EntityHighlights", &GraphicsPreset::entityHighlights, Fill(50), 1},
        {"Particles", &GraphicsPreset::particleQuality, F(200), 0},
        {"Particles", &GraphicsPreset::particleQuality, F(201), 1},
        {"Particles", &GraphicsPreset::particleQuality, F(400), 1},
        {"Particles", &GraphicsPreset::particleQuality, F(401), 2},
        {"Particles", &GraphicsPreset::particleQuality, F(600), 2},
        {"Particles", &GraphicsPreset::particleQuality, F(601), 3},
    };
    auto block = Make();
    for (const auto& c : cases) {
        // Converted once here so that the trace can print the scores by name and the same object
        // goes into the call.
        const GpuBenchmarkScores scores = c.scores;
        SCOPED_TRACE(std::string(c.field) + " fill " + std::to_string(scores.fillRate) + " driver " +
                     std::to_string(scores.driverPerf) + " alu " + std::to_string(scores.aluPerf) + " texture " +
                     std::to_string(scores.textureSampling));
        EXPECT_EQ(block->BuildRecommendedPreset(scores).*c.member, c.expected);
    }
}

TEST_F(GraphicsOptionsTest, RecommendedPresetEdgesOutsideTheScoreTables)
{
    // A(260) is above the 250 threshold, so the score alone would give mode 2; only the GL version
    // holds it at 1. The check has to weigh major before minor: 3.3 has a higher minor than 4.2
    // and still gives 1.
    const struct {
        std::int32_t major, minor, expected;
    } versions[] = {{4, 6, 2}, {4, 2, 2}, {4, 1, 1}, {3, 3, 1}};
    for (const auto& v : versions) {
        SCOPED_TRACE(std::to_string(v.major) + "." + std::to_string(v.minor));
        PreferenceLimits caps = FullLimits();
        caps.glMajor = v.major;
        caps.glMinor = v.minor;
        EXPECT_EQ(Make(caps)->BuildRecommendedPreset(A(260)).antialiasingMode, v.expected);
    }

    auto block = Make();
    // A default-constructed record stands for the lowest settings, and ground decor is the one
    // field that has to be raised to match.
    GraphicsPreset expected;
    expected.groundDecor = 1;
    EXPECT_EQ(block->BuildRecommendedPreset({}), expected);  // no results: all lowest

    // DOF needs the draw distance the option holds before the record is applied.
    block->drawDistance.Set(1);
    // A(251) has an F of 251, which recommends draw distance 0, yet the result for DOF changes
    // with the value set on the option. DOF is 1 only when that held value is 2 and A is above
    // 250, so callers that change draw distance first can get another answer for the same scores.
    EXPECT_EQ(block->BuildRecommendedPreset(A(251)).dof, 0);
    block->drawDistance.Set(2);
    EXPECT_EQ(block->BuildRecommendedPreset(A(251)).dof, 1);
    EXPECT_EQ(block->BuildRecommendedPreset(A(250)).dof, 0);

    // Scores near the 32-bit limit do not wrap around.
    const GpuBenchmarkScores huge{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    // The four scores add up to 8589934588, which needs a sum wider than 32 bits. Cut to 32 bits
    // it would be -4, and the level would come out as 0 instead of 4.
    EXPECT_EQ(block->BuildRecommendedPreset(huge).volumetricLighting, 4);
}

// An option can be asked for its own recommendation, and for fields driven by scores that must
// agree with the whole record. Options not driven by scores answer with their current value or
// their maximum instead.
TEST_F(GraphicsOptionsTest, EachOptionRecommendsItsPresetField)
{
    auto block = Make();
    block->groundDecor.Set(0);
    block->brightness.Set(3);
    block->animationQuality.Set(0);
    // With these scores A is 850 and F is 1650, which puts mode at 2, quality at 2, and bloom,
    // draw distance, volumetric lighting and particles at 3. An option that just returned 0 would
    // therefore fail.
    const GpuBenchmarkScores scores{400, 300, 500, 450};
    const GraphicsPreset record = block->BuildRecommendedPreset(scores);
    EXPECT_EQ(block->antialiasingMode.GetRecommended(scores), record.antialiasingMode);
    EXPECT_EQ(block->antialiasingQuality.GetRecommended(scores), record.antialiasingQuality);
    EXPECT_EQ(block->bloom.GetRecommended(scores), record.bloom);
    EXPECT_EQ(block->drawDistance.GetRecommended(scores), record.drawDistance);
    EXPECT_EQ(block->shadowQuality.GetRecommended(scores), record.shadowQuality);
    EXPECT_EQ(block->volumetricLighting.GetRecommended(scores), record.volumetricLighting);
    EXPECT_EQ(block->particleQuality.GetRecommended(scores), record.particleQuality);
    // The record and the option disagree on purpose here: the record says 1 whatever the scores,
    // while the option returns the 0 set above.
    EXPECT_EQ(record.groundDecor, 1);
    EXPECT_EQ(block->groundDecor.GetRecommended(scores), 0);  // its current value
    EXPECT_EQ(block->brightness.GetRecommended(scores), 3);
    EXPECT_EQ(block->animationQuality.GetRecommended(scores), 1);  // its maximum
}

// ---- loading

TEST_F(GraphicsOptionsTest, VersionGatesResetTheSettingsOfLaterVersions)
{
    // Values that differ from every default.
    m_group.SetInt("Brightness", 4);
    // The default is 1, so a stored 0 shows whether the setting was kept or reset.
    m_group.SetInt("GroundBlending", 0);
    m_group.SetInt("Texturing", 0);  // texturing on would turn blending back on
    m_group.SetInt("GroundDecor", 0);
    m_group.SetInt("GameRenderScale", 150);
    m_group.SetInt("InterfaceScale", 250);
    m_group.SetInt("Reflections", 3);
    m_group.SetInt("Bloom", 3);
    // The lowering bound has a key of its own beside the value's key, which is why it can survive
    // when the value is reset.
    m_group.SetInt("GameRenderScale_MaxLower", 120);
    // The render scale default depends on the dpi. Fixing it at 96 makes the reset value exactly
    // 100.
    m_display.windowDpi = 96.0f;

    const struct {
        std::int32_t version;
        // True means that the stored value survives when settings of that version are loaded.
        // Brightness and reflections are kept from version 2, ground blending from 6, interface
        // scale from 9 and render scale from 10. Ground decor is reset at 2 and kept at 5.
        bool brightness, groundBlending, groundDecor, renderScale, interfaceScale, reflections;  // kept
    } cases[] = {
        {1, false, false, false, false, false, false},
        {2, true, false, false, false, false, true},
        {5, true, false, true, false, false, true},
        {6, true, true, true, false, false, true},
        {8, true, true, true, false, false, true},
        {9, true, true, true, false, true, true},
        {10, true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // A new block for each version keeps values loaded in the previous pass from hiding a
        // reset that did not happen.
        auto block = Make();
        block->Load(false, c.version);
        EXPECT_EQ(block->brightness.Get(), c.brightness ? 4 : 2);
        EXPECT_EQ(block->groundBlending.Get(), c.groundBlending ? 0 : 1);
        EXPECT_EQ(block->groundDecor.Get(), c.groundDecor ? 0 : 1);
        EXPECT_EQ(block->gameRenderScale.Get(), c.renderScale ? 150u : 100u);
        EXPECT_EQ(block->gameRenderScale.GetMaxLower(), 120u);  // the bound is read in every case
        EXPECT_EQ(block->interfaceScale.Get(), c.interfaceScale ? 250u : 100u);
        EXPECT_EQ(block->reflections.Get(), c.reflections ? 3 : 1);
        EXPECT_EQ(block->bloom.Get(), 3);  // not gated
    }
    auto reset = Make();
    // At version 10 the table above keeps every listed setting, so the defaults seen here come
    // from the first argument alone: true passes over the stored values.
    reset->Load(true, 10);
    EXPECT_EQ(reset->bloom.Get(), 1);
    EXPECT_EQ(reset->brightness.Get(), 2);
}

TEST_F(GraphicsOptionsTest, WindowModeKeepsTheFullScreenSize)
{
    m_group.SetInt("FullScreenWidth", 2560);
    m_group.SetInt("FullScreenHeight", 1440);
    auto block = Make();
    // No window mode is stored in this test, so the mode comes out as 2, while the stored size is
    // read along with it.
    block->windowMode.Load(false);
    EXPECT_EQ(block->windowMode.Get(), 2);
    EXPECT_EQ(block->windowMode.GetFullscreenWidth(), 2560);
    EXPECT_EQ(block->windowMode.GetFullscreenHeight(), 1440);
    block->windowMode.Set(3);
    m_display.monitor = kor::MonitorSize{1680, 1050};
    // EnterFullscreen replaces the remembered 2560 by 1440 with the monitor's size, so it has to
    // run before Store for 1680 to be written.
    EXPECT_TRUE(block->windowMode.EnterFullscreen());
    block->Store();
    std::int64_t width = 0;
    // ASSERT stops the test when the key is absent, so that width is not compared while it still
    // holds its initial 0.
    ASSERT_TRUE(m_group.GetInt(width, "FullScreenWidth"));
    EXPECT_EQ(width, 1680);
}

// ---- changes and presets

TEST_F(GraphicsOptionsTest, GraphicsOptionsChangeOnlyWithAUsableContext)
{
    auto block = Make();
    block->bloom.Set(2);
    block->groundBlending.Set(0);
    // From here on, bloom refuses both a direct Set and the preset record and stays at 2. Ground
    // blending still follows the record from 0 to 1.
    m_display.contextUsable = false;
    block->bloom.Set(3);
    block->ApplyPresetRecord(kor::kGraphicsPresets[5]);
    EXPECT_EQ(block->bloom.Get(), 2);
    EXPECT_EQ(block->groundBlending.Get(), 1);  // not held back by the context...

    bool mayBlend = false;
    // The predicate captures mayBlend by reference, so changing the variable later changes the
    // answer without setting a new predicate.
    block->groundBlending.SetBlendPredicate([&] { return mayBlend; });
    block->groundBlending.Set(0);
    EXPECT_EQ(block->groundBlending.Get(), 1);  // ...but by the client's predicate
    mayBlend = true;
    // The blend predicate now agrees, so this callback is what refuses the next Set. Either of the
    // two is enough to block a change.
    block->groundBlending.SetCanChange([] { return false; });
    block->groundBlending.Set(0);
    EXPECT_EQ(block->groundBlending.Get(), 1);
}

TEST_F(GraphicsOptionsTest, AdjustabilityOfTheSpecialKinds)
{
    auto block = Make();
    // DOF can be adjusted from draw distance 1 upwards. That is a looser rule than the one for
    // recommending it, which wants 2.
    block->drawDistance.Set(0);
    EXPECT_FALSE(block->dof.IsAdjustable());
    block->drawDistance.Set(1);
    EXPECT_TRUE(block->dof.IsAdjustable());
    // The renderer is asked at each call, so the answer follows the flag both ways on the same
    // block.
    m_renderer.normalDepthTarget = false;
    EXPECT_FALSE(block->ambientOcclusion.IsAdjustable());
    m_renderer.normalDepthTarget = true;
    EXPECT_TRUE(block->ambientOcclusion.IsAdjustable());
    EXPECT_TRUE(block->windowMode.IsAdjustable());
    EXPECT_FALSE(block->windowMode.IsAvailable(true));
    EXPECT_TRUE(block->shadows.IsToggle());
    EXPECT_FALSE(block->shadowQuality.IsToggle());

    PreferenceLimits lowTier = FullLimits();
    lowTier.videoMemoryTier = 0;
    auto low = Make(lowTier);
    // Draw distance 3 meets DOF's other condition, so the refusal below comes from its range of 0
    // to 0 on this tier.
    low->drawDistance.Set(3);
    EXPECT_FALSE(low->dof.IsAdjustable());  // empty range
}

TEST_F(GraphicsOptionsTest, ApplyPresetRecordSetsModesBeforeQualitiesAndDofLast)
{
    auto block = Make();
    std::vector<std::string> order;
    const auto track = [&](kor::TypedPreferenceOption<std::int32_t>& option) {
        // The listener holds references to order and to the option inside the block. The block
        // owns the option, so the reference stays good after track returns.
        option.SetListener([&order, &option](std::int32_t, std::int32_t) { order.push_back(option.GetName()); });
    };
    track(block->groundBlending);
    track(block->antialiasingMode);
    track(block->antialiasingQuality);
    track(block->drawDistance);
    track(block->dof);
    track(block->particleQuality);
    // Blending is lowered first so that the record has a change to make there. The clear then
    // drops the events caused by this setup.
    block->groundBlending.Set(0);
    order.clear();
    block->ApplyPresetRecord(kor::kGraphicsPresets[3]);  // "High"
    // The mode re-applies its quality before the quality takes its own value.
    const std::vector<std::string> expected = {"GroundBlending",      "AntialiasingMode", "AntialiasingQuality",
                                               "AntialiasingQuality", "DrawDistance",     "ParticleQuality",
                                               "DOF"};
    // DOF comes last because whether it can be adjusted depends on draw distance, which must have
    // its new value by then. The mode comes before the quality so that the record's own quality is
    // the one that remains.
    EXPECT_EQ(order, expected);
}

// Random starting values and bounds are put through ApplyPowersave, and the results are checked
// against rules rather than fixed numbers. An option may end no higher than it started, than its
// usable lowering bound, or than the low preset's value.
TEST_F(GraphicsOptionsTest, PowerSavingNeverRaisesAnyOption)
{
    auto block = Make();
    const GraphicsPreset& low = kor::kGraphicsPresets[1];
    // The position in this list is used below as the preset field number, so the order must follow
    // the preset's fields. A new option in the wrong place would be compared with another option's
    // low value.
    std::vector<kor::TypedPreferenceOption<std::int32_t>*> options = {
        &block->antialiasingMode, &block->antialiasingQuality, &block->bloom,           &block->dof,
        &block->drawDistance,     &block->lightingQuality,     &block->shadows,         &block->shadowQuality,
        &block->texturing,        &block->reflections,         &block->ambientOcclusion, &block->anisotropicFiltering,
        &block->volumetricLighting, &block->groundDecor,       &block->smoothClipFade,  &block->canopyCutout,
        &block->entityHighlights, &block->particleQuality,     &block->groundBlending,
    };
    // The fixed seed repeats the same rounds on each run with the same standard library, so a
    // failing round number can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::int32_t> before;
        std::vector<std::int32_t> bounds;
        for (auto* option : options) {
            option->Set(std::uniform_int_distribution<std::int32_t>(option->GetMin(), option->GetMax())(random));
            // A bound of -1 lies below the minimum of options that start at 0, which brings in the
            // case where the bound cannot be used.
            option->SetMaxLower(std::uniform_int_distribution<std::int32_t>(-1, option->GetMax())(random));
        }
        // Values are read in a second loop because setting one option can move another: the
        // antialiasing mode re-applies its quality, and texturing can turn blending back on.
        // Reading them in the first loop could record values that no longer hold.
        for (auto* option : options) {
            before.push_back(option->Get());
            bounds.push_back(option->GetMaxLower());
        }
        block->ApplyPowersave(low);
        for (std::size_t i = 0; i < options.size(); ++i) {
            SCOPED_TRACE(options[i]->GetName());
            EXPECT_LE(options[i]->Get(), before[i]);
            EXPECT_GE(options[i]->Get(), options[i]->GetMin());
            // The bound counts only if it lies within the range and below the starting value. From
            // 3 with a bound of 1 the result must be at most 1; with a bound of -1 this check is
            // skipped and the others still apply.
            if (bounds[i] >= options[i]->GetMin() && bounds[i] < before[i]) {
                EXPECT_LE(options[i]->Get(), bounds[i]);
            }
            // Entries past the preset's fields have no low value to look up and are held to 1
            // instead.
            const std::int32_t lowValue = i < GraphicsOptions::kPresetFieldCount
                                              ? kor::GetPresetField(low, static_cast<std::int32_t>(i))
                                              : 1;
            // If the low value lies below the option's minimum, the minimum is the lowest it can
            // go, so the larger of the two is the limit.
            EXPECT_LE(options[i]->Get(), std::max(lowValue, options[i]->GetMin()));
        }
    }

    // From "Ultra": shadow quality falls to "Low" while shadows stay on.
    block->ApplyPresetRecord(kor::kGraphicsPresets[4]);
    // The random rounds leave their bounds behind. Raising each one to the maximum takes it out of
    // play, so the values below come from the low preset alone.
    for (auto* option : options)
        option->SetMaxLower(option->GetMax());
    block->ApplyPowersave(low);
    EXPECT_EQ(block->shadowQuality.Get(), 0);
    EXPECT_EQ(block->shadows.Get(), 1);
    EXPECT_EQ(block->particleQuality.Get(), 1);
    EXPECT_EQ(block->bloom.Get(), 0);
    EXPECT_EQ(block->groundBlending.Get(), 1);
}

}  // namespace
}  // namespace graphicsoptionstest

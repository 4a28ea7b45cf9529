// The volumetric scattering effect on the real renderer (Mesa under Xvfb): its quality levels,
// block layouts as GL reports them, the passes each level runs with the targets they need, and the
// composited pixels against a CPU evaluation of the march.
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"

#include "core/math/Quaternion.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/shaders/effects/SunlightShadowsEffect.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

// Side of the square view in pixels. The closed form check also uses it to turn pixels into ray
// directions, so it holds only for scenes of this size.
constexpr int kVolSize = 128;
constexpr std::uint32_t kVolFeatureOf(Feature f) { return static_cast<std::uint32_t>(f); }
using Slot = VolumetricScatteringEffect::TargetSlot;
using Program = VolumetricScatteringEffect::ProgramSlot;

// Runs the effect inside a real registry, together with the view, sun and shadow effects. A test
// sets the medium with SetDensity, picks a level, makes a scene with MakeScene, draws with Frame
// and compares what Read returns. SetView and MakeScene each take a size, and a resize has to go
// through both.
class VolumetricScatteringGLTest : public render::GLTestDevice {
protected:
    void SetUp() override
    {
        GLTestDevice::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before the device is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_pool = std::make_unique<render::RenderTargetPool>("volumetric", 32, -1, false);
        m_host.targets = m_pool.get();
        m_host.textureUnits = &m_units;
        // Both clocks are constant, so nothing timed through the host differs between frames or
        // runs.
        m_host.milliseconds = [] { return std::uint64_t{1000}; };
        m_host.secondsSinceStart = [] { return 1.0f; };
        m_registry = std::make_unique<EffectRegistry>(
            [this](std::uint32_t feature) -> std::unique_ptr<Effect> {
                // The registry calls this to make the effect for a feature. The quality and point
                // light features need no behaviour of their own here, so a placeholder is enough
                // to let them be switched.
                switch (static_cast<Feature>(feature)) {
                case Feature::VIEW_TRANSFORMS: return std::make_unique<ViewTransformsEffect>();
                case Feature::VIEWPORTLOOKUPSCALE: return std::make_unique<ViewportLookupScaleEffect>();
                case Feature::SUNLIGHT_DIRECT_LIGHTING: return std::make_unique<SunlightEffect>(m_host);
                case Feature::SUNLIGHT_SHADOWS: return std::make_unique<SunlightShadowsEffect>(&m_host);
                case Feature::VOLUMETRIC_SCATTERING: return std::make_unique<VolumetricScatteringEffect>(&m_host);
                case Feature::SHADOWS_QUALITY_HIGH:
                case Feature::SHADOWS_QUALITY_ULTRA:
                case Feature::VOLUMETRIC_SCATTERING_POINT_LIGHTS: return std::make_unique<PlaceholderEffect>();
                default: return nullptr;
                }
            },
            true);
        // ULTRA is left off, so the march starts with HIGH shadows; the shadow quality test swaps
        // the two.
        for (Feature f : {Feature::VIEW_TRANSFORMS, Feature::VIEWPORTLOOKUPSCALE, Feature::SUNLIGHT_DIRECT_LIGHTING,
                          Feature::SUNLIGHT_SHADOWS, Feature::SHADOWS_QUALITY_HIGH})
            m_registry->SetFeature(kVolFeatureOf(f), true);
        m_registry->SetFeature(kVolFeatureOf(Feature::VOLUMETRIC_SCATTERING), true);
        m_quad = std::make_unique<render::QuadGeometry>();
        // Needs the view transforms effect, so it comes after the features are switched on.
        SetView(kVolSize, kVolSize);
        // The sun straight behind the camera, white; the shadow block's zero fade distance leaves
        // every point lit.
        auto* sun = static_cast<SunlightEffect*>(m_registry->GetEffect(kVolFeatureOf(Feature::SUNLIGHT_DIRECT_LIGHTING)));
        sun->m_block.invSunDirection = {0.0f, 0.0f, -1.0f, 0.0f};
        sun->m_block.sunColour = {1.0f, 1.0f, 1.0f, 1.0f};
        // The assignments above change only the CPU copy; the upload passes them on to the
        // shaders.
        sun->m_holder.Upload(&sun->m_block, sizeof sun->m_block);
    }
    void TearDown() override
    {
        // Scene targets and effects go before the pool that the effects reach through the host,
        // and the base class takes down the device last, when no member holds GL objects any more.
        m_colour = {};
        m_depth = {};
        m_registry.reset();
        m_quad.reset();
        m_pool.reset();
        GLTestDevice::TearDown();
    }

    VolumetricScatteringEffect& Vol()
    {
        // The cast is unchecked. It holds because SetUp switches the feature on and the factory
        // makes exactly this type for it.
        return *static_cast<VolumetricScatteringEffect*>(
            m_registry->GetEffect(kVolFeatureOf(Feature::VOLUMETRIC_SCATTERING)));
    }

    // A camera at the origin looking along +z (near 10, far 10000) over a width x height view.
    void SetView(int width, int height)
    {
        render::CameraTransform camera;
        // A quarter turn in radians, so on a square view the rays at the edges lean 45 degrees
        // from the axis.
        camera.fovY = 1.5707964f;
        camera.aspect = static_cast<float>(width) / static_cast<float>(height);
        camera.nearPlane = 10.0f;
        camera.farPlane = 10000.0f;
        auto* transforms = static_cast<ViewTransformsEffect*>(m_registry->GetEffect(kVolFeatureOf(Feature::VIEW_TRANSFORMS)));
        render::ViewTransforms::SetFromCamera(transforms->m_block, camera);
        m_viewport = {0, 0, width, height, 0.0f, 1.0f};
    }

    // The scene: colour and depth targets of the view's size, cleared to colour and depth.
    void MakeScene(int width, int height, const render::ClearColourValue& colour, float depth)
    {
        render::TextureDesc colourDesc;
        colourDesc.width = width;
        colourDesc.height = height;
        colourDesc.format = render::TextureFormat_RGBA8;
        render::TextureDesc depthDesc = colourDesc;
        depthDesc.format = render::TextureFormat_D32F;
        const render::TextureDesc none;
        // Each call makes a new target, so a scene never carries over pixels from an earlier
        // frame, and one of another size needs no resizing.
        m_colour = kor::MakeShared<render::RenderTarget_OGL>();
        ASSERT_TRUE(m_colour->Initialise("Scene", GL_TEXTURE_2D, &colourDesc, 1, depthDesc,
                                         render::RenderTargetFlag_Synchronous));
        // Colour and depth live in one target; the second pointer exists because Prepare takes
        // them separately.
        m_depth = m_colour;
        m_context->Clear(m_colour.Get(), &colour, 1, depth, 0, 0x4100);
    }

    // Render follows only when Prepare accepts the frame. ShouldRun is not asked, so tests with an
    // idle effect still go through Prepare.
    void Frame()
    {
        VolumetricScatteringEffect& effect = Vol();
        if (effect.Prepare(*m_registry, *m_context, m_colour.Get(), m_depth.Get(), m_viewport))
            effect.Render(*m_registry, *m_context, m_colour.Get(), m_viewport, *m_quad);
    }

    std::vector<std::uint8_t> Read(int width, int height)
    {
        // Four bytes per pixel without row padding: channel c of pixel (x, y) is at (y * width +
        // x) * 4 + c. The cast comes first so that the product is computed as size_t.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        m_context->ReadPixels(m_colour.Get(), pixels.data(), render::TextureFormat_RGBA8, width, height);
        return pixels;
    }

    // The same matrices SetView filled in, so the CPU check rebuilds its rays from the effect's
    // own camera.
    const render::ViewTransforms& View()
    {
        return static_cast<ViewTransformsEffect*>(m_registry->GetEffect(kVolFeatureOf(Feature::VIEW_TRANSFORMS)))->m_block;
    }

    // The medium all the pixel tests share. VolExpectClosedForm repeats the lit colour, the unlit
    // 0.1 and the default g of 0.5 as literals, so a change here has to be made there too.
    void SetDensity(float density, float skyMieG = 0.8f)
    {
        VolumetricEnvironment values;
        values.skyMieG = skyMieG;
        values.density = density;
        values.sunScatterX = 1.0f;
        values.sunScatterY = 1.0f;
        values.parameterZ = 1.0f;
        values.parameterW = 1.0f;
        values.mieG = 0.5f;
        values.litColour = {1.0f, 0.5f, 0.25f};
        values.unlitColour = {0.1f, 0.1f, 0.1f};
        Vol().SetEnvironmentParameters(values, 0, 0);
    }

    BindingSlotTable m_units{16, 0};
    // Effects are given this object's address or a reference to it, so it is declared before the
    // registry and outlives it.
    EffectHost m_host;
    std::unique_ptr<render::RenderTargetPool> m_pool;
    std::unique_ptr<EffectRegistry> m_registry;
    std::unique_ptr<render::QuadGeometry> m_quad;
    kor::shared_ptr<render::RenderTarget_OGL> m_colour;
    kor::shared_ptr<render::RenderTarget_OGL> m_depth;
    render::Viewport m_viewport{};
};

TEST_F(VolumetricScatteringGLTest, QualityLevelsSetSamplesTemporalResolutionAndLights)
{
    VolumetricScatteringEffect& effect = Vol();
    ASSERT_TRUE(effect.CanEnable());
    struct Row {
        std::int32_t level;
        std::int32_t samples;
        bool temporal;
        bool half;
        bool lights;
        std::int64_t budget;
    };
    // The order of the rows matters. Levels 5 and 6 keep the settings of the level before them and
    // only turn half resolution off: 5 after 4 still has 12 samples and accumulation, while 6
    // after 0 has 8 samples and none.
    const Row rows[] = {{0, 8, false, true, false, 4},  {1, 6, true, true, false, 4},  {2, 7, true, true, false, 1},
                        {3, 10, true, true, false, 2},  {4, 12, true, false, true, 4}, {5, 12, true, false, true, 4},
                        {0, 8, false, true, false, 4},  {6, 8, false, false, false, 4}};
    for (const Row& row : rows) {
        ASSERT_TRUE(effect.OnQualityChanged(row.level)) << row.level;
        EXPECT_EQ(effect.GetSampleCount(), row.samples) << row.level;
        EXPECT_EQ(effect.IsTemporal(), row.temporal) << row.level;
        EXPECT_EQ(effect.IsHalfResolution(), row.half) << row.level;
        EXPECT_EQ(effect.ArePointLightsOn(), row.lights) << row.level;
        EXPECT_EQ(effect.GetLightBudget(), row.budget) << row.level;
        // All six programs must exist at each level, including those the level does not run, such
        // as reprojection at level 0.
        for (Program p : {Program::kMarchProgram, Program::kBlurProgram, Program::kUpsampleProgram,
                          Program::kApplyProgram, Program::kReprojectionProgram, Program::kDownsampleProgram})
            EXPECT_NE(effect.GetProgram(p), nullptr) << row.level << " program " << p;
        const bool scatteringOnly = effect.GetMarchFragmentText().find("#define OUTPUT_SCATTERING_ONLY 1") != std::string::npos;
        // Only the last row is neither half size nor temporal. There the march output goes
        // straight to the scene; in the other rows it feeds further passes and holds scattering
        // alone.
        EXPECT_EQ(scatteringOnly, row.half || row.temporal) << row.level;
    }
    EXPECT_FALSE(effect.OnQualityChanged(-1));
    // A refused level also drops the programs, so the effect does not go on with those of the
    // previous level.
    EXPECT_EQ(effect.GetProgram(Program::kMarchProgram), nullptr);
}

// Offsets of the CPU blocks against what GL reports for the programs that declare them.
TEST_F(VolumetricScatteringGLTest, BlockLayoutsMatchTheCpuCopies)
{
    // Point lights are on at this level, and their arrays are among the members compared below.
    ASSERT_TRUE(Vol().OnQualityChanged(4));
    // Returns the block's size in bytes, or -1 when the program has no active block of that name,
    // so a missing block fails the comparison instead of passing unnoticed.
    const auto blockSize = [](render::ShaderProgram_OGL* program, const char* name) {
        const GLuint gl = program->GetGLProgram();
        const GLuint index = glGetUniformBlockIndex(gl, name);
        GLint size = -1;
        if (index != GL_INVALID_INDEX)
            glGetActiveUniformBlockiv(gl, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        return size;
    };
    // Works like blockSize for one member: an unknown name keeps GL_INVALID_INDEX and gives -1,
    // which no offsetof can equal.
    const auto offset = [](render::ShaderProgram_OGL* program, const char* name) {
        const GLuint gl = program->GetGLProgram();
        GLuint index = GL_INVALID_INDEX;
        glGetUniformIndices(gl, 1, &name, &index);
        GLint value = -1;
        if (index != GL_INVALID_INDEX)
            glGetActiveUniformsiv(gl, 1, &index, GL_UNIFORM_OFFSET, &value);
        return value;
    };
    render::ShaderProgram_OGL* march = Vol().GetProgram(Program::kMarchProgram);
    EXPECT_EQ(blockSize(march, "VolumetricScatteringConsts"), 432);
    EXPECT_EQ(blockSize(march, "ViewTransforms"), 400);
    EXPECT_EQ(blockSize(Vol().GetProgram(Program::kReprojectionProgram), "TemporalReprojectionConsts"), 96);
    EXPECT_EQ(blockSize(Vol().GetProgram(Program::kBlurProgram), "BilateralBlur"), 32);
    struct Member {
        const char* name;
        std::size_t offset;
    };
    // The GL names are the shader's spelling and can be longer than the CPU field's. For arrays,
    // element [0] is asked for, since its offset is where the array starts.
    const Member members[] = {
        {"uSampleCount", offsetof(VolumetricScatteringBlock, uSampleCount)},
        {"uRaymarchSampleJitter", offsetof(VolumetricScatteringBlock, uRaymarchSampleJitter)},
        {"uVolumetricLitFogColour", offsetof(VolumetricScatteringBlock, uVolumetricLitFogColour)},
        {"uVolumetricUnlitFogColour", offsetof(VolumetricScatteringBlock, uVolumetricUnlitFogColour)},
        {"uVolumetricDitherMat", offsetof(VolumetricScatteringBlock, uVolumetricDitherMat)},
        {"uMieG", offsetof(VolumetricScatteringBlock, uMieG)},
        {"uVolumetricScatteringParameters", offsetof(VolumetricScatteringBlock, uVolumetricScatteringParameters)},
        {"uVolumetricPointLightInScatter_SpareYZW", offsetof(VolumetricScatteringBlock, uVolumetricPointLightInScatter)},
        {"uVolumetricPointLight_Position_Radius[0]", offsetof(VolumetricScatteringBlock, uPointLightPositionRadius)},
        {"uVolumetricPointLight_Offset_AttenuationBias[0]",
         offsetof(VolumetricScatteringBlock, uPointLightOffsetAttenuationBias)},
        {"uVolumetricPointLight_Colour_Ceiling[0]", offsetof(VolumetricScatteringBlock, uPointLightColourCeiling)},
        {"uVolumetricPointLight_ScatterModelLightIntensity_ShadowIndex_UseRadius_SpareW[0]",
         offsetof(VolumetricScatteringBlock, uPointLightIntensityShadowIndexUseRadius)},
        {"uZBufferParams", offsetof(render::ViewTransforms, uZBufferParams)},
        {"uInvViewProjMatrix", offsetof(render::ViewTransforms, uInvViewProjMatrix)},
    };
    for (const Member& m : members)
        EXPECT_EQ(offset(march, m.name), static_cast<GLint>(m.offset)) << m.name;
    render::ShaderProgram_OGL* reprojection = Vol().GetProgram(Program::kReprojectionProgram);
    EXPECT_EQ(offset(reprojection, "uTROPtions"), static_cast<GLint>(offsetof(TemporalReprojectionBlock, uTROPtions)));
    EXPECT_EQ(offset(reprojection, "uTotalAccumulationFrames"),
              static_cast<GLint>(offsetof(TemporalReprojectionBlock, uTotalAccumulationFrames)));
}

TEST_F(VolumetricScatteringGLTest, EachLevelRunsItsPassesOverItsTargets)
{
    VolumetricScatteringEffect& effect = Vol();
    SetDensity(100.0f);
    MakeScene(kVolSize, kVolSize, {{0.5f, 0.5f, 0.5f, 1.0f}}, 0.99f);
    ASSERT_TRUE(effect.OnQualityChanged(0));
    Frame();
    // Kept as a copy, because the counts run on when the level changes.
    const auto counts0 = effect.GetPassCounts();
    EXPECT_EQ(counts0[Program::kMarchProgram], 1u);
    EXPECT_EQ(counts0[Program::kDownsampleProgram], 1u);
    // The blur takes two passes per frame, the other programs at most one at this level.
    EXPECT_EQ(counts0[Program::kBlurProgram], 2u);
    EXPECT_EQ(counts0[Program::kUpsampleProgram], 1u);
    EXPECT_EQ(counts0[Program::kReprojectionProgram], 0u);
    EXPECT_NE(effect.GetTarget(Slot::kHalfResDepth), nullptr);
    // Without accumulation there is no history, so its targets must not be allocated.
    for (Slot s : {Slot::kReprojectionA, Slot::kReprojectionB, Slot::kPrevDepth, Slot::kPreviousResolved})
        EXPECT_EQ(effect.GetTarget(s), nullptr) << s;
    EXPECT_EQ(effect.GetTarget(Slot::kVolumetrics1)->GetColourTextures()[0]->GetDesc().width, kVolSize / 2);

    // Level 4: full size, temporal, composite by the apply program; the first frame copies the
    // history first.
    ASSERT_TRUE(effect.OnQualityChanged(4));
    Frame();
    auto counts = effect.GetPassCounts();
    // One march from level 0 plus one from this frame. The downsample count below stays at 1
    // because full resolution needs no smaller depth.
    EXPECT_EQ(counts[Program::kMarchProgram], 2u);
    EXPECT_EQ(counts[Program::kReprojectionProgram], 1u);
    EXPECT_EQ(counts[Program::kApplyProgram], 1u);
    EXPECT_EQ(counts[Program::kDownsampleProgram], 1u);
    EXPECT_EQ(effect.GetHistoryCopies(), 1u);
    EXPECT_EQ(effect.GetTarget(Slot::kHalfResDepth), nullptr);
    EXPECT_NE(effect.GetTarget(Slot::kPreviousResolved), nullptr);
    EXPECT_EQ(effect.GetTarget(Slot::kVolumetrics1)->GetColourTextures()[0]->GetDesc().width, kVolSize);
    // Swapped, not copied: the next frame copies nothing and every target is held once.
    Frame();
    EXPECT_EQ(effect.GetHistoryCopies(), 1u);
    for (std::size_t a = 0; a < Slot::kTargetCount; ++a) {
        for (std::size_t b = a + 1; b < Slot::kTargetCount; ++b) {
            // Empty slots are skipped since two of them would compare equal. Only the first of the
            // pair needs the test: a held target already differs from a null one.
            if (effect.GetTarget(static_cast<Slot>(a)) != nullptr) {
                EXPECT_NE(effect.GetTarget(static_cast<Slot>(a)), effect.GetTarget(static_cast<Slot>(b))) << a << b;
            }
        }
    }

    // A resize rebuilds the targets and the next temporal frame copies the history again.
    SetView(96, 64);
    MakeScene(96, 64, {{0.5f, 0.5f, 0.5f, 1.0f}}, 0.99f);
    Frame();
    // The old history has the wrong size, so this frame has to seed it again, which takes the
    // count from 1 to 2.
    EXPECT_EQ(effect.GetHistoryCopies(), 2u);
    EXPECT_EQ(effect.GetTarget(Slot::kResolved)->GetColourTextures()[0]->GetDesc().width, 96);
}

TEST_F(VolumetricScatteringGLTest, ShadowQualityChangeRebuildsTheMarch)
{
    VolumetricScatteringEffect& effect = Vol();
    SetDensity(100.0f);
    MakeScene(kVolSize, kVolSize, {{0.5f, 0.5f, 0.5f, 1.0f}}, 0.99f);
    ASSERT_TRUE(effect.OnQualityChanged(1));
    Frame();
    EXPECT_EQ(effect.GetShadowQualityIndex(), 2);
    EXPECT_NE(effect.GetMarchFragmentText().find("SHADOWS_QUALITY_HIGH"), std::string::npos);
    // Taken as a baseline, because choosing the level and the first frame may already have counted
    // builds.
    const std::uint32_t rebuilds = effect.GetRebuildCount();
    m_registry->SetFeature(kVolFeatureOf(Feature::SHADOWS_QUALITY_HIGH), false);
    m_registry->SetFeature(kVolFeatureOf(Feature::SHADOWS_QUALITY_ULTRA), true);
    Frame();
    EXPECT_EQ(effect.GetShadowQualityIndex(), 3);
    // Swapping two features costs a single rebuild, and the unchanged frame after it adds none.
    EXPECT_EQ(effect.GetRebuildCount(), rebuilds + 1);
    EXPECT_NE(effect.GetMarchFragmentText().find("SHADOWS_QUALITY_ULTRA"), std::string::npos);
    Frame();
    EXPECT_EQ(effect.GetRebuildCount(), rebuilds + 1);
}

TEST_F(VolumetricScatteringGLTest, DensityZeroLeavesTheSceneExactly)
{
    VolumetricScatteringEffect& effect = Vol();
    SetDensity(0.0f);
    EXPECT_FALSE(effect.ShouldRun(*m_registry));
    // These levels cover half size without history, half size with history and full size with
    // history, so each way of compositing must leave the pixels alone.
    for (std::int32_t level : {0, 1, 4}) {
        MakeScene(kVolSize, kVolSize, {{0.2f, 0.4f, 0.6f, 1.0f}}, 0.5f);
        // Read back rather than worked out from the clear colour, so rounding to eight bits cannot
        // cause a difference.
        const std::vector<std::uint8_t> before = Read(kVolSize, kVolSize);
        ASSERT_TRUE(effect.OnQualityChanged(level));
        Frame();
        EXPECT_EQ(Read(kVolSize, kVolSize), before) << level;
    }
}

TEST_F(VolumetricScatteringGLTest, MissingTargetsDrawNothing)
{
    VolumetricScatteringEffect& effect = Vol();
    SetDensity(100.0f);
    MakeScene(kVolSize, kVolSize, {{0.2f, 0.4f, 0.6f, 1.0f}}, 0.5f);
    const std::vector<std::uint8_t> before = Read(kVolSize, kVolSize);
    ASSERT_TRUE(effect.OnQualityChanged(1));
    // No depth target: no targets are made and the frame draws nothing.
    EXPECT_FALSE(effect.Prepare(*m_registry, *m_context, m_colour.Get(), nullptr, m_viewport));
    // Called although Prepare refused, which Frame would not do: Render itself must draw nothing
    // without its targets.
    effect.Render(*m_registry, *m_context, m_colour.Get(), m_viewport, *m_quad);
    EXPECT_EQ(effect.GetTarget(Slot::kResolved), nullptr);
    EXPECT_EQ(effect.GetPassCounts()[Program::kMarchProgram], 0u);
    // An empty viewport makes none either.
    EXPECT_FALSE(effect.Prepare(*m_registry, *m_context, m_colour.Get(), m_depth.Get(), {0, 0, 0, 0, 0.0f, 1.0f}));
    EXPECT_EQ(Read(kVolSize, kVolSize), before);
    // The next frame with both tries again.
    Frame();
    EXPECT_NE(effect.GetTarget(Slot::kResolved), nullptr);
    // Exactly one march in total, so neither refused attempt ran a pass.
    EXPECT_EQ(effect.GetPassCounts()[Program::kMarchProgram], 1u);
}

// With every point lit and a uniform medium the march sums to the closed form of the integral
// along the pixel's ray of length L (whatever the sample count and jitter): the colour times
// exp(-s L) plus the in-scattered light (1 - exp(-s L)) (lit colour x phase + unlit). Checks nine
// pixels of the scene cleared to grey at clearDepth against it, within tolerance. The ray ends at
// maxLength at most, and g is the phase's asymmetry.
void VolExpectClosedForm(const std::vector<std::uint8_t>& pixels, const render::ViewTransforms& view, float density,
                      float clearDepth, float tolerance, float g = 0.5f, float maxLength = 1.0e30f)
{
    // Extinction per unit of length. A density of 200 gives 0.0004, so light falls to about 0.135
    // over a ray of 5000.
    const float s = density * 2.0e-6f;
    const float lit[3] = {1.0f, 0.5f, 0.25f};
    for (int y : {8, 64, 120}) {
        // Pixels near the corners, the edges and the centre vary both the ray length and the angle
        // to the sun.
        for (int x : {8, 64, 120}) {
            // Half a pixel is added to hit the pixel centre: x = 64 gives 64.5 / 128 = 0.5039,
            // just right of the middle.
            const float u = (static_cast<float>(x) + 0.5f) / kVolSize;
            const float v = (static_cast<float>(y) + 0.5f) / kVolSize;
            // Maps 0..1 to GL's clip range of -1..1 on all three axes; a depth of 0.999 becomes
            // 0.998.
            const float clip[4] = {u * 2.0f - 1.0f, v * 2.0f - 1.0f, clearDepth * 2.0f - 1.0f, 1.0f};
            float world[4];
            // The first index of m is the column, so this is the matrix times a column vector.
            for (int j = 0; j < 4; ++j)
                world[j] = view.uInvViewProjMatrix.m[0][j] * clip[0] + view.uInvViewProjMatrix.m[1][j] * clip[1] +
                           view.uInvViewProjMatrix.m[2][j] * clip[2] + view.uInvViewProjMatrix.m[3][j] * clip[3];
            // After the divide by w this is a world position. The camera sits at the origin, so it
            // is also the ray, and its length is the distance to the surface.
            const float px = world[0] / world[3], py = world[1] / world[3], pz = world[2] / world[3];
            const float surface = std::sqrt(px * px + py * py + pz * pz);
            // The dot product of the ray direction with the direction to the sun, (0, 0, -1). It
            // is close to -1 at the centre, where the view points away from the sun.
            const float cosTheta = -pz / surface;
            // Only the marched length is capped; the angle above still uses the whole ray.
            const float length = std::min(surface, maxLength);
            // The Henyey-Greenstein phase function. At the centre g = 0.5 gives 0.75 / (4 pi x
            // 3.375), about 0.018; g = 0 gives 1 / (4 pi), about 0.080, in all directions.
            const float phase = (1.0f - g * g) / (4.0f * 3.14159265f * std::pow(1.0f + g * g - 2.0f * g * cosTheta, 1.5f));
            const float t = std::exp(-s * length);
            for (int c = 0; c < 3; ++c) {
                // The leading 0.5 is the grey the callers clear to. For red at the centre with
                // density 200 and depth 0.999, t is about 0.135, so the sum is 0.068 + 0.118 x
                // 0.865, about 0.169.
                const float expected = 0.5f * t + (lit[c] * phase + 0.1f) * (1.0f - t);
                const float got = pixels[(static_cast<std::size_t>(y) * kVolSize + x) * 4 + c] / 255.0f;
                EXPECT_NEAR(got, expected, tolerance) << x << "," << y << " channel " << c;
            }
        }
    }
}

// Full resolution without accumulation (level 0, then 5) marches straight into the scene.
TEST_F(VolumetricScatteringGLTest, MarchMatchesTheClosedFormOnTheCpu)
{
    VolumetricScatteringEffect& effect = Vol();
    const float density = 200.0f;
    SetDensity(density);
    ASSERT_TRUE(effect.ShouldRun(*m_registry));
    ASSERT_TRUE(effect.OnQualityChanged(0));
    ASSERT_TRUE(effect.OnQualityChanged(5));
    // The closed form test relies on this state, which comes from taking level 0 before 5, so it
    // is asserted before drawing.
    ASSERT_FALSE(effect.IsHalfResolution());
    ASSERT_FALSE(effect.IsTemporal());
    // Just short of the far plane, about 5000 units away at the centre, so the pixels count as
    // surface and use g = 0.5 rather than the sky's.
    MakeScene(kVolSize, kVolSize, {{0.5f, 0.5f, 0.5f, 1.0f}}, 0.999f);
    Frame();
    VolExpectClosedForm(Read(kVolSize, kVolSize), View(), density, 0.999f, 2.5f / 255.0f);
}

// Sky pixels (the cleared far-plane depth) march only as far as the sun's shadows reach, with the
// sky's phase: the far plane lies 10000 away, the shadow distance 3000; the sky's g is 0 (even).
TEST_F(VolumetricScatteringGLTest, SkyPixelsMarchToTheShadowDistanceWithTheSkyPhase)
{
    VolumetricScatteringEffect& effect = Vol();
    auto* shadows =
        static_cast<SunlightShadowsEffect*>(m_registry->GetEffect(kVolFeatureOf(Feature::SUNLIGHT_SHADOWS)));
    shadows->m_block.uSunlightFadeAttenParams = {3000.0f, 3000.0f, 0.0f, 0.0f};
    // The new distances reach the shaders only through this upload.
    shadows->UploadBlock();
    const float density = 200.0f;
    // Only the sky's g becomes 0. The surface value stays 0.5, so using the wrong one would show
    // in the result.
    SetDensity(density, 0.0f);
    ASSERT_TRUE(effect.OnQualityChanged(0));
    ASSERT_TRUE(effect.OnQualityChanged(5));
    MakeScene(kVolSize, kVolSize, {{0.5f, 0.5f, 0.5f, 1.0f}}, 1.0f);
    Frame();
    // Each ray is at least 10000 long and is cut to 3000, which leaves exp(-1.2), about 0.30, of
    // the scene; the full length would leave about 0.02.
    VolExpectClosedForm(Read(kVolSize, kVolSize), View(), density, 1.0f, 2.5f / 255.0f, 0.0f, 3000.0f);
}

// Level 4 accumulates over frames (march, reprojection, blur, composite): after the sixteen frames
// of its accumulation the scene matches the same closed form within 4/255.
TEST_F(VolumetricScatteringGLTest, AccumulationConvergesToTheMarch)
{
    VolumetricScatteringEffect& effect = Vol();
    const float density = 200.0f;
    SetDensity(density);
    ASSERT_TRUE(effect.OnQualityChanged(4));
    std::vector<std::uint8_t> pixels;
    for (int frame = 0; frame < 16; ++frame) {
        // The scene is made afresh each time because Frame composites into it; otherwise the fog
        // of earlier frames would be fogged again.
        MakeScene(kVolSize, kVolSize, {{0.5f, 0.5f, 0.5f, 1.0f}}, 0.999f);
        Frame();
    }
    // One copy over all sixteen frames: a new scene target of the same size must not restart the
    // history.
    EXPECT_EQ(effect.GetHistoryCopies(), 1u);
    VolExpectClosedForm(Read(kVolSize, kVolSize), View(), density, 0.999f, 4.0f / 255.0f);
}

}  // namespace
}  // namespace kor::graphics

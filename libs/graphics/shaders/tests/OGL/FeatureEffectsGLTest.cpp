/*
 * Runs the feature effects against a real GL device and checks what reaches the programs: block
 * bindings, block layouts, uniform values and drawn pixels. The fixture makes a context, a render
 * target pool and an effect host, and builds the effect registry on first use, because effects
 * depend on the device capabilities found at that time. Most tests then build a small program,
 * apply the effects to it and either draw or read the uniforms back. Tests for devices without
 * uniform buffers clear that capability before the registry or effect is made.
 */
#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/ShaderSnippets.h"
#include "graphics/shaders/ShaderSource.h"
#include "graphics/shaders/effects/CausticsEffect.h"
#include "graphics/shaders/effects/DebugEffect.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/shaders/effects/SimpleScatteringEffect.h"
#include "graphics/shaders/effects/SunlightShadowsEffect.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/WaterEffects.h"
#include "graphics/shaders/tests/OGL/StageCompileLog.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexLayout.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// The type given to aPosition in the layout that Build uses; the small stage texts in these tests
// read that attribute as a vec2.
constexpr std::uint8_t kEffectTestFloat2 = 1;

// A feature's enumerator value is its bit position in the mask, so the cast is all the translation
// needed.
FeatureMask MaskOf(std::initializer_list<Feature> features)
{
    FeatureMask mask;
    for (Feature f : features)
        mask.Set(static_cast<std::uint32_t>(f));
    return mask;
}

// A model program with every model-side effect block, and a water program with the water blocks.
FeatureMask ModelEffectsMask()
{
    // Two tests rely on this set: the binding points and the block layouts of the model program.
    // Taking a feature out removes its block from the program, and both tests then stop at the
    // missing block index.
    return MaskOf({Feature::VIEW_TRANSFORMS, Feature::CLIP_PLANE, Feature::SUNLIGHT_DIRECT_LIGHTING,
                   Feature::LIGHT_SCATTERING, Feature::CAUSTICS, Feature::STIPPLE_TRANSPARENCY_CUTOUT,
                   Feature::DEBUG_MODE});
}

FeatureMask WaterEffectsMask()
{
    // Serves the same two tests for the water program, and also the plain uniform test of the
    // water layers, which takes its block declarations from sources built with this mask.
    return MaskOf({Feature::VIEW_TRANSFORMS, Feature::WATER_COMMON, Feature::WATER_NORMAL_MAPS,
                   Feature::WATER_EXTINCTION_FOAM, Feature::WATER_EMISSIVE});
}

// SetUp installs this handler, so a block binding that GL refuses fails whichever test is running,
// even one that does not look at bindings. ADD_FAILURE lets the test go on.
void FailOnBlockError(const char* block, std::uint32_t binding, std::uint32_t error)
{
    ADD_FAILURE() << "GL error " << error << " binding " << block << " at " << binding;
}

// Global because the handler is a plain function pointer and has no place for a test's own data.
// It keeps its contents between tests, so a test must clear it before use.
std::vector<std::string> g_blockErrors;
// Writes an entry such as "ClipPlane 7". The GL error code is left out, so a test can compare
// entries without knowing the code.
void RecordBlockError(const char* block, std::uint32_t binding, std::uint32_t)
{
    g_blockErrors.push_back(std::string(block) + " " + std::to_string(binding));
}

class FeatureEffectsGLTest : public render::ProgramTestFixture {
protected:
    void SetUp() override
    {
        ProgramTestFixture::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function. Without
        // this check the lines below would go on to use a context on a machine that has none.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(CreateContext(false));
        SetUniformBlockErrorFunction(&FailOnBlockError);
        pool = std::make_unique<render::RenderTargetPool>("effects", 16, -1, false);
        host.textureUnits = &units;
        host.targets = pool.get();
        // Reads the member when called, not when the host is set up, so a test can change seconds
        // after the registry exists and the effects will see the new time.
        host.secondsSinceStart = [this] { return seconds; };
    }
    void TearDown() override
    {
        // Takes the handler away first, whichever one the test left installed. The registry goes
        // before the pool because its effects were given the pool through host, and both go before
        // the base class ends the device that their GL objects belong to.
        SetUniformBlockErrorFunction(nullptr);
        registry.reset();
        pool.reset();
        ProgramTestFixture::TearDown();
    }
    bool UniformBuffers() const { return m_device->deviceCaps.m_GLUniformBufferObject; }

    // The registry made again for a device with or without uniform buffers, with feature on; null
    // when the device has no uniform buffers to try.
    EffectRegistry* RegistryWith(bool buffers, Feature feature)
    {
        // Reads the same capability that the line below overwrites. Callers must therefore try
        // true before false: after a call with false, a later call with true would find no uniform
        // buffers and return null.
        if (buffers && !UniformBuffers())
            return nullptr;
        m_device->deviceCaps.m_GLUniformBufferObject = buffers;
        // The capability has to be set before this point. Dropping the old registry makes Registry
        // build new effects that see the changed value; the old ones would keep the choice they
        // were made with.
        registry.reset();
        Registry().SetFeature(static_cast<std::uint32_t>(feature), true);
        return registry.get();
    }
    // Built on first use, which gives a test time to change deviceCaps beforehand. Once it exists,
    // a changed capability needs registry.reset() first, and references into the old registry end
    // with it.
    EffectRegistry& Registry()
    {
        if (!registry)
            registry = std::make_unique<EffectRegistry>(MakeFeatureEffectFactory(host));
        return *registry;
    }

    // The program type's real sources for mask, built; the GL name, 0 with the logs added as a failure.
    GLuint BuildType(ShaderProgram& program, ProgramType type)
    {
        const ProgramTypeEntry* entry = FindProgramType(static_cast<std::uint32_t>(type));
        // Taken from the device at each call, so the sources follow the capabilities as the test
        // has set them by now.
        const SourceContext context = SourceContext::FromDevice();
        std::string vertex, fragment;
        entry->vertex->BuildSource(vertex, program.mask, 0, context);
        entry->fragment->BuildSource(fragment, program.mask, 0, context);
        return Build(program, vertex, fragment);
    }
    GLuint Build(ShaderProgram& program, const std::string& vertex, const std::string& fragment)
    {
        // aPosition is the only attribute in the layout. The real program types are built with it
        // as well, which is enough for tests that ask about blocks and uniforms.
        const VertexAttribute position[] = {{"aPosition", 0, kEffectTestFloat2, false, 1, 0}};
        const render::VertexLayout layout(position, 1);
        // Both conditions are needed, because GetGLProgram is only of use once the program is
        // ready.
        if (BuildProgramWithLayout(program.gl, vertex, fragment, layout, 0) && program.gl.IsReady())
            return program.gl.GetGLProgram();
        // Each stage is compiled again on its own to get its log into the message. The failure
        // recorded here is not fatal, so callers check the result against 0 and stop themselves.
        ADD_FAILURE() << "vertex stage:\n" << testing::StageCompileLog(GL_VERTEX_SHADER, vertex) << "\nfragment stage:\n"
                      << testing::StageCompileLog(GL_FRAGMENT_SHADER, fragment);
        return 0;
    }
    // A stage text as the program manager starts it, for mask.
    static std::string Managed(std::uint16_t stage, const FeatureMask& mask, const std::string& rest)
    {
        // The text starts with what ShaderSource writes for the stage and mask, which is where
        // macros such as UNIFORM_BUFFER_BEGIN come from; rest can use them without defining them.
        ShaderSource source(stage, mask, 0);
        source.Append(rest);
        return source.TakeText();
    }
    // The first red value of the bottom-left and top-right quarters' centres.
    struct Halves {
        std::uint8_t low, high;
    };
    // Both samples lie on the middle row, at a quarter and at three quarters of the width, so low
    // speaks for the left half of the picture and high for the right half.
    Halves DrawHalves(ShaderProgram& program)
    {
        const std::vector<std::uint8_t> pixels = Draw(program.gl);
        // Pixels are four bytes each in rows of kWidth, with red first. On row 0 the pixel at x =
        // 3 therefore starts at byte 12.
        auto red = [&](int x, int y) { return pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4]; };
        return {red(kWidth / 4, kHeight / 2), red(3 * kWidth / 4, kHeight / 2)};
    }

    BindingSlotTable units{5, 10};
    std::unique_ptr<render::RenderTargetPool> pool;
    // Holds plain pointers to units and to the pool, so both must outlive the effects that were
    // given this host.
    EffectHost host;
    float seconds = 0.0f;
    // Declared last and so destroyed first, which keeps the order that TearDown also follows.
    std::unique_ptr<EffectRegistry> registry;
};

// Each effect's block reaches the binding point of its effect in real programs of several features.
TEST_F(FeatureEffectsGLTest, EveryBlockSitsAtItsEffectsBindingPoint)
{
    if (!UniformBuffers())
        GTEST_SKIP() << "no uniform buffers";
    struct Program {
        ProgramType type;
        FeatureMask mask;
        std::vector<std::pair<const char*, GLint>> blocks;
    };
    // Expected binding point of each block. Point 17 stands in two rows, for StippleCutoutConsts
    // and WaterCommonConsts, which works because the two blocks are in different programs here.
    const Program programs[] = {
        {ProgramType::ModelGeometry, ModelEffectsMask(),
         {{"ViewTransforms", 0}, {"ClipPlane", 7}, {"SimpleScattering", 2}, {"CausticsConsts", 11},
          {"StippleCutoutConsts", 17}, {"DebugConsts", 15}}},
        {ProgramType::Water, WaterEffectsMask(),
         {{"ViewTransforms", 0},
          {"WaterCommonConsts", 17},
          {"WaterNormalMapTexCoordParams", 18},
          {"WaterNormalMapSamplingParams", 19},
          {"WaterExtinctionFoamConsts", 20},
          {"WaterEmissiveConsts", 21}}},
        {ProgramType::DepthDownsample, MaskOf({Feature::VIEWPORTLOOKUPSCALE}), {{"ViewportLookupScale", 4}}},
    };
    EffectRegistry& registry = Registry();
    // Sets up the effects before any block is bound, so that BindEffectBlocks below works with
    // finished ones.
    registry.InitialiseAll();
    for (const Program& p : programs) {
        SCOPED_TRACE(GetProgramTypeName(static_cast<std::uint32_t>(p.type)));
        ShaderProgram program(static_cast<std::uint32_t>(p.type), p.mask, 0, 0);
        const GLuint gl = BuildType(program, p.type);
        ASSERT_NE(gl, 0u);
        registry.BindEffectBlocks(program, p.mask);
        for (const auto& [name, binding] : p.blocks) {
            const GLuint index = glGetUniformBlockIndex(gl, name);
            ASSERT_NE(index, GL_INVALID_INDEX) << name;
            // Starts at -1 because 0 is a right answer for ViewTransforms; a query that wrote
            // nothing must not look like a match.
            GLint bound = -1;
            glGetActiveUniformBlockiv(gl, index, GL_UNIFORM_BLOCK_BINDING, &bound);
            EXPECT_EQ(bound, binding) << name;
        }
    }
}

// The CPU copies of the blocks are laid out as GL lays out the blocks the programs declare.
// The forward model and terrain programs with the point-light term, with and without the shadow
// lookup, compile on the device and keep the light grid's sampler live.
TEST_F(FeatureEffectsGLTest, ForwardProgramsWithPointLightsCompile)
{
    // Four programs in all: two types, each without and with the shadow feature. Every one is
    // built from the real sources of its type.
    for (const ProgramType type : {ProgramType::ModelGeometry, ProgramType::Terrain}) {
        for (const bool shadows : {false, true}) {
            SCOPED_TRACE(std::string(GetProgramTypeName(static_cast<std::uint32_t>(type))) +
                         (shadows ? " with shadows" : ""));
            FeatureMask mask = MaskOf({Feature::VIEW_TRANSFORMS, Feature::SUNLIGHT_DIRECT_LIGHTING,
                                       Feature::POINT_LIGHTING});
            if (shadows)
                mask.Set(static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS));
            ShaderProgram program(static_cast<std::uint32_t>(type), mask, 0, 0);
            const GLuint gl = BuildType(program, type);
            ASSERT_NE(gl, 0u);
            // A location of 0 or more means the sampler is still active after linking. GL gives -1
            // for a uniform the linker removed, so this also shows that the point light term is
            // really read.
            EXPECT_GE(glGetUniformLocation(gl, "uPointLightIndicesMap"), 0);
            if (shadows) {
                EXPECT_GE(glGetUniformLocation(gl, "uPointLightShadowMap"), 0);
            }
        }
    }
}

// Compares each CPU struct with the block as the driver compiled it, first the total size and then
// the offset of each listed member. A field added, moved or padded differently on one side only
// shows up here, instead of as wrong values in a drawing.
TEST_F(FeatureEffectsGLTest, BlockCopiesMatchTheCompiledLayouts)
{
    if (!UniformBuffers())
        GTEST_SKIP() << "no uniform buffers";
    // One uniform inside a block, under the name GL knows it by, with its byte offset in the CPU
    // struct.
    struct Member {
        const char* name;
        std::size_t offset;
    };
    struct Block {
        const char* name;
        std::size_t size;
        std::vector<Member> members;
    };
    // A member of a CPU block: its name and its offset there.
#define KOR_MEMBER(type, member) Member{#member, offsetof(type, member)}
    using VT = render::ViewTransforms;
    using NM = WaterNormalMapTexCoordBlock;
    // The distance from one array element to the next on the CPU side. Field f of element 2 then
    // lies at the array's offset plus 2 * element plus the offset of f, and GL must report the
    // same sum.
    const std::size_t element = sizeof(NormalMapTexCoordParams);
    // Most rows use KOR_MEMBER, which takes the GL name and the offset from one identifier. Rows
    // for arrays are written by hand, because GL names such members with an index, and with a
    // field name for arrays of structs, which is not a C++ member name.
    const Block blocks[] = {
        {"ViewTransforms", sizeof(VT),
         {KOR_MEMBER(VT, uCameraPosition), KOR_MEMBER(VT, uViewMatrix),
          KOR_MEMBER(VT, uInvViewMatrix), KOR_MEMBER(VT, uProjectionMatrix),
          KOR_MEMBER(VT, uViewProjMatrix), KOR_MEMBER(VT, uInvViewProjMatrix),
          KOR_MEMBER(VT, uZBufferParams), KOR_MEMBER(VT, uViewportLookupScale),
          KOR_MEMBER(VT, uViewportOffsetScale),
          KOR_MEMBER(VT, uFullScreenLookupScale)}},
        {"ClipPlane", sizeof(math::Vector4), {{"uClipPlane", 0}}},
        {"SimpleScattering", sizeof(SimpleScatteringBlock),
         {KOR_MEMBER(SimpleScatteringBlock, uOutscatteringAmount),
          KOR_MEMBER(SimpleScatteringBlock, uInscatteringAmount),
          KOR_MEMBER(SimpleScatteringBlock, uScatteringTintColour),
          KOR_MEMBER(SimpleScatteringBlock, uScatteringParameters)}},
        {"CausticsConsts", sizeof(CausticsBlock),
         {KOR_MEMBER(CausticsBlock, uCausticsViewProjMatrix),
          KOR_MEMBER(CausticsBlock, uCausticsMapSize),
          KOR_MEMBER(CausticsBlock, uCausticsComputeResolution),
          KOR_MEMBER(CausticsBlock, uCausticsFade),
          KOR_MEMBER(CausticsBlock, uCausticsScale),
          KOR_MEMBER(CausticsBlock, uCausticsRefractionScale),
          KOR_MEMBER(CausticsBlock, uCausticsPlaneHeight),
          KOR_MEMBER(CausticsBlock, uCausticsOverWaterFade)}},
        {"StippleCutoutConsts", sizeof(StippleCutoutBlock),
         {{"uStippleCutoutPosDepthVisibility", 0},
          KOR_MEMBER(StippleCutoutBlock, uStippleCutoutStartRangeAndMinAlpha)}},
        {"DebugConsts", sizeof(DebugBlock),
         {KOR_MEMBER(DebugBlock, uDebugMode),
          KOR_MEMBER(DebugBlock, uDebugEmissiveScale),
          KOR_MEMBER(DebugBlock, uDebugEmissiveMaskMultiplier),
          KOR_MEMBER(DebugBlock, uDebugMaterialHighlight),
          KOR_MEMBER(DebugBlock, uDebugInstanceColour),
          KOR_MEMBER(DebugBlock, uDebugTexelDensity),
          KOR_MEMBER(DebugBlock, uDebugTerrainSpecular)}},
        {"WaterCommonConsts", sizeof(WaterCommonBlock),
         {{"uWaterFeatureFlags", 0},
          KOR_MEMBER(WaterCommonBlock, uWaterNormalMapTextureScales_FlowNoiseScale),
          KOR_MEMBER(WaterCommonBlock, uWaterNormalBRDFParams)}},
        {"WaterNormalMapTexCoordParams", sizeof(NM),
         {{"uWaterNormalMapTexCoordParams[0].flowSpeed_spareyzw", 0},
          {"uWaterNormalMapTexCoordParams[0].uvRotation", offsetof(NormalMapTexCoordParams, uvRotation)},
          {"uWaterNormalMapTexCoordParams[1].flowRotation", element + offsetof(NormalMapTexCoordParams, flowRotation)},
          {"uWaterNormalMapMacroTexCoordParams[0].flowSpeed_spareyzw", offsetof(NM, uWaterNormalMapMacroTexCoordParams)},
          {"uWaterNormalMapMacroTexCoordParams[2].uvScale_uvOffset",
           offsetof(NM, uWaterNormalMapMacroTexCoordParams) + 2 * element +
               offsetof(NormalMapTexCoordParams, uvScale_uvOffset)}}},
        {"WaterNormalMapSamplingParams", sizeof(WaterNormalMapSamplingBlock),
         {{"uSampleWeight_uvDistortion_sparezw[0]", 0},
          {"uMacroSampleWeight_uvDistortion_sparezw[0]",
           offsetof(WaterNormalMapSamplingBlock, uMacroSampleWeight_uvDistortion_sparezw)},
          KOR_MEMBER(WaterNormalMapSamplingBlock, uWaterStillWaterNormalStrength_spareyzw)}},
        {"WaterExtinctionFoamConsts", sizeof(WaterExtinctionFoamBlock),
         {KOR_MEMBER(WaterExtinctionFoamBlock, uWaterExtinctionOpaqueWaterColour),
          KOR_MEMBER(WaterExtinctionFoamBlock, uWaterExtinctionVisibilityMetres),
          KOR_MEMBER(WaterExtinctionFoamBlock, uWaterFoamScaleFoamDepth)}},
        {"WaterEmissiveConsts", sizeof(WaterEmissiveBlock),
         {KOR_MEMBER(WaterEmissiveBlock, uEmissiveFlowSpeed_EmissiveFlowRotation_EmissiveUVScale),
          KOR_MEMBER(WaterEmissiveBlock, uEmissiveMapScale_EmissiveUVMode),
          KOR_MEMBER(WaterEmissiveBlock, uEmissiveBlend),
          KOR_MEMBER(WaterEmissiveBlock, uPad1)}},
    };
#undef KOR_MEMBER
    // Both programs stay in scope for the whole loop below, since the GL names in the array are
    // used until its end.
    ShaderProgram model(0, ModelEffectsMask(), 0, 0);
    ShaderProgram water(0, WaterEffectsMask(), 0, 0);
    const GLuint programs[] = {BuildType(model, ProgramType::ModelGeometry), BuildType(water, ProgramType::Water)};
    for (const Block& block : blocks) {
        SCOPED_TRACE(block.name);
        GLuint gl = 0;
        GLuint index = GL_INVALID_INDEX;
        // The first program that has the block is used. ViewTransforms is in both, so it is
        // checked in the model program; the water blocks are found on the second try.
        for (GLuint candidate : programs) {
            // A candidate of 0 is a program that did not build. It is passed over, so that GL is
            // not asked about program name 0.
            index = candidate ? glGetUniformBlockIndex(candidate, block.name) : GL_INVALID_INDEX;
            if (index != GL_INVALID_INDEX) {
                gl = candidate;
                break;
            }
        }
        ASSERT_NE(index, GL_INVALID_INDEX);
        GLint size = 0;
        glGetActiveUniformBlockiv(gl, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        // The struct must be exactly as large as the block's data, so padding at its end counts as
        // well as the members before it.
        EXPECT_EQ(static_cast<std::size_t>(size), block.size);
        for (const Member& m : block.members) {
            GLuint uniform = GL_INVALID_INDEX;
            // Takes an array of names, here just one, and gives GL_INVALID_INDEX for a name that
            // is not an active uniform of the program.
            glGetUniformIndices(gl, 1, &m.name, &uniform);
            ASSERT_NE(uniform, GL_INVALID_INDEX) << m.name;
            // GL also reports -1 for a uniform outside any block. Cast to size_t that is a huge
            // number, so it cannot match an expected offset.
            GLint offset = -1;
            glGetActiveUniformsiv(gl, 1, &uniform, GL_UNIFORM_OFFSET, &offset);
            EXPECT_EQ(static_cast<std::size_t>(offset), m.offset) << m.name;
        }
    }
}

// A binding that GL refuses is reported at once in debug and test builds.
TEST_F(FeatureEffectsGLTest, ARefusedBlockBindingIsReported)
{
    if (!UniformBuffers())
        GTEST_SKIP() << "no uniform buffers";
    ShaderProgram program(0, MaskOf({Feature::CLIP_PLANE}), 0, 0);
    // Multiplying uClipPlane by 0.0 leaves the position as it is but still reads the uniform,
    // which gives the linker a use for the block.
    const std::string vertex = Managed(render::kGLVertexShader, program.mask,
                                       "UNIFORM_BUFFER_BEGIN(ClipPlane)\n   uniform highp vec4 uClipPlane;\n"
                                       "UNIFORM_BUFFER_END\nin vec2 aPosition;\nvoid main()\n{\n"
                                       "   gl_Position = vec4(aPosition, 0.0, 1.0) + uClipPlane * 0.0;\n}\n");
    const std::string fragment =
        Managed(render::kGLFragmentShader, program.mask, "void main()\n{\n   gl_FragColor = vec4(1.0);\n}\n");
    ASSERT_NE(Build(program, vertex, fragment), 0u);
    g_blockErrors.clear();
    // Installed only after the program is built, so an error during the build would still fail the
    // test through FailOnBlockError.
    SetUniformBlockErrorFunction(&RecordBlockError);
    static const render::HashedName kClipBlock{"ClipPlane"};
    // Valid points run from 0 to this limit less one. If the device reports 84, the last one is 83
    // and the test asks for 89.
    GLint points = 0;
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &points);
    // The call still returns true although GL refuses the point, so the refusal can be seen only
    // through the error handler.
    EXPECT_TRUE(Effect::BindBlockToProgram(program, kClipBlock, static_cast<std::uint32_t>(points) + 5));
    EXPECT_EQ(g_blockErrors, (std::vector<std::string>{"ClipPlane " + std::to_string(points + 5)}));
    g_blockErrors.clear();
    EXPECT_TRUE(Effect::BindBlockToProgram(program, kClipBlock, 7));
    // The second binding, to point 7, is a valid one and must leave the list empty; the handler is
    // called for errors alone.
    EXPECT_TRUE(g_blockErrors.empty());
}

// The clip plane cuts the drawing in two, with and without uniform buffers.
TEST_F(FeatureEffectsGLTest, AClipPlaneThroughTheMiddleDrawsOneHalf)
{
    // With buffers first, as RegistryWith needs. On a device without them the first pass is left
    // out and the second still runs.
    for (const bool buffers : {true, false}) {
        SCOPED_TRACE(buffers ? "uniform buffers" : "plain uniforms");
        EffectRegistry* made = RegistryWith(buffers, Feature::CLIP_PLANE);
        if (!made)
            continue;
        EffectRegistry& effects = *made;
        auto* clip = FindEffect<ClipPlaneEffect>(effects, static_cast<std::uint32_t>(Feature::CLIP_PLANE));
        ASSERT_NE(clip, nullptr);
        ShaderProgram program(0, MaskOf({Feature::CLIP_PLANE}), 0, 0);
        // One text serves both passes: the macros declare uClipPlane inside a block or as a plain
        // uniform, depending on the device capability when the text is built.
        const std::string vertex =
            Managed(render::kGLVertexShader, program.mask,
                    "UNIFORM_BUFFER_BEGIN(ClipPlane)\n   uniform highp vec4 uClipPlane;\nUNIFORM_BUFFER_END\n"
                    "in vec2 aPosition;\nvoid main()\n{\n   gl_Position = vec4(aPosition, 0.0, 1.0);\n"
                    "   gl_ClipDistance[0] = dot(gl_Position, uClipPlane);\n}\n");
        const std::string fragment =
            Managed(render::kGLFragmentShader, program.mask, "void main()\n{\n   gl_FragColor = vec4(1.0);\n}\n");
        ASSERT_NE(Build(program, vertex, fragment), 0u);
        effects.BindEffectBlocks(program, program.mask);
        // Keeps x > 0.
        clip->SetPlane({1.0f, 0.0f, 0.0f, 0.0f});
        // With the plane (1, 0, 0, 0) the dot product is just x. The left sample, near x = -0.5,
        // gets a negative distance and is cut, and the right one, near 0.5, stays.
        render::DrawState state;
        // A copy is handed over, so whatever ApplyEffects does with the mask leaves program.mask
        // unchanged.
        FeatureMask mask = program.mask;
        effects.ApplyEffects(state, *m_device->GetContext(), program, mask);
        // This test does not apply the draw state to the context, so it binds the effect's current
        // buffer itself. 7 is the point that ClipPlane is expected at in the binding test.
        if (buffers) {
            ASSERT_NE(clip->m_holder.m_holder.GetCurrent(), nullptr);
            glBindBufferBase(GL_UNIFORM_BUFFER, 7, clip->m_holder.m_holder.GetCurrent()->GetGLName());
        }
        // GL ignores gl_ClipDistance[0] unless this is enabled. It is switched off again right
        // after the drawing, so later drawing is not cut.
        glEnable(GL_CLIP_DISTANCE0);
        const Halves drawn = DrawHalves(program);
        glDisable(GL_CLIP_DISTANCE0);
        EXPECT_EQ(drawn.low, 0);
        // The fragment stage writes white, so a half that was drawn reads 255 and the one that was
        // cut keeps the 0 of the background.
        EXPECT_EQ(drawn.high, 255);
    }
}

// The frame's seconds reach the program as a plain uniform on every device.
TEST_F(FeatureEffectsGLTest, TheFramesSecondsReachTheProgram)
{
    for (const bool buffers : {true, false}) {
        SCOPED_TRACE(buffers ? "uniform buffers" : "plain uniforms");
        EffectRegistry* made = RegistryWith(buffers, Feature::TIME);
        if (!made)
            continue;
        EffectRegistry& effects = *made;
        ShaderProgram program(0, MaskOf({Feature::TIME}), 0, 0);
        const std::string vertex = Managed(render::kGLVertexShader, program.mask,
                                           "in vec2 aPosition;\nvoid main()\n{\n"
                                           "   gl_Position = vec4(aPosition, 0.0, 1.0);\n}\n");
        const std::string fragment =
            Managed(render::kGLFragmentShader, program.mask,
                    "uniform highp float uSecondsSinceStart;\nvoid main()\n{\n"
                    "   gl_FragColor = vec4(fract(uSecondsSinceStart), 0.0, 0.0, 1.0);\n}\n");
        ASSERT_NE(Build(program, vertex, fragment), 0u);
        // Set after the registry was made and before UpdateAll, so the effect has to fetch the
        // time anew. The shader shows only the fraction: 1234.75 leaves 0.75, which a float holds
        // exactly.
        seconds = 1234.75f;
        effects.UpdateAll();
        render::DrawState state;
        FeatureMask mask = program.mask;
        effects.ApplyEffects(state, *m_device->GetContext(), program, mask);
        const Halves drawn = DrawHalves(program);
        // 0.75 * 255 is 191.25 and a pixel holds whole steps, so one step of 1/255 is allowed. The
        // colour is the same everywhere, which makes one sample enough.
        EXPECT_NEAR(drawn.low / 255.0, 0.75, 1.0 / 255.0);
    }
}

// A draw given a model's own lighting reads it from the irradiance block; the next draw reads the
// frame's coefficients again.
TEST_F(FeatureEffectsGLTest, AModelsOwnLightingServesItsDrawOnly)
{
    for (const bool buffers : {true, false}) {
        SCOPED_TRACE(buffers ? "uniform buffers" : "plain uniforms");
        EffectRegistry* made = RegistryWith(buffers, Feature::IRRADIANCE_LIGHTING);
        if (!made)
            continue;
        EffectRegistry& effects = *made;
        const auto irradianceBit = static_cast<std::uint32_t>(Feature::IRRADIANCE_LIGHTING);
        auto* irradiance = FindEffect<IrradianceSHEffect>(effects, irradianceBit);
        ASSERT_NE(irradiance, nullptr);
        // Changes one term of the neutral lighting, number 6, to 0.25 in x. The model's own value
        // for that term is 0.75, so the red drawn tells which of the two sets was read.
        IrradianceSH frame = IrradianceSH::Neutral();
        frame.coefficients[6] = {0.25f, 0.0f, 0.0f, 0.0f};
        irradiance->SetCoefficients(frame);
        ShaderProgram program(0, MaskOf({Feature::IRRADIANCE_LIGHTING}), 0, 0);
        const std::string vertex = Managed(render::kGLVertexShader, program.mask,
                                           "in vec2 aPosition;\nvoid main()\n{\n"
                                           "   gl_Position = vec4(aPosition, 0.0, 1.0);\n}\n");
        const std::string fragment = Managed(render::kGLFragmentShader, program.mask,
                                             ShaderSnippets::IrradianceSHBlock() +
                                                 "void main()\n{\n"
                                                 "   gl_FragColor = vec4(uIrradianceSHCoefs[6].x, 0.0, 0.0, 1.0);\n}\n");
        ASSERT_NE(Build(program, vertex, fragment), 0u);
        effects.BindEffectBlocks(program, program.mask);
        std::array<math::Vector4, IrradianceSH::kTerms> own{};
        own[6] = {0.75f, 0.0f, 0.0f, 0.0f};
        // The order matters: the draw with its own lighting comes first, so the second draw can
        // show that nothing of it is left.
        for (const bool lit : {true, false}) {
            render::DrawState state;
            FeatureMask mask = program.mask;
            effects.ApplyEffects(state, *m_device->GetContext(), program, mask);
            // Must come after ApplyEffects, which puts the frame's coefficients in place; the
            // model's values then replace them for this draw.
            if (lit)
                irradiance->ApplyModelLighting(state, program, own);
            // Puts the collected state into the context before drawing; until then the changes are
            // only recorded in state.
            m_device->GetContext()->ApplyDrawState(state);
            const Halves drawn = DrawHalves(program);
            // Red is about 191 for the model's 0.75 and 64 for the frame's 0.25, far more apart
            // than the allowed step of 1/255.
            EXPECT_NEAR(drawn.low / 255.0, lit ? 0.75 : 0.25, 1.0 / 255.0) << lit;
        }
    }
}

// Without uniform buffers the debug effect sets the mode always and each parameter only with the
// mode bit that shows it.
TEST_F(FeatureEffectsGLTest, DebugParametersFollowTheModeWithoutUniformBuffers)
{
    // Has to come before the first call of Registry in this test, which is what builds the
    // effects.
    m_device->deviceCaps.m_GLUniformBufferObject = false;
    EffectRegistry& effects = Registry();
    const auto bit = static_cast<std::uint32_t>(Feature::DEBUG_MODE);
    effects.SetFeature(bit, true);
    DebugEffect& debug = *FindEffect<DebugEffect>(effects, bit);
    ShaderProgram program(0, MaskOf({Feature::DEBUG_MODE}), 0, 0);
    const std::string vertex = Managed(render::kGLVertexShader, program.mask,
                                       "in vec2 aPosition;\nvoid main()\n{\n"
                                       "   gl_Position = vec4(aPosition, 0.0, 1.0);\n}\n");
    // The colour adds up every debug uniform, because the linker would remove an unused one and it
    // could then be neither set nor read.
    const std::string fragment =
        Managed(render::kGLFragmentShader, program.mask,
                DebugEffect::GetSourceSnippet() +
                    "void main()\n{\n   gl_FragColor = uDebugInstanceColour + uDebugTexelDensity + "
                    "uDebugTerrainSpecular + vec4(float(uDebugMode) + uDebugEmissiveScale + "
                    "uDebugEmissiveMaskMultiplier + uDebugMaterialHighlight);\n}\n");
    const GLuint gl = Build(program, vertex, fragment);
    ASSERT_NE(gl, 0u);
    // Sentinels in every uniform, then one draw's constants.
    const char* const floats[] = {"uDebugEmissiveScale", "uDebugEmissiveMaskMultiplier", "uDebugMaterialHighlight"};
    const char* const vectors[] = {"uDebugInstanceColour", "uDebugTexelDensity", "uDebugTerrainSpecular"};
    // Fills each uniform with a value the effect is not expected to write, then applies the effect
    // once. What still holds 7 afterwards was left alone. The plain glUniform calls act on the
    // program in use, hence glUseProgram first.
    auto apply = [&](std::int32_t mode) {
        glUseProgram(gl);
        glUniform1i(glGetUniformLocation(gl, "uDebugMode"), 99);
        for (const char* name : floats)
            glUniform1f(glGetUniformLocation(gl, name), 7.0f);
        for (const char* name : vectors)
            glUniform4f(glGetUniformLocation(gl, name), 7.0f, 7.0f, 7.0f, 7.0f);
        // Writes the effect's mode directly, so the test sees what applying the effect does with a
        // mode and nothing of how a mode is chosen.
        debug.m_mode = mode;
        render::DrawState state;
        FeatureMask mask = program.mask;
        effects.ApplyEffects(state, *m_device->GetContext(), program, mask);
        // Flushed before the values are read back from GL below.
        m_device->GetContext()->Flush();
    };
    auto floatOf = [&](const char* name) {
        // Room for four, since GL writes all components of a vec4 uniform. Only the first is
        // returned, which is enough as the sentinel fills all four alike.
        GLfloat value[4] = {};
        glGetUniformfv(gl, glGetUniformLocation(gl, name), value);
        return value[0];
    };
    auto modeOf = [&] {
        GLint value = -1;
        glGetUniformiv(gl, glGetUniformLocation(gl, "uDebugMode"), &value);
        return value;
    };

    // With mode 0 just the mode itself is written, replacing the 99, and the six parameters keep
    // their 7.
    apply(0);
    EXPECT_EQ(modeOf(), 0);
    for (const char* name : floats)
        EXPECT_EQ(floatOf(name), 7.0f) << name;
    for (const char* name : vectors)
        EXPECT_EQ(floatOf(name), 7.0f) << name;

    // Sets the mode bits that show the parameters, all at once. The expected values are what a
    // fresh effect holds, and none of them is 7, so each check proves a write.
    apply(kDebugEmissive | kDebugInstanceColour | kDebugTexelDensity | kDebugMaterialHighlight |
          kDebugTerrainSpecularMax);
    EXPECT_EQ(floatOf("uDebugEmissiveScale"), 0.0f);
    EXPECT_EQ(floatOf("uDebugEmissiveMaskMultiplier"), 1.0f);
    EXPECT_EQ(floatOf("uDebugMaterialHighlight"), -1.0f) << "no material highlighted";
    EXPECT_EQ(floatOf("uDebugInstanceColour"), 1.0f);
    EXPECT_EQ(floatOf("uDebugTexelDensity"), 2.0f);
    EXPECT_EQ(floatOf("uDebugTerrainSpecular"), -1.0f);
}

// Without uniform buffers a square's light values reach the plain uPointLightData array: as many
// vec4 as its light count needs (nine lights: two), the rest left as they were.
TEST_F(FeatureEffectsGLTest, PointLightValuesFillTheVec4sTheirCountNeedsWithoutUniformBuffers)
{
    m_device->deviceCaps.m_GLUniformBufferObject = false;
    // Made directly, not through the registry, so the test can fill its values and apply it
    // without enabling a feature.
    PointLightIndicesEffect values(&host);
    // Eight values give a light count of nine, one more than the values passed, as the next check
    // and the entries 1 and 8 at the end of the test show.
    values.SetLightValues(std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f});
    ASSERT_EQ(values.m_lightCount, 9);
    ShaderProgram program(0, FeatureMask{}, 0, 0);
    const std::string vertex = Managed(render::kGLVertexShader, program.mask,
                                       "in vec2 aPosition;\nvoid main()\n{\n"
                                       "   gl_Position = vec4(aPosition, 0.0, 1.0);\n}\n");
    // The loop reads all 32 elements, which keeps the whole array active. Without that the linker
    // could shorten it, and element 2 might have no location to read.
    const std::string fragment = Managed(render::kGLFragmentShader, program.mask,
                                         "uniform highp vec4 uPointLightData[32];\nvoid main()\n{\n"
                                         "   highp vec4 sum = vec4(0.0);\n"
                                         "   for (int i = 0; i < 32; ++i)\n      sum += uPointLightData[i];\n"
                                         "   gl_FragColor = sum;\n}\n");
    const GLuint gl = Build(program, vertex, fragment);
    ASSERT_NE(gl, 0u);
    glUseProgram(gl);
    // 32 elements of four floats, 128 in all, so that every component starts at 7.
    const std::vector<float> sentinel(32 * 4, 7.0f);
    glUniform4fv(glGetUniformLocation(gl, "uPointLightData"), 32, sentinel.data());
    render::DrawState state;
    values.ApplyToProgram(state, *m_device->GetContext(), program);
    m_device->GetContext()->Flush();
    // Two written elements and the one after them are enough: elements 0 and 1 must equal
    // m_table[0] to m_table[7], and element 2 must still be 7, which shows that the upload stopped
    // there.
    for (int element = 0; element < 3; ++element) {
        GLfloat read[4] = {};
        glGetUniformfv(gl, glGetUniformLocation(gl, ("uPointLightData[" + std::to_string(element) + "]").c_str()),
                       read);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(read[i], element < 2 ? values.m_table[static_cast<std::size_t>(element * 4 + i)] : 7.0f)
                << element << "." << i;
    }
    EXPECT_EQ(values.GetEntry(1), 1u);
    EXPECT_EQ(values.GetEntry(8), 8u);
}

// Without uniform buffers the sun's cascade constants reach the plain uniforms of the block's
// members by name, arrays whole.
TEST_F(FeatureEffectsGLTest, SunShadowConstantsReachPlainUniformsWithoutUniformBuffers)
{
    // Set before the effect is made and before the texts are built, so both use plain uniforms.
    m_device->deviceCaps.m_GLUniformBufferObject = false;
    SunlightShadowsEffect sun(&host);
    SunlightShadowsBlock& block = sun.m_block;
    // The first index of m is the column as GL sees it: m[3][1] comes back as float 3 * 4 + 1 = 13
    // of the matrix.
    block.uSunlightViewMatrix.m[3][1] = 2.0f;
    block.uCascadeFrustumViewDepths = {1.0f, 2.0f, 3.0f, 4.0f};
    block.uMappingParams = {0.5f, 0.25f, 0.75f, 3.0f};
    block.uSunlightFadeAttenParams = {5.0f, 6.0f, 7.0f, 8.0f};
    // Every array has its own ten and every element adds its index, so a value names its place. A
    // 52 belongs to uCascadeMinAtlasExtents[2]; a swapped array or a wrong element would show a
    // different number.
    for (int i = 0; i < 4; ++i) {
        const float f = static_cast<float>(i);
        block.uSunlightProjTexMatScale[i] = {10.0f + f, 0.0f, 0.0f, 0.0f};
        block.uSunlightProjTexMatOffset[i] = {20.0f + f, 0.0f, 0.0f, 0.0f};
        // Column 2, row 3 of the matrix, read back below as float 2 * 4 + 3 = 11.
        block.uSunlightViewProjTexMatrix[i].m[2][3] = 30.0f + f;
        block.uCascadeWorldBoundingSpheres[i] = {40.0f + f, 0.0f, 0.0f, 0.0f};
        block.uCascadeMinAtlasExtents[i] = {50.0f + f, 0.0f, 0.0f, 0.0f};
        block.uCascadeMaxAtlasExtents[i] = {60.0f + f, 0.0f, 0.0f, 0.0f};
    }
    block.uCascadeSplitSelectionFlags = {1.0f, 1.0f, 0.0f, 0.0f};
    // The shader joins these three floats and uLowShadowQualityDepth into one vec4, so setting the
    // last of the three and the depth tests two neighbours across that border.
    block.uSunlightShadowsDummy[2] = 9.0f;
    block.uLowShadowQualityDepth = 70.0f;
    ShaderProgram program(0, MaskOf({Feature::SUNLIGHT_SHADOWS}), 0, 0);
    const std::string vertex = Managed(render::kGLVertexShader, program.mask,
                                       "in vec2 aPosition;\nvoid main()\n{\n"
                                       "   gl_Position = vec4(aPosition, 0.0, 1.0);\n}\n");
    // Every member of the block has to take part in the colour, or the linker would drop it and
    // there would be nothing to read back.
    std::string sum = "   vec4 sum = uSunlightViewMatrix[3] + uCascadeFrustumViewDepths + uMappingParams + "
                      "uSunlightFadeAttenParams + uCascadeSplitSelectionFlags + "
                      "vec4(uSunlightShadowsDummy, uLowShadowQualityDepth);\n";
    for (const char* array : {"uSunlightProjTexMatScale", "uSunlightProjTexMatOffset", "uCascadeWorldBoundingSpheres",
                              "uCascadeMinAtlasExtents", "uCascadeMaxAtlasExtents"})
        for (int i = 0; i < 4; ++i)
            sum += std::string("   sum += ") + array + "[" + std::to_string(i) + "];\n";
    // One column of each matrix is enough to keep that matrix active.
    for (int i = 0; i < 4; ++i)
        sum += "   sum += uSunlightViewProjTexMatrix[" + std::to_string(i) + "][2];\n";
    const std::string fragment = Managed(render::kGLFragmentShader, program.mask,
                                         ShaderSnippets::SunlightShadowsBlock() + "void main()\n{\n" + sum +
                                             "   gl_FragColor = sum;\n}\n");
    const GLuint gl = Build(program, vertex, fragment);
    ASSERT_NE(gl, 0u);
    render::DrawState state;
    sun.ApplyToProgram(state, *m_device->GetContext(), program);
    m_device->GetContext()->Flush();
    // Sixteen floats hold the largest type read here, a mat4; smaller ones fill only the front. A
    // name that is not active leaves the zeros, and since no expected value is 0 such a name fails
    // its check.
    const auto read = [gl](const std::string& name) {
        std::array<GLfloat, 16> values{};
        glGetUniformfv(gl, glGetUniformLocation(gl, name.c_str()), values.data());
        return values;
    };
    EXPECT_EQ(read("uSunlightViewMatrix")[13], 2.0f);
    EXPECT_EQ(read("uCascadeFrustumViewDepths")[3], 4.0f);
    EXPECT_EQ(read("uMappingParams")[2], 0.75f);
    EXPECT_EQ(read("uSunlightFadeAttenParams")[1], 6.0f);
    EXPECT_EQ(read("uCascadeSplitSelectionFlags")[1], 1.0f);
    EXPECT_EQ(read("uSunlightShadowsDummy")[2], 9.0f);
    EXPECT_EQ(read("uLowShadowQualityDepth")[0], 70.0f);
    // Each element is asked for by its own name, so this shows that the arrays arrived whole and
    // not just with their first element.
    for (int i = 0; i < 4; ++i) {
        const std::string at = "[" + std::to_string(i) + "]";
        const float f = static_cast<float>(i);
        EXPECT_EQ(read("uSunlightProjTexMatScale" + at)[0], 10.0f + f) << i;
        EXPECT_EQ(read("uSunlightProjTexMatOffset" + at)[0], 20.0f + f) << i;
        EXPECT_EQ(read("uSunlightViewProjTexMatrix" + at)[11], 30.0f + f) << i;
        EXPECT_EQ(read("uCascadeWorldBoundingSpheres" + at)[0], 40.0f + f) << i;
        EXPECT_EQ(read("uCascadeMinAtlasExtents" + at)[0], 50.0f + f) << i;
        EXPECT_EQ(read("uCascadeMaxAtlasExtents" + at)[0], 60.0f + f) << i;
    }
}

// Without uniform buffers the water layers reach the plain uniforms of the water blocks by name.
TEST_F(FeatureEffectsGLTest, WaterLayersReachPlainUniformsByTheirFullNames)
{
    m_device->deviceCaps.m_GLUniformBufferObject = false;
    EffectRegistry& effects = Registry();
    effects.InitialiseAll();
    // Chosen before the layers are set. The level decides which layers count, as the weights read
    // at the end of the test show.
    ASSERT_TRUE(effects.SetQuality(static_cast<std::uint32_t>(Feature::WATER_NORMAL_MAPS), 1));
    auto& normals = *FindEffect<WaterNormalMapEffect>(effects, static_cast<std::uint32_t>(Feature::WATER_NORMAL_MAPS));
    WaterNormalMaps water;
    for (int i = 0; i < 3; ++i) {
        // The first number is the layer's weight, 1, 2 and 3 for the normal layers and 10, 11 and
        // 12 for the macro layers, so a weight read back tells which layer it came from.
        water.normal[i] = {true, 1.0f + static_cast<float>(i), 0.5f, 0.25f, {2.0f, 3.0f, 0.0f, 0.0f}, 90.0f, 0.0f};
        water.macro[i] = {true, 10.0f + static_cast<float>(i), 0.0f, 0.75f, {1.0f, 1.0f, 0.0f, 0.0f}, 0.0f, 0.0f};
        water.textures[i] = kor::MakeShared<render::Texture_OGL>(0x0DE1u);
    }
    normals.SetFromWater(water, {1, 2, 3});

    // The water sources' own declarations of both blocks, read by a program that uses every member
    // (the water texts themselves leave most of them unread, so GL would drop them).
    std::string declarations;
    // The vertex sources are searched for the texture coordinate block and the fragment sources
    // for the sampling block; both declarations end up in one string.
    for (const bool vertexStage : {true, false}) {
        SourceContext context = SourceContext::FromDevice();
        // The context keeps pointers to these two vectors, so they must live until BuildSource
        // returns. They are made anew for each stage, and nothing from the other stage is mixed
        // in.
        std::vector<std::string> pieces, texts;
        context.pieces = &pieces;
        context.pieceTexts = &texts;
        const ProgramTypeEntry* entry = FindProgramType(static_cast<std::uint32_t>(ProgramType::Water));
        std::string text;
        (vertexStage ? entry->vertex : entry->fragment)->BuildSource(text, WaterEffectsMask(), 0, context);
        // The two vectors run in step: pieces[i] is the name of the piece whose text is texts[i].
        for (std::size_t i = 0; i < pieces.size() && i < texts.size(); ++i)
            if (pieces[i] == (vertexStage ? "WaterNormalMapTexCoordParams" : "WaterNormalMapSamplingParams"))
                declarations += texts[i];
    }
    // Stops here if the sampling block was not found, which is clearer than the compile error that
    // would follow.
    ASSERT_NE(declarations.find("uWaterStillWaterNormalStrength_spareyzw"), std::string::npos);
    ShaderProgram program(0, WaterEffectsMask(), 0, 0);
    std::string sum = "   vec4 sum = uWaterStillWaterNormalStrength_spareyzw;\n";
    for (const char* array : {"uWaterNormalMapTexCoordParams", "uWaterNormalMapMacroTexCoordParams"})
        for (int i = 0; i < 3; ++i) {
            const std::string element = std::string(array) + "[" + std::to_string(i) + "]";
            // Reads all four fields of the element. One column of each rotation matrix is enough
            // to keep the matrix active, and two columns of two floats make up the vec4.
            sum += "   sum += " + element + ".flowSpeed_spareyzw + " + element + ".uvScale_uvOffset + vec4(" +
                   element + ".uvRotation[0], " + element + ".flowRotation[1]);\n";
        }
    for (int i = 0; i < 3; ++i)
        sum += "   sum += uSampleWeight_uvDistortion_sparezw[" + std::to_string(i) +
               "] + uMacroSampleWeight_uvDistortion_sparezw[" + std::to_string(i) + "];\n";
    // Both blocks are declared and summed in the vertex stage and the result goes on to the
    // fragment stage, so a single stage keeps every member in use.
    const std::string vertex = Managed(render::kGLVertexShader, program.mask,
                                       declarations + "in vec2 aPosition;\nout vec4 vSum;\nvoid main()\n{\n" + sum +
                                           "   vSum = sum;\n   gl_Position = vec4(aPosition, 0.0, 1.0);\n}\n");
    const std::string fragment = Managed(render::kGLFragmentShader, program.mask,
                                         "in vec4 vSum;\nvoid main()\n{\n   gl_FragColor = vSum;\n}\n");
    const GLuint gl = Build(program, vertex, fragment);
    ASSERT_NE(gl, 0u);
    render::DrawState state;
    FeatureMask mask = program.mask;
    effects.ApplyEffects(state, *m_device->GetContext(), program, mask);
    m_device->GetContext()->Flush();
    auto read = [&](const char* name) {
        // -100 is not expected anywhere below, so a uniform without a location fails its check and
        // cannot pass as a weight of 0.
        std::vector<GLfloat> value(4, -100.0f);
        const GLint location = glGetUniformLocation(gl, name);
        if (location >= 0)
            glGetUniformfv(gl, location, value.data());
        return value;
    };
    // Layer 0's rotation of 90 degrees; level 1 weighs normal layer 0 and macro layers 0 and 1.
    const std::vector<GLfloat> rotation = read("uWaterNormalMapTexCoordParams[0].uvRotation");
    // For 90 degrees the cosine is 0 and the sine 1, giving the columns (0, -1) and (1, 0). The
    // cosine of a rounded angle is not exactly 0, hence the small tolerance.
    EXPECT_NEAR(rotation[0], 0.0f, 1e-6f);
    EXPECT_NEAR(rotation[1], -1.0f, 1e-6f);
    EXPECT_NEAR(rotation[2], 1.0f, 1e-6f);
    EXPECT_EQ(read("uWaterNormalMapTexCoordParams[0].uvScale_uvOffset")[1], 3.0f);
    EXPECT_EQ(read("uSampleWeight_uvDistortion_sparezw[0]")[0], 1.0f);
    // Layer 1 was given the weight 2, yet reads 0 because level 1 leaves it out.
    EXPECT_EQ(read("uSampleWeight_uvDistortion_sparezw[1]")[0], 0.0f);
    // Macro layer 1 was given 10 + 1 = 11 and counts at this level, while layer 2 with its 12
    // reads 0 below.
    EXPECT_EQ(read("uMacroSampleWeight_uvDistortion_sparezw[1]")[0], 11.0f);
    EXPECT_EQ(read("uMacroSampleWeight_uvDistortion_sparezw[1]")[1], 0.75f);
    EXPECT_EQ(read("uMacroSampleWeight_uvDistortion_sparezw[2]")[0], 0.0f);
}

TEST_F(FeatureEffectsGLTest, TheViewRingGetsItsBuffersAtSetup)
{
    if (!UniformBuffers())
        GTEST_SKIP() << "no uniform buffers";
    EffectRegistry& effects = Registry();
    const auto bit = static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS);
    effects.SetFeature(bit, true);
    // The ring is looked at only once the feature is really on, since its buffers are made on the
    // way there.
    ASSERT_TRUE(effects.IsEnabled(bit));
    const UniformBufferRing& ring = FindEffect<ViewTransformsEffect>(effects, bit)->m_ring;
    std::uint32_t made = 0;
    // Adds 1 for each buffer that has a GL name, so made reaches 384 only if every place of every
    // slot already has its buffer before the first frame.
    for (std::uint32_t i = 0; i < UniformBufferRing::kSlots * UniformBufferRing::kPerSlot; ++i)
        made += ring.GetBuffer(i).GetGLName() != 0;
    EXPECT_EQ(made, 384u);
    EXPECT_EQ(ring.GetUsedCount(), 1u) << "the starting block went up at once";
}

TEST_F(FeatureEffectsGLTest, CausticsMapsFollowTheQualityLevel)
{
    EffectRegistry& effects = Registry();
    const auto caustics = static_cast<std::uint32_t>(Feature::CAUSTICS);
    ASSERT_TRUE(effects.CanEnable(caustics)) << "llvmpipe has image load/store and renderable R8";
    effects.SetFeature(caustics, true);
    ASSERT_TRUE(effects.IsEnabled(caustics));
    CausticsEffect& effect = *FindEffect<CausticsEffect>(effects, caustics);
    // Gives 0 for a missing target, so the size checks below fail with a readable number in that
    // case.
    auto sizeOf = [](render::RenderTarget_OGL* target) {
        return target ? target->GetColourTextures()[0]->GetDesc().width : 0;
    };
    struct Case {
        std::int32_t level;
        std::int32_t map, compute;
    };
    // Level 4 is the only one here with the large maps, and in each row the compute target is
    // twice as wide as the map. Starting at level 4 makes the step to level 0 replace targets that
    // exist, where a stale one would show its old size.
    for (const Case c : {Case{4, 2048, 4096}, Case{0, 1024, 2048}, Case{3, 1024, 2048}, Case{5, 1024, 2048}}) {
        SCOPED_TRACE(c.level);
        EXPECT_TRUE(effects.SetQuality(caustics, c.level));
        EXPECT_EQ(sizeOf(effect.m_targets.GetInteger()), c.map);
        EXPECT_EQ(sizeOf(effect.m_targets.GetFloat()), c.map);
        EXPECT_EQ(sizeOf(effect.m_targets.GetCompute()), c.compute);
        // The formats are checked in each round, as they must stay the same while the sizes
        // change.
        EXPECT_EQ(effect.m_targets.GetInteger()->GetColourTextures()[0]->GetDesc().format, 10);
        EXPECT_EQ(effect.m_targets.GetFloat()->GetColourTextures()[0]->GetDesc().format, 16);
        EXPECT_EQ(effect.m_targets.GetCompute()->GetColourTextures()[0]->GetDesc().format, 18);
        // The block must carry the sizes of the targets in use: the map's in x and z, the compute
        // target's in w of its own member.
        const CausticsBlock block = effect.BuildBlock();
        EXPECT_EQ(block.uCausticsMapSize.x, static_cast<float>(c.map));
        EXPECT_EQ(block.uCausticsMapSize.z, static_cast<float>(c.map));
        EXPECT_EQ(block.uCausticsComputeResolution.w, static_cast<float>(c.compute));
    }
    // -1 gives the maps back and switches the feature off.
    EXPECT_FALSE(effects.SetQuality(caustics, -1));
    EXPECT_FALSE(effects.IsEnabled(caustics));
    // The effect stays in the registry while its feature is off, so the reference may still be
    // used here.
    EXPECT_EQ(effect.m_targets.GetInteger(), nullptr);
    EXPECT_EQ(effect.m_targets.GetCompute(), nullptr);

    // Without image load/store the feature never comes on.
    m_device->deviceCaps.m_GLShaderImageLoadStore = false;
    // Ends the life of everything that effects and effect refer to. The lines below therefore call
    // Registry again, which builds new effects for the changed capability.
    registry.reset();
    Registry().SetFeature(caustics, true);
    EXPECT_FALSE(Registry().IsEnabled(caustics));
}

TEST_F(FeatureEffectsGLTest, CausticsTargetsAreGivenBackOnceAndNotHeldAfterAFailure)
{
    // A local object, so it is gone before TearDown drops the pool it leases from.
    CausticsTargets targets(pool.get());
    ASSERT_TRUE(targets.CreateTargets(64, 128));
    EXPECT_EQ(targets.GetMapSize(), 64);
    // The pool holds one reference to each of its targets. A use count of 1 therefore means that
    // nobody else has the target and it is free to lease again.
    auto heldByPoolOnly = [&] {
        std::size_t n = 0;
        for (const render::RenderTargetPool::Entry& entry : pool->GetEntries())
            n += entry.target.UseCount() == 1;
        return n;
    };
    targets.ReleaseTargets();
    EXPECT_EQ(targets.GetInteger(), nullptr);
    const std::size_t returned = heldByPoolOnly();
    // The integer, float and compute targets, all three back in the pool.
    EXPECT_EQ(returned, 3u);
    targets.ReleaseTargets();
    EXPECT_EQ(heldByPoolOnly(), returned) << "a second release gives nothing";

    // A compute target larger than the device allows: the two leased first go back to the pool.
    GLint largest = 0;
    // Asking for twice the device's largest texture size makes the third target fail on every
    // device, while the two maps of 32 are small enough to succeed.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    EXPECT_FALSE(targets.CreateTargets(32, largest * 2));
    EXPECT_EQ(targets.GetInteger(), nullptr);
    EXPECT_EQ(targets.GetFloat(), nullptr);
    // Still 64 from the first, complete set and not the 32 of the failed one, although the
    // pointers are already null.
    EXPECT_EQ(targets.GetMapSize(), 64) << "sizes change only with a complete set";
    // Goes over all entries, including the ones leased during the failed call, since a single
    // reference kept there would hold a target back from the pool.
    for (const render::RenderTargetPool::Entry& entry : pool->GetEntries())
        EXPECT_EQ(entry.target.UseCount(), 1) << entry.key.name;
}

}  // namespace
}  // namespace kor::graphics

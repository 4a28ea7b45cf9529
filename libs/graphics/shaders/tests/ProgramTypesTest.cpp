/*
 * Checks the shader program table and the GLSL text its providers produce, by comparing strings
 * and without compiling them. A stage test typically describes a device with TestSourceContext,
 * lets BuildStage find the type's vertex or fragment provider and run BuildSource with a feature
 * mask, then looks at the full text or at the piece labels recorded on the way. The ShaderSnippets
 * tests at the end skip the providers and call the snippet generators directly with capabilities
 * set by hand. The golden rows are plain data for one loop, so a new piece-order case needs just
 * another row.
 */
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ProgramSourceWriters.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/shaders/ShaderSnippets.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "ProgramSourceTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using F = Feature;
namespace ps = program_sources;
// These name the bool that BuildStage takes to choose between an entry's two providers; true picks
// the fragment one.
constexpr bool kVertex = false;
constexpr bool kFragment = true;

// Program types double as indices into the table, which is why the tests can mix enum names and
// plain numbers such as 0 or 3.
std::uint32_t T(ProgramType type) { return static_cast<std::uint32_t>(type); }
// A stored fragment is recorded as a piece under its decimal number, while generated blocks carry
// a name and short literal lines carry their own text. This turns a fragment constant into the
// label to look for.
std::string Frag(std::uint32_t index) { return std::to_string(index); }

// Asked for during this binary's static initialisation, before main: the table must already answer.
const ProgramTypeEntry* const g_entryDuringStartup = FindProgramType(0);

// Walks the whole table by number, then probes just past its end. Two providers for each of 29
// types make the 58 pointers that are compared below.
TEST(ProgramTypesTest, TheTableHasTwentyNineTypesAndNothingBeyond)
{
    ASSERT_NE(g_entryDuringStartup, nullptr);
    EXPECT_NE(g_entryDuringStartup->vertex, nullptr);
    const ProgramTypeTable& table = RegisterShaderPrograms();
    // Registering twice must hand back the same table object, because provider pointers taken
    // earlier, such as the one fetched during startup, have to stay valid.
    EXPECT_EQ(&table, &RegisterShaderPrograms());
    std::vector<const ShaderSourceProvider*> seen;
    for (std::uint32_t type = 0; type < kProgramTypeCount; ++type) {
        const ProgramTypeEntry* entry = FindProgramType(type);
        // ASSERT rather than EXPECT, since the lines that follow dereference the entry and its
        // providers.
        ASSERT_NE(entry, nullptr) << type;
        ASSERT_NE(entry->vertex, nullptr);
        ASSERT_NE(entry->fragment, nullptr);
        EXPECT_EQ(entry->vertex->GetStage(), render::kGLVertexShader);
        EXPECT_EQ(entry->fragment->GetStage(), render::kGLFragmentShader);
        seen.push_back(entry->vertex);
        seen.push_back(entry->fragment);
    }
    // std::unique only drops equal neighbours, so the pointers are sorted first. It returns the
    // end iterator exactly when no provider is used for two stages or two types.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "58 distinct providers";
    // 29 is the first number past the table; the largest 32-bit value would catch a bounds check
    // that adds to the number and wraps or treats it as signed.
    for (std::uint32_t type : {29u, 30u, 255u, 0xFFFFFFFFu})
        EXPECT_EQ(FindProgramType(type), nullptr) << type;
    EXPECT_STREQ(GetProgramTypeName(0), "ModelGeometry");
    EXPECT_STREQ(GetProgramTypeName(28), "Lanczos");
    // Unlike FindProgramType, the name lookup answers an out-of-range type with a real string, so
    // its result can go straight into a message.
    EXPECT_STREQ(GetProgramTypeName(29), "Unknown");

    // A few masks of the registration; water's two vertex providers carry equal masks.
    const ProgramTypeEntry& model = table[0];
    EXPECT_TRUE(model.vertex->m_baseFeatures.Test(F::SUNLIGHT_DIRECT_LIGHTING));
    EXPECT_TRUE(model.fragment->m_baseFeatures.Test(F::TIME));
    EXPECT_TRUE(model.fragment->m_optionalFeatures.Test(F::DEBUG_MODE));
    EXPECT_TRUE(table[T(ProgramType::ModelShadow)].fragment->m_baseFeatures.IsEmpty());
    EXPECT_TRUE(table[T(ProgramType::ModelPointShadow)].fragment->m_baseFeatures.Test(F::POINT_LIGHT_SHADOWS_PASS));
    const ProgramTypeEntry& water = table[T(ProgramType::Water)];
    const ProgramTypeEntry& depthOnly = table[T(ProgramType::WaterDepthOnly)];
    // Equal masks don't make the two water providers interchangeable: they must be separate
    // objects, as the 58 distinct pointers above also demand.
    EXPECT_NE(water.vertex, depthOnly.vertex);
    EXPECT_EQ(water.vertex->m_optionalFeatures, depthOnly.vertex->m_optionalFeatures);
    EXPECT_TRUE(depthOnly.fragment->m_optionalFeatures.IsEmpty());
    EXPECT_EQ(table[T(ProgramType::Hbao)].fragment->m_optionalFeatures, MaskOfFeatures({F::MSAA}));
}

// Providers splice stored fragments in by number. If the library's numbering moved without these
// constants, a stage would get another file's text and still build, so a sample of constants is
// tied to file names here.
TEST(ProgramTypesTest, StoredFragmentNumbersNameTheirFiles)
{
    const std::pair<std::uint32_t, const char*> rows[] = {
        {ps::kBicubicFs, "Bicubic.fs"}, {ps::kCubemapBlendVs, "CubemapBlend.vs"},
        {ps::kDepthDownsamplePackedFs, "DepthDownsamplePacked.fs"}, {ps::kGuiVs, "GUI.vs"},
        {ps::kLightProbeFs, "LightProbe.fs"}, {ps::kModelBillboardFL7Fs, "ModelBillboardFL7.fs"},
        {ps::kModelGeometryFL7Fs, "ModelGeometryFL7.fs"}, {ps::kModelGeometryShadowFs, "ModelGeometryShadow.fs"},
        {ps::kParticleShadowVs, "ParticleShadow.vs"}, {ps::kShadowCascadeSelectionVs, "ShadowCascadeSelection.vs"},
        {ps::kClipPlaneUniforms, "Shared/ClipPlaneUniforms.inc"},
        {ps::kLightScatteringVSVaryings, "Shared/LightScattering/VSVaryings.inc"},
        {ps::kModelGeometryVertexUtils, "Shared/ModelGeometryVertexUtils.inc"},
        {ps::kRefractionUniforms, "Shared/Refraction/Uniforms.inc"},
        {ps::kTextureSettingsFL7, "Shared/TextureSettingsFL7.inc"},
        {ps::kViewportLookupScaleUniforms, "Shared/ViewportLookupScale/Uniforms.inc"},
        {ps::kApplyVolumetrics, "Shared/VolumetricScattering/ApplyVolumetrics.inc"},
        {ps::kTerrainFL7Fs, "TerrainFL7.fs"}, {ps::kWaterVs, "Water.vs"}, {ps::kBrdf, "lighting/brdf/BRDF.inc"},
    };
    // The cast matches the signed result of FindStoredFragment and keeps the comparison from
    // mixing signed and unsigned values.
    for (const auto& [index, name] : rows)
        EXPECT_EQ(FindStoredFragment(name), static_cast<std::int32_t>(index)) << name;
}

// One golden row: the pieces that must appear in this order (other pieces may come between) and
// the pieces that must not appear at all.
struct GoldenRow {
    // Printed when the row fails, so it should tell the rows apart.
    const char* what;
    // Looked up by number through T() when the stage is built.
    ProgramType type;
    // kVertex or kFragment, passed on to BuildStage unchanged.
    bool fragment;
    // Exactly the bits that are requested; nothing adds a type's base features, so a row that
    // needs one has to list it.
    std::vector<Feature> features;
    // Optional change to the device before the build. A row writes {} for none, which leaves the
    // function empty and is tested before the call.
    std::function<void(SourceContext&)> device;
    // Labels that must match whole pieces. A label listed twice needs two separate pieces, as with
    // the scattering uniforms in the model vertex row with fog. An empty list always passes.
    std::vector<std::string> inOrder;
    // Compared with whole pieces too, so "PointLightShadows" doesn't cover
    // "PointLightShadowFunctions" and a row has to name both.
    std::vector<std::string> absent;
};

// Walks the pieces once and moves to the next wanted label at each match. For pieces A, B, A, C
// and wanted A, C, the position goes to 1 at the first A, stays there over B and the second A, and
// reaches 2 at C, which is the full count. Taking the earliest match is enough, since it leaves
// the longest remainder for the labels still to come.
bool IsSubsequence(const std::vector<std::string>& pieces, const std::vector<std::string>& wanted)
{
    std::size_t at = 0;
    // The bound is tested first because the position stands one past the end of the wanted labels
    // once they have all been found.
    for (const std::string& piece : pieces)
        if (at < wanted.size() && piece == wanted[at])
            ++at;
    return at == wanted.size();
}

// Brackets keep the pieces apart in a failure message, as many of them contain spaces and line
// breaks.
std::string Joined(const std::vector<std::string>& pieces)
{
    std::string text;
    for (const std::string& piece : pieces)
        text += "[" + piece + "] ";
    return text;
}

// Pins which pieces a feature combination brings in and their relative order. Order matters
// because GLSL needs a declaration before its use: a function piece that reads a block has to come
// after that block.
TEST(ProgramTypesTest, GoldenPieceSequences)
{
    // Changes the derived capabilities rather than the device record, as these are what the row is
    // meant to vary; the record keeps its old value.
    const auto noDepthClamp = [](SourceContext& c) { c.caps.depthClamp = false; };
    // The number after "full:" in a start label isn't taken from the caller, as BuildStage passes
    // flags of 0 in this loop: a stage such as the highlight without tint arrives at "full:8" by
    // itself. Rows usually come in pairs that differ by one feature, one expecting a piece and the
    // other forbidding it, so change both halves together.
    const std::vector<GoldenRow> rows = {
        {"model fragment, push to far plane drops stipple", ProgramType::ModelGeometry, kFragment,
         {F::PUSH_TO_FARPLANE, F::STIPPLE_CLIP_PLANE_FADE, F::STIPPLE_TRANSPARENCY_CUTOUT}, {},
         {"full:0", "ModelConsts", "BatchConsts", Frag(ps::kModelGeometryFs)},
         {"StippleClipDefines", "StippleCutoutConsts"}},
        {"model fragment, stipple without push", ProgramType::ModelGeometry, kFragment,
         {F::STIPPLE_CLIP_PLANE_FADE, F::STIPPLE_TRANSPARENCY_CUTOUT}, {},
         {"BatchConsts", "StippleClipDefines", "StippleCutoutConsts", "in highp vec3 vWorldPosition;\n"}, {}},
        {"model fragment, atlas brings settings 116", ProgramType::ModelGeometry, kFragment, {F::TEXTURE_ATLAS}, {},
         {"ViewTransforms", "AtlasSamplers", "in vec2 vTextureUV;\n", "CubeSrgbHelpers", "AtlasLookup:dynamic",
          Frag(ps::kTextureSettings), Frag(ps::kModelGeometryFs)},
         {Frag(ps::kTextureSettingsFL7)}},
        {"model fragment, FL7 atlas brings 117", ProgramType::ModelGeometry, kFragment,
         {F::TEXTURE_ATLAS, F::FL7_MATERIAL}, {}, {Frag(ps::kTextureSettingsFL7), Frag(ps::kModelGeometryFL7Fs)},
         {Frag(ps::kTextureSettings), Frag(ps::kModelGeometryFs)}},
        {"model fragment, no atlas no settings", ProgramType::ModelGeometry, kFragment, {}, {},
         {"full:0", "ViewTransforms", "ModelConsts", "BatchConsts", "CubeSrgbHelpers", Frag(ps::kModelGeometryFs)},
         {Frag(ps::kTextureSettings), Frag(ps::kTextureSettingsFL7), "AtlasSamplers", "Sunlight"}},
        {"model fragment, every lighting piece in order", ProgramType::ModelGeometry, kFragment,
         {F::DEBUG_MODE, F::SUNLIGHT_DIRECT_LIGHTING, F::POINT_LIGHTING, F::SUNLIGHT_SHADOWS, F::POINT_LIGHT_SHADOWS,
          F::IRRADIANCE_LIGHTING, F::LIGHT_SCATTERING, F::HDR_SCALE, F::CAUSTICS, F::REFRACTION, F::CLIP_PLANE},
         {},
         {"DebugConsts", "ViewTransforms", "Sunlight", Frag(ps::kLightScatteringVSUniforms), Frag(ps::kBrdf),
          "PointLightIndices", "SunlightShadows", "PointLightShadows", "IrradianceSHCoefs",
          Frag(ps::kRefractionUniforms), Frag(ps::kRefraction), Frag(ps::kClipPlaneUniforms), "ModelConsts",
          "BatchConsts", "uniform sampler2D uCausticsMap;\n", "CausticsConsts", "in vec3 vTilePosition;\n",
          Frag(ps::kLightScatteringFSVaryings), "CubeSrgbHelpers", "SunShadowFunctions", "PointLightShadowFunctions",
          Frag(ps::kLightScatteringVSFunctions), Frag(ps::kLightScatteringFSFunctions), "EvaluateSHLighting2ndOrder",
          "PointLightIndexDefines", "HDRScale", Frag(ps::kModelGeometryFs)},
         {}},
        {"billboard fragment always has settings", ProgramType::ModelBillboard, kFragment, {}, {},
         {"AtlasSamplers", "BilloardConsts", "AtlasLookup:dynamic", Frag(ps::kTextureSettings),
          Frag(ps::kModelBillboardFs)},
         {}},
        {"billboard fragment FL7", ProgramType::ModelBillboard, kFragment, {F::FL7_MATERIAL}, {},
         {Frag(ps::kTextureSettingsFL7), Frag(ps::kModelBillboardFL7Fs)}, {}},
        {"highlight without tint has no colour output", ProgramType::ModelHighlight, kFragment, {}, {},
         {"full:8", Frag(ps::kModelGeometryHighlightFs)}, {"full:0"}},
        {"highlight with tint", ProgramType::ModelHighlight, kFragment, {F::TINT}, {}, {"full:0"}, {"full:8"}},
        {"normal pass with alpha is the full stage", ProgramType::ModelNormal, kFragment,
         {F::DEPTH_ONLY_GEOMETRY_PASS, F::ALPHA_ENABLED}, {},
         {"ViewTransforms", "ModelConsts", "BatchConsts", Frag(ps::kModelGeometryNormalFs)}, {}},
        {"model vertex, Gouraud alone writes Sunlight", ProgramType::ModelGeometry, kVertex, {F::GOURAUD_SHADING},
         {}, {"Sunlight", Frag(ps::kModelGeometryVs)},
         {Frag(ps::kLightScatteringVSUniforms), Frag(ps::kLightScatteringVSVaryings),
          Frag(ps::kLightScatteringVSFunctions)}},
        {"model vertex, sunlight alone has no scattering", ProgramType::ModelGeometry, kVertex,
         {F::SUNLIGHT_DIRECT_LIGHTING}, {}, {Frag(ps::kModelGeometryVs)},
         {"Sunlight", Frag(ps::kLightScatteringVSUniforms), Frag(ps::kLightScatteringVSFunctions)}},
        {"model vertex, sunlight and scattering", ProgramType::ModelGeometry, kVertex,
         {F::SUNLIGHT_DIRECT_LIGHTING, F::LIGHT_SCATTERING, F::FOG_DISTANCE}, {},
         {Frag(ps::kModelGeometryVertexAttributes), "ViewTransforms", Frag(ps::kLightScatteringVSUniforms),
          Frag(ps::kDistanceFogUniforms), "Sunlight", "ModelConsts", "BatchConsts",
          Frag(ps::kLightScatteringVSVaryings), Frag(ps::kLightScatteringVSUniforms),
          Frag(ps::kLightScatteringVSFunctions), Frag(ps::kDistanceFogFunctions), Frag(ps::kModelGeometryVs)},
         {}},
        {"shadow fragment, refraction alone", ProgramType::ModelShadow, kFragment, {F::REFRACTION}, {},
         {"full:0", "ModelConsts", "BatchConsts", Frag(ps::kModelGeometryShadowFs)}, {"AtlasSamplers"}},
        {"shadow fragment, nothing", ProgramType::ModelShadow, kFragment, {F::TEXTURE_ATLAS}, {},
         {Frag(ps::kModelGeometryShadowFs)}, {"ModelConsts", "AtlasSamplers"}},
        {"shadow vertex is a plain start", ProgramType::ModelShadow, kVertex, {F::ANIMATION_VERTEX}, {},
         {"plain:0", Frag(ps::kModelGeometryVertexAttributes), "ViewTransforms", "VertexTransformData",
          "ModelConsts", "BatchConsts", "out vec4 vVertexAlbedo;\n", "#define MODEL_GEOMETRY_SHADOW_VS\n",
          Frag(ps::kModelGeometryVertexUtils), "ShadowMain"},
         {}},
        {"point shadow fragment, atlas alone", ProgramType::ModelPointShadow, kFragment, {F::TEXTURE_ATLAS}, {},
         {"full:8", "ModelConsts", "BatchConsts", Frag(ps::kModelGeometryPointShadowFs)}, {"AtlasSamplers"}},
        {"point shadow fragment, atlas and alpha", ProgramType::ModelPointShadow, kFragment,
         {F::TEXTURE_ATLAS, F::ALPHA_ENABLED}, {}, {"AtlasSamplers", "AtlasLookup:dynamic", Frag(ps::kTextureSettings)},
         {}},
        {"point shadow fragment, atlas and refraction", ProgramType::ModelPointShadow, kFragment,
         {F::TEXTURE_ATLAS, F::REFRACTION}, {}, {"AtlasSamplers"}, {}},
        {"terrain fragment, irradiance alone", ProgramType::Terrain, kFragment, {F::IRRADIANCE_LIGHTING}, {},
         {"Sunlight", Frag(ps::kLightScatteringVSUniforms), Frag(ps::kBrdf), "IrradianceSHCoefs", "TerrainConsts",
          "in vec3 vAmbientColour;\n", "EvaluateSHLighting2ndOrder", Frag(ps::kTerrainFs)},
         {}},
        {"terrain vertex, normal map never ambient", ProgramType::Terrain, kVertex,
         {F::IRRADIANCE_LIGHTING, F::NORMAL_MAP}, {}, {"out vec3 vWorldNormal;\n"}, {"out vec3 vAmbientColour;\n"}},
        {"terrain fragment, normal map never ambient", ProgramType::Terrain, kFragment,
         {F::IRRADIANCE_LIGHTING, F::NORMAL_MAP}, {}, {"in vec3 vWorldNormal;\n"}, {"in vec3 vAmbientColour;\n"}},
        {"terrain fragment repeats the atlas", ProgramType::Terrain, kFragment, {F::TEXTURE_ATLAS}, {},
         {"AtlasSamplers", "TerrainConsts", "AtlasLookup:repeat", Frag(ps::kTextureSettings)}, {}},
        {"terrain normal, depth only with stipple is full", ProgramType::TerrainNormal, kFragment,
         {F::DEPTH_ONLY_GEOMETRY_PASS, F::STIPPLE_CLIP_PLANE_FADE}, {},
         {"ViewTransforms", "#define STIPPLE_TRANSPARENCY_CLIP_FAR\n", "TerrainConsts", Frag(ps::kTerrainNormalFs)},
         {}},
        {"terrain normal, atlas alone has no samplers", ProgramType::TerrainNormal, kFragment, {F::TEXTURE_ATLAS},
         {}, {"TerrainConsts", Frag(ps::kTerrainNormalFs)}, {"AtlasSamplers", "AtlasLookup:repeat"}},
        {"particle fragment, sunlight alone scatters", ProgramType::Particle, kFragment,
         {F::SUNLIGHT_DIRECT_LIGHTING}, {},
         {Frag(ps::kLightScatteringFSVaryings), "Sunlight", Frag(ps::kLightScatteringVSUniforms),
          Frag(ps::kLightScatteringVSFunctions), "AtlasLookup:repeat", Frag(ps::kLightScatteringFSFunctions),
          Frag(ps::kParticleFs)},
         {}},
        {"particle vertex, sunlight alone does not scatter", ProgramType::Particle, kVertex,
         {F::SUNLIGHT_DIRECT_LIGHTING}, {}, {"ViewTransforms", "ParticleConsts", "Sunlight", Frag(ps::kParticleVs)},
         {Frag(ps::kLightScatteringVSUniforms), Frag(ps::kLightScatteringVSFunctions)}},
        {"particle fragment, refraction without soft particles", ProgramType::Particle, kFragment, {F::REFRACTION}, {},
         {Frag(ps::kParticleFs)}, {Frag(ps::kRefractionUniforms)}},
        {"particle fragment, refraction with soft particles", ProgramType::Particle, kFragment,
         {F::REFRACTION, F::SOFT_PARTICLES}, {}, {Frag(ps::kRefractionUniforms)}, {}},
        {"particle point-light shadows follow bit 32, not 16", ProgramType::Particle, kFragment,
         {F::POINT_LIGHT_SHADOWS}, {}, {}, {"PointLightShadows", "PointLightShadowFunctions"}},
        {"particle point-light shadows with bit 32", ProgramType::Particle, kVertex,
         {F::VOLUMETRIC_SCATTERING_POINT_LIGHTS}, {}, {"PointLightShadows", "PointLightShadowFunctions"}, {}},
        {"particle shadow clamps", ProgramType::ParticleShadow, kFragment, {}, {},
         {"AtlasSamplers", "ParticleConsts", Frag(ps::kTextureSettings), "AtlasLookup:clamp",
          Frag(ps::kParticleShadowFs)},
         {}},
        {"particle distortion clamps", ProgramType::ParticleDistortion, kFragment, {}, {},
         {"ViewTransforms", "AtlasSamplers", "ParticleConsts", Frag(ps::kRefractionUniforms), Frag(ps::kRefraction),
          "AtlasLookup:clamp", Frag(ps::kTextureSettings), Frag(ps::kParticleDistortionFs)},
         {}},
        {"water fragment always has Sunlight", ProgramType::Water, kFragment, {}, {},
         {"ViewTransforms", "Sunlight", "WaterCommonConsts", "WaterVaryings:in", "CubeSrgbHelpers",
          Frag(ps::kWaterFs)},
         {"PlanarReflectionConsts", "CausticsConsts"}},
        {"water vertex without sunlight", ProgramType::Water, kVertex, {F::LIGHT_SCATTERING}, {},
         {"WaterCommonConsts", "WaterShaderConsts", "ViewTransforms", "WaterVaryings:out", Frag(ps::kWaterVs)},
         {"Sunlight", Frag(ps::kLightScatteringVSUniforms)}},
        {"water vertex with sunlight", ProgramType::WaterDepthOnly, kVertex, {F::SUNLIGHT_DIRECT_LIGHTING}, {},
         {"ViewTransforms", "Sunlight"}, {Frag(ps::kLightScatteringVSUniforms)}},
        {"water caustics compute", ProgramType::Water, kFragment, {F::CAUSTICS_COMPUTE}, {},
         {"layout(r32ui) restrict uniform highp uimage2D uCausticsIntegerMap;\n", "CausticsConsts"},
         {"uniform highp usampler2D uCausticsMap;\n"}},
        {"water caustics stencil", ProgramType::Water, kFragment, {F::CAUSTICS_STENCIL}, {},
         {"uniform highp usampler2D uCausticsMap;\n", "CausticsConsts"},
         {"layout(r32ui) restrict uniform highp uimage2D uCausticsIntegerMap;\n"}},
        {"water planar reflection block for environment mapping alone", ProgramType::Water, kFragment,
         {F::GLOBAL_ENVIRONMENTMAPPING}, {},
         {"uniform samplerCube uGlobalEnvironmentMap;\n", "PlanarReflectionConsts"}, {"uniform sampler2D uReflectionMap;\n"}},
        {"light probe with irradiance", ProgramType::LightProbe, kFragment, {F::IRRADIANCE_LIGHTING}, {},
         {"IrradianceSHCoefs", "EvaluateSHLighting2ndOrder", "#define LIGHTPROBE_IRRADIANCE 1\n\n",
          Frag(ps::kLightProbeFs)},
         {"uniform samplerCube uGlobalEnvironmentMap;\n"}},
        {"light probe without irradiance", ProgramType::LightProbe, kFragment, {}, {},
         {"uniform samplerCube uGlobalEnvironmentMap;\n", Frag(ps::kLightProbeFs)}, {"IrradianceSHCoefs"}},
        {"sky box with scattering and fog", ProgramType::SkyBox, kFragment,
         {F::SUNLIGHT_DIRECT_LIGHTING, F::LIGHT_SCATTERING, F::FOG_DISTANCE}, {},
         {"SkyBoxConsts", "Sunlight", Frag(ps::kDistanceFogUniforms), "CubeSrgbHelpers",
          Frag(ps::kDistanceFogFunctions), Frag(ps::kLightScatteringVSUniforms), Frag(ps::kLightScatteringVSFunctions),
          Frag(ps::kLightScatteringFSFunctions), Frag(ps::kSkyBoxFs)},
         {}},
        {"cube blend on an sRGB device converts back", ProgramType::CubeMapBlend, kFragment, {}, {},
         {"bare:0", "CubeSrgbHelpers", "CubeMapBlendConsts", "CubeMapBlendMain:srgb"}, {}},
        {"cube blend without sRGB sampling", ProgramType::CubeMapBlend, kFragment, {},
         [](SourceContext& c) { c.caps.srgbSampling = false; }, {"bare:0", "CubeMapBlendConsts", "CubeMapBlendMain"},
         {"CubeSrgbHelpers", "CubeMapBlendMain:srgb"}},
        {"depth downsample", ProgramType::DepthDownsamplePacked, kFragment, {F::MSAA}, {},
         {"full:0", Frag(ps::kViewportLookupScaleUniforms), Frag(ps::kDepthDownsamplePackedFs)}, {}},
        {"cascade selection unpacks", ProgramType::ShadowCascadeSelection, kVertex, {}, {},
         {"bare:0", "UnpackShadowCascadeIndex", Frag(ps::kShadowCascadeSelectionVs)}, {}},
        {"terrain shadow vertex", ProgramType::TerrainShadow, kVertex, {}, noDepthClamp,
         {"full:0", "in vec3 aVertexPosition;\n", "ViewTransforms", "TerrainConsts", "TerrainShadowMain"}, {}},
    };
    for (const GoldenRow& row : rows) {
        // A new context for each row, so that one row's device change can't reach the next.
        SourceContext context = TestSourceContext();
        if (row.device)
            row.device(context);
        // Set bit by bit because MaskOfFeatures takes an initializer list, which a vector can't
        // become.
        FeatureMask mask;
        for (Feature f : row.features)
            mask.Set(f);
        std::vector<std::string> texts;
        // BuildStage takes the context by value, but the copy holds the same pointer, so the texts
        // still land in this vector. It has to outlive the call.
        context.pieceTexts = &texts;
        const BuiltStage built = BuildStage(T(row.type), row.fragment, mask, context);
        std::string joined;
        for (const std::string& text : texts)
            joined += text;
        // Ties the labels to the real output. Text written without being recorded as a piece would
        // make the two differ, and then the checks on labels below would say little about the
        // stage.
        EXPECT_EQ(joined, built.text) << row.what << ": the pieces' texts make the stage";
        EXPECT_TRUE(IsSubsequence(built.pieces, row.inOrder)) << row.what << ": " << Joined(built.pieces);
        // Counting whole labels finds a forbidden piece wherever it stands, before, between or
        // after the ordered ones.
        for (const std::string& piece : row.absent)
            EXPECT_EQ(std::count(built.pieces.begin(), built.pieces.end(), piece), 0)
                << row.what << ": has " << piece;
    }
}

// Compares complete piece lists, where the golden rows allow other pieces in between. An extra
// piece in one of these tiny stages would fail here.
TEST(ProgramTypesTest, EmptyMainsAndSingleBlocks)
{
    const SourceContext context = TestSourceContext();
    // Normal pass, depth only: the start, then an empty main and nothing else.
    const BuiltStage depthOnly =
        BuildStage(T(ProgramType::ModelNormal), kFragment, MaskOfFeatures({F::DEPTH_ONLY_GEOMETRY_PASS}), context);
    EXPECT_EQ(depthOnly.pieces, (std::vector<std::string>{"full:0", "void main()\n{\n}\n"}));
    const BuiltStage terrainDepthOnly =
        BuildStage(T(ProgramType::TerrainNormal), kFragment, MaskOfFeatures({F::DEPTH_ONLY_GEOMETRY_PASS}), context);
    EXPECT_EQ(terrainDepthOnly.pieces, (std::vector<std::string>{"full:0", "void main()\n{\n}\n"}));
    // Both caustics features: both declarations, one block.
    const BuiltStage caustics = BuildStage(T(ProgramType::Water), kFragment,
                                           MaskOfFeatures({F::CAUSTICS_COMPUTE, F::CAUSTICS_STENCIL}), context);
    // Either feature alone brings the block in, so the two conditions have to be joined. Writing
    // it once per feature would declare the same uniform block twice, which GLSL rejects.
    EXPECT_EQ(std::count(caustics.pieces.begin(), caustics.pieces.end(), "CausticsConsts"), 1);
    EXPECT_NE(caustics.text.find("uimage2D uCausticsIntegerMap"), std::string::npos);
    EXPECT_NE(caustics.text.find("usampler2D uCausticsMap"), std::string::npos);
    // TIME is requested but leaves no trace, and the start has flag 8 although none was passed in.
    EXPECT_EQ(BuildStage(T(ProgramType::WaterDepthOnly), kFragment, MaskOfFeatures({F::TIME}), context).pieces,
              (std::vector<std::string>{"full:8", "void main() {}\n"}));
}

// A define reaches the text when its bit is both requested and in the stage's base or optional
// set. Type 16 is the exception at the end. DefinedBits reads just the defines block, so defines
// written elsewhere in the stage don't count.
TEST(ProgramTypesTest, DefinesFollowTheRequestWithinTheStagesSets)
{
    const SourceContext context = TestSourceContext();
    // Type 0 with nothing requested: an empty block, base features are not forced on.
    EXPECT_TRUE(DefinedBits(BuildStage(0, kFragment, FeatureMask(), context).text).empty());
    EXPECT_TRUE(DefinedBits(BuildStage(0, kVertex, FeatureMask(), context).text).empty());
    // Only requested bits within the union, ascending.
    const FeatureMask request = MaskOfFeatures({F::VIEW_TRANSFORMS, F::SSAO, F::WATER_COMMON, F::TIME});
    // WATER_COMMON is requested too but belongs to neither set of this stage, so four requested
    // bits give three defines.
    EXPECT_EQ(DefinedBits(BuildStage(0, kFragment, request, context).text),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(F::VIEW_TRANSFORMS),
                                          static_cast<std::uint32_t>(F::TIME), static_cast<std::uint32_t>(F::SSAO)}));
    // Type 3: SSAO is in neither set, so the text is the same; REFRACTION writes code but no define.
    const FeatureMask shadow = MaskOfFeatures({F::ALPHA_ENABLED});
    // Differs from the first mask in the SSAO bit alone, so a difference between the texts could
    // come from nothing else.
    FeatureMask shadowSsao = shadow;
    shadowSsao.Set(F::SSAO);
    for (bool fragment : {kVertex, kFragment})
        EXPECT_EQ(BuildStage(3, fragment, shadow, context).text, BuildStage(3, fragment, shadowSsao, context).text);
    // Here the mask steers the provider without the shader seeing it: the ModelConsts block
    // appears because of REFRACTION, yet no define names that feature.
    const BuiltStage refraction = BuildStage(3, kFragment, MaskOfFeatures({F::REFRACTION}), context);
    EXPECT_TRUE(DefinedBits(refraction.text).empty());
    EXPECT_NE(refraction.text.find("UNIFORM_BUFFER_BEGIN(ModelConsts)"), std::string::npos);
    // Type 16 defines every requested bit, also bits no type lists; bits 96-127 never.
    const FeatureMask all(~0ull, ~0ull);
    // DefinedBits adds one entry per feature name it finds, so a size of kFeatureCount means that
    // none is left out.
    for (bool fragment : {kVertex, kFragment})
        EXPECT_EQ(DefinedBits(BuildStage(T(ProgramType::Line), fragment, all, context).text).size(), kFeatureCount);
}

// The water drawn into a mirrored view is cut at the mirror's plane: its fragment stage takes the
// clip plane (define and block), or the surface seen from below covers the whole reflection map.
TEST(ProgramTypesTest, WaterFragmentTakesTheClipPlane)
{
    const SourceContext context = TestSourceContext();
    // The clamp bit is requested alongside, but the checks below concern the clip plane's own
    // define and block.
    const BuiltStage clipped =
        BuildStage(T(ProgramType::Water), kFragment, MaskOfFeatures({F::CLIP_PLANE, F::CLIP_PLANE_CLAMP}), context);
    const std::vector<std::uint32_t> defined = DefinedBits(clipped.text);
    // Both halves are needed: the define switches the clipping code on, and the block declares the
    // uniforms it reads.
    EXPECT_NE(std::find(defined.begin(), defined.end(), static_cast<std::uint32_t>(F::CLIP_PLANE)), defined.end());
    EXPECT_NE(clipped.text.find("UNIFORM_BUFFER_BEGIN(ClipPlane)"), std::string::npos);
}

// These stages have one fixed text for a given device. Even the defines block must not change with
// the request, so an unrelated feature can't produce a second variant of the same shader.
TEST(ProgramTypesTest, BareStagesIgnoreTheMask)
{
    const SourceContext context = TestSourceContext();
    // The empty mask is first because its text serves as the reference; the full mask also sets
    // bits that belong to no feature.
    const FeatureMask masks[] = {FeatureMask(), MaskOfFeatures({F::MSAA, F::SRGB_ATLAS}), FeatureMask(~0ull, ~0ull)};
    // A stage is listed by type and stage together, since a type can have a fixed vertex text
    // while its fragment text still follows the mask.
    const std::pair<ProgramType, bool> bare[] = {
        {ProgramType::TextureToQuad, kVertex},     {ProgramType::TextureToQuad, kFragment},
        {ProgramType::CubeMapBlend, kVertex},      {ProgramType::CubeMapBlend, kFragment},
        {ProgramType::ShadowCascadeSelection, kVertex}, {ProgramType::ShadowCascadeSelection, kFragment},
        {ProgramType::GeometryAwareBlur, kVertex}, {ProgramType::Ssao, kVertex},
        {ProgramType::DepthDownsample, kVertex},   {ProgramType::Lanczos, kVertex},
        {ProgramType::WaterDepthOnly, kFragment},
    };
    for (const auto& [type, fragment] : bare) {
        // One shared context keeps the device fixed, leaving the mask as the only input that
        // changes.
        const std::string first = BuildStage(T(type), fragment, masks[0], context).text;
        for (const FeatureMask& mask : masks)
            EXPECT_EQ(BuildStage(T(type), fragment, mask, context).text, first) << GetProgramTypeName(T(type));
    }
    // 19-21 share the vertex text; 18, 27 and 28 too.
    const FeatureMask msaa = MaskOfFeatures({F::MSAA});
    // The providers remain separate objects, as the table test demands, so the sharing can be seen
    // only in the text.
    const std::string ssao = BuildStage(T(ProgramType::Ssao), kVertex, msaa, context).text;
    EXPECT_EQ(BuildStage(T(ProgramType::Hbao), kVertex, msaa, context).text, ssao);
    EXPECT_EQ(BuildStage(T(ProgramType::GeometryAwareBlur), kVertex, msaa, context).text, ssao);
    EXPECT_EQ(BuildStage(T(ProgramType::Bicubic), kVertex, msaa, context).text,
              BuildStage(T(ProgramType::TextureToQuad), kVertex, msaa, context).text);
}

// Guards the cache inside a context. If something cached depended on the mask, the header flags or
// the program type without being kept apart by it, a later build would pick up an earlier one's
// text and differ from the fresh build.
TEST(ProgramTypesTest, AReusedContextBuildsWhatAFreshOneBuilds)
{
    // One context for every build (its cache fills up) against a new context per build.
    const SourceContext shared = TestSourceContext(true, 4, 0, false, true);
    std::string reused;
    std::string fresh;
    // Runs through the empty request, the base features and the base plus each further feature, so
    // neighbouring builds often differ by a single bit, where a stale cached text would show.
    for (const ProgramVariant& variant : MatrixVariants()) {
        const ProgramTypeEntry& entry = *FindProgramType(variant.type);
        for (ProgramSourceProvider* provider : {entry.vertex, entry.fragment}) {
            // Both flag values follow each other on the same mask, so the second build finds
            // whatever the first one left in the cache.
            for (std::int32_t flags : {0, 8}) {
                provider->BuildSource(reused, variant.mask, flags, shared);
                provider->BuildSource(fresh, variant.mask, flags, TestSourceContext(true, 4, 0, false, true));
                // Stops at the first mismatch, since one stale cache entry could otherwise fail a
                // long run of variants.
                ASSERT_EQ(reused, fresh) << variant.label << " flags " << flags;
            }
        }
    }
    // A copy has a cache of its own, so it may change its capabilities after the original built.
    SourceContext copy = shared;
    copy.caps.depthClamp = true;
    std::string text;
    FindProgramType(3)->vertex->BuildSource(text, FeatureMask(), 0, copy);
    EXPECT_EQ(text.find("max(gl_Position.z, -1.0)"), std::string::npos);
    // Building from the original again checks the other direction: the copy's build must not have
    // replaced what the original uses.
    FindProgramType(3)->vertex->BuildSource(text, FeatureMask(), 0, shared);
    EXPECT_NE(text.find("max(gl_Position.z, -1.0)"), std::string::npos);
}

// Without depth clamping, a shadow caster in front of the near plane would be clipped away and
// cast no shadow. The vertex stage then raises its depth itself: a z of -1.4 becomes -1.0 and the
// vertex stays on the near plane. With depth clamping the hardware does this, and the line must be
// gone.
TEST(ProgramTypesTest, NearPlaneClampOnlyWithoutDepthClamp)
{
    for (bool depthClamp : {false, true}) {
        const SourceContext context = TestSourceContext(true, 7, 2, depthClamp);
        for (ProgramType type : {ProgramType::ModelShadow, ProgramType::ModelPointShadow, ProgramType::TerrainShadow}) {
            const std::string text = BuildStage(T(type), kVertex, MaskOfFeatures({F::ANIMATION_VERTEX}), context).text;
            // Compares presence with the expected state, so the line is checked both for being
            // there and for being left out.
            EXPECT_EQ(text.find("max(gl_Position.z, -1.0)") != std::string::npos, !depthClamp)
                << GetProgramTypeName(T(type));
        }
    }
}

// The integer offsets of the textureLodOffset taps of a text.
std::vector<std::pair<int, int>> OffsetTaps(const std::string& text)
{
    std::vector<std::pair<int, int>> taps;
    // Matches integer literals only, so a tap with fractional offsets or other coordinates isn't
    // counted. For "ivec2(-2, 1)" the groups give -2 and 1. The regex needs a name of its own
    // because the iterator keeps a pointer to it through the loop.
    const std::regex tap(R"(textureLodOffset\(shadowDepthMap, texCoords\.xyz, 0\.0, ivec2\((-?\d+), (-?\d+)\)\))");
    for (std::sregex_iterator it(text.begin(), text.end(), tap), end; it != end; ++it)
        taps.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    return taps;
}

// Cuts from the first "name(" to the next closing brace alone on its line. The added parenthesis
// keeps a name from matching a longer one that starts the same way, so "4x4Box" doesn't find
// "4x4BoxApprox". The function must be defined before it is called in the text, or the cut starts
// at the call.
std::string FunctionBody(const std::string& text, const std::string& name)
{
    const std::size_t start = text.find(name + "(");
    const std::size_t end = text.find("\n}\n", start);
    // An unknown name gives an empty string; calling substr with npos would throw. A missing
    // closing brace gives the rest of the text.
    return start == std::string::npos ? std::string() : text.substr(start, end - start);
}

// Runs the same generator for a small offset limit, a large one, and a vendor that gets no offset
// taps at all. The capabilities object is reused, so each step changes one field and keeps the
// others.
TEST(ShaderSnippetsTest, ShadowFilterTapsFollowTheTexelOffsetAndVendor)
{
    SourceCapabilities caps;
    caps.vendor = 2;
    // The limit bounds the integer offsets that textureLodOffset may use; taps further out need
    // computed coordinates.
    caps.maxTexelOffset = 1;
    const std::string one = ShaderSnippets::ShadowMapFilteringLibrary(caps);
    const auto oneTaps = OffsetTaps(one);
    // Without this the loop below would pass on a text that holds no offset taps.
    EXPECT_FALSE(oneTaps.empty());
    for (const auto& [a, b] : oneTaps) {
        EXPECT_LE(std::abs(a), 1);
        EXPECT_LE(std::abs(b), 1);
    }
    EXPECT_EQ(one.find("texCoords.xy += texelSize * 0.5;"), std::string::npos);
    // Without the half-texel move the approximate filter keeps its half offsets beyond +/-1.
    EXPECT_NE(FunctionBody(one, "ShadowDepthMapFilter4x4BoxApprox")
                  .find("ShadowDepthMapOffsetTapPCF(shadowDepthMap, texCoords, vec2(-1.5, -1.5), texelSize, uvExtents)"),
              std::string::npos);

    caps.maxTexelOffset = 8;
    const std::string eight = ShaderSnippets::ShadowMapFilteringLibrary(caps);
    // The half-texel move makes whole offsets equal to the half offsets above: 0.5 - 2 = -1.5, so
    // the tap written as -2 samples where the smaller limit used vec2(-1.5, -1.5).
    EXPECT_NE(eight.find("texCoords.xy += texelSize * 0.5;"), std::string::npos);
    // 8 times 8 taps, each of them an integer offset now that the limit is large enough.
    EXPECT_EQ(OffsetTaps(FunctionBody(eight, "ShadowDepthMapFilter8x8Box")).size(), 64u);
    // With it the half offsets are dropped: the corners are whole-texel taps.
    EXPECT_EQ(OffsetTaps(FunctionBody(eight, "ShadowDepthMapFilter4x4BoxApprox")).front(), std::make_pair(-2, -2));

    // The limit is still 8 here, so the missing offset taps come from the vendor alone.
    caps.vendor = 0;
    const std::string amd = ShaderSnippets::ShadowMapFilteringLibrary(caps);
    EXPECT_EQ(amd.find("textureLodOffset"), std::string::npos);
    const std::string disk12 = FunctionBody(amd, "ShadowDepthMapDiskFilter12Tap");
    // The disk filter takes this tap twice. Removing one would lower the sum while the factor
    // stays the same, and so darken or lighten the result.
    const std::string twice = "ShadowDepthMapOffsetTapPCF(shadowDepthMap, texCoords, vec2(-1.0, -1.0), texelSize, uvExtents)";
    std::size_t count = 0;
    // Searching on from one character past the last hit finds each further copy; npos ends the
    // loop.
    for (std::size_t at = disk12.find(twice); at != std::string::npos; at = disk12.find(twice, at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    // The factor is 1/12 for the 12-tap filter and 1/8, or 0.125, for the 8-tap one, which turns
    // the sum into an average.
    EXPECT_NE(disk12.find("return shadowTotal * 0.0833333;"), std::string::npos);
    EXPECT_NE(FunctionBody(amd, "ShadowDepthMapDiskFilter8Tap").find("return shadowTotal * 0.125;"), std::string::npos);
}

// Covers both sides of the limit at which texel offsets are used, 3 and 4, and the exact digits of
// the constants.
TEST(ShaderSnippetsTest, PointLightIndexConstants)
{
    SourceCapabilities caps;
    caps.maxTexelOffset = 3;
    const std::string three = ShaderSnippets::PointLightIndicesDefines(caps);
    EXPECT_EQ(three.find("POINT_LIGHT_INDICES_USE_TEXEL_OFFSETS"), std::string::npos);
    // The digits are those the generator prints: 1/512 is 0.001953125 but appears with six
    // significant digits, and 1/32768 appears as 3.05176e-05. The largest radius, 33280, equals
    // 32768 + 512. A different number format would fail here even with equal values.
    EXPECT_NE(three.find("#define POINT_LIGHT_INDICES_INV_TILE_FINESIZE 0.00195312\n"
                         "#define POINT_LIGHT_INDICES_MAPSQUARE_FINESIZE 32768.0\n"
                         "#define POINT_LIGHT_INDICES_INV_MAPSQUARE_FINESIZE 3.05176e-05\n"
                         "#define POINT_LIGHT_INDICES_ATTENUATION_FALLOFF_MAX 10.000000\n"
                         "#define POINT_LIGHT_INDICES_RADIUS_MAX 33280.0\n"),
              std::string::npos)
        << three;
    caps.maxTexelOffset = 4;
    // rfind with position 0 can match only at the very start, so this says the text begins with
    // the define.
    EXPECT_EQ(ShaderSnippets::PointLightIndicesDefines(caps).rfind("\n#define POINT_LIGHT_INDICES_USE_TEXEL_OFFSETS\n", 0),
              0u);
}

// Compares whole strings, which fixes the order of the defines and puts them ahead of the lookup
// code, where they must stand to affect it.
TEST(ShaderSnippetsTest, AtlasLookupDefinesFollowTheDevice)
{
    SourceCapabilities caps;
    caps.maxTexelOffset = 1;
    const std::string plain = ShaderSnippets::TextureAtlasLookup(caps, AtlasLookupMode::Clamp);
    // Copied into a string so that the expected texts can be joined with +.
    const std::string lookup(ShaderLibrary::Get().GetFragment(113));
    EXPECT_EQ(plain, "\n#define LOOKUP_MODE_CLAMP\n" + lookup);
    // Filled by position, so this line depends on the order in which SourceCapabilities declares
    // its fields; reordering them would change what is tested.
    caps = {true, true, 2, 2, true, true};
    // At a limit of 2 the texel-offset define appears, where the limit of 1 above left it out. It
    // comes after the lookup mode, directly before the stored text.
    EXPECT_EQ(ShaderSnippets::TextureAtlasLookup(caps, AtlasLookupMode::Repeat),
              "\n#define SRGB_TEXTURES\n#define STANDARD_DERIVATIVES\n#define LOOKUP_MODE_REPEAT\n"
              "\n#define TEXTURE_SETTINGS_USE_TEXEL_OFFSETS\n" + lookup);
}

}  // namespace
}  // namespace kor::graphics

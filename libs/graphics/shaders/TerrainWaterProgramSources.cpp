// The stages of the terrain and water program types.
#include "graphics/shaders/ProgramSourceWriters.h"

#include "hal/render/shaders/ShaderUtils.h"

#include <array>
#include <string>

namespace kor::graphics::program_sources {

namespace {

using F = Feature;

// Holds the full terrain vertex layout for TerrainVertex and TerrainNormalVertex, so one vertex
// format serves both stages. The attributes are declared whatever the features are; one that a
// variant does not read costs nothing but its declaration. TerrainShadowVertex needs the position
// alone and declares it itself.
void TerrainVertexInputs(StageWriter& w)
{
    w.Line("in vec3 aVertexPosition;\n"
           "in vec4 aMaterialSettingsSlotXY_MaterialSettingsSlotXY2;\n"
           "in vec2 aMaterialSettingsSlotXY3;\n"
           "in vec4 aVertexNormal_FogProportion;\n"
           "in vec4 aTextureScale_Weight;\n"
           "in vec4 aVertexColour;\n"
           "in vec4 aMaterialProperties;\n");
}

// The two texts must agree in name, type and flat qualifier, or the vertex and fragment stages do
// not link. The slots and the texture scale are flat, so a triangle gets them from one vertex
// unblended, while the weight is interpolated across it. Call it under the same feature test in
// both stages of a pair.
void TerrainMaterialVaryings(StageWriter& w, bool output)
{
    if (output)
        w.Line("flat out highp vec4 vMaterialSettingsSlots1D;\nflat out highp vec4 vTextureScale;\nout vec4 vTextureWeight;\n");
    else
        w.Line("flat in highp vec4 vMaterialSettingsSlots1D;\nflat in highp vec4 vTextureScale;\nin vec4 vTextureWeight;\n");
}

// The water varyings, qualified "out" or "in".
std::string WaterVaryingsText(const char* qualifier)
{
    std::string text;
    // The qualifier brings its own trailing space and each entry its own line end, so "out " and
    // the second entry give "out vec4 vColour;" on a line of its own. Keeping a single list for
    // both directions means that a varying added here reaches the vertex and the fragment stage
    // together.
    for (const char* v : {"highp vec4 vPosition_WaterDepth;\n", "vec4 vColour;\n",
                          "highp vec4 vFlowControlMask_ViewSpaceDepth;\n", "highp vec4 vNoisyPatchFlow0_NoisyPatchFlow1;\n",
                          "highp vec4 vNoisyPatchFlow2_UVPack_NormalsFlow0Map0;\n",
                          "highp vec4 vUVPack_NormalsFlow0Map1_NormalsFlow0Map2;\n",
                          "highp vec4 vUVPack_NormalsFlow1Map0_NormalsFlow1Map1;\n",
                          "highp vec4 vUVPack_NormalsFlow1Map2_NormalsFlow2Map0;\n",
                          "highp vec4 vUVPack_NormalsFlow2Map1_NormalsFlow2Map2;\n",
                          "highp vec4 vUVPack_NormalMapMacroUV_EmissiveUV[3];\n", "highp vec2 vUVPack_FoamUV;\n"})
        text += std::string(qualifier) + v;
    return text;
}

void WaterVaryings(StageWriter& w, bool output)
{
    // Both texts are built on the first call and reused by later ones. They go to Piece under
    // separate names because their contents differ.
    static const std::string outputs = WaterVaryingsText("out ");
    static const std::string inputs = WaterVaryingsText("in ");
    w.Piece(output ? "WaterVaryings:out" : "WaterVaryings:in", output ? outputs : inputs);
}

// Written by both water stages. GLSL wants a uniform declared in two linked stages to have the
// same type and layout in each, which this shared text ensures.
void WaterCommonConsts(StageWriter& w)
{
    w.Piece("WaterCommonConsts", "\nUNIFORM_BUFFER_BEGIN(WaterCommonConsts)\n"
                                 "   uniform lowp vec4 uWaterFeatureFlags;\n"
                                 "   uniform highp vec4 uWaterNormalMapTextureScales_FlowNoiseScale;\n"
                                 "   uniform vec4 uWaterNormalBRDFParams;\n"
                                 "UNIFORM_BUFFER_END\n");
}

// Both water stages write this under WATER_EMISSIVE. By std140 rules the members take 48 + 8 + 4 +
// 4 = 64 bytes, with uPad1 filling the last 16-byte row; a changed member also changes what the
// code filling the buffer must supply.
void WaterEmissiveConsts(StageWriter& w)
{
    w.Piece("WaterEmissiveConsts", "\nUNIFORM_BUFFER_BEGIN(WaterEmissiveConsts)\n"
                                   "   uniform vec4 uWaterEmissiveColourEmissiveSource;\n"
                                   "   uniform vec4 uEmissiveScale_MapRefractionDepth_EmissiveMapMode_EmissiveMapExists;\n"
                                   "   uniform vec4 uEmissiveFlowSpeed_EmissiveFlowRotation_EmissiveUVScale;\n"
                                   "   uniform vec2 uEmissiveMapScale_EmissiveUVMode;\n"
                                   "   uniform float uEmissiveBlend;\n"
                                   "   uniform float uPad1;\n"
                                   "UNIFORM_BUFFER_END\n");
}

// Appends to a main() that is still open: gl_Position must be set before this text, and the caller
// adds the closing brace.
void ShadowDepthTail(std::string& text, bool depthClamp)
{
    // Maps a depth range of 0 to 1 onto OpenGL's clip range of -1 to 1: 0 becomes -1, 0.5 becomes
    // 0 and 1 stays 1. The formula works on z before the division by w, so these numbers hold for
    // w = 1, as in an orthographic projection.
    text += "   gl_Position.z = (gl_Position.z - 0.5) * 2.0;\n";
    // Without depth clamping, casters in front of the near plane would be clipped and lose their
    // shadow. The shader therefore pins them to the plane: an input z of -0.2 maps to -1.4 and is
    // raised to -1. With depth clamping the extra line is not needed.
    if (!depthClamp)
        text += "   // shadowProjMatNearClip\n   gl_Position.z = max(gl_Position.z, -1.0);\n";
}

}  // namespace

// Builds the text from top to bottom, and GLSL needs a declaration ahead of its use, so blocks and
// varyings come first, helper functions next and the kTerrainVs body last. Each feature test
// around an output has a twin in TerrainFragment, and the two must be changed together.
void TerrainVertex(StageWriter& w, std::int32_t flags)
{
    // LIGHT_SCATTERING has no effect here without SUNLIGHT_DIRECT_LIGHTING; both features are
    // needed to select the scattering text.
    const bool scattering = w.Has(F::SUNLIGHT_DIRECT_LIGHTING) && w.Has(F::LIGHT_SCATTERING);
    const bool irradiance = w.Has(F::IRRADIANCE_LIGHTING);
    const bool normalMap = w.Has(F::NORMAL_MAP);
    w.StartFull(flags);
    TerrainVertexInputs(w);
    if (w.Has(F::DEBUG_MODE))
        w.DebugSnippet();
    w.ViewTransforms();
    // Irradiance alone also brings in the sunlight text and the scattering uniforms, although the
    // scattering functions further down are left out in that case.
    if (scattering || irradiance) {
        w.Sunlight();
        w.Fragment(kLightScatteringVSUniforms);
        if (irradiance)
            w.IrradianceBlock();
    }
    w.TerrainConsts();
    w.Line("out highp vec4 vWorldPos_ViewSpaceDepth;\n");
    w.Line("out vec4 vVertexAlbedo;\n");
    // TerrainFragment declares the matching input under the same three features. If only one side
    // changed, a fragment stage could read an input that no vertex stage writes, and the program
    // would not link.
    if (w.Has(F::SUNLIGHT_DIRECT_LIGHTING) || normalMap || w.Has(F::DEBUG_MODE))
        w.Line("out vec3 vWorldNormal;\n");
    // The ambient colour is passed per vertex only when there is no normal map. The fragment stage
    // receives the irradiance block and EvaluateSH in either case, so it does not depend on this
    // varying for them.
    if (irradiance && !normalMap)
        w.Line("out vec3 vAmbientColour;\n");
    if (w.Has(F::TEXTURE_ATLAS))
        TerrainMaterialVaryings(w, true);
    w.Line("flat out vec4 vMaterialProperties;\n");
    // Distance fog shares the scattering varyings but not the functions: a variant with
    // FOG_DISTANCE and no scattering gets the first fragment only.
    if (scattering || w.Has(F::FOG_DISTANCE)) {
        w.Fragment(kLightScatteringVSVaryings);
        if (scattering)
            w.Fragment(kLightScatteringVSFunctions);
    }
    if (irradiance)
        w.EvaluateSH();
    w.Fragment(kTerrainVs);
}

// Writes uniforms and samplers first, then the inputs that mirror TerrainVertex, then helper
// functions, and finally one terrain body. Moving a helper above the samplers or blocks it reads
// would break compilation, since GLSL has no forward use of variables.
void TerrainFragment(StageWriter& w, std::int32_t flags)
{
    const bool scattering = w.Has(F::SUNLIGHT_DIRECT_LIGHTING) && w.Has(F::LIGHT_SCATTERING);
    const bool irradiance = w.Has(F::IRRADIANCE_LIGHTING);
    const bool sun = w.Has(F::SUNLIGHT_DIRECT_LIGHTING);
    const bool normalMap = w.Has(F::NORMAL_MAP);
    const bool atlas = w.Has(F::TEXTURE_ATLAS);
    w.StartFull(flags);
    if (w.Has(F::DEBUG_MODE))
        w.DebugSnippet();
    w.ViewTransforms();
    // A define affects only the text after it, so it has to stand ahead of the fragments that may
    // test it.
    if (w.Has(F::STIPPLE_CLIP_PLANE_FADE))
        w.Line("#define STIPPLE_TRANSPARENCY_CLIP_FAR\n");
    // This test is wider than the one in TerrainVertex: sunlight without scattering is enough
    // here, because the lighting text with kBrdf is needed for each lit pixel.
    if (sun || irradiance) {
        w.Sunlight();
        w.Fragment(kLightScatteringVSUniforms);
        w.Fragment(kBrdf);
        if (irradiance)
            w.IrradianceBlock();
    }
    if (w.Has(F::SUNLIGHT_SHADOWS))
        w.SunlightShadows();
    if (w.Has(F::POINT_LIGHT_SHADOWS))
        w.PointLightShadows();
    // The block holds 32 vec4 values, 512 bytes. The index map stands outside it because GLSL does
    // not allow samplers inside a uniform block.
    if (w.Has(F::POINT_LIGHTING))
        w.Piece("PointLightIndices", "\nUNIFORM_BUFFER_BEGIN(PointLightIndices)\n"
                                     "   uniform highp vec4 uPointLightData[32];\n"
                                     "UNIFORM_BUFFER_END\n"
                                     "uniform sampler2D uPointLightIndicesMap;\n");
    if (atlas)
        w.AtlasSamplers();
    if (w.Has(F::VIEWPORTMAP))
        w.Line("uniform sampler2D uViewportMap;\n");
    if (w.Has(F::SSAO))
        w.Line("uniform sampler2D uSSAOMap;\n");
    if (w.Has(F::CLIP_PLANE))
        w.Fragment(kClipPlaneUniforms);
    // A float sampler, unlike the unsigned one that WaterFragment declares under the same name.
    // CausticsEffect::ApplyToProgram binds the float map to it.
    if (w.Has(F::CAUSTICS)) {
        w.Line("uniform sampler2D uCausticsMap;\n");
        w.CausticsConsts();
    }
    w.TerrainConsts();
    w.Line("in highp vec4 vWorldPos_ViewSpaceDepth;\n");
    w.Line("in vec4 vVertexAlbedo;\n");
    // Same condition as for the output in TerrainVertex; keep the two in step.
    if (sun || normalMap || w.Has(F::DEBUG_MODE))
        w.Line("in vec3 vWorldNormal;\n");
    if (irradiance && !normalMap)
        w.Line("in vec3 vAmbientColour;\n");
    if (atlas)
        TerrainMaterialVaryings(w, false);
    w.Line("flat in vec4 vMaterialProperties;\n");
    if (scattering || w.Has(F::FOG_DISTANCE))
        w.Fragment(kLightScatteringFSVaryings);
    // The lookup code follows the atlas samplers declared above and precedes the texture settings
    // and terrain bodies below.
    if (atlas) {
        w.AtlasLookup(AtlasLookupMode::Repeat);
        ModelAtlasTexelText(w);
    }
    if (w.Has(F::SUNLIGHT_SHADOWS))
        w.SunShadowFunctions();
    if (w.Has(F::POINT_LIGHT_SHADOWS))
        w.PointLightShadowFunctions();
    // Scattering takes the vertex stage's functions as well, written ahead of the fragment ones.
    // Fog alone takes just the fragment functions, and with neither feature both are left out.
    if (scattering) {
        w.Fragment(kLightScatteringVSFunctions);
        w.Fragment(kLightScatteringFSFunctions);
    } else if (w.Has(F::FOG_DISTANCE)) {
        w.Fragment(kLightScatteringFSFunctions);
    }
    if (w.Has(F::POINT_LIGHTING))
        w.PointLightIndexDefines();
    if (w.Has(F::HDR_SCALE))
        w.HDRScale();
    if (irradiance)
        w.EvaluateSH();
    // One terrain body is written in either case. The texture settings must be of the same family
    // as the body, so they are chosen inside the same branch, and they go in only when the atlas
    // text they accompany is present.
    if (w.Has(F::FL7_MATERIAL)) {
        if (atlas)
            w.Fragment(kTextureSettingsFL7);
        w.Fragment(kTerrainFL7Fs);
    } else {
        if (atlas)
            w.Fragment(kTextureSettings);
        w.Fragment(kTerrainFs);
    }
}

// Its position and normal outputs have other names than those of TerrainVertex, so this stage
// pairs with TerrainNormalFragment and not with TerrainFragment.
void TerrainNormalVertex(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    TerrainVertexInputs(w);
    w.ViewTransforms();
    w.TerrainConsts();
    w.Line("out highp vec3 vWorldPosition;\n");
    w.Line("out vec3 vNormal;\n");
    // The material varyings are needed only when a normal map is read through the atlas.
    // TerrainNormalFragment makes the same test under the name textured.
    if (w.Has(F::TEXTURE_ATLAS) && w.Has(F::NORMAL_MAP))
        TerrainMaterialVaryings(w, true);
    w.Fragment(kTerrainNormalVs);
}

void TerrainNormalFragment(StageWriter& w, std::int32_t flags)
{
    const bool stipple = w.Has(F::STIPPLE_CLIP_PLANE_FADE);
    w.StartFull(flags);
    // A depth-only pass needs no colour output, and rasterisation supplies the depth, so an empty
    // main is enough. The vertex outputs then go unread, which GLSL permits. Stipple fading keeps
    // the full text, since an empty main could not drop any pixels.
    if (w.Has(F::DEPTH_ONLY_GEOMETRY_PASS) && !stipple) {
        w.Line("void main()\n{\n}\n");
        return;
    }
    const bool textured = w.Has(F::TEXTURE_ATLAS) && w.Has(F::NORMAL_MAP);
    w.ViewTransforms();
    if (stipple)
        w.Line("#define STIPPLE_TRANSPARENCY_CLIP_FAR\n");
    if (textured)
        w.AtlasSamplers();
    w.TerrainConsts();
    w.Line("in highp vec3 vWorldPosition;\n");
    w.Line("in vec3 vNormal;\n");
    // The inputs and the lookup depend on the same test as the samplers above, so an untextured
    // variant contains none of them.
    if (textured) {
        TerrainMaterialVaryings(w, false);
        w.AtlasLookup(AtlasLookupMode::Repeat);
    }
    if (w.Has(F::FL7_MATERIAL)) {
        if (textured)
            w.Fragment(kTextureSettingsFL7);
        w.Fragment(kTerrainNormalFL7Fs);
    } else {
        if (textured)
            w.Fragment(kTextureSettings);
        w.Fragment(kTerrainNormalFs);
    }
}

void TerrainShadowVertex(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    w.Line("in vec3 aVertexPosition;\n");
    w.ViewTransforms();
    w.TerrainConsts();
    // Holds both finished main() texts, built once on the first call: index 0 has the near-plane
    // max line and index 1 leaves it out. The order must match the index chosen below.
    static const std::array<std::string, 2> mains = [] {
        std::array<std::string, 2> texts;
        for (int depthClamp = 0; depthClamp < 2; ++depthClamp) {
            texts[depthClamp] = "\nvoid main()\n{\n   gl_Position = uModelMatrix * vec4(aVertexPosition, 1.0);\n";
            ShadowDepthTail(texts[depthClamp], depthClamp != 0);
            texts[depthClamp] += "}\n";
        }
        return texts;
    }();
    // The choice depends on the device capability alone, not on a program feature.
    w.Piece("TerrainShadowMain", mains[w.Caps().depthClamp ? 1 : 0]);
}

// Nothing is written by the shader itself; the depth left by rasterisation is the whole result of
// the pass.
void TerrainShadowFragment(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    w.TerrainConsts();
    w.Line("void main()\n{\n}\n");
}

// Declares the vertex half of the water programs. The water varyings are written without a feature
// test, here and in WaterFragment, so that part of the interface is the same in each variant; only
// the scattering and fog varyings depend on features.
void WaterVertex(StageWriter& w, std::int32_t flags)
{
    const bool scattering = w.Has(F::SUNLIGHT_DIRECT_LIGHTING) && w.Has(F::LIGHT_SCATTERING);
    w.StartFull(flags);
    WaterCommonConsts(w);
    if (w.Has(F::WATER_EMISSIVE))
        WaterEmissiveConsts(w);
    // By std140 rules a mat2 takes 32 bytes, so one struct is 16 + 16 + 32 + 32 = 96 bytes and the
    // two arrays of three make 576. The arrays have one entry for each of the three normal maps
    // sampled in WaterFragment.
    if (w.Has(F::WATER_NORMAL_MAPS))
        w.Piece("WaterNormalMapTexCoordParams", "\nstruct NormalMapTexCoordParams\n{\n"
                                                "   highp vec4 flowSpeed_spareyzw;\n"
                                                "   highp vec4 uvScale_uvOffset;\n"
                                                "   highp mat2 uvRotation;\n"
                                                "   highp mat2 flowRotation;\n};\n"
                                                "UNIFORM_BUFFER_BEGIN(WaterNormalMapTexCoordParams)\n"
                                                "   uniform NormalMapTexCoordParams uWaterNormalMapTexCoordParams[3];\n"
                                                "   uniform NormalMapTexCoordParams uWaterNormalMapMacroTexCoordParams[3];\n"
                                                "UNIFORM_BUFFER_END\n");
    w.Piece("WaterShaderConsts", "\nUNIFORM_BUFFER_BEGIN(WaterShaderConsts)\n"
                                 "   uniform mat4 uModelMatrix;\n"
                                 "UNIFORM_BUFFER_END\n");
    w.ViewTransforms();
    // Scattering implies direct sunlight, so nesting its uniforms here misses no case.
    if (w.Has(F::SUNLIGHT_DIRECT_LIGHTING)) {
        w.Sunlight();
        if (scattering)
            w.Fragment(kLightScatteringVSUniforms);
    }
    if (w.Has(F::CLIP_PLANE))
        w.Fragment(kClipPlaneUniforms);
    // Either caustics mode needs the constants; WaterFragment combines the same two features.
    if (w.Has(F::CAUSTICS_COMPUTE) || w.Has(F::CAUSTICS_STENCIL))
        w.CausticsConsts();
    WaterVaryings(w, true);
    if (scattering || w.Has(F::FOG_DISTANCE)) {
        w.Fragment(kLightScatteringVSVaryings);
        if (scattering)
            w.Fragment(kLightScatteringVSFunctions);
    }
    w.Fragment(kWaterVs);
}

void WaterFragment(StageWriter& w, std::int32_t flags)
{
    // Scattering and fog share one flag because this stage writes the same text for both, whereas
    // TerrainFragment adds further functions for scattering.
    const bool scatteringOrFog =
        (w.Has(F::SUNLIGHT_DIRECT_LIGHTING) && w.Has(F::LIGHT_SCATTERING)) || w.Has(F::FOG_DISTANCE);
    const bool normalMaps = w.Has(F::WATER_NORMAL_MAPS);
    const bool caustics = w.Has(F::CAUSTICS_COMPUTE) || w.Has(F::CAUSTICS_STENCIL);
    w.StartFull(flags);
    if (w.Has(F::DEBUG_MODE))
        w.DebugSnippet();
    w.ViewTransforms();
    w.Sunlight();
    WaterCommonConsts(w);
    if (w.Has(F::REFLECTION))
        w.Line("uniform sampler2D uReflectionMap;\n");
    // GLSL ES gives sampler2DArray no default precision, so the highp qualifier on the array is
    // required there.
    if (w.Has(F::REFRACTION)) {
        w.Fragment(kRefractionUniforms);
        w.Line("uniform highp sampler2DArray uRefractionMap;\nuniform highp sampler2D uRefractionDepth;\n");
    }
    if (w.Has(F::CLIP_PLANE))
        w.Fragment(kClipPlaneUniforms);
    if (w.Has(F::GLOBAL_ENVIRONMENTMAPPING))
        w.Line("uniform samplerCube uGlobalEnvironmentMap;\n");
    if (normalMaps)
        w.Line("uniform sampler2D uWaterNormalMapTexture0;\nuniform sampler2D uWaterNormalMapTexture1;\n"
               "uniform sampler2D uWaterNormalMapTexture2;\n");
    if (w.Has(F::WATER_EMISSIVE)) {
        w.Line("uniform sampler2D uWaterEmissiveMapTexture;\n");
        WaterEmissiveConsts(w);
    }
    // The r32ui layout must match the R32UI format of the integer caustics map.
    // CausticsEffect::BindWaterCausticsMap looks the image up by this name.
    if (w.Has(F::CAUSTICS_COMPUTE))
        w.Line("layout(r32ui) restrict uniform highp uimage2D uCausticsIntegerMap;\n");
    // Reads the same integer map as a texture. The sampler has to be unsigned, because reading an
    // integer texture through a float sampler gives undefined values.
    if (w.Has(F::CAUSTICS_STENCIL))
        w.Line("uniform highp usampler2D uCausticsMap;\n");
    if (normalMaps)
        w.Piece("WaterNormalMapSamplingParams", "\nUNIFORM_BUFFER_BEGIN(WaterNormalMapSamplingParams)\n"
                                                "   uniform highp vec4 uSampleWeight_uvDistortion_sparezw[3];\n"
                                                "   uniform highp vec4 uMacroSampleWeight_uvDistortion_sparezw[3];\n"
                                                "   uniform highp vec4 uWaterStillWaterNormalStrength_spareyzw;\n"
                                                "UNIFORM_BUFFER_END\n");
    if (caustics)
        w.CausticsConsts();
    // The three pads after uWaterExtinctionVisibilityMetres fill its 16-byte row, which puts
    // uWaterFoamScaleFoamDepth at byte 48 under std140; without them it would move to byte 40. The
    // last two pads bring the block to 64 bytes.
    if (w.Has(F::WATER_EXTINCTION_FOAM))
        w.Piece("WaterExtinctionFoamConsts", "\nUNIFORM_BUFFER_BEGIN(WaterExtinctionFoamConsts)\n"
                                             "   uniform vec4 uWaterExtinctionRGBDepthMetres;\n"
                                             "   uniform vec4 uWaterExtinctionOpaqueWaterColour;\n"
                                             "   uniform float uWaterExtinctionVisibilityMetres;\n"
                                             "   uniform float uWaterExtinctionVisibilityMetres_Pad1;\n"
                                             "   uniform float uWaterExtinctionVisibilityMetres_Pad2;\n"
                                             "   uniform float uWaterExtinctionVisibilityMetres_Pad3;\n"
                                             "   uniform highp vec2 uWaterFoamScaleFoamDepth;\n"
                                             "   uniform float uWaterFoamConsts_Pad1;\n"
                                             "   uniform float uWaterFoamConsts_Pad2;\n"
                                             "UNIFORM_BUFFER_END\n"
                                             "uniform sampler2D uWaterTextureFoam;\n");
    if (w.Has(F::SUNLIGHT_SHADOWS))
        w.SunlightShadows();
    // Reflection, refraction and environment mapping share these strengths, so one of them is
    // enough to declare the block.
    if (w.Has(F::REFLECTION) || w.Has(F::REFRACTION) || w.Has(F::GLOBAL_ENVIRONMENTMAPPING))
        w.Piece("PlanarReflectionConsts", "\nUNIFORM_BUFFER_BEGIN(PlanarReflectionConsts)\n"
                                          "   uniform float uWaterReflectionMapContribution;\n"
                                          "   uniform float uWaterReflectionStrength;\n"
                                          "   uniform float uPlanarReflectionConsts_pad1;\n"
                                          "   uniform float uPlanarReflectionConsts_pad2;\n"
                                          "UNIFORM_BUFFER_END\n");
    if (scatteringOrFog)
        w.Fragment(kLightScatteringFSVaryings);
    WaterVaryings(w, false);
    w.CubeSrgbHelpers();
    if (w.Has(F::SUNLIGHT_SHADOWS))
        w.SunShadowFunctions();
    if (scatteringOrFog)
        w.Fragment(kLightScatteringFSFunctions);
    w.Fragment(kWaterFs);
}

// Adds the no-output flag to the caller's flags with OR, so the other header choices stay in force
// while the stage declares no colour output.
void WaterDepthOnlyFragment(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags | render::ShaderHeaderFlag_NoPixelOutput);
    w.Line("void main() {}\n");
}

}  // namespace kor::graphics::program_sources

// The stages of the particle types and of the sky box, full-screen pass and resampling types.
#include "graphics/shaders/ProgramSourceWriters.h"

#include "graphics/shaders/ShaderSnippets.h"

namespace kor::graphics::program_sources {

namespace {

using F = Feature;

void VolumetricFragments(StageWriter& w)
{
    // The three parts are kept together so that the particle vertex and fragment stages get them
    // in the same order, with the uniforms ahead of the code.
    w.Fragment(kVolumetricUniforms);
    w.Fragment(kVolumetricFunctions);
    w.Fragment(kApplyVolumetrics);
}

void ParticleVertexStart(StageWriter& w, std::int32_t flags)
{
    // The common opening of the four particle vertex stages. Anything added here reaches the main,
    // shadow, distortion and overdraw types alike.
    w.StartFull(flags);
    w.ViewTransforms();
    w.ParticleConsts();
}

void SkyBoxConsts(StageWriter& w)
{
    // Shared by both sky box stages so that their declarations cannot differ. Under std140 rules a
    // bool takes four bytes, so the two bools and two floats fill 16 bytes after the matrix and
    // uGradientHandles starts at byte 80.
    w.Piece("SkyBoxConsts", "\nUNIFORM_BUFFER_BEGIN(SkyBoxConsts)\n"
                            "   uniform highp mat4 uProjectionMatrix;\n"
                            "   uniform bool uSkyBoxUseFirst;\n"
                            "   uniform bool uSkyBoxUseSecond;\n"
                            "   uniform highp float uSkyBoxInterpolant;\n"
                            "   uniform highp float uExposure;\n"
                            "   uniform highp vec4 uGradientHandles;\n"
                            "   uniform highp vec4 uGradientEasings;\n"
                            "   uniform highp mat4 uGradientColours;\n"
                            "UNIFORM_BUFFER_END\n");
}

void FullStartThen(StageWriter& w, std::int32_t flags, std::uint32_t fragment)
{
    w.StartFull(flags);
    w.Fragment(fragment);
}

void BareStartThen(StageWriter& w, std::int32_t flags, std::uint32_t fragment)
{
    w.StartBare(flags);
    w.Fragment(fragment);
}

}  // namespace

void ParticleVertex(StageWriter& w, std::int32_t flags)
{
    const bool volumetric = w.Has(F::VOLUMETRIC_SCATTERING);
    const bool scattering = w.Has(F::LIGHT_SCATTERING);
    const bool fog = w.Has(F::FOG_DISTANCE);
    ParticleVertexStart(w, flags);
    if (scattering)
        w.Fragment(kLightScatteringVSUniforms);
    if (fog)
        w.Fragment(kDistanceFogUniforms);
    if (w.Has(F::SUNLIGHT_SHADOWS))
        w.SunlightShadows();
    // Volumetric scattering needs the sun as well, so it requests the block even when direct
    // lighting and light scattering are both off.
    if (w.Has(F::SUNLIGHT_DIRECT_LIGHTING) || scattering || volumetric)
        w.Sunlight();
    if (w.Has(F::VOLUMETRIC_SCATTERING_POINT_LIGHTS)) {
        w.PointLightShadows();
        w.PointLightShadowFunctions();
    }
    // Volumetrics share the scattering varyings, but bring their own functions further down; only
    // scattering and fog add functions here.
    if (scattering || fog || volumetric) {
        w.Fragment(kLightScatteringVSVaryings);
        if (scattering)
            w.Fragment(kLightScatteringVSFunctions);
        if (fog)
            w.Fragment(kDistanceFogFunctions);
    }
    // Comes after the shadow and sunlight blocks, and before the volumetric code and the body that
    // follow.
    if (w.Has(F::SUNLIGHT_SHADOWS))
        w.SunShadowFunctions();
    if (volumetric)
        VolumetricFragments(w);
    w.Fragment(kParticleVs);
}

void ParticleFragment(StageWriter& w, std::int32_t flags)
{
    // Either feature counts as lit here, whereas ParticleVertex tests LIGHT_SCATTERING alone for
    // its scattering code.
    const bool lit = w.Has(F::SUNLIGHT_DIRECT_LIGHTING) || w.Has(F::LIGHT_SCATTERING);
    const bool fog = w.Has(F::FOG_DISTANCE);
    w.StartFull(flags);
    if (lit || fog)
        w.Fragment(kLightScatteringFSVaryings);
    if (w.Has(F::DEBUG_MODE))
        w.DebugSnippet();
    w.ViewTransforms();
    w.AtlasSamplers();
    w.ParticleConsts();
    if (w.Has(F::SUNLIGHT_SHADOWS))
        w.SunlightShadows();
    if (w.Has(F::VIEWPORTMAP))
        w.Line("uniform sampler2D uViewportMap;\n");
    if (w.Has(F::CLIP_PLANE))
        w.Fragment(kClipPlaneUniforms);
    // Refraction uniforms are taken only when soft particles are on too; refraction alone adds
    // nothing at this point.
    if (w.Has(F::REFRACTION) && w.Has(F::SOFT_PARTICLES))
        w.Fragment(kRefractionUniforms);
    if (lit || w.Has(F::VOLUMETRIC_SCATTERING))
        w.Sunlight();
    if (w.Has(F::VOLUMETRIC_SCATTERING_POINT_LIGHTS)) {
        w.PointLightShadows();
        w.PointLightShadowFunctions();
    }
    if (lit) {
        w.Fragment(kLightScatteringVSUniforms);
        w.Fragment(kLightScatteringVSFunctions);
    }
    // The main particle stage looks the atlas up in Repeat mode, while the shadow and distortion
    // stages use Clamp.
    w.AtlasLookup(AtlasLookupMode::Repeat);
    if (lit || fog)
        w.Fragment(kLightScatteringFSFunctions);
    if (w.Has(F::HDR_SCALE))
        w.HDRScale();
    if (w.Has(F::SUNLIGHT_SHADOWS))
        w.SunShadowFunctions();
    w.TextureSettings();
    if (w.Has(F::VOLUMETRIC_SCATTERING))
        VolumetricFragments(w);
    w.Fragment(kParticleFs);
}

void ParticleShadowVertex(StageWriter& w, std::int32_t flags)
{
    ParticleVertexStart(w, flags);
    w.Fragment(kParticleShadowVs);
}

void ParticleShadowFragment(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    w.AtlasSamplers();
    w.ParticleConsts();
    w.TextureSettings();
    w.AtlasLookup(AtlasLookupMode::Clamp);
    w.Fragment(kParticleShadowFs);
}

void ParticleDistortionVertex(StageWriter& w, std::int32_t flags)
{
    ParticleVertexStart(w, flags);
    w.Fragment(kParticleDistortionVs);
}

void ParticleDistortionFragment(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    if (w.Has(F::DEBUG_MODE))
        w.DebugSnippet();
    w.ViewTransforms();
    w.AtlasSamplers();
    if (w.Has(F::CLIP_PLANE))
        w.Fragment(kClipPlaneUniforms);
    w.ParticleConsts();
    // Distortion depends on refraction by nature, so the uniforms and functions are written with
    // no feature test, uniforms first.
    w.Fragment(kRefractionUniforms);
    w.Fragment(kRefraction);
    w.AtlasLookup(AtlasLookupMode::Clamp);
    if (w.Has(F::HDR_SCALE))
        w.HDRScale();
    w.TextureSettings();
    w.Fragment(kParticleDistortionFs);
}

void ParticleOverdrawVertex(StageWriter& w, std::int32_t flags)
{
    ParticleVertexStart(w, flags);
    w.Fragment(kParticleOverdrawVs);
}

void ParticleOverdrawFragment(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    w.ViewTransforms();
    w.Fragment(kParticleOverdrawFs);
}

void SkyBoxVertex(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    SkyBoxConsts(w);
    w.Fragment(kSkyBoxVs);
}

void SkyBoxFragment(StageWriter& w, std::int32_t flags)
{
    // Scattering needs both features, and this one flag guards the sun block above and the
    // functions below, so they appear together or not at all.
    const bool scattering = w.Has(F::SUNLIGHT_DIRECT_LIGHTING) && w.Has(F::LIGHT_SCATTERING);
    const bool fog = w.Has(F::FOG_DISTANCE);
    w.StartFull(flags);
    w.Line("uniform samplerCube uSkyBoxMap1;\nuniform samplerCube uSkyBoxMap2;\n");
    SkyBoxConsts(w);
    if (scattering)
        w.Sunlight();
    if (fog)
        w.Fragment(kDistanceFogUniforms);
    w.CubeSrgbHelpers();
    if (fog)
        w.Fragment(kDistanceFogFunctions);
    if (scattering) {
        // The sky box vertex stage has no scattering code, so the vertex-side uniforms and
        // functions are written into this stage, ahead of the fragment-side functions.
        w.Fragment(kLightScatteringVSUniforms);
        w.Fragment(kLightScatteringVSFunctions);
        w.Fragment(kLightScatteringFSFunctions);
    }
    w.Fragment(kSkyBoxFs);
}

// The one-line writers differ only in their header and body. The vertex stages and the plain
// texture copy take the bare header, while the filter and occlusion fragments take the full one.
void TextureToQuadVertex(StageWriter& w, std::int32_t flags) { BareStartThen(w, flags, kTextureToQuadVs); }
void TextureToQuadFragment(StageWriter& w, std::int32_t flags) { BareStartThen(w, flags, kTextureToQuadFs); }
void SsaoVertex(StageWriter& w, std::int32_t flags) { BareStartThen(w, flags, kSsaoVs); }
void GeometryAwareBlurFragment(StageWriter& w, std::int32_t flags) { FullStartThen(w, flags, kGeometryAwareBlurFs); }
void HbaoFragment(StageWriter& w, std::int32_t flags) { FullStartThen(w, flags, kHbaoFs); }
void SsaoFragment(StageWriter& w, std::int32_t flags) { FullStartThen(w, flags, kSsaoFs); }
void CubeMapBlendVertex(StageWriter& w, std::int32_t flags) { BareStartThen(w, flags, kCubemapBlendVs); }

void CubeMapBlendFragment(StageWriter& w, std::int32_t flags)
{
    const bool srgb = w.Caps().srgbSampling;
    w.StartBare(flags);
    // The helpers are needed only by the sRGB main below, so both depend on the same capability.
    if (srgb)
        w.CubeSrgbHelpers();
    // The two pad floats complete a 16-byte row after the int and the blend value.
    w.Piece("CubeMapBlendConsts", "in vec3 vTexCoord;\n"
                                  "uniform samplerCube sTextureCubeA;\n"
                                  "uniform samplerCube sTextureCubeB;\n"
                                  "UNIFORM_BUFFER_BEGIN(CubeMapBlendConsts)\n"
                                  "   uniform int uCubemapFace;\n"
                                  "   uniform float uLerpValue;\n"
                                  "   uniform float uCubeMapBlendConsts_Pad1;\n"
                                  "   uniform float uCubeMapBlendConsts_Pad2;\n"
                                  "UNIFORM_BUFFER_END\n");
    // With sRGB sampling the mix is done on linear values and encoded afterwards; otherwise the
    // stored values are mixed directly. Halfway between black and white, the first gives about
    // 0.735 under the standard sRGB curve and the second gives 0.5. In both, a uLerpValue of 0
    // shows only cube A and 1 only cube B.
    if (srgb)
        w.Piece("CubeMapBlendMain:srgb", "void main()\n{\n"
                                         "   vec3 sampleA = textureCubeSRGB(sTextureCubeA, vTexCoord).rgb;\n"
                                         "   vec3 sampleB = textureCubeSRGB(sTextureCubeB, vTexCoord).rgb;\n"
                                         "   gl_FragColor = vec4(LinearToSRGB(mix(sampleA, sampleB, uLerpValue)), 1.0);\n"
                                         "}\n");
    else
        w.Piece("CubeMapBlendMain", "void main()\n{\n"
                                    "   vec3 sampleA = texture(sTextureCubeA, vTexCoord).rgb;\n"
                                    "   vec3 sampleB = texture(sTextureCubeB, vTexCoord).rgb;\n"
                                    "   gl_FragColor = vec4(mix(sampleA, sampleB, uLerpValue), 1.0);\n"
                                    "}\n");
}

void ShadowCascadeSelectionVertex(StageWriter& w, std::int32_t flags)
{
    w.StartBare(flags);
    // The unpack function is written before the body so that the body can call it.
    w.Piece("UnpackShadowCascadeIndex", ShaderSnippets::UnpackShadowCascadeIndexFunction());
    w.Fragment(kShadowCascadeSelectionVs);
}

void ShadowCascadeSelectionFragment(StageWriter& w, std::int32_t flags)
{
    w.StartBare(flags);
    // Writes only the red channel, leaving the others undefined, so the result suits a
    // single-channel target. The input is flat so that the value reaches the pixel without
    // blending.
    w.Line("flat in float vColor;\nvoid main()\n{\n   gl_FragColor.r = vColor;\n}\n");
}

void DepthDownsampleVertex(StageWriter& w, std::int32_t flags) { BareStartThen(w, flags, kDepthDownsampleVs); }

void DepthDownsampleFragment(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    // The lookup scale uniforms precede the body in both downsample variants; the packed one below
    // differs only in its body.
    w.Fragment(kViewportLookupScaleUniforms);
    w.Fragment(kDepthDownsampleFs);
}

void DepthDownsamplePackedFragment(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    w.Fragment(kViewportLookupScaleUniforms);
    w.Fragment(kDepthDownsamplePackedFs);
}

void BicubicFragment(StageWriter& w, std::int32_t flags) { FullStartThen(w, flags, kBicubicFs); }
void LanczosFragment(StageWriter& w, std::int32_t flags) { FullStartThen(w, flags, kLanczosFs); }

}  // namespace kor::graphics::program_sources

/*
 * Names the functions that write one shader stage each and the numbers by which stored shader text
 * is asked for. BuildRegistry gives each program type a vertex and a fragment writer, and
 * ProgramSourceProvider::BuildSource later calls the writer with a StageWriter and the header
 * flags. Text is appended in call order, and a StoredFragmentIndex goes to StageWriter::Fragment
 * where a stored text belongs. Some vertex writers serve several types, so a change to one has to
 * suit each fragment stage paired with it.
 */
#pragma once

#include "graphics/shaders/ProgramTypes.h"

#include <cstdint>

// The stage writers of the program types, one per provider, and the stored fragments they name.
namespace kor::graphics::program_sources {

// Stored fragment indices (lines of the stored fragment list).
enum StoredFragmentIndex : std::uint32_t {
    // The value is the position of the text in the stored list, so the numbers follow that list
    // and not this enum. A wrong number still compiles and puts another text into the shader. The
    // gaps are positions that have no name here.
    kBicubicFs = 3,
    kCubemapBlendVs = 10,
    kDepthDownsampleFs = 12,
    kDepthDownsampleVs = 13,
    kDepthDownsamplePackedFs = 15,
    kGuiFs = 24,
    kGuiVs = 25,
    kGeometryAwareBlurFs = 28,
    kHbaoFs = 29,
    kLanczosFs = 33,
    kLightProbeFs = 34,
    kLightProbeVs = 35,
    kLineFs = 36,
    kLineVs = 37,
    kModelBillboardFs = 41,
    kModelBillboardVs = 42,
    kModelBillboardFL7Fs = 43,
    kModelGeometryFs = 44,
    kModelGeometryVs = 45,
    kModelGeometryHighlightFs = 46,
    kModelGeometryHighlightVs = 47,
    kModelGeometryNormalFs = 48,
    kModelGeometryNormalVs = 49,
    kModelGeometryNormalFL7Fs = 50,
    kModelGeometryPointShadowFs = 51,
    kModelGeometryFL7Fs = 52,
    kModelGeometryShadowFs = 53,
    kParticleFs = 56,
    kParticleVs = 57,
    kParticleDistortionFs = 59,
    kParticleDistortionVs = 60,
    kParticleOverdrawFs = 62,
    kParticleOverdrawVs = 63,
    kParticleShadowFs = 64,
    kParticleShadowVs = 65,
    kSsaoFs = 73,
    kSsaoVs = 74,
    kShadowCascadeSelectionVs = 76,
    kClipPlaneUniforms = 80,
    kDistanceFogFunctions = 83,
    kDistanceFogUniforms = 84,
    kLightScatteringFSFunctions = 89,
    kLightScatteringFSVaryings = 90,
    kLightScatteringVSFunctions = 91,
    kLightScatteringVSUniforms = 92,
    kLightScatteringVSVaryings = 93,
    kModelGeometryVertexAttributes = 97,
    kModelGeometryVertexUtils = 98,
    kRefraction = 105,
    kRefractionUniforms = 106,
    // This and the next are alternatives: StageWriter::TextureSettings appends 117 when
    // FL7_MATERIAL is set for the stage and 116 otherwise.
    kTextureSettings = 116,
    kTextureSettingsFL7 = 117,
    kViewportLookupScaleUniforms = 120,
    kApplyVolumetrics = 123,
    kVolumetricFunctions = 124,
    kVolumetricUniforms = 125,
    kSkyBoxFs = 126,
    kSkyBoxVs = 127,
    kTerrainFs = 130,
    kTerrainVs = 131,
    kTerrainNormalFs = 132,
    kTerrainNormalVs = 133,
    kTerrainNormalFL7Fs = 134,
    kTerrainFL7Fs = 135,
    kTextureToQuadFs = 137,
    kTextureToQuadVs = 138,
    kWaterFs = 144,
    kWaterVs = 145,
    kBrdf = 150,
};

// Model types 0-5 and the GUI, line and light-probe types.
void ModelGeometryVertex(StageWriter& w, std::int32_t flags);
// The stage writers share one signature because the registry stores them as StageWriteFunction
// values. w arrives with its text emptied, and flags is the headerFlags argument of BuildSource,
// passed on unchanged.
void ModelGeometryFragment(StageWriter& w, std::int32_t flags);
void ModelHighlightVertex(StageWriter& w, std::int32_t flags);
void ModelHighlightFragment(StageWriter& w, std::int32_t flags);
void ModelNormalVertex(StageWriter& w, std::int32_t flags);
void ModelNormalFragment(StageWriter& w, std::int32_t flags);
void ModelShadowVertex(StageWriter& w, std::int32_t flags);
void ModelShadowFragment(StageWriter& w, std::int32_t flags);
void ModelPointShadowVertex(StageWriter& w, std::int32_t flags);
void ModelPointShadowFragment(StageWriter& w, std::int32_t flags);
void BillboardVertex(StageWriter& w, std::int32_t flags);
void BillboardFragment(StageWriter& w, std::int32_t flags);
void GuiVertex(StageWriter& w, std::int32_t flags);
void GuiFragment(StageWriter& w, std::int32_t flags);
void LineVertex(StageWriter& w, std::int32_t flags);
void LineFragment(StageWriter& w, std::int32_t flags);
void LightProbeVertex(StageWriter& w, std::int32_t flags);
void LightProbeFragment(StageWriter& w, std::int32_t flags);

// The piece "ModelAtlasTexel" (uv, slot): a material's first texture in the material atlas,
// repeating over uv; the terrain stages read their corner materials through it too.
void ModelAtlasTexelText(StageWriter& w);

// Terrain types 6-8.
void TerrainVertex(StageWriter& w, std::int32_t flags);
void TerrainFragment(StageWriter& w, std::int32_t flags);
void TerrainNormalVertex(StageWriter& w, std::int32_t flags);
void TerrainNormalFragment(StageWriter& w, std::int32_t flags);
void TerrainShadowVertex(StageWriter& w, std::int32_t flags);
// Registered without base or optional features, unlike its vertex stage, which has VIEW_TRANSFORMS
// as base.
void TerrainShadowFragment(StageWriter& w, std::int32_t flags);

// Water types 9 and 10.
void WaterVertex(StageWriter& w, std::int32_t flags);
void WaterFragment(StageWriter& w, std::int32_t flags);
// Has no vertex writer of its own: the registry pairs it with WaterVertex. It may therefore read
// no stage input that WaterVertex does not write.
void WaterDepthOnlyFragment(StageWriter& w, std::int32_t flags);

// Particle types 11-14.
void ParticleVertex(StageWriter& w, std::int32_t flags);
void ParticleFragment(StageWriter& w, std::int32_t flags);
void ParticleShadowVertex(StageWriter& w, std::int32_t flags);
void ParticleShadowFragment(StageWriter& w, std::int32_t flags);
void ParticleDistortionVertex(StageWriter& w, std::int32_t flags);
void ParticleDistortionFragment(StageWriter& w, std::int32_t flags);
void ParticleOverdrawVertex(StageWriter& w, std::int32_t flags);
void ParticleOverdrawFragment(StageWriter& w, std::int32_t flags);

// Sky box, full-screen passes and resampling, types 17-28.
void SkyBoxVertex(StageWriter& w, std::int32_t flags);
void SkyBoxFragment(StageWriter& w, std::int32_t flags);
// Also the vertex stage of the Bicubic and Lanczos types, so its outputs have to fit three
// fragment writers.
void TextureToQuadVertex(StageWriter& w, std::int32_t flags);
void TextureToQuadFragment(StageWriter& w, std::int32_t flags);
// Serves GeometryAwareBlur and Hbao as well as Ssao; the outputs it declares are shared by those
// three fragment stages.
void SsaoVertex(StageWriter& w, std::int32_t flags);
void GeometryAwareBlurFragment(StageWriter& w, std::int32_t flags);
void HbaoFragment(StageWriter& w, std::int32_t flags);
void SsaoFragment(StageWriter& w, std::int32_t flags);
void CubeMapBlendVertex(StageWriter& w, std::int32_t flags);
void CubeMapBlendFragment(StageWriter& w, std::int32_t flags);
void ShadowCascadeSelectionVertex(StageWriter& w, std::int32_t flags);
void ShadowCascadeSelectionFragment(StageWriter& w, std::int32_t flags);
// Shared by the plain and the packed depth downsample, which differ in their fragment writer only.
void DepthDownsampleVertex(StageWriter& w, std::int32_t flags);
void DepthDownsampleFragment(StageWriter& w, std::int32_t flags);
void DepthDownsamplePackedFragment(StageWriter& w, std::int32_t flags);
void BicubicFragment(StageWriter& w, std::int32_t flags);
void LanczosFragment(StageWriter& w, std::int32_t flags);

}  // namespace kor::graphics::program_sources

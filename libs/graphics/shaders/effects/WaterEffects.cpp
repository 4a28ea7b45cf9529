/*
 * Packs the state of the water effects into uniform data and hands it to a shader program, as
 * uniform blocks where the holder accepts them and otherwise as separately named uniforms. The
 * common, extinction and emissive effects build their block from members at the moment of the
 * draw, so a changed member takes effect at the next apply. The normal-map effect instead fills
 * and uploads two blocks in SetFromWater, and its apply step only attaches them. Textures are
 * bound on both paths, because samplers cannot live in a block. Ageing drops the normal-map and
 * emissive texture references, so those must be set again before the next draw.
 */
#include "graphics/shaders/effects/WaterEffects.h"

#include "graphics/shaders/ShaderProgram.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <cmath>
#include <numbers>
#include <string>

namespace kor::graphics {
namespace {

const render::HashedName kWaterFeatureFlags{"uWaterFeatureFlags"};
const render::HashedName kWaterTextureScales{"uWaterNormalMapTextureScales_FlowNoiseScale"};
const render::HashedName kWaterBrdfParams{"uWaterNormalBRDFParams"};
const render::HashedName kWaterStillStrength{"uWaterStillWaterNormalStrength_spareyzw"};
const render::HashedName kWaterExtinctionDepths{"uWaterExtinctionRGBDepthMetres"};
const render::HashedName kWaterOpaqueColour{"uWaterExtinctionOpaqueWaterColour"};
const render::HashedName kWaterVisibility{"uWaterExtinctionVisibilityMetres"};
const render::HashedName kWaterFoamScaleDepth{"uWaterFoamScaleFoamDepth"};
const render::HashedName kWaterFoamSampler{"uWaterTextureFoam"};
const render::HashedName kWaterEmissiveMapSampler{"uWaterEmissiveMapTexture"};
const render::HashedName kWaterEmissiveColour{"uWaterEmissiveColourEmissiveSource"};
const render::HashedName kWaterEmissiveScale{"uEmissiveScale_MapRefractionDepth_EmissiveMapMode_EmissiveMapExists"};
const render::HashedName kWaterEmissiveFlow{"uEmissiveFlowSpeed_EmissiveFlowRotation_EmissiveUVScale"};
const render::HashedName kWaterEmissiveMapScale{"uEmissiveMapScale_EmissiveUVMode"};
const render::HashedName kWaterEmissiveBlend{"uEmissiveBlend"};
// Indexed by layer, in step with m_textures and m_units; a layer's normal and macro samples share
// this one sampler.
const render::HashedName kWaterLayerSamplers[3] = {render::HashedName{"uWaterNormalMapTexture0"},
                                              render::HashedName{"uWaterNormalMapTexture1"},
                                              render::HashedName{"uWaterNormalMapTexture2"}};

// The plain-uniform names of one element of the normal-map arrays and its weight.
struct WaterLayerNames {
    // Entries 0 to 3 are members of one texture-coordinate element; entry 4 is the weight vector,
    // which lives in another array and has no member suffix.
    std::string texts[5];
    render::HashedName flowSpeed, uvScale, uvRotation, flowRotation, weight;
};

// Layer 0 normal, layer 0 macro, layer 1 normal ... in the order they are set; made once.
const std::array<WaterLayerNames, 6>& PlainWaterLayerNames()
{
    // Building these strings costs allocations, so it happens on the first call and not per draw.
    // The language also guards the initialisation of a local static against two threads making the
    // first call together.
    static const std::array<WaterLayerNames, 6> names = [] {
        std::array<WaterLayerNames, 6> out;
        for (int i = 0; i < 6; ++i) {
            // Odd entries are macro and i / 2 is the layer, so i = 3 gives
            // uWaterNormalMapMacroTexCoordParams[1]. The plain-uniform loop in
            // WaterNormalMapEffect::ApplyToProgram decodes its index the same way, so both must
            // change together.
            const bool macro = i % 2 == 1;
            const std::string index = "[" + std::to_string(i / 2) + "]";
            const std::string element =
                std::string(macro ? "uWaterNormalMapMacroTexCoordParams" : "uWaterNormalMapTexCoordParams") + index;
            WaterLayerNames& n = out[i];
            n.texts[0] = element + ".flowSpeed_spareyzw";
            n.texts[1] = element + ".uvScale_uvOffset";
            n.texts[2] = element + ".uvRotation";
            n.texts[3] = element + ".flowRotation";
            n.texts[4] = std::string(macro ? "uMacroSampleWeight_uvDistortion_sparezw"
                                           : "uSampleWeight_uvDistortion_sparezw") + index;
            n.flowSpeed = render::HashedName{n.texts[0].c_str()};
            n.uvScale = render::HashedName{n.texts[1].c_str()};
            n.uvRotation = render::HashedName{n.texts[2].c_str()};
            n.flowRotation = render::HashedName{n.texts[3].c_str()};
            n.weight = render::HashedName{n.texts[4].c_str()};
        }
        return out;
    }();
    return names;
}

// Columns (cos a, -sin a) and (sin a, cos a).
BlockMat2 WaterRotation(float degrees)
{
    // The trigonometric functions take radians. For 90 degrees the columns become (0, -1) and (1,
    // 0), so matrix times column vector turns (1, 0) into (0, -1); 0 degrees gives the identity.
    const float a = degrees * std::numbers::pi_v<float> / 180.0f;
    BlockMat2 m;
    m.column0 = {std::cos(a), -std::sin(a), 0.0f, 0.0f};
    m.column1 = {std::sin(a), std::cos(a), 0.0f, 0.0f};
    return m;
}

// Writes just x of the flow-speed vector; its other three components keep the 1.0 they were
// initialised with. Rotations arrive in degrees and leave as padded matrices.
void FillWaterTexCoords(NormalMapTexCoordParams& out, const WaterNormalLayer& layer)
{
    out.flowSpeed_spareyzw.x = layer.flowSpeed;
    out.uvScale_uvOffset = layer.uvScaleOffset;
    out.uvRotation = WaterRotation(layer.uvRotationDegrees);
    out.flowRotation = WaterRotation(layer.flowRotationDegrees);
}

// A layer is switched off by giving it weight 0 rather than by removing it, so the arrays keep
// their fixed size of three. The distortion is written even then, and z and w are left untouched.
void SetWaterWeight(math::Vector4& out, const WaterNormalLayer& layer, bool allowed)
{
    // The condition groups as (allowed and enabled), so a layer of weight 0.5 yields 0.5 only when
    // both hold and 0 otherwise.
    out.x = allowed && layer.enabled ? layer.weight : 0.0f;
    out.y = layer.uvDistortion;
}

// A plain mat2 uniform takes four consecutive floats in column order, whereas the block form pads
// its columns to 16 bytes. The z and w padding therefore has to be dropped here.
void SetWaterMat2(ShaderProgram& program, const render::HashedName& name, const BlockMat2& m)
{
    const float values[4] = {m.column0.x, m.column0.y, m.column1.x, m.column1.y};
    program.gl.SetUniformMatrix2ByName(name, values);
}

}  // namespace

const render::HashedName WaterCommonEffect::kBlockName{"WaterCommonConsts"};
const render::HashedName WaterNormalMapEffect::kTexCoordBlockName{"WaterNormalMapTexCoordParams"};
const render::HashedName WaterNormalMapEffect::kSamplingBlockName{"WaterNormalMapSamplingParams"};
const render::HashedName WaterExtinctionFoamEffect::kBlockName{"WaterExtinctionFoamConsts"};
const render::HashedName WaterEmissiveEffect::kBlockName{"WaterEmissiveConsts"};

WaterCommonBlock WaterCommonEffect::BuildBlock() const
{
    WaterCommonBlock block;
    block.uWaterFeatureFlags = m_featureFlags;
    block.uWaterNormalMapTextureScales_FlowNoiseScale = m_textureScales;
    // The BRDF values go in reversed around the transition: with m_brdf {1, 2, 3}, a transition of
    // 0.5 and transitions on, the vector is {3, 0.5, 2, 1}. Keep this order in step with what the
    // shader reads from it.
    block.uWaterNormalBRDFParams = {m_brdf[2], m_host.TransitionsOn() ? m_transition : 0.0f, m_brdf[1], m_brdf[0]};
    return block;
}

void WaterCommonEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    const WaterCommonBlock block = BuildBlock();
    // A true result means the block carries the values, so the named uniforms below are skipped.
    if (m_holder.ApplyBlock(drawState, program, &block, sizeof block))
        return;
    // Passing the address of x relies on Vector4 holding its four floats contiguously, which the
    // size asserts on the block structs also depend on.
    SetVec4(program, kWaterFeatureFlags, &block.uWaterFeatureFlags.x);
    SetVec4(program, kWaterTextureScales, &block.uWaterNormalMapTextureScales_FlowNoiseScale.x);
    SetVec4(program, kWaterBrdfParams, &block.uWaterNormalBRDFParams.x);
}

// Sizes the two holders and uploads the current CPU copies, so the buffers have contents before
// SetFromWater is first called.
bool WaterNormalMapEffect::Setup()
{
    m_texCoordHolder.m_size = sizeof m_texCoords;
    m_samplingHolder.m_size = sizeof m_sampling;
    // Both results are stored before being combined. Joining the two calls directly with a logical
    // and would skip the second upload whenever the first one failed.
    const bool first = m_texCoordHolder.Upload(&m_texCoords, m_texCoordHolder.m_size);
    const bool second = m_samplingHolder.Upload(&m_sampling, m_samplingHolder.m_size);
    return first && second;
}

// Turns a water definition into block contents for the current quality level, and takes shared
// references to its textures that last until Age. A later change of quality level shows up in the
// weights only when this runs again.
void WaterNormalMapEffect::SetFromWater(const WaterNormalMaps& water, const std::array<std::int32_t, 3>& textureUnits)
{
    const std::int32_t level = GetQualityLevel();
    for (int i = 0; i < 3; ++i) {
        m_textures[i] = water.textures[i];
        // Normal and macro records of a layer sample the same texture, so a missing texture forces
        // both weights to 0.
        const bool textured = static_cast<bool>(water.textures[i]);
        FillWaterTexCoords(m_texCoords.uWaterNormalMapTexCoordParams[i], water.normal[i]);
        // Level 3 and above allows all three normal layers, level 2 allows layers 0 and 1, levels
        // 1 and 0 allow layer 0, and a negative level allows none.
        const bool normalAllowed =
            textured && (level >= 3 || (level == 2 && i < 2) || ((level == 1 || level == 0) && i == 0));
        SetWaterWeight(m_sampling.uSampleWeight_uvDistortion_sparezw[i], water.normal[i], normalAllowed);
        FillWaterTexCoords(m_texCoords.uWaterNormalMapMacroTexCoordParams[i], water.macro[i]);
        // The macro limits differ from the normal ones: levels 2 and 1 both allow layers 0 and 1,
        // and level 0 allows none. At level 1, layer 1 thus has normal weight 0 but may keep its
        // macro weight.
        const bool macroAllowed = textured && (level >= 3 || (level == 2 && i < 2) || (level == 1 && i < 2));
        SetWaterWeight(m_sampling.uMacroSampleWeight_uvDistortion_sparezw[i], water.macro[i], macroAllowed);
        m_units[i] = textureUnits[i];
    }
    m_sampling.uWaterStillWaterNormalStrength_spareyzw.x = water.stillWaterNormalStrength;
    // The uploads come after the loop so that the buffers receive finished data. The CPU copies
    // stay valid afterwards, because the plain-uniform path reads them.
    m_texCoordHolder.Upload(&m_texCoords, sizeof m_texCoords);
    m_samplingHolder.Upload(&m_sampling, sizeof m_sampling);
}

void WaterNormalMapEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    // Binding comes before the block test, since the early return below would otherwise leave the
    // samplers unset.
    for (int i = 0; i < 3; ++i)
        BindTextureIntoDraw(drawState, program, kWaterLayerSamplers[i], m_units[i], m_textures[i].Get());
    // The data was uploaded by SetFromWater, so the holders are only attached here. The first
    // holder's result picks the path for both blocks.
    if (m_texCoordHolder.ApplyTo(drawState, program)) {
        m_samplingHolder.ApplyTo(drawState, program);
        return;
    }
    const std::array<WaterLayerNames, 6>& names = PlainWaterLayerNames();
    for (int i = 0; i < 6; ++i) {
        // For example, i = 5 selects the macro record of layer 2, matching entry 5 of the name
        // table.
        const bool macro = i % 2 == 1;
        const int layer = i / 2;
        const NormalMapTexCoordParams& params = macro ? m_texCoords.uWaterNormalMapMacroTexCoordParams[layer]
                                                      : m_texCoords.uWaterNormalMapTexCoordParams[layer];
        const math::Vector4& weight = macro ? m_sampling.uMacroSampleWeight_uvDistortion_sparezw[layer]
                                            : m_sampling.uSampleWeight_uvDistortion_sparezw[layer];
        SetVec4(program, names[i].flowSpeed, &params.flowSpeed_spareyzw.x);
        SetVec4(program, names[i].uvScale, &params.uvScale_uvOffset.x);
        SetWaterMat2(program, names[i].uvRotation, params.uvRotation);
        SetWaterMat2(program, names[i].flowRotation, params.flowRotation);
        SetVec4(program, names[i].weight, &weight.x);
    }
    SetVec4(program, kWaterStillStrength, &m_sampling.uWaterStillWaterNormalStrength_spareyzw.x);
}

void WaterNormalMapEffect::BindUniformBlock(ShaderProgram& program)
{
    m_texCoordHolder.Bind(program);
    m_samplingHolder.Bind(program);
}

// Gives up just the two buffers. The CPU copies remain, and Setup uploads from them.
void WaterNormalMapEffect::ReleaseBuffers()
{
    m_texCoordHolder.Release();
    m_samplingHolder.Release();
}

void WaterNormalMapEffect::Age()
{
    m_texCoordHolder.Age();
    m_samplingHolder.Age();
    // The unit is reset with its texture so that the two stay a pair. Weights and coordinates are
    // kept, so after ageing the blocks still describe the last water set.
    for (int i = 0; i < 3; ++i) {
        m_textures[i].Reset();
        m_units[i] = -1;
    }
}

WaterExtinctionFoamBlock WaterExtinctionFoamEffect::BuildBlock() const
{
    WaterExtinctionFoamBlock block;
    // The fourth component of both vectors is a constant 1; only the first three come from
    // members.
    block.uWaterExtinctionRGBDepthMetres = {m_depths[0], m_depths[1], m_depths[2], 1.0f};
    block.uWaterExtinctionOpaqueWaterColour = {m_colour[0], m_colour[1], m_colour[2], 1.0f};
    block.uWaterExtinctionVisibilityMetres = m_visibility;
    block.uWaterFoamScaleFoamDepth[0] = m_foamScale;
    block.uWaterFoamScaleFoamDepth[1] = m_foamDepth;
    return block;
}

void WaterExtinctionFoamEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&,
                                               ShaderProgram& program)
{
    const WaterExtinctionFoamBlock block = BuildBlock();
    // The test is negated instead of returning early, so that the foam texture below is bound
    // whichever way the constants travel.
    if (!m_holder.ApplyBlock(drawState, program, &block, sizeof block)) {
        SetVec4(program, kWaterExtinctionDepths, &block.uWaterExtinctionRGBDepthMetres.x);
        SetVec4(program, kWaterOpaqueColour, &block.uWaterExtinctionOpaqueWaterColour.x);
        SetFloat(program, kWaterVisibility, block.uWaterExtinctionVisibilityMetres);
        SetVec2(program, kWaterFoamScaleDepth, block.uWaterFoamScaleFoamDepth);
    }
    BindTextureIntoDraw(drawState, program, kWaterFoamSampler, m_foamUnit, m_foamTexture.Get());
}

WaterEmissiveBlock WaterEmissiveEffect::BuildBlock() const
{
    WaterEmissiveBlock block;
    block.uWaterEmissiveColourEmissiveSource = m_colourSource;
    block.uEmissiveScale_MapRefractionDepth_EmissiveMapMode_EmissiveMapExists = m_scaleDepthModeExists;
    block.uEmissiveFlowSpeed_EmissiveFlowRotation_EmissiveUVScale = m_flow;
    // Built-in arrays cannot be assigned as a whole, hence the copy by element.
    block.uEmissiveMapScale_EmissiveUVMode[0] = m_mapScaleUVMode[0];
    block.uEmissiveMapScale_EmissiveUVMode[1] = m_mapScaleUVMode[1];
    block.uEmissiveBlend = m_blend;
    return block;
}

void WaterEmissiveEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    // The map is bound first because the return after a successful block apply would skip it.
    BindTextureIntoDraw(drawState, program, kWaterEmissiveMapSampler, m_unit, m_map.Get());
    const WaterEmissiveBlock block = BuildBlock();
    if (m_holder.ApplyBlock(drawState, program, &block, sizeof block))
        return;
    SetVec4(program, kWaterEmissiveColour, &block.uWaterEmissiveColourEmissiveSource.x);
    SetVec4(program, kWaterEmissiveScale, &block.uEmissiveScale_MapRefractionDepth_EmissiveMapMode_EmissiveMapExists.x);
    SetVec4(program, kWaterEmissiveFlow, &block.uEmissiveFlowSpeed_EmissiveFlowRotation_EmissiveUVScale.x);
    SetVec2(program, kWaterEmissiveMapScale, block.uEmissiveMapScale_EmissiveUVMode);
    SetFloat(program, kWaterEmissiveBlend, block.uEmissiveBlend);
}

void WaterEmissiveEffect::Age()
{
    // This override replaces the base version, so the base ageing has to be called explicitly or
    // it would not run.
    BlockEffect::Age();
    m_map.Reset();
    m_unit = -1;
}

}  // namespace kor::graphics

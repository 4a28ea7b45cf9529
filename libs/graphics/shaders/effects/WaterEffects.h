/*
 * Defines CPU mirrors of the water uniform blocks, the water records that feed them, and the
 * effects that own and apply them. The mirrors are uploaded byte for byte, so member order,
 * padding and the size asserts form a contract with the shader declarations. Values flow from
 * public members or from SetFromWater into a block and from there into a program. The five blocks
 * use bindings 17 to 21, one apiece, and a new block needs a number that does not collide with
 * them.
 */
#pragma once

#include "core/SharedPtr.h"
#include "core/math/Vector.h"
#include "graphics/shaders/effects/EffectHost.h"

#include <array>

namespace kor::render {
class Texture_OGL;
}

namespace kor::graphics {

// A std140 mat2: two columns, each padded to 16 bytes.
struct BlockMat2 {
    // The default columns form the identity, so an element that was never filled applies no
    // rotation.
    math::Vector4 column0{1.0f, 0.0f, 0.0f, 0.0f};
    math::Vector4 column1{0.0f, 1.0f, 0.0f, 0.0f};
};

// One element of the normal-map texture-coordinate arrays (96 bytes).
struct NormalMapTexCoordParams {
    // Only x carries a value that the effect writes; the rest fills the vector out to 16 bytes.
    math::Vector4 flowSpeed_spareyzw{1.0f, 1.0f, 1.0f, 1.0f};
    math::Vector4 uvScale_uvOffset{1.0f, 1.0f, 0.0f, 0.0f};
    BlockMat2 uvRotation;
    BlockMat2 flowRotation;
};
// Two vectors of 16 bytes plus two matrices of 32 bytes make 96, a multiple of 16, so array
// elements follow one another without gaps.
static_assert(sizeof(NormalMapTexCoordParams) == 96);

struct WaterNormalMapTexCoordBlock {
    std::array<NormalMapTexCoordParams, 3> uWaterNormalMapTexCoordParams;
    std::array<NormalMapTexCoordParams, 3> uWaterNormalMapMacroTexCoordParams;
};
// Two arrays of three 96-byte elements: 2 * 3 * 96 = 576.
static_assert(sizeof(WaterNormalMapTexCoordBlock) == 576);

struct WaterNormalMapSamplingBlock {
    // Full vectors are used although only x (weight) and y (distortion) are written, because
    // std140 gives array elements a 16-byte stride anyway.
    std::array<math::Vector4, 3> uSampleWeight_uvDistortion_sparezw{};
    std::array<math::Vector4, 3> uMacroSampleWeight_uvDistortion_sparezw{};
    math::Vector4 uWaterStillWaterNormalStrength_spareyzw;
};
static_assert(sizeof(WaterNormalMapSamplingBlock) == 112);

struct WaterCommonBlock {
    math::Vector4 uWaterFeatureFlags;
    math::Vector4 uWaterNormalMapTextureScales_FlowNoiseScale;
    math::Vector4 uWaterNormalBRDFParams;
};
static_assert(sizeof(WaterCommonBlock) == 48);

struct WaterExtinctionFoamBlock {
    math::Vector4 uWaterExtinctionRGBDepthMetres;
    math::Vector4 uWaterExtinctionOpaqueWaterColour;
    float uWaterExtinctionVisibilityMetres = 0.0f;
    // The visibility sits at byte 32, so these three floats push the foam pair to byte 48;
    // foamPadding then rounds the block up to 64.
    float visibilityPadding[3] = {};
    float uWaterFoamScaleFoamDepth[2] = {};
    float foamPadding[2] = {};
};
static_assert(sizeof(WaterExtinctionFoamBlock) == 64);

struct WaterEmissiveBlock {
    math::Vector4 uWaterEmissiveColourEmissiveSource;
    math::Vector4 uEmissiveScale_MapRefractionDepth_EmissiveMapMode_EmissiveMapExists;
    math::Vector4 uEmissiveFlowSpeed_EmissiveFlowRotation_EmissiveUVScale;
    // This pair starts at byte 48, the blend follows at 56, and the last pad float completes 64
    // bytes.
    float uEmissiveMapScale_EmissiveUVMode[2] = {};
    float uEmissiveBlend = 0.0f;
    float uPad1 = 0.0f;
};
static_assert(sizeof(WaterEmissiveBlock) == 64);

// One normal-map layer record of a water definition.
struct WaterNormalLayer {
    bool enabled = false;
    float weight = 0.0f;
    float flowSpeed = 0.0f;
    float uvDistortion = 0.0f;
    // Scale in x and y, offset in z and w; the default leaves coordinates unchanged.
    math::Vector4 uvScaleOffset{1.0f, 1.0f, 0.0f, 0.0f};
    float uvRotationDegrees = 0.0f;
    float flowRotationDegrees = 0.0f;
};

// What the normal-map effect reads of a water definition.
struct WaterNormalMaps {
    std::array<WaterNormalLayer, 3> normal;
    std::array<WaterNormalLayer, 3> macro;
    // Entry i serves both normal[i] and macro[i]; an empty entry silences both records.
    std::array<kor::shared_ptr<render::Texture_OGL>, 3> textures;
    float stillWaterNormalStrength = 0.0f;
};

// Feature flags, texture scales and BRDF values of every water program.
class WaterCommonEffect final : public BlockEffect {
public:
    static const render::HashedName kBlockName;

    // Keeps a reference to the host, which must therefore outlive this effect.
    explicit WaterCommonEffect(const EffectHost& host)
        : BlockEffect(kBlockName, 17, sizeof(WaterCommonBlock)), m_host(host)
    {
    }

    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;

    // The block; the transition value reads 0 while timed values do not move.
    WaterCommonBlock BuildBlock() const;

    // Reaches the shader only while the host reports transitions as on.
    float m_transition = -1.0f;
    math::Vector4 m_featureFlags;
    math::Vector4 m_textureScales;
    // Stored in the opposite order to the shader vector; BuildBlock does the reordering.
    float m_brdf[3] = {0.0f, 0.0f, 0.0f};

private:
    const EffectHost& m_host;
};

// Three animated normal-map layers and three macro layers; the quality level picks how many are
// weighted.
class WaterNormalMapEffect final : public Effect {
public:
    static const render::HashedName kTexCoordBlockName;
    static const render::HashedName kSamplingBlockName;

    // The holders get only a name and a binding here; their sizes are set in Setup, which has to
    // run before they are used.
    WaterNormalMapEffect() : m_texCoordHolder(kTexCoordBlockName, 18), m_samplingHolder(kSamplingBlockName, 19) {}

    bool Setup() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    void BindUniformBlock(ShaderProgram& program) override;
    void ReleaseBuffers() override;
    // Texture references last one frame: a patch drawn again sets them again.
    void Age() override;

    void SetFromWater(const WaterNormalMaps& water, const std::array<std::int32_t, 3>& textureUnits);

    // The block contents live here as well as in the buffers, since programs without the blocks
    // are fed from these copies.
    WaterNormalMapTexCoordBlock m_texCoords;
    WaterNormalMapSamplingBlock m_sampling;
    EffectBlock m_texCoordHolder;
    EffectBlock m_samplingHolder;
    // Here -1 stands for no unit assigned, the state before SetFromWater and again after Age.
    std::array<std::int32_t, 3> m_units{-1, -1, -1};
    std::array<kor::shared_ptr<render::Texture_OGL>, 3> m_textures;
};

class WaterExtinctionFoamEffect final : public BlockEffect {
public:
    static const render::HashedName kBlockName;

    WaterExtinctionFoamEffect() : BlockEffect(kBlockName, 20, sizeof(WaterExtinctionFoamBlock)) {}

    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;

    WaterExtinctionFoamBlock BuildBlock() const;

    float m_depths[3] = {45.0f, 75.0f, 300.0f};
    float m_colour[3] = {1.0f, 1.0f, 1.0f};
    float m_visibility = 10.0f;
    std::int32_t m_foamUnit = -1;
    // This class has no Age override, so unlike the emissive map the reference stays until its
    // user replaces or clears it.
    kor::shared_ptr<render::Texture_OGL> m_foamTexture;
    float m_foamScale = 0.0f;
    float m_foamDepth = 0.0f;
};

class WaterEmissiveEffect final : public BlockEffect {
public:
    static const render::HashedName kBlockName;

    WaterEmissiveEffect() : BlockEffect(kBlockName, 21, sizeof(WaterEmissiveBlock)) {}

    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    // The map reference lasts one frame.
    void Age() override;

    WaterEmissiveBlock BuildBlock() const;

    // Returns to -1 in Age together with the map, so both must be set again for the next frame.
    std::int32_t m_unit = -1;
    kor::shared_ptr<render::Texture_OGL> m_map;
    math::Vector4 m_colourSource{1.0f, 1.0f, 1.0f, 1.0f};
    math::Vector4 m_scaleDepthModeExists;
    math::Vector4 m_flow;
    float m_mapScaleUVMode[2] = {0.0f, 0.0f};
    float m_blend = 0.0f;
};

}  // namespace kor::graphics

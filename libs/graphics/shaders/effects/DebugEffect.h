#pragma once

#include "core/math/Vector.h"
#include "graphics/shaders/effects/EffectHost.h"

#include <string>

namespace kor::graphics {

// The debug visualisations a program with the debug-mode feature can draw: bit i of uDebugMode.
enum DebugModeBit : std::int32_t {
    kDebugWireframe = 1 << 0,
    kDebugTexelDensity = 1 << 12,
    kDebugMaterialHighlight = 1 << 16,
    kDebugTerrainSpecularMax = 1 << 18,
    kDebugEmissive = 1 << 20,
    kDebugInstanceColour = 1 << 21,
};

// The "DebugConsts" block, std140 (64 bytes).
struct DebugBlock {
    std::int32_t uDebugMode = 0;
    float uDebugEmissiveScale = 0.0f;
    float uDebugEmissiveMaskMultiplier = 1.0f;
    float uDebugMaterialHighlight = -1.0f;
    math::Vector4 uDebugInstanceColour{1.0f, 1.0f, 1.0f, 1.0f};
    math::Vector4 uDebugTexelDensity;
    math::Vector4 uDebugTerrainSpecular;
};
static_assert(sizeof(DebugBlock) == 64);

// Feeds the active debug visualisations and their parameters to programs with the feature.
class DebugEffect final : public BlockEffect {
public:
    static const render::HashedName kBlockName;

    DebugEffect() : BlockEffect(kBlockName, 15, sizeof(DebugBlock)) {}

    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;

    // The block from the members as they stand.
    DebugBlock BuildBlock() const;
    // The mode defines and the block declaration that sources with the feature carry.
    static const std::string& GetSourceSnippet();

    std::int32_t m_mode = 0;
    math::Vector4 m_instanceColour{1.0f, 1.0f, 1.0f, 1.0f};
    std::int32_t m_highlightedMaterial = -1;
    float m_emissiveScale = 0.0f;
    float m_emissiveMaskMultiplier = 1.0f;
    float m_texelDensityBase = 256.0f;
    float m_texelDensityFactor = 4.0f;
    float m_texelDensityFourth = 0.25f;
    float m_terrainSpecularX = -1.0f;
    float m_terrainSpecularY = -1.0f;
};

}  // namespace kor::graphics

/*
 * Packs the debug drawing parameters into one constant block and hands it to a program on each
 * draw. BuildBlock turns the members into the block's layout, and ApplyToProgram uploads those
 * bytes through the inherited holder. On a device without uniform buffers the values go out as
 * plain uniforms, read from the same block so that both paths agree.
 */
#include "graphics/shaders/effects/DebugEffect.h"

#include "graphics/shaders/ProgramBlockTexts.h"
#include "graphics/shaders/ShaderProgram.h"


namespace kor::graphics {
namespace {

const render::HashedName kDebugModeName{"uDebugMode"};
const render::HashedName kDebugEmissiveScaleName{"uDebugEmissiveScale"};
const render::HashedName kDebugMaskMultiplierName{"uDebugEmissiveMaskMultiplier"};
const render::HashedName kDebugHighlightName{"uDebugMaterialHighlight"};
const render::HashedName kDebugInstanceColourName{"uDebugInstanceColour"};
const render::HashedName kDebugTexelDensityName{"uDebugTexelDensity"};
const render::HashedName kDebugTerrainSpecularName{"uDebugTerrainSpecular"};

}  // namespace

const render::HashedName DebugEffect::kBlockName{"DebugConsts"};

DebugBlock DebugEffect::BuildBlock() const
{
    const float a = m_texelDensityBase;
    const float b = m_texelDensityFactor;
    DebugBlock block;
    block.uDebugMode = m_mode;
    block.uDebugEmissiveScale = m_emissiveScale;
    block.uDebugEmissiveMaskMultiplier = m_emissiveMaskMultiplier;
    // The block holds the index as a float, so the default of -1 arrives as -1.0.
    block.uDebugMaterialHighlight = static_cast<float>(m_highlightedMaterial);
    block.uDebugInstanceColour = m_instanceColour;
    // With the defaults 256, 4 and 0.25 this gives {2, 0.5, 0.125, 0.25}. The factor must not be
    // zero, since it divides the third component.
    block.uDebugTexelDensity = {a * b / 512.0f, a / 512.0f, a / (512.0f * b), m_texelDensityFourth};
    block.uDebugTerrainSpecular = {m_terrainSpecularX, m_terrainSpecularY, 0.0f, 0.0f};
    return block;
}

void DebugEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    const DebugBlock block = BuildBlock();
    // True whenever the device has uniform buffers, even if this program does not declare the
    // block, so the code below runs only without them.
    if (m_holder.ApplyBlock(drawState, program, &block, sizeof block))
        return;
    SetInt(program, kDebugModeName, block.uDebugMode);
    // Parameters go out only for modes that are on: 0x101000 (bits 12 and 20) sets both emissive
    // floats and the texel density and skips the rest.
    if (m_mode & kDebugEmissive) {
        SetFloat(program, kDebugEmissiveScaleName, block.uDebugEmissiveScale);
        SetFloat(program, kDebugMaskMultiplierName, block.uDebugEmissiveMaskMultiplier);
    }
    if (m_mode & kDebugInstanceColour)
        SetVec4(program, kDebugInstanceColourName, &block.uDebugInstanceColour.x);
    if (m_mode & kDebugTexelDensity)
        SetVec4(program, kDebugTexelDensityName, &block.uDebugTexelDensity.x);
    if (m_mode & kDebugMaterialHighlight)
        SetFloat(program, kDebugHighlightName, block.uDebugMaterialHighlight);
    if (m_mode & kDebugTerrainSpecularMax)
        SetVec4(program, kDebugTerrainSpecularName, &block.uDebugTerrainSpecular.x);
}

const std::string& DebugEffect::GetSourceSnippet()
{
    static const std::string snippet = DebugSourceSnippet();
    return snippet;
}

}  // namespace kor::graphics

/*
 * Returns the GLSL text of several uniform blocks and of the defines that go with them, as fixed
 * strings or, for the debug modes, built from a name table. Nothing here depends on the device or
 * on a request, which is why StageWriter can make each text once and keep it for the whole
 * process. The order and types of the members are a contract with the code that fills the buffers:
 * moving or resizing one can shift those after it.
 */
#include "graphics/shaders/ProgramBlockTexts.h"

#include <iterator>

namespace kor::graphics {

std::string BuildTerrainConstsSource()
{
    // Four floats stand between the matrix and the first vec4. Under std140 rules they fill
    // exactly one 16-byte slot, with uTerrainConsts_Spare1 as the fourth.
    return "\nUNIFORM_BUFFER_BEGIN(TerrainConsts)\n"
           "   uniform highp mat4 uModelMatrix;\n"
           "   uniform highp float uFade;\n"
           "   uniform float uPointLightIndicesLevel;\n"
           "   uniform highp float uGridSize;\n"
           "   uniform highp float uTerrainConsts_Spare1;\n"
           "   uniform highp vec4 uPointLightIndicesClampLimits;\n"
           "   uniform highp vec4 uAtlasMeta;\n"
           "   uniform highp vec4 uStippleTransparencyClipParams;\n"
           "UNIFORM_BUFFER_END\n";
}

std::string BuildBatchConstsSource()
{
    return "\nUNIFORM_BUFFER_BEGIN(BatchConsts)\n"
           "   uniform highp vec4 uTint;\n"
           "   uniform highp float uHighlightScale;\n"
           "   uniform highp float uVertexScale;\n"
           "   uniform highp float uFade;\n"
           "   uniform highp float uAlphaTestThreshold;\n"
           "   uniform highp vec4 uAtlasMeta;\n"
           "   uniform highp vec4 uStippleTransparencyClipParams;\n"
           "UNIFORM_BUFFER_END\n";
}

std::string BuildParticleConstsSource()
{
    // The array length 8 is repeated in the two defines at the end, so a new limit has to be
    // written in all these places. Under std140 rules a uvec2 array element takes 16 bytes, not 8.
    return "\nUNIFORM_BUFFER_BEGIN(ParticleConsts)\n"
           "   uniform highp float uParticleInvSoftScale;\n"
           "   uniform highp float uParticleConsts_Spare0;\n"
           "   uniform highp float uParticleConsts_Spare1;\n"
           "   uniform highp float uParticleConsts_Spare2;\n"
           "   uniform highp vec4 uAtlasMeta;\n"
           "   uniform highp uvec2 uParticleEmitterTransformRanges[8];\n"
           "   uniform highp mat4 uParticleEmitterTransforms[8];\n"
           "   uniform highp uvec2 uParticleEmitterUVScrollRanges[8];\n"
           "   uniform highp vec4 uParticleEmitterUVScrollRegionOffsetAndSize[8];\n"
           "   uniform highp vec4 uParticleEmitterUVScrollRateAndRadialFalloff[8];\n"
           "UNIFORM_BUFFER_END\n"
           "#define MAX_LOCALSPACE_EMITTERS_PER_BATCH 8\n"
           "#define MAX_UV_SCROLL_EMITTERS_PER_BATCH 8\n";
}

std::string StippleClipDefines()
{
    // The defines carry no value, so shader text can test them with #ifdef but not compare them.
    return "#define STIPPLE_TRANSPARENCY_CLIP_NEAR\n#define STIPPLE_TRANSPARENCY_CLIP_FAR\n";
}

std::string StippleCutoutBlockSource()
{
    return "UNIFORM_BUFFER_BEGIN(StippleCutoutConsts)\n"
           "   uniform highp vec4 uStippleCutoutPosDepthVisibility;\n"
           "   uniform highp vec4 uStippleCutoutStartRangeAndMinAlpha;\n"
           "UNIFORM_BUFFER_END\n";
}

std::string DebugSourceSnippet()
{
    // The position is the bit number: wireframe is 1, albedo 2, and the instance colour at
    // position 21 is 2097152. A name put in the middle renumbers those after it, and the shift
    // below allows 32 names at most.
    static constexpr const char* kModes[] = {
        "DEBUG_MODE_WIREFRAME",          "DEBUG_MODE_ALBEDO",
        "DEBUG_MODE_NORMALS",            "DEBUG_MODE_TANGENTS",
        "DEBUG_MODE_BITANGENTS",         "DEBUG_MODE_FRESNEL",
        "DEBUG_MODE_SUNLIGHT_SHADOW_CASCADE", "DEBUG_MODE_EMISSIVE_MAP",
        "DEBUG_MODE_SPECULAR_MAP",       "DEBUG_MODE_POINTLIGHTS",
        "DEBUG_MODE_POINTLIGHTS_SPECULAR", "DEBUG_MODE_VERTEX_BONE_COLOUR",
        "DEBUG_MODE_TEXEL_DENSITY",      "DEBUG_MODE_FL7_EMISSIVE",
        "DEBUG_MODE_FL7_ROUGHNESS",      "DEBUG_MODE_FL7_METALNESS",
        "DEBUG_MODE_MATERIAL_HIGHLIGHT", "DEBUG_MODE_SSAO",
        "DEBUG_MODE_TERRAIN_SPECULAR_MAX", "DEBUG_MODE_VERTEX_DEPTH_BIAS",
        "DEBUG_MODE_EMISSIVE",           "DEBUG_MODE_INSTANCE_COLOUR",
    };
    std::string text;
    for (std::size_t bit = 0; bit < std::size(kModes); ++bit)
        text += std::string("#define ") + kModes[bit] + " " + std::to_string(1u << bit) + "\n";
    // uDebugMode is a single int; the values defined above are distinct powers of two, so several
    // fit into it at once.
    text += "\n            UNIFORM_BUFFER_BEGIN(DebugConsts)\n"
            "                uniform highp int uDebugMode;\n"
            "                uniform mediump float uDebugEmissiveScale;\n"
            "                uniform mediump float uDebugEmissiveMaskMultiplier;\n"
            "                uniform highp float uDebugMaterialHighlight;\n"
            "                uniform highp vec4 uDebugInstanceColour;\n"
            "                uniform mediump vec4 uDebugTexelDensity;\n"
            "                uniform mediump vec4 uDebugTerrainSpecular;\n"
            "            UNIFORM_BUFFER_END\n            ";
    return text;
}

}  // namespace kor::graphics

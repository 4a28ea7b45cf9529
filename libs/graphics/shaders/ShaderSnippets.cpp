/*
 * Puts together pieces of GLSL source text: uniform blocks, helper functions and defines that
 * shader sources are composed from. Functions that take SourceCapabilities vary the text with the
 * device, for instance between texture lookups with a built-in offset and computed coordinates.
 * Several results end with a stored fragment from ShaderLibrary, preceded by the defines and
 * helpers meant for it, so the order of appending matters. Counts and sizes shared by several
 * snippets are C++ constants printed into the text, which keeps array sizes and defines in step.
 * The blocks rely on the UNIFORM_BUFFER_BEGIN and UNIFORM_BUFFER_END macros being defined earlier
 * in the shader.
 */
#include "graphics/shaders/ShaderSnippets.h"

#include "graphics/shaders/ShaderLibrary.h"

#include "hal/render/DeviceCaps.h"
#include "hal/render/view/ViewTransforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace kor::graphics {

SourceCapabilities SourceCapabilities::FromDevice(const render::DeviceCaps& caps, render::GpuVendor vendor)
{
    SourceCapabilities out;
    out.srgbSampling = caps.m_GLTextureSRGB;
    out.standardDerivatives = caps.m_GLStandardDerivatives;
    out.maxTexelOffset = caps.m_maxProgramTexelOffset;
    out.vendor = static_cast<std::int32_t>(vendor);
    out.depthClamp = caps.m_GLDepthClamp;
    out.uniformBuffers = caps.m_GLUniformBufferObject;
    return out;
}

namespace {

// Stored fragments the generated blocks end with.
constexpr std::uint32_t kDirLightShadowMappingFragment = 82;
constexpr std::uint32_t kPointLightIndicesFragment = 103;
constexpr std::uint32_t kPointLightShadowMappingFragment = 104;
constexpr std::uint32_t kTextureAtlasLookupFragment = 113;

// Sizes the arrays of the SunlightShadows block and feeds MAX_ATLAS_CASCADES and the index
// unpacking. A change alters the layout of the uniform buffer, so the code that fills it has to
// follow.
constexpr int kShadowCascadeCount = 4;
// Used for both the array in the PointLightShadows block and the define before the stored
// fragment, which have to agree.
constexpr int kMaxShadowCastingPointLights = 4;
// Fine units: a tile is 512, a map square 64 tiles.
constexpr int kTileFineSize = 512;
constexpr int kMapSquareFineSize = 32768;
// In the fine units above this is 65 tiles of 512, one tile more than a map square.
constexpr int kPointLightRadiusMax = 33280;
constexpr float kPointLightAttenuationFalloffMax = 10.0f;
// Compared with the integer that FromDevice makes from GpuVendor, so it has to stay equal to that
// enum's value for AMD.
constexpr int kAmdVendorCode = 0;

// Floats as the classic-locale stream writes them by default (six significant digits).
std::string FloatText(double value)
{
    std::ostringstream out;
    // A new stream takes the global locale, which may write a decimal comma or group digits;
    // either would break the GLSL text.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Six decimals whatever the value, so a whole number still reads as a float: 10 becomes 10.000000.
std::string FixedText(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(6);
    out << value;
    return out.str();
}

// A float for GLSL: always with a decimal point or exponent.
std::string GlslFloat(double value)
{
    std::string text = FloatText(value);
    // GLSL reads a bare 1 as an int, and GLSL ES does not mix int and float in arithmetic. So -1
    // becomes -1.0, while 0.25 and 1e-05 stay as they are.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// One depth tap of the box and disk filters at integer offset (a, b) plus (x, y).
void AppendDepthTap(std::string& text, const SourceCapabilities& caps, int a, int b, double x, double y)
{
    // The larger distance of the two axes, at least 1, so even the centre tap needs a device limit
    // of 1 for the built-in offset. An offset of (-4, 2) needs 4.
    const int reach = std::max({1, std::abs(a), std::abs(b)});
    if (caps.maxTexelOffset >= reach && caps.vendor != kAmdVendorCode) {
        // GLSL wants a constant expression as the offset of textureLodOffset, which is why the
        // taps are written out one by one and not as a shader loop. This form takes whole texels,
        // so x and y go into the other branch alone.
        text += "   shadowTotal += vec4(textureLodOffset(shadowDepthMap, texCoords.xyz, 0.0, ivec2(" + std::to_string(a) +
                ", " + std::to_string(b) + "))).r;\n";
    } else {
        text += "   shadowTotal += ShadowDepthMapOffsetTapPCF(shadowDepthMap, texCoords, vec2(" + GlslFloat(a + x) + ", " +
                GlslFloat(b + y) + "), texelSize, uvExtents);\n";
    }
}

void AppendBoxFilterOpening(std::string& text, const char* name, const char* border, bool halfTexelMove)
{
    text += "float ";
    text += name;
    text += "(sampler2DShadow shadowDepthMap, highp vec4 texCoords, highp vec2 texelSize, highp vec4 uvExtents)\n{\n";
    // Done before the clamp, so that the clamp applies to the position the taps are really counted
    // from.
    if (halfTexelMove)
        text += "   texCoords.xy += texelSize * 0.5;\n";
    // Taps with a built-in offset are not clamped one by one, so the base coordinate has to stay
    // far enough inside. With border 2.5 a tap at -2 lands half a texel inside the edge, with 5.0
    // a tap at -4 lands one texel inside. The region must be at least twice the border wide, since
    // GLSL leaves clamp undefined when its minimum exceeds its maximum.
    text += "   texCoords.xy = clamp(texCoords.xy, uvExtents.xy + texelSize * ";
    text += border;
    text += ", uvExtents.zw - texelSize * ";
    text += border;
    text += ");\n   float shadowTotal = 0.0;\n";
}

// The disk pattern's points scaled by 1.75 and rounded half away from zero.
struct DiskTap {
    int x;
    int y;
};
// After rounding, these are the cells of a 3 x 3 square without (0, -1).
constexpr DiskTap kDisk8[] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
// Two points round to (-1, -1). Both entries count, so that texel has a weight of 2/12; removing
// one would change the divisor as well.
constexpr DiskTap kDisk12[] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1},   {2, 0},   {1, -1},
                               {1, 1},   {0, -2}, {1, 0},  {2, 1}, {-1, -2}, {-1, -1}};

// N comes from the table itself, so the weight follows its length: 8 taps give 0.125, 12 give
// 0.0833333.
template <std::size_t N>
void AppendDiskFilter(std::string& text, const SourceCapabilities& caps, const char* name, const DiskTap (&taps)[N])
{
    AppendBoxFilterOpening(text, name, "5.0", false);
    for (const DiskTap& tap : taps)
        AppendDepthTap(text, caps, tap.x, tap.y, 0.0, 0.0);
    text += "   return shadowTotal * " + GlslFloat(1.0 / static_cast<double>(N)) + ";\n}\n\n";
}

}  // namespace

namespace ShaderSnippets {

// The order and types of the members decide their offsets in the buffer, so a member that is
// added, moved or retyped needs the same change where the buffer is filled. This holds for the
// other blocks too.
std::string SunlightBlock()
{
    return "\nUNIFORM_BUFFER_BEGIN(Sunlight)\n"
           "   uniform highp vec3 uInvSunDirection;\n"
           "   uniform mediump vec3 uAmbientColour;\n"
           "   uniform mediump vec3 uSunColour;\n"
           "   uniform mediump float uDummy;\n"
           "UNIFORM_BUFFER_END\n";
}

// The two samplers stand after the block because GLSL does not allow samplers inside a uniform
// block.
std::string SunlightShadowsBlock()
{
    const std::string n = std::to_string(kShadowCascadeCount);
    return "\nUNIFORM_BUFFER_BEGIN(SunlightShadows)\n"
           "   uniform highp mat4 uSunlightViewMatrix;\n"
           "   uniform highp vec4 uCascadeFrustumViewDepths;\n"
           "   uniform highp vec4 uMappingParams;\n"
           "   uniform highp vec4 uSunlightFadeAttenParams;\n"
           "   uniform highp vec4 uSunlightProjTexMatScale[" + n + "];\n"
           "   uniform highp vec4 uSunlightProjTexMatOffset[" + n + "];\n"
           "   uniform highp mat4 uSunlightViewProjTexMatrix[" + n + "];\n"
           "   uniform highp vec4 uCascadeWorldBoundingSpheres[" + n + "];\n"
           "   uniform highp vec4 uCascadeMinAtlasExtents[" + n + "];\n"
           "   uniform highp vec4 uCascadeMaxAtlasExtents[" + n + "];\n"
           "   uniform highp vec4 uCascadeSplitSelectionFlags;\n"
           "   uniform highp vec3 uSunlightShadowsDummy;\n"
           "   uniform highp float uLowShadowQualityDepth;\n"
           "UNIFORM_BUFFER_END\n"
           "uniform sampler2DShadow uSunlightShadowMap;\n"
           "uniform sampler2D uSunlightShadowTranslucencyMap;\n";
}

std::string UnpackShadowCascadeIndexFunction()
{
    return "\nint UnpackShadowCascadeIndex(const float cascadeIndex)\n{\n   return int((1.0 - cascadeIndex) * " +
           std::to_string(kShadowCascadeCount) + ".0 + 0.0625);\n}\n";
}

std::string ShadowMapFilteringLibrary(const SourceCapabilities& caps)
{
    // With the half-texel move, whole offsets such as -1 and 0 lie evenly around the original
    // coordinate, at -0.5 and +0.5.
    const bool halfTexelMove = caps.maxTexelOffset > 1;
    std::string text;
    text.reserve(16384);
    // Sunlight and point-light functions both bring this library along, and the guard keeps a
    // shader that uses both from defining the functions twice.
    text += "\n#ifndef SHADOW_MAP_FILTERING_INC\n#define SHADOW_MAP_FILTERING_INC\n\n";
    // 1. Taps.
    text += "float ShadowDepthMapTap(sampler2D shadowDepthMap, highp vec4 texCoords)\n"
            "{\n   return textureLod(shadowDepthMap, texCoords.xy, 0.0).r;\n}\n\n"
            "float ShadowDepthMapTapPCF(sampler2DShadow shadowDepthMap, highp vec4 texCoords)\n"
            "{\n   return texture(shadowDepthMap, texCoords.xyz);\n}\n\n"
            "float ShadowDepthMapOffsetTap(sampler2D shadowDepthMap, highp vec4 texCoords, highp vec2 texelOffset, "
            "highp vec2 texelSize)\n"
            "{\n   return textureLod(shadowDepthMap, texCoords.xy + texelOffset * texelSize, 0.0).r;\n}\n\n"
            "float ShadowDepthMapOffsetTapPCF(sampler2DShadow shadowDepthMap, highp vec4 texCoords, highp vec2 "
            "texelOffset, highp vec2 texelSize)\n"
            "{\n   return texture(shadowDepthMap, vec3(texCoords.xy + texelOffset * texelSize, texCoords.z));\n}\n\n"
            "float ShadowDepthMapOffsetTap(sampler2D shadowDepthMap, highp vec4 texCoords, highp vec2 texelOffset, "
            "highp vec2 texelSize, highp vec4 uvExtents)\n"
            "{\n   highp vec2 uv = clamp(texCoords.xy + texelOffset * texelSize, uvExtents.xy + texelSize * 0.5, "
            "uvExtents.zw - texelSize * 0.5);\n"
            "   return textureLod(shadowDepthMap, uv, 0.0).r;\n}\n\n"
            "float ShadowDepthMapOffsetTapPCF(sampler2DShadow shadowDepthMap, highp vec4 texCoords, highp vec2 "
            "texelOffset, highp vec2 texelSize, highp vec4 uvExtents)\n"
            "{\n   highp vec2 uv = clamp(texCoords.xy + texelOffset * texelSize, uvExtents.xy + texelSize * 0.5, "
            "uvExtents.zw - texelSize * 0.5);\n"
            "   return texture(shadowDepthMap, vec3(uv, texCoords.z));\n}\n\n"
            "float ShadowTranslucencyMapOffsetTap(sampler2D translucencyMap, highp vec4 texCoords, highp vec2 "
            "texelOffset, highp vec2 texelSize)\n"
            "{\n   return textureLod(translucencyMap, texCoords.xy + texelOffset * texelSize, 0.0).r;\n}\n\n";
    // 2. One tap.
    text += "float ShadowDepthMapFilter1x1(sampler2DShadow shadowDepthMap, highp vec4 texCoords)\n"
            "{\n   return ShadowDepthMapTapPCF(shadowDepthMap, texCoords);\n}\n\n";
    // 3. 2 x 2 box.
    AppendBoxFilterOpening(text, "ShadowDepthMapFilter2x2Box", "1.5", halfTexelMove);
    for (int y = -1; y <= 0; ++y)
        for (int x = -1; x <= 0; ++x)
            AppendDepthTap(text, caps, x, y, 0.0, 0.0);
    text += "   return shadowTotal * 0.25;\n}\n\n";
    // 4. 4 x 4 approximate: corners first, the rest only in the penumbra.
    AppendBoxFilterOpening(text, "ShadowDepthMapFilter4x4BoxApprox", "2.5", halfTexelMove);
    // With the half texel added these are the points at -1.5 and +1.5 on both axes, the outer
    // corners of the 4 x 4 square.
    const int corners[4][2] = {{-2, -2}, {-2, 1}, {1, -2}, {1, 1}};
    for (const auto& c : corners)
        AppendDepthTap(text, caps, c[0], c[1], 0.5, 0.5);
    // A sum of 0 means that the four corners failed the depth test, and one near 4 that they
    // passed; 3.9 leaves room for rounding. The corner average is then returned, so a small
    // blocker between the corners goes unnoticed in exchange for twelve saved taps.
    text += "   if (shadowTotal == 0.0 || shadowTotal >= 3.9)\n      return shadowTotal * 0.25;\n";
    // Adds the twelve texels that are not corners. The corner results are still in shadowTotal,
    // which makes sixteen taps and the weight 0.0625.
    for (int y = -2; y <= 1; ++y)
        for (int x = -2; x <= 1; ++x)
            if (!((x == -2 || x == 1) && (y == -2 || y == 1)))
                AppendDepthTap(text, caps, x, y, 0.5, 0.5);
    text += "   return shadowTotal * 0.0625;\n}\n\n";
    // 5. 4 x 4 box.
    AppendBoxFilterOpening(text, "ShadowDepthMapFilter4x4Box", "5.0", false);
    // Sixteen taps with no early return and no half-texel move, so they reach from -2 to +1 around
    // the coordinate.
    for (int y = -2; y <= 1; ++y)
        for (int x = -2; x <= 1; ++x)
            AppendDepthTap(text, caps, x, y, 0.0, 0.0);
    text += "   return shadowTotal * 0.0625;\n}\n\n";
    // 6. 8 x 8 box.
    AppendBoxFilterOpening(text, "ShadowDepthMapFilter8x8Box", "5.0", false);
    // The form is chosen for each tap separately. On a device with a limit of 3, the row and
    // column at -4 use computed coordinates and the others may use the built-in offset.
    for (int y = -4; y <= 3; ++y)
        for (int x = -4; x <= 3; ++x)
            AppendDepthTap(text, caps, x, y, 0.0, 0.0);
    // Not an average of the 64 taps: sums up to 2 give 0, sums from 58 give 1, and 30 in the
    // middle gives 0.5. A few stray taps at either end therefore leave no visible trace.
    text += "   return smoothstep(2.0, 58.0, shadowTotal);\n}\n\n";
    // 7. Disks.
    AppendDiskFilter(text, caps, "ShadowDepthMapDiskFilter8Tap", kDisk8);
    AppendDiskFilter(text, caps, "ShadowDepthMapDiskFilter12Tap", kDisk12);
    // 8. Exponential.
    text += "float ShadowDepthMapFilterExp(sampler2D shadowDepthMap, highp vec4 texCoords, highp vec2 texelSize)\n"
            "{\n   float occluderDepth = ShadowDepthMapTap(shadowDepthMap, texCoords);\n"
            "   return exp(100.0 * (occluderDepth - texCoords.z));\n}\n\n";
    // 9. Translucency: the minimum of the taps.
    text += "float ShadowTranslucencyMapFilter2x2Box(sampler2D translucencyMap, highp vec4 texCoords, highp vec2 "
            "texelSize)\n{\n   float translucency = 1.0;\n";
    // Starting from 1.0, the minimum of four neighbours is kept, so the least translucent texel
    // decides.
    for (int y = -1; y <= 0; ++y)
        for (int x = -1; x <= 0; ++x)
            text += "   translucency = min(translucency, ShadowTranslucencyMapOffsetTap(translucencyMap, texCoords, vec2(" +
                    GlslFloat(x) + ", " + GlslFloat(y) + "), texelSize));\n";
    text += "   return translucency;\n}\n\n";
    // Takes uvExtents to match the parameters of the 4 x 4 filters, but does not clamp with it;
    // the work is done by the overload above, which therefore has to come first in the text.
    text += "float ShadowTranslucencyMapFilter2x2Box(sampler2D translucencyMap, highp vec4 texCoords, highp vec2 "
            "texelSize, highp vec4 uvExtents)\n"
            "{\n   return ShadowTranslucencyMapFilter2x2Box(translucencyMap, texCoords, texelSize);\n}\n\n";
    text += "float ShadowTranslucencyMapFilter4x4BoxApprox(sampler2D translucencyMap, highp vec4 texCoords, highp "
            "vec2 texelSize, highp vec4 uvExtents)\n{\n"
            "   texCoords.xy = clamp(texCoords.xy, uvExtents.xy + texelSize * 2.5, uvExtents.zw - texelSize * 2.5);\n"
            "   float translucency = 1.0;\n";
    // The same corner points as in the depth filter. The half texel is written into the offsets
    // here because these taps use computed coordinates on every device.
    const double cornerOffsets[4][2] = {{-1.5, -1.5}, {-1.5, 1.5}, {1.5, -1.5}, {1.5, 1.5}};
    for (const auto& c : cornerOffsets)
        text += "   translucency = min(translucency, ShadowTranslucencyMapOffsetTap(translucencyMap, texCoords, vec2(" +
                GlslFloat(c[0]) + ", " + GlslFloat(c[1]) + "), texelSize));\n";
    // Any corner below 1.0 ends the search, and the remaining twelve texels are left unread even
    // if one of them is lower. They are sampled when the four corners are fully translucent.
    text += "   if (translucency < 1.0)\n      return translucency;\n";
    // Covers the twelve other points; x + 0.5 runs over -1.5, -0.5, 0.5 and 1.5, and the corners
    // are skipped because they were read above.
    for (int y = -2; y <= 1; ++y)
        for (int x = -2; x <= 1; ++x)
            if (!((x == -2 || x == 1) && (y == -2 || y == 1)))
                text += "   translucency = min(translucency, ShadowTranslucencyMapOffsetTap(translucencyMap, texCoords, "
                        "vec2(" + GlslFloat(x + 0.5) + ", " + GlslFloat(y + 0.5) + "), texelSize));\n";
    text += "   return translucency;\n}\n\n";
    text += "float ShadowTranslucencyMapFilter4x4Box(sampler2D translucencyMap, highp vec4 texCoords, highp vec2 "
            "texelSize, highp vec4 uvExtents)\n{\n"
            "   texCoords.xy = clamp(texCoords.xy, uvExtents.xy + texelSize * 5.0, uvExtents.zw - texelSize * 5.0);\n"
            "   float translucency = 1.0;\n";
    // Reads the sixteen texels without an early return, at whole offsets from -2 to 1 and with no
    // half texel added.
    for (int y = -2; y <= 1; ++y)
        for (int x = -2; x <= 1; ++x)
            text += "   translucency = min(translucency, ShadowTranslucencyMapOffsetTap(translucencyMap, texCoords, vec2(" +
                    GlslFloat(x) + ", " + GlslFloat(y) + "), texelSize));\n";
    text += "   return translucency;\n}\n\n#endif\n";
    return text;
}

// The stored fragment goes last because GLSL needs functions and macros declared before their use.
// The uniform block and samplers are not part of this text; SunlightShadowsBlock supplies them.
std::string SunlightShadowFunctions(const SourceCapabilities& caps)
{
    std::string text = "\n#define MAX_ATLAS_CASCADES " + std::to_string(kShadowCascadeCount) + "\n";
    text += ShadowMapFilteringLibrary(caps);
    text += UnpackShadowCascadeIndexFunction();
    text += ShaderLibrary::Get().GetFragment(kDirLightShadowMappingFragment);
    return text;
}

// The two structs are declared ahead of the block because GLSL does not allow a struct definition
// inside one. CubeMapFaceUVExtents comes first, as PointLightSMConsts contains it.
std::string PointLightShadowsBlock()
{
    return "\nstruct CubeMapFaceUVExtents\n{\n"
           "   highp vec4 FaceUVExtentsPosX;\n   highp vec4 FaceUVExtentsNegX;\n"
           "   highp vec4 FaceUVExtentsPosY;\n   highp vec4 FaceUVExtentsNegY;\n"
           "   highp vec4 FaceUVExtentsPosZ;\n   highp vec4 FaceUVExtentsNegZ;\n};\n"
           "struct PointLightSMConsts\n{\n"
           "   highp vec4 EnabledFadeViewParams;\n   highp vec4 FilterBiasParams;\n"
           "   highp vec2 AtlasFaceUVScale;\n   highp vec2 AtlasFaceUVTexelSize;\n"
           "   CubeMapFaceUVExtents AtlasFaceUVExtents;\n};\n"
           "UNIFORM_BUFFER_BEGIN(PointLightShadows)\n"
           "   uniform PointLightSMConsts uPointLightSMConsts[" + std::to_string(kMaxShadowCastingPointLights) + "];\n"
           "   uniform highp vec4 uPointLightSMMaxViewDistance;\n"
           "UNIFORM_BUFFER_END\n"
           "uniform sampler2DShadow uPointLightShadowMap;\n";
}

// The right, up and forward axes of the six point-light shadow faces, as the face cameras are
// built: the cube rotations of a half turn about y, rows 0 to 2 of each face's view matrix.
std::string PointLightShadowFaceAxesText()
{
    math::Quaternion rotations[6];
    render::BuildCubeFaceRotations(rotations, math::Quaternion{0.0f, -1.0f, 0.0f, 0.0f});
    std::string text = "const highp vec3 kPointLightShadowFaceAxes[18] = vec3[18](";
    for (int face = 0; face < 6; ++face) {
        render::CameraTransform camera;
        // A quarter turn in radians, the opening angle of one face of a cube.
        camera.fovY = 1.5707964f;
        camera.orientation = rotations[face];
        render::ViewTransforms transforms;
        render::ViewTransforms::SetFromCamera(transforms, camera);
        const math::Matrix4& view = transforms.uViewMatrix;
        // Three rows for each of six faces fill the 18 entries, so the axes of face f stand at 3f,
        // 3f + 1 and 3f + 2; face 2 starts at 6.
        for (int row = 0; row < 3; ++row) {
            // The sum is zero for the very first entry alone, which is the one without a comma
            // before it.
            text += face + row == 0 ? "\n   " : ",\n   ";
            // The first index of m is the column, so one row is gathered across three columns. The
            // axes should be exactly -1, 0 or 1, and rounding removes the float error of the
            // rotations; a rounded negative zero prints as -0.0, which has the same value.
            text += "vec3(" + GlslFloat(std::round(view.m[0][row])) + ", " + GlslFloat(std::round(view.m[1][row])) +
                    ", " + GlslFloat(std::round(view.m[2][row])) + ")";
        }
    }
    return text + ");\n";
}

// Expects PointLightShadowsBlock to be added separately, since the block and its sampler are not
// in this text.
std::string PointLightShadowFunctions(const SourceCapabilities& caps)
{
    std::string text = "\n#define MAX_SHADOW_CASTING_POINT_LIGHTS " + std::to_string(kMaxShadowCastingPointLights) + "\n";
    text += ShadowMapFilteringLibrary(caps);
    text += PointLightShadowFaceAxesText();
    text += ShaderLibrary::Get().GetFragment(kPointLightShadowMappingFragment);
    return text;
}

std::string PointLightIndicesDefines(const SourceCapabilities& caps)
{
    std::string text = "\n";
    // Four is the largest offset the device must support for this switch; below that the define is
    // left out.
    if (caps.maxTexelOffset >= 4)
        text += "#define POINT_LIGHT_INDICES_USE_TEXEL_OFFSETS\n";
    text += "#define POINT_LIGHT_INDICES_INV_TILE_FINESIZE " + FloatText(1.0f / kTileFineSize) + "\n";
    text += "#define POINT_LIGHT_INDICES_MAPSQUARE_FINESIZE " + std::to_string(kMapSquareFineSize) + ".0\n";
    // Prints as 3.05176e-05. The exponent already makes it a float literal, so no .0 is added
    // here, unlike for the whole numbers.
    text += "#define POINT_LIGHT_INDICES_INV_MAPSQUARE_FINESIZE " + FloatText(1.0f / kMapSquareFineSize) + "\n";
    // FloatText would print 10 here, which GLSL reads as an int.
    text += "#define POINT_LIGHT_INDICES_ATTENUATION_FALLOFF_MAX " + FixedText(kPointLightAttenuationFalloffMax) + "\n";
    text += "#define POINT_LIGHT_INDICES_RADIUS_MAX " + std::to_string(kPointLightRadiusMax) + ".0\n";
    text += ShaderLibrary::Get().GetFragment(kPointLightIndicesFragment);
    return text;
}

// Seven vec4s: a linear and a quadratic one for each colour channel and one shared by the three.
// EvaluateSHLighting uses these macro names, so this text has to come before it.
std::string IrradianceSHBlock()
{
    return "\n#define IRRADIANCE_COEFFICIENT_TERMS 7\n"
           "#define IRRADIANCE_LINEAR_RED_COEF_INDEX 0\n"
           "#define IRRADIANCE_LINEAR_GREEN_COEF_INDEX 1\n"
           "#define IRRADIANCE_LINEAR_BLUE_COEF_INDEX 2\n"
           "#define IRRADIANCE_QUADRATIC_RED_COEF_INDEX 3\n"
           "#define IRRADIANCE_QUADRATIC_GREEN_COEF_INDEX 4\n"
           "#define IRRADIANCE_QUADRATIC_BLUE_COEF_INDEX 5\n"
           "#define IRRADIANCE_QUADRATIC_RGB_COEF_INDEX 6\n"
           "UNIFORM_BUFFER_BEGIN(IrradianceSHCoefs)\n"
           "   uniform mediump vec4 uIrradianceSHCoefs[IRRADIANCE_COEFFICIENT_TERMS];\n"
           "UNIFORM_BUFFER_END\n";
}

// The w of 1.0 lets the linear dot product include a constant term, and q holds xy, yz, zz and zx.
// For the normal (0, 0, 1), q is (0, 0, 1, 0) and the last term is 0, so a channel becomes linear
// z + linear w + quadratic z. The normal should have unit length, and the sum is not clamped, so
// it can be negative.
std::string EvaluateSHLighting()
{
    return "\nvec3 EvaluateSHLighting2ndOrder(vec3 normal, mediump vec4 irradianceSHCoefs[IRRADIANCE_COEFFICIENT_TERMS])\n"
           "{\n"
           "   vec4 p = vec4(normal, 1.0);\n"
           "   vec3 linearTerm;\n"
           "   linearTerm.r = dot(irradianceSHCoefs[IRRADIANCE_LINEAR_RED_COEF_INDEX], p);\n"
           "   linearTerm.g = dot(irradianceSHCoefs[IRRADIANCE_LINEAR_GREEN_COEF_INDEX], p);\n"
           "   linearTerm.b = dot(irradianceSHCoefs[IRRADIANCE_LINEAR_BLUE_COEF_INDEX], p);\n"
           "   vec4 q = p.xyzz * p.yzzx;\n"
           "   vec3 quadraticTerm;\n"
           "   quadraticTerm.r = dot(irradianceSHCoefs[IRRADIANCE_QUADRATIC_RED_COEF_INDEX], q);\n"
           "   quadraticTerm.g = dot(irradianceSHCoefs[IRRADIANCE_QUADRATIC_GREEN_COEF_INDEX], q);\n"
           "   quadraticTerm.b = dot(irradianceSHCoefs[IRRADIANCE_QUADRATIC_BLUE_COEF_INDEX], q);\n"
           "   vec3 lastTerm = irradianceSHCoefs[IRRADIANCE_QUADRATIC_RGB_COEF_INDEX].rgb * (p.x * p.x - p.y * p.y);\n"
           "   return linearTerm + quadraticTerm + lastTerm;\n"
           "}\n";
}

// Maps a ratio of 0 to a factor of 1, 0.5 to 16.5 and 1 to 32. Alpha is left alone.
std::string HDRScaleFunction()
{
    return "\nvec4 HDRScale(vec4 inputColour, float hdrScaleRatio)\n"
           "{\n   return vec4(inputColour.rgb * (1.0 + hdrScaleRatio * 31.0), inputColour.a);\n}\n";
}

// The defines stand before the stored fragment so that its preprocessor conditions can see them.
// The switch has no default, so a new mode needs its own case or the text gets no LOOKUP_MODE
// define.
std::string TextureAtlasLookup(const SourceCapabilities& caps, AtlasLookupMode mode)
{
    std::string text = "\n";
    if (caps.srgbSampling)
        text += "#define SRGB_TEXTURES\n";
    if (caps.standardDerivatives)
        text += "#define STANDARD_DERIVATIVES\n";
    switch (mode) {
    case AtlasLookupMode::Dynamic: text += "#define LOOKUP_MODE_DYNAMIC\n"; break;
    case AtlasLookupMode::Clamp: text += "#define LOOKUP_MODE_CLAMP\n"; break;
    case AtlasLookupMode::Repeat: text += "#define LOOKUP_MODE_REPEAT\n"; break;
    }
    if (caps.maxTexelOffset > 1)
        text += "\n#define TEXTURE_SETTINGS_USE_TEXEL_OFFSETS\n";
    text += ShaderLibrary::Get().GetFragment(kTextureAtlasLookupFragment);
    return text;
}

// The names ending in pad1 and Pad1 differ in case alone; GLSL is case-sensitive, so they are two
// members. The padding fills the scalars and the vec2 up to whole groups of four floats.
std::string CausticsConstsBlock()
{
    return "\nUNIFORM_BUFFER_BEGIN(CausticsConsts)\n"
           "   uniform highp mat4 uCausticsViewProjMatrix;\n"
           "   uniform highp vec4 uCausticsMapSize;\n"
           "   uniform highp vec4 uCausticsComputeResolution;\n"
           "   uniform highp vec4 uCausticsFade;\n"
           "   uniform highp float uCausticsScale;\n"
           "   uniform highp float uCausticsRefractionScale;\n"
           "   uniform float uCausticsPlaneHeight;\n"
           "   uniform float uCausticsConsts_pad1;\n"
           "   uniform vec2 uCausticsOverWaterFade;\n"
           "   uniform float uCausticsConsts_Pad1;\n"
           "   uniform float uCausticsConsts_Pad2;\n"
           "UNIFORM_BUFFER_END\n";
}

// The array sizes are literals here and have to match the code that fills the buffer. In groups of
// four floats the block takes 387 + 65 + 20 + 1 = 473, or 7568 bytes, below the 16384 bytes that
// OpenGL guarantees for a uniform block.
std::string VertexTransformDataBlock()
{
    return "\nUNIFORM_BUFFER_BEGIN(VertexTransformData)\n"
           "   uniform vec4 uBoneTransforms[387];\n"
           "   uniform vec4 uLabelDeltas[65];\n"
           "   uniform vec4 uBillboardLabelTransforms[20];\n"
           "   uniform float uSmoothSkinning;\n"
           "   uniform float uVertexTransformData_Spare1;\n"
           "   uniform float uVertexTransformData_Spare2;\n"
           "   uniform float uVertexTransformData_Spare3;\n"
           "UNIFORM_BUFFER_END\n";
}

}  // namespace ShaderSnippets
}  // namespace kor::graphics

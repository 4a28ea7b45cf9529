// The stages of the model, billboard, GUI, line and light-probe program types.
#include "graphics/shaders/ProgramSourceWriters.h"

#include "hal/render/shaders/ShaderUtils.h"

#include <array>
#include <string>

namespace kor::graphics::program_sources {

namespace {

using F = Feature;

void ModelPointLightIndicesText(StageWriter& w)
{
    w.Piece("PointLightIndices", "\nUNIFORM_BUFFER_BEGIN(PointLightIndices)\n"
                                 "   uniform highp vec4 uPointLightData[32];\n"
                                 "UNIFORM_BUFFER_END\n"
                                 "uniform sampler2D uPointLightIndicesMap;\n");
}

void BilloardConsts(StageWriter& w)
{
    // Both billboard stages write this block through the same function, because a uniform declared
    // in two linked stages must have the same type in each. The two spare floats bring the scalars
    // to four, so under std140 rules uAtlasMeta starts at byte 80 (64 for the matrix, 16 for the
    // floats) with no hidden gap.
    w.Piece("BilloardConsts", "\nUNIFORM_BUFFER_BEGIN(BilloardConsts)\n"
                              "   uniform highp mat4 uModelMatrix;\n"
                              "   uniform highp float uFade;\n"
                              "   uniform highp float uAlphaTestThreshold;\n"
                              "   uniform highp float uBilloardConsts_Spare1;\n"
                              "   uniform highp float uBilloardConsts_Spare2;\n"
                              "   uniform highp vec4 uAtlasMeta;\n"
                              "UNIFORM_BUFFER_END\n\n");
}


// The shadow vertex stages' main: type 3 writes clip space directly, type 4 a world position first.
std::string ShadowVertexMainText(bool pointShadow, bool animated, bool atlas, bool depthClamp)
{
    std::string text = "\nvoid main()\n{\n   highp vec3 vertexPosition = aVertexPosition_BoneLabel.xyz;\n";
    // The bone matrix's read gives the label its colour delta comes from.
    if (animated) {
        // The label is an output of GetBoneMatrix, so the matrix line must stay ahead of the
        // uLabelDeltas read. The clamp keeps the shifted colour in range: a channel of 0.9 with a
        // delta of 0.3 becomes 1.0, not 1.2.
        text += "   float boneLabel;\n"
                "   highp mat4 modelMatrix = uModelMatrix * GetBoneMatrix(boneLabel);\n"
                "   vVertexAlbedo = clamp(aVertexColour + uLabelDeltas[int(boneLabel)], 0.0, 1.0);\n";
    } else {
        text += "   highp mat4 modelMatrix = uModelMatrix;\n"
                "   vVertexAlbedo = aVertexColour;\n";
    }
    if (atlas)
        text += "   AssignTextureAtlasVaryings(vTextureUV, vMaterialSettingsSlotXY, aTextureUV, "
                "aMaterialSettingsSlotXY_TilePositionXZ.xy);\n";
    if (pointShadow) {
        // The world position is kept in vWorldPos as well as projected, since
        // ModelPointShadowFragment declares it as an input.
        text += "   highp vec4 scaledVertexPos = vec4(vertexPosition * uVertexScale, 1.0);\n";
        text += "   vWorldPos = modelMatrix * scaledVertexPos;\n";
        text += "   gl_Position = uViewProjMatrix * vWorldPos;\n";
    } else {
        text += "   gl_Position = uViewProjMatrix * (modelMatrix * vec4(vertexPosition * uVertexScale, 1.0));\n";
        // Remaps depth from 0..1 to the -1..1 range of GL clip space: 0 becomes -1, 0.5 becomes 0
        // and 1 stays 1. It works on z before the perspective divide, so these numbers hold where
        // w is 1, as with an orthographic projection.
        text += "   gl_Position.z = (gl_Position.z - 0.5) * 2.0;\n";
    }
    // Without hardware depth clamping, a caster in front of the near plane would be clipped and
    // lose its shadow. Raising z to at least -1 flattens it onto that plane instead, where w is 1.
    // This must follow the remap above, because -1 is the near limit only in the remapped range.
    if (!depthClamp)
        text += "   // shadowProjMatNearClip\n   gl_Position.z = max(gl_Position.z, -1.0);\n";
    text += "}\n";
    return text;
}

void ShadowVertexMain(StageWriter& w, bool pointShadow)
{
    // Every combination made once: point shadow, animated, atlas and depth clamp are bits 3 to 0.
    static const std::array<std::string, 16> mains = [] {
        // Built on the first call and kept for the life of the program; initialisation of a local
        // static is thread-safe, and the table is const afterwards.
        std::array<std::string, 16> texts;
        for (int i = 0; i < 16; ++i)
            texts[i] = ShadowVertexMainText((i & 8) != 0, (i & 4) != 0, (i & 2) != 0, (i & 1) != 0);
        return texts;
    }();
    // The bits must match those the table loop decodes. A point shadow with an atlas, no animation
    // and no depth clamp gives 8 + 2 = 10, and entry 10 was built with exactly those two arguments
    // true.
    const int index = (pointShadow ? 8 : 0) | (w.Has(F::ANIMATION_VERTEX) ? 4 : 0) | (w.Has(F::TEXTURE_ATLAS) ? 2 : 0) |
                      (w.Caps().depthClamp ? 1 : 0);
    w.Piece(pointShadow ? "PointShadowMain" : "ShadowMain", mains[index]);
}

void ShadowVertexStage(StageWriter& w, std::int32_t flags, bool pointShadow)
{
    // Both shadow vertex types come through here, and the text is written in the order GLSL needs:
    // attributes, uniform blocks and outputs first, then the helper functions, then the main that
    // uses them.
    w.StartPlain(flags);
    w.Fragment(kModelGeometryVertexAttributes);
    w.ViewTransforms();
    if (w.Has(F::ANIMATION_VERTEX))
        w.VertexTransformData();
    w.ModelConsts();
    w.BatchConsts();
    if (pointShadow)
        w.Line("out highp vec4 vWorldPos;\n");
    w.Line("out vec4 vVertexAlbedo;\n");
    // These outputs share their condition with the AssignTextureAtlasVaryings call in the
    // generated main. If the two conditions drift apart, the main names varyings that were not
    // declared.
    if (w.Has(F::TEXTURE_ATLAS)) {
        w.Line("out vec2 vTextureUV;\n");
        w.Line("flat out vec2 vMaterialSettingsSlotXY;\n");
    }
    // Must come before the vertex utilities, because the preprocessor applies a define only to the
    // text below it.
    w.Line("#define MODEL_GEOMETRY_SHADOW_VS\n");
    w.Fragment(kModelGeometryVertexUtils);
    ShadowVertexMain(w, pointShadow);
}

}  // namespace

// The material's first texture in the material atlas, at the material's settings slot. The
// settings block is 3 x 4 texels at the slot: texel 0 holds the cell of the texture's corner (x, y),
// texel 2 its size in cells, texel 7's alpha the ninth bits of the corner. The texture repeats over
// the texture coordinates. Needs the atlas samplers and uAtlasMeta.
void ModelAtlasTexelText(StageWriter& w)
{
    // Adding 0.5 before the integer cast absorbs small float errors: slot (2, 1) gives block (6,
    // 4). Texels are read as 0..1, so scaling by 255 and rounding restores the bytes. The ninth
    // value holds one bit per axis: 1 adds 256 to x, 2 adds it to y, 3 to both. A corner x of 10
    // with bit 1 set is 266, and u = 1.25 over 8 cells lands at 266 + 0.25 * 8 = 268. Level 0 is
    // explicit because fract jumps at each repeat, and derivatives there would select a wrong mip.
    w.Piece("ModelAtlasTexel",
            "\nmediump vec4 ModelAtlasTexel(highp vec2 uv, mediump vec2 slot)\n"
            "{\n"
            "   ivec2 block = ivec2(slot + 0.5) * ivec2(3, 4);\n"
            "   highp vec4 corner = floor(texelFetch(uTextureAtlasSettings, block, 0) * 255.0 + 0.5);\n"
            "   highp float cells = floor(texelFetch(uTextureAtlasSettings, block + ivec2(2, 0), 0).r * 255.0 + 0.5);\n"
            "   highp float ninth = floor(texelFetch(uTextureAtlasSettings, block + ivec2(1, 2), 0).a * 255.0 + 0.5);\n"
            "   corner.x += mod(ninth, 2.0) * 256.0;\n"
            "   corner.y += mod(floor(ninth / 2.0), 2.0) * 256.0;\n"
            "   highp vec2 texel = (corner.xy + fract(uv) * cells) * uAtlasMeta.y;\n"
            "   return textureLod(uTextureAtlas, texel * uAtlasMeta.z, 0.0);\n"
            "}\n");
}

void ModelGeometryVertex(StageWriter& w, std::int32_t flags)
{
    // In this stage scattering counts only together with direct sunlight, whereas fog stands
    // alone. The two locals drive the uniforms, varyings and functions below, so those stay in
    // step.
    const bool scattering = w.Has(F::SUNLIGHT_DIRECT_LIGHTING) && w.Has(F::LIGHT_SCATTERING);
    const bool fog = w.Has(F::FOG_DISTANCE);
    w.StartFull(flags);
    w.Fragment(kModelGeometryVertexAttributes);
    if (w.Has(F::DEBUG_MODE))
        w.DebugSnippet();
    w.ViewTransforms();
    if (scattering)
        w.Fragment(kLightScatteringVSUniforms);
    if (fog)
        w.Fragment(kDistanceFogUniforms);
    if (w.Has(F::CLIP_PLANE))
        w.Fragment(kClipPlaneUniforms);
    // Three separate features need the sun's data, so the block is requested once under their
    // combined condition rather than in each feature's own branch.
    if (w.Has(F::SUNLIGHT_SHADOWS) || w.Has(F::GOURAUD_SHADING) || scattering)
        w.Sunlight();
    // The vertex utilities are pulled in only for animated models here, while the shadow stages
    // include them for every model.
    if (w.Has(F::ANIMATION_VERTEX)) {
        w.VertexTransformData();
        w.Fragment(kModelGeometryVertexUtils);
    }
    w.ModelConsts();
    w.BatchConsts();
    w.Line("out highp vec3 vWorldPosition;\n");
    w.Line("out highp vec3 vNormal;\n");
    if (w.Has(F::NORMAL_MAP))
        w.Line("out vec4 vTangent;\n");
    if (w.Has(F::POINT_LIGHTING))
        w.Line("out vec3 vTilePosition;\n");
    w.Line("out mediump vec4 vVertexAlbedo;\n");
    if (w.Has(F::TEXTURE_ATLAS))
        w.Line("out vec2 vTextureUV;\n");
    // Flat, because a slot index and batch flags mean nothing when blended between vertices.
    // ModelGeometryFragment has to declare it flat too.
    w.Line("flat out vec3 vMaterialSettingsSlotXY_BatchFlags;\n");
    // Fog and scattering share one set of varyings, so either feature brings it in, and with both
    // on it is still written once.
    if (scattering || fog) {
        w.Fragment(kLightScatteringVSVaryings);
        if (scattering) {
            w.Fragment(kLightScatteringVSUniforms);
            w.Fragment(kLightScatteringVSFunctions);
        }
        if (fog)
            w.Fragment(kDistanceFogFunctions);
    }
    // The body goes last, after the declarations and functions chosen above, since GLSL requires
    // names to be declared before use.
    w.Fragment(kModelGeometryVs);
}

void ModelGeometryFragment(StageWriter& w, std::int32_t flags)
{
    // The shared varyings and the fragment-side functions are needed if either feature is on; this
    // one flag guards both places below.
    const bool fogOrScattering = w.Has(F::LIGHT_SCATTERING) || w.Has(F::FOG_DISTANCE);
    const bool atlas = w.Has(F::TEXTURE_ATLAS);
    w.StartFull(flags);
    if (w.Has(F::DEBUG_MODE))
        w.DebugSnippet();
    w.ViewTransforms();
    if (w.Has(F::SUNLIGHT_DIRECT_LIGHTING)) {
        w.Sunlight();
        w.Fragment(kLightScatteringVSUniforms);
        w.Fragment(kBrdf);
    }
    if (w.Has(F::POINT_LIGHTING))
        ModelPointLightIndicesText(w);
    if (w.Has(F::SUNLIGHT_SHADOWS))
        w.SunlightShadows();
    if (w.Has(F::POINT_LIGHT_SHADOWS))
        w.PointLightShadows();
    if (atlas)
        w.AtlasSamplers();
    if (w.Has(F::VIEWPORTMAP))
        w.Line("uniform sampler2D uViewportMap;\n");
    if (w.Has(F::GLOBAL_ENVIRONMENTMAPPING))
        w.Piece("GlobalEnvMappingConsts", "\nuniform samplerCube uGlobalEnvironmentMap;\n"
                                          "UNIFORM_BUFFER_BEGIN(GlobalEnvMappingConsts)\n"
                                          "   uniform vec4 uGlobalEnvironmentMappingParams;\n"
                                          "UNIFORM_BUFFER_END\n");
    if (w.Has(F::IRRADIANCE_LIGHTING))
        w.IrradianceBlock();
    if (w.Has(F::SSAO))
        w.Line("\nuniform sampler2D uSSAOMap;\n");
    if (w.Has(F::REFRACTION)) {
        w.Fragment(kRefractionUniforms);
        w.Fragment(kRefraction);
    }
    if (w.Has(F::CLIP_PLANE))
        w.Fragment(kClipPlaneUniforms);
    w.ModelConsts();
    w.BatchConsts();
    if (w.Has(F::CAUSTICS)) {
        w.Line("uniform sampler2D uCausticsMap;\n");
        w.CausticsConsts();
    }
    // Geometry pushed to the far plane gets neither stipple block, even if the stipple features
    // are set.
    if (!w.Has(F::PUSH_TO_FARPLANE)) {
        if (w.Has(F::STIPPLE_CLIP_PLANE_FADE))
            w.StippleClipDefines();
        if (w.Has(F::STIPPLE_TRANSPARENCY_CUTOUT))
            w.StippleCutoutBlock();
    }
    // From here to the flat input, the list mirrors the outputs of ModelGeometryVertex. Stages are
    // linked by name and type, so a varying added, retyped or put under another feature has to
    // change in both functions.
    w.Line("in highp vec3 vWorldPosition;\n");
    w.Line("in highp vec3 vNormal;\n");
    if (w.Has(F::NORMAL_MAP))
        w.Line("in vec4 vTangent;\n");
    if (w.Has(F::POINT_LIGHTING))
        w.Line("in vec3 vTilePosition;\n");
    w.Line("in mediump vec4 vVertexAlbedo;\n");
    if (atlas)
        w.Line("in vec2 vTextureUV;\n");
    w.Line("flat in vec3 vMaterialSettingsSlotXY_BatchFlags;\n");
    if (fogOrScattering)
        w.Fragment(kLightScatteringFSVaryings);
    w.CubeSrgbHelpers();
    if (atlas) {
        // ModelAtlasTexel reads the atlas samplers and uAtlasMeta, so it can only be written below
        // the sampler and constant blocks above.
        w.AtlasLookup(AtlasLookupMode::Dynamic);
        ModelAtlasTexelText(w);
    }
    if (w.Has(F::SUNLIGHT_SHADOWS))
        w.SunShadowFunctions();
    if (w.Has(F::POINT_LIGHT_SHADOWS))
        w.PointLightShadowFunctions();
    if (w.Has(F::LIGHT_SCATTERING))
        w.Fragment(kLightScatteringVSFunctions);
    if (fogOrScattering)
        w.Fragment(kLightScatteringFSFunctions);
    if (w.Has(F::IRRADIANCE_LIGHTING))
        w.EvaluateSH();
    if (w.Has(F::POINT_LIGHTING))
        w.PointLightIndexDefines();
    if (w.Has(F::HDR_SCALE))
        w.HDRScale();
    // The FL7 choice swaps the body and its texture settings as a pair. Without an atlas the
    // settings are left out and just the body is written.
    if (w.Has(F::FL7_MATERIAL)) {
        if (atlas)
            w.Fragment(kTextureSettingsFL7);
        w.Fragment(kModelGeometryFL7Fs);
    } else {
        if (atlas)
            w.Fragment(kTextureSettings);
        w.Fragment(kModelGeometryFs);
    }
}

void ModelHighlightVertex(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    w.Fragment(kModelGeometryVertexAttributes);
    w.ViewTransforms();
    if (w.Has(F::ANIMATION_VERTEX)) {
        w.VertexTransformData();
        w.Fragment(kModelGeometryVertexUtils);
    }
    w.ModelConsts();
    w.BatchConsts();
    // Written after the vertex utilities, so only the text below it sees the define. The shadow
    // stage does the reverse and puts its define ahead of the utilities.
    w.Line("#define MODEL_GEOMETRY_HIGHLIGHT_VS\n");
    w.Line("out highp vec3 vWorldPosition;\n");
    w.Line("out vec3 vNormal;\n");
    w.Line("out vec4 vVertexAlbedo;\n");
    if (w.Has(F::TEXTURE_ATLAS))
        w.Line("out vec2 vTextureUV;\n");
    w.Line("flat out vec3 vMaterialSettingsSlotXY_BatchFlags;\n");
    w.Fragment(kModelGeometryHighlightVs);
}

void ModelHighlightFragment(StageWriter& w, std::int32_t flags)
{
    const bool atlas = w.Has(F::TEXTURE_ATLAS);
    // Without TINT the header is told that this stage has no pixel output. The bit is added to the
    // caller's flags, so what they already ask for is kept.
    w.StartFull(w.Has(F::TINT) ? flags : flags | render::ShaderHeaderFlag_NoPixelOutput);
    if (w.Has(F::STIPPLE_CLIP_PLANE_FADE))
        w.StippleClipDefines();
    w.ViewTransforms();
    if (atlas)
        w.AtlasSamplers();
    w.ModelConsts();
    w.BatchConsts();
    w.Line("in highp vec3 vWorldPosition;\n");
    w.Line("in vec3 vNormal;\n");
    w.Line("in vec4 vVertexAlbedo;\n");
    if (atlas)
        w.Line("in vec2 vTextureUV;\n");
    w.Line("flat in vec3 vMaterialSettingsSlotXY_BatchFlags;\n");
    if (atlas) {
        w.AtlasLookup(AtlasLookupMode::Dynamic);
        w.TextureSettings();
    }
    w.Fragment(kModelGeometryHighlightFs);
}

void ModelNormalVertex(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    w.Fragment(kModelGeometryVertexAttributes);
    w.ViewTransforms();
    if (w.Has(F::ANIMATION_VERTEX)) {
        w.VertexTransformData();
        w.Fragment(kModelGeometryVertexUtils);
    }
    w.ModelConsts();
    w.BatchConsts();
    w.Line("out highp vec3 vWorldPosition;\n");
    w.Line("out vec3 vNormal;\n");
    // The tangent exists only with NORMAL_MAP, the same condition ModelNormalFragment uses for its
    // input.
    if (w.Has(F::NORMAL_MAP))
        w.Line("out vec4 vTangent;\n");
    w.Line("out vec4 vVertexAlbedo;\n");
    if (w.Has(F::TEXTURE_ATLAS))
        w.Line("out vec2 vTextureUV;\n");
    w.Line("flat out vec3 vMaterialSettingsSlotXY_BatchFlags;\n");
    w.Fragment(kModelGeometryNormalVs);
}

void ModelNormalFragment(StageWriter& w, std::int32_t flags)
{
    const bool atlas = w.Has(F::TEXTURE_ATLAS);
    w.StartFull(flags);
    // A depth-only pass needs the real stage only if alpha or one of the stipple features is on.
    // For example, DEPTH_ONLY_GEOMETRY_PASS alone gives false, while adding ALPHA_ENABLED gives
    // true. Outside depth-only passes the result is always true.
    const bool work = !w.Has(F::DEPTH_ONLY_GEOMETRY_PASS) || w.Has(F::ALPHA_ENABLED) ||
                      w.Has(F::STIPPLE_TRANSPARENCY_CUTOUT) || w.Has(F::STIPPLE_CLIP_PLANE_FADE);
    // An empty main is still a valid stage: the rasteriser writes depth without any shader output.
    // The header is already in place, so returning here leaves a complete text.
    if (!work) {
        w.Line("void main()\n{\n}\n");
        return;
    }
    w.ViewTransforms();
    if (atlas)
        w.AtlasSamplers();
    if (w.Has(F::STIPPLE_CLIP_PLANE_FADE))
        w.StippleClipDefines();
    if (w.Has(F::STIPPLE_TRANSPARENCY_CUTOUT))
        w.StippleCutoutBlock();
    w.ModelConsts();
    w.BatchConsts();
    w.Line("in highp vec3 vWorldPosition;\n");
    w.Line("in vec3 vNormal;\n");
    if (w.Has(F::NORMAL_MAP))
        w.Line("in vec4 vTangent;\n");
    w.Line("in vec4 vVertexAlbedo;\n");
    if (atlas)
        w.Line("in vec2 vTextureUV;\n");
    w.Line("flat in vec3 vMaterialSettingsSlotXY_BatchFlags;\n");
    // Location 1 is the second colour output, so the face normal lands only if the framebuffer has
    // a draw buffer bound there.
    if (w.Has(F::FACE_NORMAL))
        w.Line("layout(location = 1) out vec4 fFaceNormal;\n");
    if (atlas)
        w.AtlasLookup(AtlasLookupMode::Dynamic);
    if (w.Has(F::FL7_MATERIAL)) {
        if (atlas)
            w.Fragment(kTextureSettingsFL7);
        w.Fragment(kModelGeometryNormalFL7Fs);
    } else {
        if (atlas)
            w.Fragment(kTextureSettings);
        w.Fragment(kModelGeometryNormalFs);
    }
}

// The final argument is the only difference between the two shadow types: it selects the generated
// main and whether vWorldPos is declared.
void ModelShadowVertex(StageWriter& w, std::int32_t flags) { ShadowVertexStage(w, flags, false); }
void ModelPointShadowVertex(StageWriter& w, std::int32_t flags) { ShadowVertexStage(w, flags, true); }

void ModelShadowFragment(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    // Only alpha or refraction makes this stage look at the material. Otherwise the constants and
    // atlas code are skipped and the body follows the header directly.
    if (w.Has(F::ALPHA_ENABLED) || w.Has(F::REFRACTION)) {
        w.ModelConsts();
        w.BatchConsts();
        if (w.Has(F::TEXTURE_ATLAS)) {
            w.AtlasLookup(AtlasLookupMode::Dynamic);
            w.AtlasSamplers();
            w.TextureSettings();
        }
    }
    w.Fragment(kModelGeometryShadowFs);
}

void ModelPointShadowFragment(StageWriter& w, std::int32_t flags)
{
    // Unlike the highlight stage, which adds this bit only without TINT, the point shadow stage
    // sets it for every feature set.
    w.StartFull(flags | render::ShaderHeaderFlag_NoPixelOutput);
    w.ModelConsts();
    w.BatchConsts();
    // The atlas code needs the atlas itself and also alpha or refraction. The model and batch
    // constants above are written regardless, unlike in ModelShadowFragment.
    if (w.Has(F::TEXTURE_ATLAS) && (w.Has(F::ALPHA_ENABLED) || w.Has(F::REFRACTION))) {
        w.AtlasSamplers();
        w.AtlasLookup(AtlasLookupMode::Dynamic);
        w.TextureSettings();
    }
    // Must match the output that ShadowVertexStage declares for point shadows in name and type;
    // neither side depends on a feature.
    w.Line("in highp vec4 vWorldPos;\n");
    w.Fragment(kModelGeometryPointShadowFs);
}

void BillboardVertex(StageWriter& w, std::int32_t flags)
{
    const bool scattering = w.Has(F::LIGHT_SCATTERING) && w.Has(F::SUNLIGHT_DIRECT_LIGHTING);
    const bool fog = w.Has(F::FOG_DISTANCE);
    w.StartFull(flags);
    // Billboards have their own vertex layout and do not use the shared model attributes, so
    // changing one layout leaves the other alone.
    w.Line("in vec4 aVertexPositionDepthOffset;\nin vec4 aVertexColour;\nin vec2 aBillboardSize;\n"
           "in vec4 aMaterialSettingsSlotXY_UV;\nin vec4 aBone_Label_BillboardLabel_Joint;\n");
    w.ViewTransforms();
    if (w.Has(F::ANIMATION_VERTEX))
        w.VertexTransformData();
    if (scattering) {
        w.Sunlight();
        w.Fragment(kLightScatteringVSUniforms);
    }
    if (fog)
        w.Fragment(kDistanceFogUniforms);
    BilloardConsts(w);
    w.Line("out highp vec3 vWorldPosition;\n");
    // The texture coordinates and slot are unconditional here: billboards make no TEXTURE_ATLAS
    // test in either stage.
    w.Line("out vec4 vVertexAlbedo;\nout vec2 vTextureUV;\nflat out vec2 vMaterialSettingsSlotXY;\n");
    if (scattering || fog)
        w.Fragment(kLightScatteringVSVaryings);
    if (scattering) {
        w.Fragment(kLightScatteringVSUniforms);
        w.Fragment(kLightScatteringVSFunctions);
    }
    if (fog)
        w.Fragment(kDistanceFogFunctions);
    if (w.Has(F::ANIMATION_VERTEX)) {
        // Has to precede the utilities it configures; the billboard body further down sees it too.
        w.Line("#define MODEL_BILLBOARD_VS\n");
        w.Fragment(kModelGeometryVertexUtils);
    }
    w.Fragment(kModelBillboardVs);
}

void BillboardFragment(StageWriter& w, std::int32_t flags)
{
    // The same condition as in BillboardVertex, so the shared varyings are read exactly when that
    // stage declares them.
    const bool scatteringOrFog =
        (w.Has(F::LIGHT_SCATTERING) && w.Has(F::SUNLIGHT_DIRECT_LIGHTING)) || w.Has(F::FOG_DISTANCE);
    w.StartFull(flags);
    w.Line("in highp vec3 vWorldPosition;\n");
    w.Line("in vec4 vVertexAlbedo;\nin vec2 vTextureUV;\nflat in vec2 vMaterialSettingsSlotXY;\n");
    if (scatteringOrFog)
        w.Fragment(kLightScatteringFSVaryings);
    w.ViewTransforms();
    if (w.Has(F::SUNLIGHT_DIRECT_LIGHTING) || w.Has(F::VOLUMETRIC_SCATTERING))
        w.Sunlight();
    if (w.Has(F::SUNLIGHT_SHADOWS))
        w.SunlightShadows();
    if (w.Has(F::VOLUMETRIC_SCATTERING_POINT_LIGHTS))
        w.PointLightShadows();
    if (w.Has(F::DEBUG_MODE))
        w.DebugSnippet();
    w.AtlasSamplers();
    // This block declares uAtlasMeta, which ModelAtlasTexel reads. It therefore has to stay above
    // that function, as do the atlas samplers.
    BilloardConsts(w);
    w.AtlasLookup(AtlasLookupMode::Dynamic);
    ModelAtlasTexelText(w);
    if (scatteringOrFog)
        w.Fragment(kLightScatteringFSFunctions);
    if (w.Has(F::HDR_SCALE))
        w.HDRScale();
    if (w.Has(F::SUNLIGHT_SHADOWS))
        w.SunShadowFunctions();
    if (w.Has(F::VOLUMETRIC_SCATTERING_POINT_LIGHTS))
        w.PointLightShadowFunctions();
    // Uniforms first, then the functions, then the step that applies them; the shadow helpers
    // above are already written at this point.
    if (w.Has(F::VOLUMETRIC_SCATTERING)) {
        w.Fragment(kVolumetricUniforms);
        w.Fragment(kVolumetricFunctions);
        w.Fragment(kApplyVolumetrics);
    }
    if (w.Has(F::FL7_MATERIAL)) {
        w.Fragment(kTextureSettingsFL7);
        w.Fragment(kModelBillboardFL7Fs);
    } else {
        w.Fragment(kTextureSettings);
        w.Fragment(kModelBillboardFs);
    }
}

void GuiVertex(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    w.Fragment(kGuiVs);
}

void GuiFragment(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    w.Fragment(kGuiFs);
}

void LineVertex(StageWriter& w, std::int32_t flags)
{
    // Lines use the unreduced start for both stages, where the other types in this group use
    // StartFull or StartPlain.
    w.StartFullUnreduced(flags);
    w.Fragment(kLineVs);
}

void LineFragment(StageWriter& w, std::int32_t flags)
{
    w.StartFullUnreduced(flags);
    w.Fragment(kLineFs);
}

void LightProbeVertex(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    w.ViewTransforms();
    w.Fragment(kLightProbeVs);
}

void LightProbeFragment(StageWriter& w, std::int32_t flags)
{
    w.StartFull(flags);
    // The probe is lit from one of two sources: the irradiance block with its SH evaluation, or
    // the global environment cube map. Only the chosen source is declared.
    if (w.Has(F::IRRADIANCE_LIGHTING)) {
        w.IrradianceBlock();
        w.EvaluateSH();
        // Tells the shared probe body which source was declared, so it must be written before that
        // body.
        w.Line("#define LIGHTPROBE_IRRADIANCE 1\n\n");
    } else {
        w.Line("uniform samplerCube uGlobalEnvironmentMap;\n");
    }
    w.Fragment(kLightProbeFs);
}

}  // namespace kor::graphics::program_sources

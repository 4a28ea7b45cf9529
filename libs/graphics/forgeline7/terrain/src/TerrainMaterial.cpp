/*
 * Picks the shader program a terrain patch uses in a pass of a view. The constructor gives the
 * passes the features they ask for. ChooseProgramAfresh then adjusts such a request to the
 * material and the view, intersects it with the view's features and asks the program source for a
 * program only when the result has changed or none is held. A program may not be ready at once, so
 * later calls with the same inputs go on polling it. ShaderManagerSourceSlot supplies the source,
 * bound to one shader manager at a time.
 */
#include "graphics/forgeline7/terrain/TerrainMaterial.h"

#include "graphics/forgeline7/terrain/TerrainProgram.h"
#include "graphics/models/DrawKeys.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/view/PassType.h"

#include <initializer_list>

namespace kor::graphics {

namespace {

using F = Feature;

FeatureMask TerrainMaskOf(std::initializer_list<Feature> features)
{
    FeatureMask mask;
    for (Feature f : features)
        mask.Set(f);
    return mask;
}

FeatureMask TerrainForwardMask()
{
    return TerrainMaskOf({F::DEBUG_MODE, F::GAMMA_CORRECT_INPUTS, F::VIEW_TRANSFORMS, F::SUNLIGHT_DIRECT_LIGHTING,
                          F::IRRADIANCE_LIGHTING, F::AMBIENT_LIGHTING, F::DIFFUSE_LIGHTING, F::SPECULAR_LIGHTING,
                          F::ALBEDO_LIGHTING, F::SUNLIGHT_SHADOWS, F::SHADOWS_QUALITY_LOW, F::SHADOWS_QUALITY_MED,
                          F::SHADOWS_QUALITY_HIGH, F::SHADOWS_QUALITY_ULTRA, F::SHADOWS_QUALITY_ULTRA_PLUS,
                          F::TRANSLUCENT_SHADOWS, F::LIGHT_SCATTERING, F::SSAO, F::FOG_DISTANCE, F::FOG_BORDER,
                          F::HDR_SCALE, F::NORMAL_MAP, F::COMPRESSED_NORMALS, F::CAUSTICS, F::PER_FRAGMENT_TANGENTS,
                          F::ETC_CHANNEL_SWIZZLE, F::STIPPLE_CLIP_PLANE_FADE});
}

void SetTerrainFeature(FeatureMask& mask, Feature feature, bool on)
{
    if (on)
        mask.Set(feature);
    else
        mask.Clear(feature);
}

}  // namespace

std::uint64_t MakeDrawSortKey(std::int32_t sortMode, std::uint32_t layer, std::uint16_t program, float viewDepth)
{
    // The model key's forms with range byte 0 are the terrain forms.
    return MakeDrawKey(sortMode, layer, program, 0, DrawKeyDistance(viewDepth));
}

ShaderManagerTerrainSource::ProgramHandle ShaderManagerTerrainSource::GetProgram(std::uint32_t programType,
                                                                                  EffectRegistry* registry,
                                                                                  const FeatureMask& mask,
                                                                                  const render::VertexLayout& layout,
                                                                                  std::uint8_t flags,
                                                                                  std::uint8_t pass)
{
    return m_shaders.GetProgram(programType, registry, mask, layout, flags, pass);
}

// Holds one source and makes it anew when another manager is passed. The returned pointer belongs
// to the slot and is invalid after such a change. A null manager gives null but leaves the held
// source in place.
TerrainProgramSource* ShaderManagerSourceSlot::For(ShaderManager* shaders)
{
    if (shaders == nullptr)
        return nullptr;
    if (!m_source || m_manager != shaders) {
        m_source = std::make_unique<ShaderManagerTerrainSource>(*shaders);
        m_manager = shaders;
    }
    return m_source.get();
}

// Reflection asks for the forward features plus CLIP_PLANE, while the shadow and query passes
// start with the view transforms alone. A request is only a wish: a feature reaches the program
// when the view has it too.
TerrainMaterial::TerrainMaterial()
{
    const FeatureMask forward = TerrainForwardMask();
    FeatureMask reflection = forward;
    reflection.Set(F::CLIP_PLANE);
    m_entries[PassType_ShadowMap].requested = TerrainMaskOf({F::VIEW_TRANSFORMS});
    m_entries[PassType_Reflection].requested = reflection;
    m_entries[PassType_Geometry].requested =
        TerrainMaskOf({F::VIEW_TRANSFORMS, F::NORMAL_MAP, F::COMPRESSED_NORMALS, F::ETC_CHANNEL_SWIZZLE,
                       F::STIPPLE_CLIP_PLANE_FADE, F::DEPTH_ONLY_GEOMETRY_PASS});
    m_entries[PassType_ForwardLighting].requested = forward;
    m_entries[PassType_Minimap].requested =
        TerrainMaskOf({F::VIEW_TRANSFORMS, F::SUNLIGHT_DIRECT_LIGHTING, F::AMBIENT_LIGHTING, F::DIFFUSE_LIGHTING,
                       F::SPECULAR_LIGHTING, F::ALBEDO_LIGHTING, F::TEXTURE_FORCED_FLAG, F::PER_FRAGMENT_TANGENTS,
                       F::ETC_CHANNEL_SWIZZLE});
    m_entries[PassType_Query].requested = TerrainMaskOf({F::VIEW_TRANSFORMS});
    // A pass that is given a request above also needs its bit here, and a case in
    // ChooseProgramAfresh, which answers 0 for the others.
    m_passMask = (1u << PassType_ShadowMap) | (1u << PassType_Reflection) | (1u << PassType_Geometry) |
                 (1u << PassType_ForwardLighting) | (1u << PassType_Minimap) | (1u << PassType_Query);
}

TerrainMaterial::~TerrainMaterial() = default;

// Answers 0 when the pass is out of range or has no case, or when no program could be had. The
// stored request is edited in place, so a feature set for one view stays set until a later call
// clears it.
std::uint16_t TerrainMaterial::ChooseProgramAfresh(std::uint32_t pass, const FeatureMask& features,
                                                   const TerrainProgramChoice& choice, std::uint64_t switches)
{
    if (pass >= kEntryCount)
        return 0;
    PassProgramEntry& entry = m_entries[pass];
    FeatureMask& m = entry.requested;
    ChoiceInputs& last = m_lastChoice[pass];
    // Unchanged inputs keep the held program. A missing program fails this test, so a request that
    // gave nothing is tried again on the next call.
    if (entry.program && last.switches == switches && last.source == choice.source &&
        last.features == features && last.requested == m) {
        // A settled program (built, blocks bound, set up) has nothing left to poll.
        const ShaderProgram& held = *entry.program;
        if (held.gl.GetState() == render::ProgramState_LinkPending || !held.effectsBound || !held.setupDone)
            entry.program->Poll(choice.registry, choice.binder);
        return entry.GetProgramId();
    }
    const bool sun = features.Test(F::SUNLIGHT_DIRECT_LIGHTING);
    // Atlas sampling needs both a material set on the patch and a view with global albedo
    // textures; if one is missing, the program is chosen without TEXTURE_ATLAS.
    const bool atlas = m_hasMaterialSet && features.Test(F::TEXTURE_ALBEDO_GLOBAL);
    std::uint32_t type = kTerrainProgram_Lit;
    std::uint8_t flags = 3;
    bool layoutPositions = false;
    switch (pass) {
    case PassType_ForwardLighting:
        SetTerrainFeature(m, F::SUNLIGHT_DIRECT_LIGHTING, sun);
        SetTerrainFeature(m, F::LIGHT_SCATTERING, sun && features.Test(F::LIGHT_SCATTERING));
        SetTerrainFeature(m, F::TEXTURE_ATLAS, atlas);
        SetTerrainFeature(m, F::VIEWPORTMAP, m_viewportMapId != -1);
        SetTerrainFeature(m, F::DISCRETIZED_LUMINANCE, features.Test(F::DISCRETIZED_LUMINANCE));
        // Without point lighting in the view the bit can stay as it was, because the intersection
        // with the view's features removes it anyway.
        if (features.Test(F::POINT_LIGHTING))
            SetTerrainFeature(m, F::POINT_LIGHTING, choice.pointLightsFound);
        SetTerrainFeature(m, F::SUNLIGHT_SHADOWS, features.Test(F::SUNLIGHT_SHADOWS));
        SetTerrainFeature(m, F::POINT_LIGHT_SHADOWS,
                          features.Test(F::POINT_LIGHTING) && features.Test(F::POINT_LIGHT_SHADOWS));
        break;
    case PassType_Reflection:
        SetTerrainFeature(m, F::SUNLIGHT_DIRECT_LIGHTING, sun);
        SetTerrainFeature(m, F::TEXTURE_ATLAS, atlas);
        SetTerrainFeature(m, F::VIEWPORTMAP, m_viewportMapId != -1);
        break;
    case PassType_Geometry:
    case PassType_Query:
        SetTerrainFeature(m, F::TEXTURE_ATLAS, atlas);
        type = kTerrainProgram_Geometry;
        break;
    case PassType_ShadowMap:
        type = kTerrainProgram_Shadow;
        // The shadow pass reads positions alone and so takes the small position layout. The query
        // pass shares the geometry program but keeps the full terrain layout.
        layoutPositions = true;
        break;
    case PassType_Minimap:
        SetTerrainFeature(m, F::SUNLIGHT_DIRECT_LIGHTING, sun);
        SetTerrainFeature(m, F::TEXTURE_ATLAS, atlas);
        flags = 1;
        break;
    default:
        return 0;
    }
    // A request for NORMAL_MAP and CAUSTICS in a view that has only NORMAL_MAP gives NORMAL_MAP
    // alone.
    FeatureMask effective = m & features;
    // Cleared in the effective mask only, so the request still holds HDR_SCALE for a later choice
    // that allows it.
    if (pass == PassType_ForwardLighting && !choice.hdrScale)
        effective.Clear(F::HDR_SCALE);
    if (!entry.program || !(effective == entry.effective)) {
        entry.effective = effective;
        // Dropped before asking: without a source the entry then stays empty and the caller gets
        // 0, not a program made for the old mask.
        entry.program = {};
        if (choice.source) {
            const kor::shared_ptr<render::VertexLayout>& layout =
                layoutPositions ? TerrainProgram::GetPositionLayout() : TerrainProgram::GetTerrainLayout();
            entry.program = choice.source->GetProgram(type, choice.registry, effective, *layout, flags,
                                                      static_cast<std::uint8_t>(pass));
        }
    }
    // Stored after the switch has edited the request. A copy taken earlier would differ from the
    // edited mask, and the next call would miss the shortcut above.
    last = {features, m, choice.source, switches};
    if (!entry.program)
        return 0;
    entry.program->Poll(choice.registry, choice.binder);
    return entry.GetProgramId();
}

}  // namespace kor::graphics

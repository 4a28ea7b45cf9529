/*
 * Keeps, for each render pass, the shader features a material asks for and the program that serves
 * them. The derived sets write the requested masks and mark their passes in m_passMask;
 * RefreshProgram then works from an entry's effective mask, fetching a program through a
 * PassProgramSource when the current one does not match. Releasing programs is separate from
 * clearing the masks. The primitive set also holds a texture, which it releases on the main
 * thread.
 */
#include "graphics/models/PassProgramSet.h"

#include "graphics/models/ModelDevice.h"
#include "graphics/models/ModelParts.h"
#include "graphics/shaders/ShaderManager.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <utility>

namespace kor::graphics {

PassProgramSource::ProgramHandle ShaderManagerProgramSource::GetProgram(std::uint32_t programType,
                                                                        EffectRegistry* registry,
                                                                        const FeatureMask& mask,
                                                                        const render::VertexLayout& layout)
{
    return m_shaders.GetProgram(programType, registry, mask, layout, m_buildFlags, 0);
}

std::uint16_t PassProgramEntry::GetProgramId() const
{
    // Keeps the low 16 bits of the serial; 0 stands for an entry without a program.
    return program ? static_cast<std::uint16_t>(program->serial) : std::uint16_t{0};
}

PassProgramSet::PassProgramSet(const PassProgramSet& other)
    : m_materialFlags(other.m_materialFlags),
      m_viewFilter(other.m_viewFilter),
      m_alphaMode(other.m_alphaMode),
      m_materialSwitch(other.m_materialSwitch),
      m_alphaThreshold(other.m_alphaThreshold),
      m_textureId(other.m_textureId),
      m_secondTextureId(other.m_secondTextureId),
      m_passMask(other.m_passMask)
{
    for (std::uint32_t i = 0; i < kEntryCount; ++i)
        m_entries[i] = other.m_entries[i];
}

PassProgramSet& PassProgramSet::operator=(const PassProgramSet& other)
{
    // Self-assignment returns early, as there is nothing to copy.
    if (this == &other)
        return *this;
    m_materialFlags = other.m_materialFlags;
    m_viewFilter = other.m_viewFilter;
    m_alphaMode = other.m_alphaMode;
    m_materialSwitch = other.m_materialSwitch;
    m_alphaThreshold = other.m_alphaThreshold;
    m_textureId = other.m_textureId;
    m_secondTextureId = other.m_secondTextureId;
    for (std::uint32_t i = 0; i < kEntryCount; ++i)
        m_entries[i] = other.m_entries[i];
    m_passMask = other.m_passMask;
    return *this;
}

PassProgramSet::~PassProgramSet() { ReleasePrograms(); }

// Drops the program handles from the last entry to the first. The masks stay, so RefreshProgram
// can fetch the programs again.
void PassProgramSet::ReleasePrograms()
{
    for (std::uint32_t i = kEntryCount; i-- > 0;)
        m_entries[i].program.Reset();
}

// Empties the masks as well as the programs. The material fields and m_passMask keep their values.
void PassProgramSet::Clear()
{
    for (PassProgramEntry& entry : m_entries) {
        entry.requested = FeatureMask();
        entry.effective = FeatureMask();
    }
    ReleasePrograms();
}

// The two named filters split views by whether TEXTURE_ALBEDO_GLOBAL is on; with any other filter
// value the set is shown in both kinds of view.
bool PassProgramSet::IsShownInView(const FeatureMask& viewFeatures) const
{
    const bool globalAlbedo = viewFeatures.Test(Feature::TEXTURE_ALBEDO_GLOBAL);
    switch (m_viewFilter) {
    case kViewWithoutGlobalAlbedo:
        return !globalAlbedo;
    case kViewWithGlobalAlbedo:
        return globalAlbedo;
    default:
        return true;
    }
}

// Returns the id of an up-to-date program for the pass, or 0 when the pass is out of range or the
// source gives no program.
std::uint16_t PassProgramSet::RefreshProgram(std::uint32_t pass, PassProgramSource& source, std::uint32_t programType,
                                             EffectRegistry* registry, const render::VertexLayout& layout)
{
    if (pass >= kEntryCount)
        return 0;
    PassProgramEntry& entry = m_entries[pass];
    // The program is kept while its mask equals the effective mask. Changing only the requested
    // mask therefore fetches nothing; the effective mask has to change first.
    if (!entry.program || !(entry.program->mask == entry.effective))
        entry.program = source.GetProgram(programType, registry, entry.effective, layout);
    if (!entry.program)
        return 0;
    // Polled on every refresh, including when the program was kept. The id is returned whether or
    // not the program is ready, which AreProgramsBuilt tells.
    entry.program->Poll(registry, nullptr);
    return entry.GetProgramId();
}

// Entries without a program do not count against the result, so a set that has fetched nothing yet
// also returns true. One program in a state other than Ready makes it false.
bool PassProgramSet::AreProgramsBuilt() const
{
    for (const PassProgramEntry& entry : m_entries) {
        if (entry.program && entry.program->gl.GetState() != render::ProgramState_Ready)
            return false;
    }
    return true;
}

MeshGroupProgramSet::~MeshGroupProgramSet() = default;

// Fills entry 5 only, the same index that BuildPassFeatures uses for its forward mask.
void MeshGroupProgramSet::RequestForwardFeatures(bool hasBones)
{
    static constexpr Feature kForward[] = {
        Feature::DEBUG_MODE,           Feature::VIEW_TRANSFORMS,
        Feature::SUNLIGHT_DIRECT_LIGHTING, Feature::SUNLIGHT_SHADOWS,
        Feature::LIGHT_SCATTERING,     Feature::FOG_DISTANCE,
        Feature::FOG_BORDER,           Feature::HDR_SCALE,
        Feature::ETC_CHANNEL_SWIZZLE,  Feature::VOLUMETRIC_SCATTERING,
        Feature::VOLUMETRIC_SCATTERING_POINT_LIGHTS, Feature::POINT_LIGHT_SHADOWS,
        Feature::SHADOWS_QUALITY_LOW,  Feature::SHADOWS_QUALITY_MED,
        Feature::SHADOWS_QUALITY_HIGH, Feature::SHADOWS_QUALITY_ULTRA,
        Feature::SHADOWS_QUALITY_ULTRA_PLUS,
    };
    // Starts from an empty mask and replaces the old one, so features from an earlier call, such
    // as the animation pair after hasBones turns false, do not linger.
    FeatureMask requested;
    for (Feature feature : kForward)
        requested.Set(feature);
    if (m_materialFlags & kMaterialFlag_Fl7Material)
        requested.Set(Feature::FL7_MATERIAL);
    if (hasBones) {
        requested.Set(Feature::ANIMATION_VERTEX);
        requested.Set(Feature::ANIMATION_BILLBOARD);
    }
    m_entries[5].requested = requested;
    m_passMask |= 1u << 5;
}

// Clear has to run here, before the members are destroyed. Otherwise the texture would be released
// on whichever thread destroys the set. The base destructor then releases the programs again,
// which finds only empty handles.
PrimitiveProgramSet::~PrimitiveProgramSet() { Clear(); }

void PrimitiveProgramSet::Clear()
{
    PassProgramSet::Clear();
    if (!m_texture)
        return;
    ModelDevice& device = ModelDevice::Get();
    // On the main thread the texture can go at once. On another thread the handle moves into the
    // posted task, which keeps the texture alive until the task runs.
    if (device.IsMainThread()) {
        m_texture.Reset();
        return;
    }
    // Textures are let go on the main thread.
    device.PostToMainThread([texture = std::move(m_texture)]() mutable { texture.Reset(); });
    // Leaves the member empty whatever the move left in it, so a second Clear returns early.
    m_texture.Reset();
}

namespace {

FeatureMask PassFeatureList(std::initializer_list<Feature> features)
{
    FeatureMask mask;
    for (Feature f : features)
        mask.Set(f);
    return mask;
}

// Clears the feature when off rather than leaving it, which matters for masks copied from another
// pass that may already have it set.
void SetPassFeature(FeatureMask& mask, Feature feature, bool on)
{
    if (on)
        mask.Set(feature);
    else
        mask.Clear(feature);
}

}  // namespace

// Builds the requested masks of eight passes from the material set, the material flags and the
// alpha mode. These must be in place before the call, and a later change to them needs another
// call.
void PrimitiveProgramSet::BuildPassFeatures()
{
    using F = Feature;
    const bool atlas = static_cast<bool>(m_materialSet);
    const bool layered = (m_materialFlags & kMaterialFlag_Fl7Material) != 0;

    FeatureMask forward = PassFeatureList(
        {F::GAMMA_CORRECT_INPUTS, F::DEBUG_MODE, F::VIEW_TRANSFORMS, F::SUNLIGHT_DIRECT_LIGHTING, F::TINT,
         F::TINT_SHIFT_HSL, F::IRRADIANCE_LIGHTING, F::DIFFUSE_LIGHTING, F::AMBIENT_LIGHTING, F::SPECULAR_LIGHTING,
         F::ALBEDO_LIGHTING, F::POINT_LIGHTING, F::SUNLIGHT_SHADOWS, F::SHADOWS_QUALITY_LOW, F::SHADOWS_QUALITY_MED,
         F::SHADOWS_QUALITY_HIGH, F::SHADOWS_QUALITY_ULTRA, F::SHADOWS_QUALITY_ULTRA_PLUS, F::POINT_LIGHT_SHADOWS,
         F::TRANSLUCENT_SHADOWS, F::TEXTURE_ALBEDO_GLOBAL, F::LIGHT_SCATTERING, F::VOLUMETRIC_SCATTERING,
         F::VOLUMETRIC_SCATTERING_POINT_LIGHTS, F::SSAO, F::FOG_DISTANCE, F::FOG_BORDER, F::GLOBAL_ENVIRONMENTMAPPING,
         F::NORMALIZED_ENVIRONMENTMAPPING, F::SPECULAR_HORIZON_OCCLUSION, F::GOURAUD_SHADING, F::UNLIT_SHADING,
         F::NORMAL_MAP, F::COMPRESSED_NORMALS, F::HDR_SCALE, F::FORCE_OPAQUE, F::CAUSTICS, F::CAUSTICS_OVERWATER,
         F::REFRACTION, F::PER_FRAGMENT_TANGENTS, F::ETC_CHANNEL_SWIZZLE, F::STIPPLE_CLIP_PLANE_FADE,
         F::STIPPLE_TRANSPARENCY_CUTOUT, F::PREMULTIPLY_ALPHA, F::MODEL_GEOMETRY_DEPTH_BIAS, F::ANISOTROPY_BRDF,
         F::ANIMATION_VERTEX, F::VIEWPORTMAP, F::TIME});
    SetPassFeature(forward, F::FL7_MATERIAL, layered);
    SetPassFeature(forward, F::POINT_LIGHTING_SPECULAR, layered);
    SetPassFeature(forward, F::TEXTURE_ATLAS, atlas);

    // Copied after the conditional features are settled, so the reflection pass inherits the
    // layered and atlas choices. It adds the clip plane and drops the stipple cutout.
    FeatureMask reflection = forward;
    reflection.Set(F::CLIP_PLANE);
    reflection.Clear(F::STIPPLE_TRANSPARENCY_CUTOUT);

    FeatureMask geometry = PassFeatureList(
        {F::VIEW_TRANSFORMS, F::NORMAL_MAP, F::COMPRESSED_NORMALS, F::TEXTURE_ALBEDO_GLOBAL, F::ETC_CHANNEL_SWIZZLE,
         F::STIPPLE_CLIP_PLANE_FADE, F::STIPPLE_TRANSPARENCY_CUTOUT, F::DEPTH_ONLY_GEOMETRY_PASS,
         F::MODEL_GEOMETRY_DEPTH_BIAS, F::ANIMATION_VERTEX, F::TIME});
    SetPassFeature(geometry, F::TEXTURE_ATLAS, atlas);

    FeatureMask query = PassFeatureList({F::VIEW_TRANSFORMS, F::TEXTURE_ALBEDO_GLOBAL, F::ANIMATION_VERTEX, F::TIME});
    SetPassFeature(query, F::TEXTURE_ATLAS, atlas);

    // Asks for the atlas even without a material set, unlike the other masks.
    const FeatureMask shadow =
        PassFeatureList({F::VIEW_TRANSFORMS, F::TEXTURE_ATLAS, F::POINT_LIGHT_SHADOWS_PASS, F::ANIMATION_VERTEX});
    // The point shadow pass keeps the atlas only with a material set and a nonzero alpha mode.
    // With alpha mode 0 the feature copied from shadow is cleared, even if a material set is
    // present.
    FeatureMask pointShadow = shadow;
    SetPassFeature(pointShadow, F::TEXTURE_ATLAS, m_alphaMode != 0 && atlas);

    FeatureMask minimap = PassFeatureList(
        {F::VIEW_TRANSFORMS, F::SUNLIGHT_DIRECT_LIGHTING, F::TINT, F::TINT_SHIFT_HSL, F::AMBIENT_LIGHTING,
         F::DIFFUSE_LIGHTING, F::SPECULAR_LIGHTING, F::ALBEDO_LIGHTING, F::TEXTURE_ALBEDO_GLOBAL,
         F::PER_FRAGMENT_TANGENTS, F::ETC_CHANNEL_SWIZZLE, F::TIME});
    SetPassFeature(minimap, F::TEXTURE_ATLAS, atlas);

    FeatureMask highlight =
        PassFeatureList({F::VIEW_TRANSFORMS, F::TEXTURE_ALBEDO_GLOBAL, F::ANIMATION_VERTEX, F::TINT, F::TIME});
    SetPassFeature(highlight, F::TEXTURE_ATLAS, atlas);

    // Pairs each entry index with its mask. The pointers refer to locals of this function and are
    // used only in the loop below.
    const std::pair<std::uint32_t, const FeatureMask*> passes[] = {
        {5, &forward}, {2, &reflection}, {3, &geometry}, {10, &query}, {0, &shadow},
        {1, &pointShadow}, {6, &minimap}, {9, &highlight},
    };
    // Bits are added to m_passMask and none removed. Starting from 0, entries 0, 1, 2, 3, 5, 6, 9
    // and 10 give 0x66F. Effective masks and fetched programs are not touched here.
    for (const auto& [pass, mask] : passes) {
        m_entries[pass].requested = *mask;
        m_passMask |= 1u << pass;
    }
}

}  // namespace kor::graphics

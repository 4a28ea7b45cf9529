#include "graphics/models/PassProgramSet.h"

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

void PassProgramSet::ReleasePrograms()
{
    for (std::uint32_t i = kEntryCount; i-- > 0;)
        m_entries[i].program.Reset();
}

void PassProgramSet::Clear()
{
    for (PassProgramEntry& entry : m_entries) {
        entry.requested = FeatureMask();
        entry.effective = FeatureMask();
    }
    ReleasePrograms();
}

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

std::uint16_t PassProgramSet::RefreshProgram(std::uint32_t pass, PassProgramSource& source, std::uint32_t programType,
                                             EffectRegistry* registry, const render::VertexLayout& layout)
{
    if (pass >= kEntryCount)
        return 0;
    PassProgramEntry& entry = m_entries[pass];
    if (!entry.program || !(entry.program->mask == entry.effective))
        entry.program = source.GetProgram(programType, registry, entry.effective, layout);
    if (!entry.program)
        return 0;
    entry.program->Poll(registry, nullptr);
    return entry.GetProgramId();
}

bool PassProgramSet::AreProgramsBuilt() const
{
    for (const PassProgramEntry& entry : m_entries) {
        if (entry.program && entry.program->gl.GetState() != render::ProgramState_Ready)
            return false;
    }
    return true;
}

MeshGroupProgramSet::~MeshGroupProgramSet() = default;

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

PrimitiveProgramSet::~PrimitiveProgramSet() { Clear(); }

void PrimitiveProgramSet::Clear()
{
    PassProgramSet::Clear();
    // The texture's GL object is released through the GL layer, which records the deletion when
    // the calling thread has no context.
    m_texture.Reset();
}

}  // namespace kor::graphics

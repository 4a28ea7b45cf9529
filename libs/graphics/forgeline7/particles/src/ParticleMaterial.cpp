/*
 * Decides which shader program each pass of a particle material uses. SetType gives every pass a
 * mask of allowed features. SelectPassPrograms later cuts the wanted features down to that mask,
 * applies a few rules that depend on the frame, and fetches a program when the resulting active
 * mask differs from the one held. SetType therefore has to run before selection, and again after
 * ReleasePrograms, which empties the masks as well as the programs.
 */
#include "graphics/forgeline7/particles/ParticleMaterial.h"

#include <initializer_list>

namespace kor::graphics {

namespace {

using F = Feature;

FeatureMask MaskOfFeatures(std::initializer_list<Feature> features)
{
    FeatureMask mask;
    for (Feature f : features)
        mask.Set(f);
    return mask;
}

void SetFeatureTo(FeatureMask& mask, Feature f, bool on)
{
    if (on)
        mask.Set(f);
    else
        mask.Clear(f);
}

}  // namespace

void ParticleMaterial::SetType(std::uint32_t type)
{
    // Types 4 and 5 count as FL7 even without the flag; for the other types the flag decides.
    const bool fl7 = (m_flags & kFlagFl7) != 0 || type == 4 || type == 5;
    const bool viewportMap = type == 1 || type == 5;

    FeatureMask forward;
    if (type == 3) {
        forward = MaskOfFeatures({F::VIEW_TRANSFORMS});
    } else if (type == 2) {
        forward = MaskOfFeatures({F::DEBUG_MODE, F::FL7_MATERIAL, F::VIEW_TRANSFORMS, F::HDR_SCALE, F::SOFT_PARTICLES,
                                  F::DISTORTION_PARTICLES, F::GAMMA_CORRECT_INPUTS, F::REFRACTION,
                                  F::ETC_CHANNEL_SWIZZLE, F::COMPRESSED_NORMALS, F::NORMAL_MAP, F::TIME});
        // The list above already holds FL7_MATERIAL, so this call matters when fl7 is false and
        // the bit has to go.
        SetFeatureTo(forward, F::FL7_MATERIAL, fl7);
    } else {
        forward = MaskOfFeatures(
            {F::DEBUG_MODE, F::FL7_MATERIAL, F::VIEW_TRANSFORMS, F::VIEWPORTMAP, F::SUNLIGHT_DIRECT_LIGHTING,
             F::SUNLIGHT_SHADOWS, F::SHADOWS_QUALITY_LOW, F::SHADOWS_QUALITY_MED, F::SHADOWS_QUALITY_HIGH,
             F::SHADOWS_QUALITY_ULTRA, F::SHADOWS_QUALITY_ULTRA_PLUS, F::LIGHT_SCATTERING, F::FOG_DISTANCE,
             F::FOG_BORDER, F::HDR_SCALE, F::SOFT_PARTICLES, F::GAMMA_CORRECT_INPUTS, F::REFRACTION,
             F::VOLUMETRIC_SCATTERING_POINT_LIGHTS, F::POINT_LIGHT_SHADOWS, F::ETC_CHANNEL_SWIZZLE,
             F::COMPRESSED_NORMALS, F::NORMAL_MAP, F::TIME});
        SetFeatureTo(forward, F::FL7_MATERIAL, fl7);
        // VIEWPORTMAP and the group of scattering and fog features exclude each other: types 1 and
        // 5 keep the first, the other types in this branch keep the second. The reflection mask
        // below follows the same rule, so change both together.
        if (viewportMap) {
            forward.Clear(F::LIGHT_SCATTERING);
            forward.Clear(F::FOG_DISTANCE);
            forward.Clear(F::FOG_BORDER);
        } else {
            forward.Clear(F::VIEWPORTMAP);
        }
    }
    m_passPrograms[kParticlePassKindForward].allowed = forward;
    m_passKindMask |= 1u << kParticlePassKindForward;

    // The shadow mask is the same for every type, so no lighting, fog or normal map feature can
    // reach a shadow program.
    m_passPrograms[kParticlePassKindShadow].allowed = MaskOfFeatures({F::VIEW_TRANSFORMS, F::TIME});
    m_passKindMask |= 1u << kParticlePassKindShadow;

    FeatureMask reflection = MaskOfFeatures(
        {F::FL7_MATERIAL, F::VIEW_TRANSFORMS, F::SUNLIGHT_DIRECT_LIGHTING, F::SUNLIGHT_SHADOWS, F::SHADOWS_QUALITY_LOW,
         F::SHADOWS_QUALITY_MED, F::SHADOWS_QUALITY_HIGH, F::SHADOWS_QUALITY_ULTRA, F::SHADOWS_QUALITY_ULTRA_PLUS,
         F::VIEWPORTMAP, F::LIGHT_SCATTERING, F::FOG_DISTANCE, F::FOG_BORDER, F::GAMMA_CORRECT_INPUTS, F::CLIP_PLANE,
         F::ETC_CHANNEL_SWIZZLE, F::COMPRESSED_NORMALS, F::NORMAL_MAP, F::TIME});
    SetFeatureTo(reflection, F::FL7_MATERIAL, fl7);
    if (viewportMap) {
        reflection.Clear(F::LIGHT_SCATTERING);
        reflection.Clear(F::FOG_DISTANCE);
        reflection.Clear(F::FOG_BORDER);
    } else {
        reflection.Clear(F::VIEWPORTMAP);
    }
    m_passPrograms[kParticlePassKindReflection].allowed = reflection;
    m_passKindMask |= 1u << kParticlePassKindReflection;
}

void ParticleMaterial::ReleasePrograms()
{
    for (ParticlePassProgram& pass : m_passPrograms) {
        pass.allowed = FeatureMask();
        pass.active = FeatureMask();
        pass.program = {};
    }
}

bool ParticleMaterialSet::IsProgramReady(const ParticleMaterial& material, std::uint32_t passKind) const
{
    // A pass whose program was not fetched yet, or was released, counts as not ready, just like an
    // unknown pass kind or a missing program source.
    if (passKind >= kParticlePassKinds || m_programs == nullptr)
        return false;
    ShaderProgram* program = material.m_passPrograms[passKind].program.Get();
    return program != nullptr && m_programs->IsReady(*program);
}

void ParticleMaterialSet::UpdateProgram(ParticlePassProgram& pass, std::uint32_t type,
                                        const render::VertexLayout* layout)
{
    if (m_programs == nullptr)
        return;
    // The mask stored in the program tells whether it still fits. An equal mask keeps the held
    // program and saves the lookup; Poll then runs on whichever program is held.
    if (!pass.program || !(pass.program->mask == pass.active))
        pass.program = m_programs->GetProgram(type, pass.active, layout);
    if (pass.program)
        m_programs->Poll(*pass.program);
}

void ParticleMaterialSet::SelectLitProgram(ParticlePassProgram& pass, const FeatureMask& features,
                                           const render::VertexLayout* layout)
{
    // Volumetric scattering needs sunlight and its shadows among the wanted features, and a
    // callback that is set and returns true. The callback comes last, so it is not called when a
    // feature is missing.
    const bool volumetric = features.Test(F::VOLUMETRIC_SCATTERING) && features.Test(F::SUNLIGHT_SHADOWS) &&
                            features.Test(F::SUNLIGHT_DIRECT_LIGHTING) && m_volumetricVisible &&
                            m_volumetricVisible();
    // These bits are written into the allowed mask anew at each selection, because they depend on
    // the frame and not on the type. SetType allows neither VOLUMETRIC_SCATTERING nor
    // LIT_PARTICLES, so they enter here. Sunlight survives only for lit or volumetric particles:
    // wanting SUNLIGHT_SHADOWS alone leaves it out of the active mask.
    SetFeatureTo(pass.allowed, F::VOLUMETRIC_SCATTERING, volumetric);
    const bool lit = features.Test(F::LIT_PARTICLES);
    SetFeatureTo(pass.allowed, F::LIT_PARTICLES, lit);
    SetFeatureTo(pass.allowed, F::SUNLIGHT_DIRECT_LIGHTING, lit || volumetric);
    SetFeatureTo(pass.allowed, F::SUNLIGHT_SHADOWS, lit || volumetric);
    pass.active = features & pass.allowed;
    // HDR_SCALE is taken from the active mask only. The allowed mask keeps it, so a later
    // selection can turn it on again.
    if (!m_highDynamicRange || !m_highDynamicRange())
        pass.active.Clear(F::HDR_SCALE);
    // Soft particles also need REFRACTION. This is decided from the wanted features and overrides
    // what the allowed mask left.
    SetFeatureTo(pass.active, F::SOFT_PARTICLES, features.Test(F::SOFT_PARTICLES) && features.Test(F::REFRACTION));
    UpdateProgram(pass, kParticleProgramLit, layout);
}

void ParticleMaterialSet::SelectPassPrograms(std::uint8_t passKind, const FeatureMask& features,
                                             const render::VertexLayout* layout)
{
    if (passKind == m_lastPassKind && features == m_lastFeatures)
        return;
    for (std::size_t v = 0; v < kVariants; ++v) {
        ParticleMaterial& material = m_materials[v];
        // Variant 2 takes the distortion program and variant 3 the overdraw program, both in the
        // forward pass only; variant 2 also needs DISTORTION_PARTICLES. The remaining variants
        // take the shadow program in the shadow pass and the lit one in the forward and reflection
        // passes. A pass that matches no branch keeps the program it had.
        if (v == 2) {
            if (passKind == kParticlePassKindForward && features.Test(F::DISTORTION_PARTICLES)) {
                ParticlePassProgram& pass = material.m_passPrograms[kParticlePassKindForward];
                pass.active = features & pass.allowed;
                SetFeatureTo(pass.active, F::SOFT_PARTICLES,
                             features.Test(F::SOFT_PARTICLES) && features.Test(F::REFRACTION));
                UpdateProgram(pass, kParticleProgramDistortion, layout);
            }
        } else if (v == 3) {
            if (passKind == kParticlePassKindForward) {
                ParticlePassProgram& pass = material.m_passPrograms[kParticlePassKindForward];
                pass.active = features & pass.allowed;
                UpdateProgram(pass, kParticleProgramOverdraw, layout);
            }
        } else if (passKind == kParticlePassKindShadow) {
            ParticlePassProgram& pass = material.m_passPrograms[kParticlePassKindShadow];
            pass.active = features & pass.allowed;
            UpdateProgram(pass, kParticleProgramShadow, layout);
        } else if (passKind == kParticlePassKindReflection || passKind == kParticlePassKindForward) {
            SelectLitProgram(material.m_passPrograms[passKind], features, layout);
        }
    }
    m_lastPassKind = passKind;
    m_lastFeatures = features;
}

void ParticleMaterialSet::ReleasePrograms()
{
    for (ParticleMaterial& material : m_materials)
        material.ReleasePrograms();
    // Forgetting the last pass makes the next selection do its work. Otherwise a call with the
    // same pass kind and features would return early and leave the materials without programs.
    m_lastPassKind = kNoPass;
}

}  // namespace kor::graphics

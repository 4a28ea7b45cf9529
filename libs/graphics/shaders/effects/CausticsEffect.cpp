/*
 * Leases the render targets for water caustics from a pool and hands shader programs the constants
 * and textures that go with them. A quality change gives back the old targets and, unless the
 * level turns the maps off, leases a new set of three. For a draw, the effect's settings and the
 * real target sizes are gathered into one block, which is applied to the program before the float
 * map is bound for sampling. The water's own pass binds the integer map instead, as a texture or
 * as a writable image. Sampled bindings use the texture unit found during initialisation, so that
 * step comes first.
 */
#include "graphics/shaders/effects/CausticsEffect.h"

#include "graphics/shaders/ShaderProgram.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

namespace kor::graphics {
namespace {

// These strings must match the names in the shader text exactly. The first eight are the block's
// members, used when they are set one by one; the last two are the sampler and the image.
const render::HashedName kCausticsViewProj{"uCausticsViewProjMatrix"};
const render::HashedName kCausticsMapSizeName{"uCausticsMapSize"};
const render::HashedName kCausticsComputeName{"uCausticsComputeResolution"};
const render::HashedName kCausticsFadeName{"uCausticsFade"};
const render::HashedName kCausticsScaleName{"uCausticsScale"};
const render::HashedName kCausticsRefractionName{"uCausticsRefractionScale"};
const render::HashedName kCausticsPlaneName{"uCausticsPlaneHeight"};
const render::HashedName kCausticsOverWaterName{"uCausticsOverWaterFade"};
const render::HashedName kCausticsMapSampler{"uCausticsMap"};
const render::HashedName kCausticsIntegerImage{"uCausticsIntegerMap"};

// Sampler presets of the device's table: 1 nearest, 4 linear with nearest mip selection.
constexpr std::int32_t kCausticsNearestPreset = 1;
constexpr std::int32_t kCausticsLinearPreset = 4;

// Describes a square target with a single mip level and one colour texture. The result can be
// empty, which CreateTargets checks for all three leases together.
kor::shared_ptr<render::RenderTarget_OGL> LeaseCausticsTarget(render::RenderTargetPool& pool, const char* name,
                                                              std::int32_t size,
                                                std::int32_t format)
{
    render::TextureDesc colour;
    colour.width = size;
    colour.height = size;
    colour.format = format;
    colour.mipLevels = 1;
    colour.renderTargetAttachment = 1;
    return pool.Acquire(name, render::kTexture2D, &colour, 1, render::TextureDesc{}, 0, false);
}

// The sampler state is put on the texture itself, so newly leased targets need it again. The
// preset indexes the library's table directly and must be one of the constants above. Without a
// target, a library or a colour texture nothing happens.
void ApplyCausticsPreset(render::RenderTarget_OGL* target, std::int32_t preset)
{
    render::RenderStateLibrary* library = render::RenderStateLibrary::Get();
    if (!target || !library || target->GetColourTextures().empty())
        return;
    target->GetColourTextures()[0]->SetSamplerState(library->m_samplers[preset], false);
}

// (w, w, w, h) of the target's first colour texture; zero without one.
math::Vector4 CausticsTargetSize(const render::RenderTarget_OGL* target)
{
    if (!target || target->GetColourTextures().empty())
        return {};
    const render::TextureDesc& desc = target->GetColourTextures()[0]->GetDesc();
    const float w = static_cast<float>(desc.width);
    const float h = static_cast<float>(desc.height);
    // The caustics targets are square, so a 1024 map gives 1024 in all four components.
    return {w, w, w, h};
}

}  // namespace

bool CausticsTargets::CreateTargets(std::int32_t mapSize, std::int32_t computeSize)
{
    if (!m_pool)
        return false;
    // The integer and float maps share one size, while the compute target has its own. All three
    // leases are tried before the check, so a failure can leave any mix of full and empty handles
    // for ReleaseTargets.
    m_integer = LeaseCausticsTarget(*m_pool, "CausticsInteger", mapSize, render::TextureFormat_R32UI);
    m_float = LeaseCausticsTarget(*m_pool, "CausticsFloat", mapSize, render::TextureFormat_R16F);
    m_compute = LeaseCausticsTarget(*m_pool, "CausticsCompute", computeSize, render::TextureFormat_R8);
    if (!m_integer || !m_float || !m_compute) {
        // Targets of a size that cannot be complete are of no use to anyone: the pool gets them now.
        ReleaseTargets();
        return false;
    }
    // Integer textures cannot be filtered linearly in OpenGL; with a linear filter the R32UI map
    // would count as incomplete. The float map is the one that programs sample for its blended
    // values, so it gets the linear preset.
    ApplyCausticsPreset(m_integer.Get(), kCausticsNearestPreset);
    ApplyCausticsPreset(m_float.Get(), kCausticsLinearPreset);
    ApplyCausticsPreset(m_compute.Get(), kCausticsNearestPreset);
    // Recorded only after all three leases succeeded, so a failed call leaves the earlier sizes in
    // place.
    m_mapSize = mapSize;
    m_computeSize = computeSize;
    return true;
}

void CausticsTargets::ReleaseTargets()
{
    if (!m_pool)
        return;
    // Iterates over pointers to the members, so Release receives the handle itself and not a loop
    // copy. Skipping empty handles makes the call valid after a partly failed CreateTargets and
    // from the destructor.
    for (kor::shared_ptr<render::RenderTarget_OGL>* target : {&m_integer, &m_float, &m_compute}) {
        if (*target)
            m_pool->Release(*target);
    }
}

const render::HashedName CausticsEffect::kBlockName{"CausticsConsts"};

bool CausticsEffect::CanEnable()
{
    const render::DeviceCaps* caps = render::Caps();
    // The capabilities are tested for null before use. Image load/store is what lets the water
    // pass write the integer map, and R8 is the format of the compute target.
    return caps && caps->m_GLShaderImageLoadStore && caps->m_renderableR8 && m_host.targets;
}

bool CausticsEffect::Initialise()
{
    // A unit of -1 means that none was found; the short circuit below then skips Setup and reports
    // failure.
    m_unit = m_host.textureUnits ? m_host.textureUnits->Find(EffectHost::kCausticsUnitKey) : -1;
    return m_unit >= 0 && Setup();
}

bool CausticsEffect::OnQualityChanged(std::int32_t level)
{
    if (!CanEnable())
        return false;
    // The old maps go back before new ones are leased, so the two sets are not held together. It
    // also means that level -1 needs no further work than to return.
    m_targets.ReleaseTargets();
    if (level == -1)
        return false;
    const std::int32_t mapSize = level == 4 ? 2048 : 1024;
    const std::int32_t computeSize = level == 4 ? 4096 : 2048;
    if (!m_targets.CreateTargets(mapSize, computeSize))
        return false;
    m_mapSizes[0] = mapSize;
    m_mapSizes[1] = computeSize;
    return true;
}

// Collects the current settings without changing the effect. The sizes come from the leased
// targets and not from m_mapSizes, so they are zero while no target is held.
CausticsBlock CausticsEffect::BuildBlock() const
{
    CausticsBlock block;
    block.uCausticsViewProjMatrix = m_camera.uViewProjMatrix;
    block.uCausticsMapSize = CausticsTargetSize(m_targets.GetFloat());
    block.uCausticsComputeResolution = CausticsTargetSize(m_targets.GetCompute());
    block.uCausticsFade = {m_fade[0], m_fade[1], m_fade[2], m_fade[3]};
    // The setting is kept in thousandths: the default of 5 is sent as 0.005.
    block.uCausticsScale = m_scale / 1000.0f;
    block.uCausticsRefractionScale = m_refractionScale;
    // The third fade value also lowers the plane. With the defaults, a height of 0 and a fade
    // value of 100 give -100, so changing that value moves the plane as well.
    block.uCausticsPlaneHeight = m_planeHeight - m_fade[2];
    block.uCausticsOverWaterFade[0] = m_overWaterFade[0];
    block.uCausticsOverWaterFade[1] = m_overWaterFade[1];
    return block;
}

void CausticsEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    const CausticsBlock block = BuildBlock();
    // When ApplyBlock reports false, the same values are set as separate uniforms. A member added
    // to the block must be added to this list too, or programs on this path will not receive it;
    // the padding has no entry.
    if (!m_holder.ApplyBlock(drawState, program, &block, sizeof block)) {
        SetMat4(program, kCausticsViewProj, &block.uCausticsViewProjMatrix.m[0][0]);
        SetVec4(program, kCausticsMapSizeName, &block.uCausticsMapSize.x);
        SetVec4(program, kCausticsComputeName, &block.uCausticsComputeResolution.x);
        SetVec4(program, kCausticsFadeName, &block.uCausticsFade.x);
        SetFloat(program, kCausticsRefractionName, block.uCausticsRefractionScale);
        SetFloat(program, kCausticsScaleName, block.uCausticsScale);
        SetFloat(program, kCausticsPlaneName, block.uCausticsPlaneHeight);
        SetVec2(program, kCausticsOverWaterName, block.uCausticsOverWaterFade);
    }
    // Programs that receive caustics read the float map, never the integer one. With no target
    // leased, the constants are still applied and the texture binding is left out.
    render::RenderTarget_OGL* sampled = m_targets.GetFloat();
    if (sampled && !sampled->GetColourTextures().empty())
        BindTextureIntoDraw(drawState, program, kCausticsMapSampler, m_unit, sampled->GetColourTextures()[0]);
}

void CausticsEffect::BindWaterCausticsMap(render::DrawState& drawState, ShaderProgram& program, bool stencil) const
{
    render::RenderTarget_OGL* map = m_targets.GetInteger();
    if (map == nullptr || map->GetColourTextures().empty())
        return;
    render::Texture_OGL* texture = map->GetColourTextures()[0];
    if (stencil) {
        BindTextureIntoDraw(drawState, program, kCausticsMapSampler, m_unit, texture);
        return;
    }
    // A location of -1 means that the program has no such active image, and the binding is
    // skipped. Location 0 is valid, hence the test for zero or more.
    const std::int32_t location = program.gl.GetUniformLocation(kCausticsIntegerImage);
    if (location >= 0)
        drawState.GetPipelineState()->SetImage(0, texture, location);
}

}  // namespace kor::graphics

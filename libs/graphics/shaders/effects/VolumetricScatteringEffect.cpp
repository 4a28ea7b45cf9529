/*
 * Draws volumetric haze over a finished scene with a chain of full-screen passes. Lights are
 * gathered with AddLight; Prepare then evaluates the fading parameters, fills the constant blocks,
 * makes the targets and copies the scene, and Render runs the passes, drawing nothing while those
 * targets are absent. At full resolution without history a single march writes straight to the
 * destination. Otherwise the march fills an intermediate target that is, as configured,
 * reprojected against the previous frame, blurred and composited. OnQualityChanged drops programs
 * and targets; the next Prepare makes the targets again.
 */
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"

#include "graphics/shaders/DirectPrograms.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/shaders/ShaderSnippets.h"
#include "graphics/shaders/ShaderSource.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "graphics/shaders/effects/SunlightShadowsEffect.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/shaders/ShaderProgramCache.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexAttribute.h"
#include "hal/render/vertex/VertexLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kor::graphics {

namespace {

// This and the next four are OpenGL enum values passed on as plain numbers. The two blit bits can
// be combined, as the full-resolution history copy in Render does, and the colour bit also serves
// as the clear mask.
constexpr std::uint16_t kVolFragmentStage = 0x8B30;
constexpr std::uint16_t kVolVertexStage = 0x8B31;
constexpr std::uint32_t kVolDrawStrip = 5;
constexpr std::uint32_t kVolBlitColour = 0x4000;
constexpr std::uint32_t kVolBlitDepth = 0x100;
// This and the next three are positions in the state arrays of RenderStateLibrary, which DrawPass
// indexes directly. Reordering those arrays would change the states the passes draw with.
constexpr int kVolBlendOpaque = 0;
constexpr int kVolRasterFilled = 3;
constexpr int kVolDepthOff = 6;
constexpr int kVolDepthWriteAlways = 3;

// Stored fragments of the passes.
constexpr std::uint32_t kVolBilateralBlurFragment = 5;
// The only vertex fragment: BuildPrograms makes one vertex text from it and links it with the
// fragment text of each of the six programs.
constexpr std::uint32_t kVolPostProcessVertexFragment = 66;
constexpr std::uint32_t kVolBilateralUpsampleFragment = 78;
constexpr std::uint32_t kVolApplyScatterFragment = 122;
constexpr std::uint32_t kVolTemporalReprojectionFragment = 129;
constexpr std::uint32_t kVolMarchFragment = 143;

constexpr std::uint32_t kVolFeature = static_cast<std::uint32_t>(Feature::VOLUMETRIC_SCATTERING);
constexpr std::uint32_t kVolPointLightFeature = static_cast<std::uint32_t>(Feature::VOLUMETRIC_SCATTERING_POINT_LIGHTS);
constexpr std::uint32_t kVolSunlightFeature = static_cast<std::uint32_t>(Feature::SUNLIGHT_DIRECT_LIGHTING);
constexpr std::uint32_t kVolSunShadowFeature = static_cast<std::uint32_t>(Feature::SUNLIGHT_SHADOWS);
constexpr std::uint32_t kVolTransitionsFeature = static_cast<std::uint32_t>(Feature::TRANSITIONS);
constexpr std::uint32_t kVolViewTransformsFeature = static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS);
constexpr std::uint32_t kVolLookupFeature = static_cast<std::uint32_t>(Feature::VIEWPORTLOOKUPSCALE);
constexpr std::uint32_t kVolPointShadowFeature = static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS);
// Higher shadow qualities are reached by adding an index of up to 4 to this value, so the five
// enumerators starting here have to stay consecutive.
constexpr std::uint32_t kVolShadowQualityLow = static_cast<std::uint32_t>(Feature::SHADOWS_QUALITY_LOW);

constexpr render::HashedName kVolViewBlock("ViewTransforms");
constexpr render::HashedName kVolScatteringBlock("VolumetricScatteringConsts");
constexpr render::HashedName kVolReprojectionBlock("TemporalReprojectionConsts");
constexpr render::HashedName kVolBlurBlock("BilateralBlur");
constexpr render::HashedName kVolSunlightBlock("Sunlight");
constexpr render::HashedName kVolSunShadowBlock("SunlightShadows");
constexpr render::HashedName kVolPointShadowBlock("PointLightShadows");
constexpr render::HashedName kVolSunShadowMap("uSunlightShadowMap");
constexpr render::HashedName kVolSunTranslucencyMap("uSunlightShadowTranslucencyMap");
constexpr render::HashedName kVolPointShadowMap("uPointLightShadowMap");
constexpr render::HashedName kVolInvSunDirection("uInvSunDirection");
constexpr render::HashedName kVolAmbientColour("uAmbientColour");
constexpr render::HashedName kVolSunColour("uSunColour");

// Texture units of the sun's and the point lights' shadow maps in the passes (past the passes' own).
constexpr std::uint32_t kVolSunShadowUnit = 4;
constexpr std::uint32_t kVolSunTranslucencyUnit = 5;
constexpr std::uint32_t kVolPointShadowUnit = 6;

// An ordered 4 x 4 dither pattern that holds each value from 0 to 15 once. BuildConstants divides
// it by 16, so the shader gets thresholds from 0 to 0.9375 in steps of 0.0625.
constexpr float kVolDitherMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

const graphics::VertexAttribute kVolQuadAttributes[] = {
    {"aPos", 0, static_cast<std::uint8_t>(render::VertexFormat::Float3), false, 1, 0},
    {"aTexCoord", 0, static_cast<std::uint8_t>(render::VertexFormat::Float2), false, 6, 0},
};

// The max-depth reduction: each texel of the half-size target keeps the farthest of the four
// full-size depths it covers.
constexpr const char* kVolDownsampleText = "uniform highp sampler2D sDepthTex;\n"
                                           "in highp vec2 vTexCoord;\n"
                                           "void main()\n"
                                           "{\n"
                                           "   highp vec2 texel = 1.0 / vec2(textureSize(sDepthTex, 0));\n"
                                           "   highp float d = textureLod(sDepthTex, vTexCoord + texel * vec2(-0.5, -0.5), 0.0).r;\n"
                                           "   d = max(d, textureLod(sDepthTex, vTexCoord + texel * vec2(0.5, -0.5), 0.0).r);\n"
                                           "   d = max(d, textureLod(sDepthTex, vTexCoord + texel * vec2(-0.5, 0.5), 0.0).r);\n"
                                           "   d = max(d, textureLod(sDepthTex, vTexCoord + texel * vec2(0.5, 0.5), 0.0).r);\n"
                                           "   gl_FragDepth = d;\n"
                                           "#ifndef SHADER_NO_PIXEL_OUTPUT\n"
                                           "   gl_FragColor = vec4(0.0);\n"
                                           "#endif\n"
                                           "}\n";

// The pointer leads into the library's own array, so callers must not free it. It is null when
// there is no library, and the passes then hand over no sampler override.
const render::SamplerState* VolDefaultSampler(int index)
{
    const render::RenderStateLibrary* library = render::RenderStateLibrary::Get();
    return library != nullptr ? &library->m_samplers[index] : nullptr;
}

// Gives the first colour texture, or null for an empty slot or a depth-only target such as the
// half-size depth, so callers can pass any slot without testing it.
render::Texture_OGL* VolColour(const kor::shared_ptr<render::RenderTarget_OGL>& target)
{
    if (!target || target->GetColourTextures().empty())
        return nullptr;
    return target->GetColourTextures()[0];
}

render::Texture_OGL* VolDepth(const kor::shared_ptr<render::RenderTarget_OGL>& target)
{
    return target ? target->GetDepthStencilTexture() : nullptr;
}

// Does nothing for a null texture or without a state library, so EnsureTargets can pass whatever a
// target happens to hold.
void VolSetSampler(render::Texture_OGL* texture, int index)
{
    if (texture == nullptr)
        return;
    if (const render::SamplerState* sampler = VolDefaultSampler(index))
        texture->SetSamplerState(*sampler, false);
}

// p transformed by a column-vector matrix, then divided by w.
math::Vector3 VolTransformPoint(const math::Matrix4& m, const math::Vector4& p)
{
    float out[4];
    for (int j = 0; j < 4; ++j)
        out[j] = m.m[0][j] * p.x + m.m[1][j] * p.y + m.m[2][j] * p.z + m.m[3][j] * p.w;
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

// Precomputes the parts of a Henyey-Greenstein style phase function that depend only on g, which
// spares the shader that work per sample. For g = 0.8 the first three are 0.36, 1.64 and 1.6.
math::Vector4 VolPhaseVector(float g)
{
    return {1.0f - g * g, 1.0f + g * g, 2.0f * g, 0.7853982f};
}

// A negative index means that the program has no such active block, which is normal when a shader
// doesn't use one, so the call is skipped. Callers can therefore offer every block to every
// program.
void VolBindBlock(render::ShaderProgram_OGL& program, const render::HashedName& name, std::uint32_t binding)
{
    const std::int32_t index = program.GetUniformBlockIndex(name);
    if (index >= 0)
        render::BindUniformBlock(program.GetGLProgram(), index, binding);
}

}  // namespace

// Names under which the pool hands out the targets, indexed by TargetSlot. The order has to follow
// that enumeration, because EnsureTargets looks a name up by its slot.
const char* const VolumetricScatteringEffect::kTargetNames[kTargetCount] = {
    "ReprojectionRT_A", "ReprojectionRT_B", "PrevDepthRT",         "PreviousResolvedRT",
    "ResolvedRT",       "HalfResDepthRT",   "HalfResVolumetricsRT1", "HalfResVolumetricsRT2"};

// Each track is start time, start value, end time, end value; equal values with zero times make it
// constant. The nine scalars keep one order here, in SetEnvironmentParameters and in
// EvaluateParameters, and IsHazeVisible relies on places 0 to 2, so a change has to be made in all
// four. Density starts at 0, so no haze is visible until an environment is set.
VolumetricScatteringEffect::VolumetricScatteringEffect(const EffectHost* host) : m_host(host)
{
    const float targets[9] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 40.0f};
    for (std::size_t i = 0; i < m_scalars.size(); ++i)
        m_scalars[i] = {0, targets[i], 0, targets[i]};
    m_colours[0] = {0, {1.0f, 0.7f, 0.5f}, 0, {1.0f, 0.7f, 0.5f}};
    m_colours[1] = {0, {0.025f, 0.025f, 0.025f}, 0, {0.025f, 0.025f, 0.025f}};
    // The values before the first evaluation.
    m_current.density = 1.0f;
}

VolumetricScatteringEffect::~VolumetricScatteringEffect() { ReleaseBuffers(); }

// Needs a device with uniform buffers, a video memory tier above 0 and both half and full float
// colour targets. The block limits are strict comparisons: 14 blocks per stage are enough, 13 are
// not. No device or no caps counts as unsupported.
bool IsVolumetricScatteringSupported()
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    const render::DeviceCaps* caps = render::Caps();
    if (device == nullptr || caps == nullptr)
        return false;
    return caps->m_GLUniformBufferObject && device->m_videoMemoryTier > 0 && caps->m_GLTextureFloat &&
           caps->m_GLTextureHalfFloat && caps->m_renderableRGBA16F && caps->m_renderableRGBA32F &&
           caps->m_maxUniformBufferBindings >= 24 && caps->m_maxVertexUniformBlocks > 13 &&
           caps->m_maxFragmentUniformBlocks > 13;
}

bool VolumetricScatteringEffect::CanEnable() { return IsVolumetricScatteringSupported(); }

// Can be called again after ReleaseBuffers. The dither size is set before BuildPrograms because
// that writes it into the march shader's text. If the texture or a program fails, everything made
// so far is released, so a failed start leaves nothing half built.
bool VolumetricScatteringEffect::Initialise()
{
    m_downsampleHolder.ReleaseDeferred();
    m_ditherSize = static_cast<std::int32_t>(kDitherSize);
    if (!m_layout)
        m_layout = kor::MakeShared<render::VertexLayout>(kVolQuadAttributes, std::size(kVolQuadAttributes));
    if (!MakeDitherTexture() || !BuildPrograms()) {
        ReleaseBuffers();
        return false;
    }
    return true;
}

// Keeps an existing texture, so repeated initialisation costs nothing. The R8 format takes one
// byte per texel, so the table has to supply kDitherSize times kDitherSize bytes. The member is
// assigned only after Create succeeds; a failure leaves it empty and ShouldRun then refuses to
// run.
bool VolumetricScatteringEffect::MakeDitherTexture()
{
    if (m_dither)
        return true;
    render::TextureDesc desc;
    desc.width = static_cast<std::int32_t>(kDitherSize);
    desc.height = static_cast<std::int32_t>(kDitherSize);
    desc.format = render::TextureFormat_R8;
    desc.mipLevels = 1;
    auto texture = std::make_unique<render::Texture_OGL>(render::kTexture2D);
    if (!texture->Create(desc, kVolumetricDitherTable.data(), kVolumetricDitherTable.size()))
        return false;
    VolSetSampler(texture.get(), 2);
    m_dither = std::move(texture);
    return true;
}

// Hands the programs back to the shared cache and empties the slots. Clearing m_blocksBound
// matters because block bindings belong to a GL program: new programs need BindBlocks again before
// they draw.
void VolumetricScatteringEffect::ReleasePrograms()
{
    for (kor::shared_ptr<render::ShaderProgram_OGL>& program : m_programs) {
        if (program)
            render::GetShaderProgramCache().Release(program);
        program = {};
    }
    m_blocksBound = false;
}

// Returns each target to the pool it came from, or frees its GL objects when the host has no pool.
// The history lives in these targets, so it becomes invalid with them and Render has to seed it
// again.
void VolumetricScatteringEffect::ReleaseTargets()
{
    for (kor::shared_ptr<render::RenderTarget_OGL>& target : m_targets) {
        if (!target)
            continue;
        if (m_host != nullptr && m_host->targets != nullptr)
            m_host->targets->Release(target);
        else
            target->ReleaseGLObjects();
        target = {};
    }
    m_historyValid = false;
}

// Also the destructor's work. The object stays usable: Initialise makes the dither texture and
// programs again, and EnsureTargets the targets.
void VolumetricScatteringEffect::ReleaseBuffers()
{
    m_downsampleHolder.ReleaseDeferred();
    ReleasePrograms();
    m_viewHolder.ReleaseDeferred();
    m_reprojectionHolder.ReleaseDeferred();
    m_scatteringHolder.ReleaseDeferred();
    m_blurHolder.ReleaseDeferred();
    ReleaseTargets();
    m_dither.reset();
}

void VolumetricScatteringEffect::Age()
{
    m_viewHolder.Age();
    m_reprojectionHolder.Age();
    m_scatteringHolder.Age();
    m_blurHolder.Age();
    m_downsampleHolder.Age();
}

// Programs and targets go first, because resolution and temporal use decide both the march
// shader's defines and the set of targets. Level -1 and anything below it therefore return false
// with everything released. An unsupported device returns before that and changes nothing.
bool VolumetricScatteringEffect::OnQualityChanged(std::int32_t level)
{
    if (!CanEnable())
        return false;
    ReleasePrograms();
    ReleaseTargets();
    // Levels 0 and 1 leave the light budget as it was, since they switch point lights off.
    // Temporal use also needs m_temporalAllowed, except at level 0, which always turns it off.
    switch (level) {
    case -1: return false;
    case 0:
        m_sampleCount = 8;
        m_temporal = false;
        m_halfResolution = true;
        m_pointLightsOn = false;
        break;
    case 1:
        m_sampleCount = 6;
        m_temporal = m_temporalAllowed;
        m_halfResolution = true;
        m_pointLightsOn = false;
        break;
    case 2:
    case 3:
        m_sampleCount = level == 2 ? 7 : 10;
        m_temporal = m_temporalAllowed;
        m_halfResolution = true;
        m_pointLightsOn = false;
        m_lightBudget = level == 2 ? 1 : 2;
        break;
    case 4:
        m_sampleCount = 12;
        m_temporal = m_temporalAllowed;
        m_halfResolution = false;
        m_pointLightsOn = true;
        m_lightBudget = 4;
        break;
    // Levels above 4 switch to full resolution and keep the sample count, temporal use and light
    // settings of whatever level was set before.
    default:
        if (level < -1)
            return false;
        m_halfResolution = false;
        break;
    }
    return BuildPrograms();
}

// Builds the six programs in a fixed order and stops at the first failure, so the later slots stay
// empty and ShouldRun sees that. The march text depends on m_halfResolution, m_temporal,
// m_pointLightsOn, m_shadowQualityIndex and m_ditherSize; changing one of them has no effect on
// the shader until this runs again.
bool VolumetricScatteringEffect::BuildPrograms()
{
    ReleasePrograms();
    ++m_rebuilds;
    const render::RenderDevice* device = render::RenderDevice::Get();
    if (device == nullptr)
        return false;
    if (!m_layout)
        m_layout = kor::MakeShared<render::VertexLayout>(kVolQuadAttributes, std::size(kVolQuadAttributes));
    const SourceCapabilities caps = SourceCapabilities::FromDevice(device->deviceCaps, device->m_vendor);
    ShaderLibrary& library = ShaderLibrary::Get();
    ImmediateShaderSource vertex(kVolVertexStage, 0);
    vertex.Append(library.GetFragment(kVolPostProcessVertexFragment));

    // Waits for the program to finish, so that a compile or link failure shows up here and not at
    // the first draw. A GL name of 0 counts as a failure as well.
    const auto build = [&](ProgramSlot slot, const std::string& fragment) {
        GetOrBuildProgram(render::GetShaderProgramCache(), m_programs[slot], vertex.GetText(), fragment, *m_layout);
        if (m_programs[slot]) {
            m_programs[slot]->WaitUntilReady();
            if (m_programs[slot]->GetState() == render::ProgramState_Failed || m_programs[slot]->GetGLName() == 0)
                render::GetShaderProgramCache().Release(m_programs[slot]);
        }
        return bool(m_programs[slot]);
    };

    // March.
    FeatureMask shadowMask;
    // Both -1, meaning that no quality feature is on, and 0 select the low quality. An index of 2
    // selects the feature two places after it.
    shadowMask.Set(m_shadowQualityIndex <= 0 ? kVolShadowQualityLow
                                             : kVolShadowQualityLow + static_cast<std::uint32_t>(m_shadowQualityIndex));
    ShaderSource march(kVolFragmentStage, shadowMask, 0);
    // The condition has to mirror the one in Render: only without half resolution and without
    // history does the march write the final picture itself. In the other modes its output goes to
    // a separate target and must hold the scattering alone.
    if (m_halfResolution || m_temporal)
        march.Append("#define OUTPUT_SCATTERING_ONLY 1\n");
    if (m_pointLightsOn)
        march.Append("#define VOLUMETRIC_SCATTERING_POINT_LIGHTS\n");
    march.Append(ShaderSnippets::SunlightShadowsBlock());
    march.Append(ShaderSnippets::SunlightShadowFunctions(caps));
    march.Append(ShaderSnippets::SunlightBlock());
    march.Append("\nUNIFORM_BUFFER_BEGIN(PointLightIndices)\n    uniform highp vec4 uPointLightData[32];\n"
                 "UNIFORM_BUFFER_END\nuniform sampler2D uPointLightIndicesMap;\n");
    march.Append(ShaderSnippets::PointLightIndicesDefines(caps));
    march.Append(ShaderSnippets::PointLightShadowsBlock());
    march.Append(ShaderSnippets::PointLightShadowFunctions(caps));
    // The sizes become GLSL constants. The text \".0\" turns the whole number into a float
    // literal, and std::to_string writes the inverse with six decimals: a size of 64 would give
    // 64.0 and 0.015625. The size must not be zero.
    march.Append("vec2 DITHER_SIZE = vec2(" + std::to_string(static_cast<std::uint32_t>(m_ditherSize)) + ".0);\n");
    march.Append("vec2 INV_DITHER_SIZE = vec2(" + std::to_string(1.0f / static_cast<float>(m_ditherSize)) + ");\n");
    march.Append(library.GetFragment(kVolMarchFragment));
    m_marchText = march.GetText();
    if (!build(kMarchProgram, m_marchText))
        return false;

    // The centre of a half-size texel lies on the corner shared by four full-size ones, so offsets
    // of half a texel reach their centres. For a width of 4, the first half-size centre is at
    // 0.25, and plus or minus 0.125 gives 0.125 and 0.375, the centres of texels 0 and 1.
    ImmediateShaderSource downsample(kVolFragmentStage, 0);
    downsample.Append(kVolDownsampleText);
    if (!build(kDownsampleProgram, downsample.GetText()))
        return false;

    ImmediateShaderSource blur(kVolFragmentStage, 0);
    blur.Append(library.GetFragment(kVolBilateralBlurFragment));
    if (!build(kBlurProgram, blur.GetText()))
        return false;

    ImmediateShaderSource upsample(kVolFragmentStage, 0);
    upsample.Append(ShaderSnippets::SunlightBlock());
    upsample.Append("#define USE_TEXTURE_GATHER 1;\n");
    upsample.Append(library.GetFragment(kVolBilateralUpsampleFragment));
    if (!build(kUpsampleProgram, upsample.GetText()))
        return false;

    // Built before the apply program and whether or not history is in use, so switching m_temporal
    // needs no extra program, only the march's new text.
    ShaderSource reprojection(kVolFragmentStage, FeatureMask{}, 0);
    reprojection.Append(library.GetFragment(kVolTemporalReprojectionFragment));
    if (!build(kReprojectionProgram, reprojection.GetText()))
        return false;

    ImmediateShaderSource apply(kVolFragmentStage, 0);
    apply.Append(ShaderSnippets::SunlightBlock());
    apply.Append(library.GetFragment(kVolApplyScatterFragment));
    return build(kApplyProgram, apply.GetText());
}

// Sets new targets for the nine scalars and two colours. A positive duration blends towards them,
// in the same time unit as now; zero or a negative one applies them at once by making constant
// tracks. The array order has to match EvaluateParameters.
void VolumetricScatteringEffect::SetEnvironmentParameters(const VolumetricEnvironment& values, std::int64_t duration,
                                                          std::uint64_t now)
{
    const float scalars[9] = {values.density,    values.sunScatterX, values.pointLightScatter,
                              values.sunScatterY, values.parameterZ,  values.parameterW,
                              values.mieG,       values.skyMieG,     values.blurDepthFalloff};
    const math::Vector3 colours[2] = {values.litColour, values.unlitColour};
    if (duration > 0) {
        const std::uint64_t end = now + static_cast<std::uint64_t>(duration);
        // A new blend starts from the value the track has at this moment, not from its old target,
        // so a change in the middle of a blend causes no jump. With now = 1000 and a duration of
        // 500, the track ends at 1500.
        for (std::size_t i = 0; i < m_scalars.size(); ++i)
            m_scalars[i] = {now, math::LerpOverTime(m_scalars[i], now), end, scalars[i]};
        for (std::size_t i = 0; i < m_colours.size(); ++i) {
            math::Vector3 from;
            math::Vec3LerpOverTime(from, m_colours[i], now);
            m_colours[i] = {now, from, end, colours[i]};
        }
        return;
    }
    for (std::size_t i = 0; i < m_scalars.size(); ++i)
        m_scalars[i] = {0, scalars[i], 0, scalars[i]};
    for (std::size_t i = 0; i < m_colours.size(); ++i)
        m_colours[i] = {0, colours[i], 0, colours[i]};
}

// With transitions switched off the largest possible time is returned. It lies past the end of
// every track, so the parameters take their target values at once. Without a host, a default
// EffectHost supplies the clock.
std::uint64_t VolumetricScatteringEffect::Now(const EffectRegistry& registry) const
{
    if (!registry.IsEnabled(kVolTransitionsFeature))
        return std::numeric_limits<std::uint64_t>::max();
    return m_host != nullptr ? m_host->Milliseconds() : EffectHost{}.Milliseconds();
}

// Writes the blended values into m_current, which BuildConstants and the blur pass read. Entry i
// of the pointer list receives track i, so its order has to match the track order.
void VolumetricScatteringEffect::EvaluateParameters(std::uint64_t now)
{
    float* targets[9] = {&m_current.density,    &m_current.sunScatterX, &m_current.pointLightScatter,
                         &m_current.sunScatterY, &m_current.parameterZ,  &m_current.parameterW,
                         &m_current.mieG,        &m_current.skyMieG,     &m_current.blurDepthFalloff};
    for (std::size_t i = 0; i < m_scalars.size(); ++i)
        *targets[i] = math::LerpOverTime(m_scalars[i], now);
    math::Vec3LerpOverTime(m_current.litColour, m_colours[0], now);
    math::Vec3LerpOverTime(m_current.unlitColour, m_colours[1], now);
}

// Requires the sun's lighting and shadow features, because the march samples their blocks and
// maps. The reprojection program is not in the list, but BuildPrograms fills the apply slot only
// after the reprojection build has succeeded, so a filled apply slot covers it.
bool VolumetricScatteringEffect::ShouldRun(const EffectRegistry& registry) const
{
    if (!registry.IsEnabled(kVolFeature) || !registry.IsEnabled(kVolSunlightFeature) ||
        !registry.IsEnabled(kVolSunShadowFeature) || !m_dither)
        return false;
    for (ProgramSlot slot : {kMarchProgram, kBlurProgram, kUpsampleProgram, kApplyProgram, kDownsampleProgram}) {
        if (!m_programs[slot])
            return false;
    }
    return IsHazeVisibleNow(registry);
}

// Density multiplies both kinds of scattering, so a density of zero hides the haze whatever the
// rest holds. The tracks are evaluated directly and not through m_current, so the answer doesn't
// depend on Prepare having run.
bool VolumetricScatteringEffect::IsHazeVisible(std::uint64_t now) const
{
    // The density, then the sun's and the point lights' scattering.
    return math::LerpOverTime(m_scalars[0], now) != 0.0f &&
           (math::LerpOverTime(m_scalars[1], now) != 0.0f || math::LerpOverTime(m_scalars[2], now) != 0.0f);
}

// Turns a light's radius and falloff exponent into an intensity, measured at the distance n inside
// the radius. A radius of 10 with exponent 2 gives n = 5, a falloff of 0.25 and 0.25 * 2 * pi *
// 25, about 39.3, before the two factors and the fade. A radius that is zero, negative or not a
// number gives 0.
float VolumetricScatteringEffect::PointLightIntensity(float radius, float exponent, float factorA, float factorB,
                                                      float fade)
{
    if (!(radius > 0.0f))
        return 0.0f;
    // The lower limit of 1.5 keeps n below the radius, so the base of the power stays at or above
    // 1/3 and never turns negative.
    const float n = radius / std::max(exponent, 1.5f);
    const float falloff = std::pow(1.0f - n / radius, exponent);
    float intensity = falloff / (2.0f / (4.0f * std::numbers::pi_v<float> * n * n));
    // Written as a negated comparison so that a result that is not a number is caught too, along
    // with values above the limit.
    if (!(intensity <= 1.0e7f))
        intensity = 1.0e7f;
    return intensity * factorA * factorB * fade;
}

// Gets the far and near view depths by sending the clip-space ends z = 1 and z = -1 back through
// the inverse projection. The result lets a shader compute view depth as x / (z + depth * y). For
// near 1 and far 1000 it is (1000, -999, 1000, 0.001): depth 0 gives 1, depth 1 gives 1000.
math::Vector4 VolumetricScatteringEffect::ZBufferParams(const math::Matrix4& inverseProjection)
{
    const float f = VolTransformPoint(inverseProjection, {0.0f, 0.0f, 1.0f, 1.0f}).z;
    const float n = VolTransformPoint(inverseProjection, {0.0f, 0.0f, -1.0f, 1.0f}).z;
    return {f * n, n - f, f, 1.0f / f};
}

// Fills the CPU side of the view, reprojection and scattering blocks. It reads m_current and the
// collected lights, so EvaluateParameters and the AddLight calls have to come before it; Prepare
// and Render do the uploads.
void VolumetricScatteringEffect::BuildConstants(const render::ViewTransforms& view, const math::Vector4 lookup[3],
                                                float seconds)
{
    // Has to stay ahead of the view block's update: at this point m_viewBlock still holds the last
    // frame's matrix. Moved further down, it would store the current matrix and reprojection would
    // see no camera movement.
    m_reprojection.uPrevFrameViewProjMatrix = m_viewBlock.uViewProjMatrix;
    m_viewBlock.uCameraPosition = view.uCameraPosition;
    m_viewBlock.uViewMatrix = view.uViewMatrix;
    m_viewBlock.uInvViewMatrix = view.uInvViewMatrix;
    m_viewBlock.uProjectionMatrix = view.uProjectionMatrix;
    m_viewBlock.uViewProjMatrix = view.uViewProjMatrix;
    m_viewBlock.uInvViewProjMatrix = view.uInvViewProjMatrix;
    m_viewBlock.uViewportLookupScale = lookup[0];
    m_viewBlock.uViewportOffsetScale = lookup[1];
    m_viewBlock.uFullScreenLookupScale = lookup[2];
    // The inversion works in place, so it is done on a copy and the view's own projection matrix
    // stays untouched.
    math::Matrix4 inverse = view.uProjectionMatrix;
    math::Matrix4Inverse(inverse);
    m_viewBlock.uZBufferParams = ZBufferParams(inverse);

    m_reprojection.uTROPtions = {m_varianceClamp ? 1.0f : 0.0f, m_motionRejection ? 1.0f : 0.0f,
                                 m_depthRejection ? 1.0f : 0.0f, 0.0f};
    m_reprojection.uTotalAccumulationFrames = m_accumulationFrames;

    VolumetricScatteringBlock& b = m_scattering;
    // Density scales the sun and point light scattering through this one factor: a density of 1
    // and a scatter value of 1 give 0.000002 in the block.
    const float d = m_current.density * 2.0e-6f;
    const math::Vector3 lit = m_current.litColour * m_litIntensity;
    b.uMieGSky = VolPhaseVector(m_current.skyMieG);
    b.uSampleCount = m_sampleCount;
    b.uRaymarchSampleJitter = m_jitter;
    b.uTime = seconds;
    b.uVolumetricLitFogColour = lit;
    b.uVolumetricUnlitFogColour = m_current.unlitColour * m_unlitIntensity;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            b.uVolumetricDitherMat.m[row][column] = kVolDitherMatrix[row][column] / 16.0f;
    }
    b.uMieG = VolPhaseVector(m_current.mieG);
    b.uVolumetricScatteringParameters = {d * m_current.sunScatterX, d * m_current.sunScatterY, m_current.parameterZ,
                                         m_current.parameterW};
    b.uVolumetricPointLightInScatter = {d * m_current.pointLightScatter, 0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < kCapacity; ++i) {
        // Only the intensity entry of an unused slot is cleared. The position, offset and colour
        // entries keep what an earlier frame wrote, so a zero intensity is what marks a slot as
        // empty.
        if (i >= m_lightCount) {
            b.uPointLightIntensityShadowIndexUseRadius[i] = {0.0f, 0.0f, 0.0f, 0.0f};
            continue;
        }
        const std::array<math::Vector4, 6>& p = m_lights[i].parameters;
        const float radius = p[0].w;
        const float exponent = p[2].x;
        const float bias = p[3].x;
        // Squares 32 times the bias but keeps its sign: 0.5 gives 256 and -0.5 gives -256. A plain
        // square would lose the direction of the bias.
        const float biasSquared = bias > 0.0f ? (32.0f * bias) * (32.0f * bias) : -(32.0f * -bias) * (32.0f * -bias);
        const float blend = p[4].z;
        const float ceiling = p[4].y;
        b.uPointLightPositionRadius[i] = p[0];
        b.uPointLightOffsetAttenuationBias[i] = {p[3].y, p[3].z, p[3].w, biasSquared};
        // Blends each channel between the light's own colour and that colour tinted by the lit
        // fog: blend 0 keeps the light's colour, blend 1 multiplies it by the fog colour. The last
        // component raises the ceiling to the fourth power and multiplies by 10, so 0.5 becomes
        // 0.625.
        b.uPointLightColourCeiling[i] = {p[1].x + (p[1].x * lit.x - p[1].x) * blend,
                                         p[1].y + (p[1].y * lit.y - p[1].y) * blend,
                                         p[1].z + (p[1].z * lit.z - p[1].z) * blend,
                                         ceiling * ceiling * ceiling * ceiling * 10.0f};
        b.uPointLightIntensityShadowIndexUseRadius[i] = {
            PointLightIntensity(radius, exponent, p[1].w, p[4].x, m_lights[i].factor), p[2].z, p[4].w, 0.0f};
    }
}

// The budget is limited to the range 0 to kCapacity before the comparison. A negative budget
// admits no light, and a large one cannot take AddLight past the end of m_lights.
bool VolumetricScatteringEffect::IsFull() const
{
    const auto budget = static_cast<std::size_t>(std::clamp<std::int64_t>(m_lightBudget, 0, kCapacity));
    return m_lightCount >= budget;
}

// False means only that the list is full, so a caller can stop offering lights. A light with no
// reach is dropped but still returns true, since it uses no slot and further lights may follow.
bool VolumetricScatteringEffect::AddLight(const VolumetricPointLight& light)
{
    // A light without reach scatters nothing (and would divide by zero in the shader).
    if (IsFull())
        return false;
    if (!(light.parameters[0].w > 0.0f))
        return true;
    m_lights[m_lightCount++] = light;
    return true;
}

// Keeps the current targets while they fit and otherwise replaces the whole set. The new ones take
// their formats from the scene's colour and depth textures. On failure everything is released
// again, so the slots hold either a complete set or nothing.
bool VolumetricScatteringEffect::EnsureTargets(render::RenderContext& context, render::RenderTarget_OGL* colourTarget,
                                               render::RenderTarget_OGL* depthTarget, std::int32_t width,
                                               std::int32_t height)
{
    render::Texture_OGL* resolvedColour = VolColour(m_targets[kResolved]);
    // The resolved colour stands for the size of the whole set. Whether the half-size depth and
    // the first reprojection target exist tells which mode the set was made for, so a change of
    // resolution or temporal use also leads to new targets.
    if (resolvedColour != nullptr && resolvedColour->GetDesc().width == width &&
        resolvedColour->GetDesc().height == height && bool(m_targets[kHalfResDepth]) == m_halfResolution &&
        bool(m_targets[kReprojectionA]) == m_temporal)
        return true;
    ReleaseTargets();
    render::RenderTargetPool* pool = m_host != nullptr ? m_host->targets : nullptr;
    const render::Texture_OGL* sceneColour =
        colourTarget != nullptr && !colourTarget->GetColourTextures().empty() ? colourTarget->GetColourTextures()[0]
                                                                              : nullptr;
    const render::Texture_OGL* sceneDepth = depthTarget != nullptr ? depthTarget->GetDepthStencilTexture() : nullptr;
    if (pool == nullptr || sceneColour == nullptr || sceneDepth == nullptr || width <= 0 || height <= 0)
        return false;
    render::TextureDesc colour = sceneColour->GetDesc();
    render::TextureDesc depth = sceneDepth->GetDesc();
    // One sample per texel, whatever the scene uses, because the passes read the copies through
    // ordinary 2D samplers.
    for (render::TextureDesc* desc : {&colour, &depth}) {
        desc->width = width;
        desc->height = height;
        desc->samples = 1;
        desc->renderTargetAttachment = 1;
    }
    const render::TextureDesc none;
    const auto acquire = [&](TargetSlot slot, const render::TextureDesc* colourDesc, const render::TextureDesc& depthDesc) {
        m_targets[slot] = pool->Acquire(kTargetNames[slot], render::kTexture2D, colourDesc, colourDesc ? 1 : 0,
                                        depthDesc, 0, false);
        return bool(m_targets[slot]);
    };
    if (!acquire(kResolved, &colour, depth)) {
        ReleaseTargets();
        return false;
    }
    VolSetSampler(VolColour(m_targets[kResolved]), 1);
    VolSetSampler(VolDepth(m_targets[kResolved]), 1);

    // From here on both descriptions stand for the working size. The division rounds down, so a
    // width of 1281 gives 640; Render uses the same division for its viewport and the two have to
    // agree.
    if (m_halfResolution) {
        colour.width = width / 2;
        colour.height = height / 2;
        depth.width = colour.width;
        depth.height = colour.height;
    }
    // Prefers half float over full float for the scattering targets. If neither can be rendered
    // to, the scene's own colour format stays.
    const render::DeviceCaps* caps = render::Caps();
    if (caps != nullptr && caps->m_GLTextureHalfFloat && caps->m_renderableRGBA16F)
        colour.format = render::TextureFormat_RGBA16F;
    else if (caps != nullptr && caps->m_GLTextureFloat && caps->m_renderableRGBA32F)
        colour.format = render::TextureFormat_RGBA32F;
    if (m_halfResolution && acquire(kHalfResDepth, nullptr, depth))
        VolSetSampler(VolDepth(m_targets[kHalfResDepth]), 1);
    acquire(kVolumetrics1, &colour, none);
    acquire(kVolumetrics2, &colour, none);
    const bool working = (!m_halfResolution || m_targets[kHalfResDepth]) && m_targets[kVolumetrics1] &&
                         m_targets[kVolumetrics2];
    if (!working) {
        ReleaseTargets();
        return false;
    }
    // History takes two accumulation targets that change places each frame, plus the previous
    // frame's depth. Both are cleared to zero because the first reprojection reads one of them
    // before any pass has written to it.
    if (m_temporal) {
        const render::ClearColourValue zero{};
        for (TargetSlot slot : {kReprojectionA, kReprojectionB}) {
            if (acquire(slot, &colour, none))
                context.Clear(m_targets[slot].Get(), &zero, 1, 1.0f, 0, kVolBlitColour);
        }
        // At half resolution only the depth of the last frame is kept. At full resolution the
        // complete resolved target is kept, since that is where the depth lies.
        if (m_halfResolution) {
            acquire(kPrevDepth, nullptr, depth);
        } else if (acquire(kPreviousResolved, &colour, depth)) {
            VolSetSampler(VolColour(m_targets[kPreviousResolved]), 1);
            VolSetSampler(VolDepth(m_targets[kPreviousResolved]), 1);
        }
        // A history target that could not be made leaves the frame without temporal targets: the
        // next frame tries again.
        if (!m_targets[kReprojectionA] || !m_targets[kReprojectionB] ||
            !(m_halfResolution ? m_targets[kPrevDepth] : m_targets[kPreviousResolved])) {
            ReleaseTargets();
            return false;
        }
    }
    // New targets hold no picture of the last frame, so Render has to copy the current depth into
    // the history before it reprojects.
    m_historyValid = false;
    return true;
}

// Has to run before Render in each frame. A false result means that the targets could not be made,
// and the scene copies are then not taken.
bool VolumetricScatteringEffect::Prepare(EffectRegistry& registry, render::RenderContext& context,
                                         render::RenderTarget_OGL* colourTarget, render::RenderTarget_OGL* depthTarget,
                                         const render::Viewport& viewport)
{
    // Comes first because BuildConstants reads the blended values from m_current.
    EvaluateParameters(Now(registry));
    if (m_temporal) {
        if (!m_jitterOn) {
            m_jitter = 0.0f;
        } else if (m_jitterFromTable) {
            // Bytes from the table become offsets from 0 to 1; the index runs through the first
            // 128 entries and starts over.
            m_jitter = static_cast<float>(kVolumetricDitherTable[static_cast<std::size_t>(m_jitterIndex)]) / 255.0f;
            m_jitterIndex = (m_jitterIndex + 1) % 128;
        } else {
            // Spreads the offsets evenly over the accumulation: with 4 frames they run 0, 0.25,
            // 0.5, 0.75 and repeat. The frame count is a divisor here and in the modulo below, so
            // it must not be zero.
            m_jitter = static_cast<float>(m_frameCounter) / static_cast<float>(m_accumulationFrames);
        }
        m_frameCounter = (m_frameCounter + 1) % m_accumulationFrames;
    }
    // The camera is read from the effect's CPU block, so the view has to be filled in before this
    // call. Without that effect, default transforms are used; the lookup scales fall back to
    // defaults in the same way.
    render::ViewTransforms view{};
    if (auto* transforms = dynamic_cast<ViewTransformsEffect*>(registry.GetEffect(kVolViewTransformsFeature)))
        view = transforms->m_block;
    math::Vector4 lookup[3] = {{1.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}};
    if (auto* scales = dynamic_cast<ViewportLookupScaleEffect*>(registry.GetEffect(kVolLookupFeature))) {
        lookup[0] = scales->m_block.uViewportLookupScale;
        lookup[1] = scales->m_block.uViewportOffsetScale;
        lookup[2] = scales->m_block.uFullScreenLookupScale;
    }
    BuildConstants(view, lookup, m_host != nullptr ? m_host->Seconds() : EffectHost{}.Seconds());
    m_viewHolder.Upload(sizeof(m_viewBlock), &m_viewBlock);
    m_scatteringHolder.Upload(sizeof(m_scattering), &m_scattering);

    if (!EnsureTargets(context, colourTarget, depthTarget, viewport.width, viewport.height))
        return false;
    // Blit rectangles are given as corners, not as position and size. A viewport of 800 x 600 at
    // (100, 50) is read from (100, 50) to (900, 650) and written to (0, 0) to (800, 600), so the
    // passes can work from the origin.
    const std::int32_t source[4] = {viewport.x, viewport.y, viewport.x + viewport.width, viewport.y + viewport.height};
    const std::int32_t whole[4] = {0, 0, viewport.width, viewport.height};
    // The passes sample these copies instead of the scene's own textures, because OpenGL leaves
    // reading a texture while rendering to it undefined.
    context.BlitRenderTarget(colourTarget, m_targets[kResolved].Get(), kVolBlitColour, 0, source, whole);
    context.BlitRenderTarget(depthTarget, m_targets[kResolved].Get(), kVolBlitDepth, 0, source, whole);

    // Finds the first shadow quality feature that is on, or -1 if none is. If several are on, the
    // lowest wins.
    std::int32_t index = -1;
    for (std::int32_t i = 0; i < 5; ++i) {
        if (registry.GetEnabled().Test(kVolShadowQualityLow + static_cast<std::uint32_t>(i))) {
            index = i;
            break;
        }
    }
    // The shadow quality is compiled into the march shader, so a change needs new programs. They
    // are built only when the index differs, since BuildPrograms waits for each one to finish.
    if (index != m_shadowQualityIndex) {
        m_shadowQualityIndex = index;
        BuildPrograms();
    }
    registry.SetFeature(kVolPointLightFeature, m_pointLightsOn);
    return true;
}

// Connects the named blocks of each program to their binding points. The connection is stored in
// the GL program, so once per build is enough; ReleasePrograms clears the flag that makes Render
// call this again. Blocks that a program doesn't use are skipped by VolBindBlock.
void VolumetricScatteringEffect::BindBlocks(EffectRegistry& registry)
{
    const bool uniformBuffers = Effect::DeviceHasUniformBuffers();
    for (ProgramSlot slot : {kUpsampleProgram, kMarchProgram, kReprojectionProgram, kApplyProgram}) {
        render::ShaderProgram_OGL* program = m_programs[slot].Get();
        if (program == nullptr)
            continue;
        // The reprojection text contains no sunlight or shadow blocks, so it is left out here. The
        // point light shadows concern the march alone.
        if (uniformBuffers && slot != kReprojectionProgram) {
            if (auto* sun = dynamic_cast<SunlightEffect*>(registry.GetEffect(kVolSunlightFeature)))
                VolBindBlock(*program, kVolSunlightBlock, sun->m_holder.GetBinding());
            if (registry.GetEffect(kVolSunShadowFeature) != nullptr)
                VolBindBlock(*program, kVolSunShadowBlock, SunlightShadowsEffect::kBinding);
            if (slot == kMarchProgram)
                VolBindBlock(*program, kVolPointShadowBlock, PointLightShadowsEffect::kBinding);
        }
        VolBindBlock(*program, kVolViewBlock, kViewBinding);
        if (slot == kReprojectionProgram)
            VolBindBlock(*program, kVolReprojectionBlock, kReprojectionBinding);
        else
            VolBindBlock(*program, kVolScatteringBlock, kScatteringBinding);
    }
    if (render::ShaderProgram_OGL* blur = m_programs[kBlurProgram].Get())
        VolBindBlock(*blur, kVolBlurBlock, kBlurBinding);
    m_blocksBound = true;
}

// Draws one pass as a four-vertex strip into target. Opaque blending makes it replace the target's
// contents, so a pass that composites has to read the scene copy itself. A missing program, target
// or vertex layout skips the pass without an error and without counting it.
void VolumetricScatteringEffect::DrawPass(EffectRegistry& registry, render::RenderContext& context, ProgramSlot slot,
                                          render::RenderTarget_OGL* target, const render::Viewport& viewport,
                                          std::span<const PassTexture> textures, render::QuadGeometry& quad,
                                          bool sunBlocks, int depthPreset)
{
    render::ShaderProgram_OGL* program = m_programs[slot].Get();
    if (program == nullptr || target == nullptr || !m_layout)
        return;
    render::DrawState state;
    render::PipelineState* pipeline = state.GetPipelineState();
    if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get()) {
        pipeline->m_blend = &library->m_blendStates[kVolBlendOpaque];
        pipeline->m_depthStencil = &library->m_depthStencilStates[depthPreset];
        pipeline->m_raster = &library->m_rasterStates[kVolRasterFilled];
    }
    pipeline->m_program = program;
    render::OutputState* output = state.GetOutputState();
    output->m_renderTarget = target;
    output->m_viewports.push_back(viewport);
    render::BufferInterface_OGL* streams[] = {&quad.GetPositionsUv()};
    m_quadInput.SetVertexBuffers(m_layout, 1, streams);
    // The vertex input is a member of this effect and only lent to the draw state, which is why
    // ownership is switched off and the pointer is cleared after the draw.
    state.m_vertexInputState = &m_quadInput;
    state.m_ownsVertexInputState = false;

    const bool uniformBuffers = Effect::DeviceHasUniformBuffers();
    const auto bind = [&](std::uint32_t binding, const ContentHashCache& holder) {
        if (uniformBuffers && holder.GetCurrent() != nullptr)
            pipeline->m_bindingGroups[0].uniformBuffers.Set(binding, holder.GetCurrent());
    };
    // The blur has its own block and the downsample needs none; the other passes share the view
    // block and add one block of constants.
    if (slot == kBlurProgram) {
        bind(kBlurBinding, m_blurHolder);
    } else if (slot != kDownsampleProgram) {
        bind(kViewBinding, m_viewHolder);
        bind(kScatteringBinding, slot == kReprojectionProgram ? m_reprojectionHolder : m_scatteringHolder);
    }
    // The march, upsample and apply shaders include the sunlight block, so their passes ask for
    // it. Without uniform buffers the three sun vectors are set by name instead. The shadow maps
    // are bound for the march only.
    if (sunBlocks) {
        if (auto* sun = dynamic_cast<SunlightEffect*>(registry.GetEffect(kVolSunlightFeature))) {
            if (uniformBuffers) {
                bind(sun->m_holder.GetBinding(), sun->m_holder.m_holder);
            } else {
                program->SetUniformVec3ByName(kVolInvSunDirection, &sun->m_block.invSunDirection.x);
                program->SetUniformVec3ByName(kVolAmbientColour, &sun->m_block.ambientColour.x);
                program->SetUniformVec3ByName(kVolSunColour, &sun->m_block.sunColour.x);
            }
        }
        if (slot == kMarchProgram) {
            if (auto* shadows = dynamic_cast<SunlightShadowsEffect*>(registry.GetEffect(kVolSunShadowFeature))) {
                bind(SunlightShadowsEffect::kBinding, shadows->m_holder.m_holder);
                if (SunShadowMaps* maps = shadows->GetShadowMaps()) {
                    pipeline->SetTexture(kVolSunShadowUnit, maps->GetDepthTexture(),
                                         program->GetUniformLocation(kVolSunShadowMap));
                    pipeline->SetTexture(kVolSunTranslucencyUnit, maps->GetTranslucencyTexture(),
                                         program->GetUniformLocation(kVolSunTranslucencyMap));
                }
            }
            if (auto* points = dynamic_cast<PointLightShadowsEffect*>(registry.GetEffect(kVolPointShadowFeature))) {
                bind(PointLightShadowsEffect::kBinding, points->m_holder.m_holder);
                if (render::Texture_OGL* atlas = points->GetAtlasTexture())
                    pipeline->SetTexture(kVolPointShadowUnit, atlas, program->GetUniformLocation(kVolPointShadowMap));
            }
        }
    }
    // A texture's place in the list is its unit. A null entry binds nothing but still counts, so
    // the textures after it keep their units. A list for the march can have at most four entries
    // before it reaches the sun shadow map on unit 4.
    std::uint32_t unit = 0;
    for (const PassTexture& texture : textures) {
        if (texture.texture != nullptr)
            pipeline->SetTexture(unit, texture.texture, program->GetUniformLocation(render::HashedName(texture.sampler)),
                                 texture.state);
        ++unit;
    }
    context.DrawArrays(state, kVolDrawStrip, 4);
    state.m_vertexInputState = nullptr;
    ++m_passCounts[slot];
}

// Runs the passes on the targets and constants that Prepare left. Each pass reads what an earlier
// one wrote, so their order is fixed, and the history is exchanged only at the end.
void VolumetricScatteringEffect::Render(EffectRegistry& registry, render::RenderContext& context,
                                        render::RenderTarget_OGL* destination, const render::Viewport& viewport,
                                        render::QuadGeometry& quad)
{
    if (!m_targets[kResolved] || destination == nullptr)
        return;
    render::Viewport working{0, 0, viewport.width, viewport.height, 0.0f, 1.0f};
    // Replaces the full-size scales that Prepare stored with those of the half-size target. For
    // 1920 x 1080 the lookup becomes (1/960, 1/540, 960, 540) and the full-screen size 1920 x
    // 1080. Doubling the rounded half makes an odd width of 1281 count as 1280. BuildConstants
    // restores the full-size values in the next frame.
    if (m_halfResolution) {
        if (!m_targets[kHalfResDepth] || !m_programs[kDownsampleProgram])
            return;
        working.width = viewport.width / 2;
        working.height = viewport.height / 2;
        const auto w = static_cast<float>(working.width);
        const auto h = static_cast<float>(working.height);
        m_viewBlock.uViewportLookupScale = {1.0f / w, 1.0f / h, w, h};
        m_viewBlock.uViewportOffsetScale = {0.0f, 0.0f, 0.5f, 0.5f};
        m_viewBlock.uFullScreenLookupScale = {1.0f / (2.0f * w), 1.0f / (2.0f * h), 2.0f * w, 2.0f * h};
    }
    if (!m_blocksBound)
        BindBlocks(registry);
    // Needed even though Prepare has uploaded this block, because the scales may have changed just
    // above.
    m_viewHolder.Upload(sizeof(m_viewBlock), &m_viewBlock);

    render::Texture_OGL* resolvedColour = VolColour(m_targets[kResolved]);
    render::Texture_OGL* resolvedDepth = VolDepth(m_targets[kResolved]);
    render::Texture_OGL* currentDepth = m_halfResolution ? VolDepth(m_targets[kHalfResDepth]) : resolvedDepth;
    const render::SamplerState* pointSampler = VolDefaultSampler(1);

    // The direct path: here the march shader was built without OUTPUT_SCATTERING_ONLY, so it gets
    // the scene colour and writes the finished picture to the destination.
    if (!m_halfResolution && !m_temporal) {
        const PassTexture textures[] = {{"sSourceTex", resolvedColour, pointSampler},
                                        {"sDepthTex", resolvedDepth, pointSampler},
                                        {"sDitherTex", m_dither.get(), nullptr}};
        DrawPass(registry, context, kMarchProgram, destination, viewport, textures, quad, true, kVolDepthOff);
        return;
    }
    if (m_halfResolution) {
        const PassTexture textures[] = {{"sDepthTex", resolvedDepth, pointSampler}};
        m_downsampleHolder.Upload(sizeof(m_viewBlock.uViewportLookupScale), &m_viewBlock.uViewportLookupScale);
        DrawPass(registry, context, kDownsampleProgram, m_targets[kHalfResDepth].Get(), working, textures, quad, false,
                 kVolDepthWriteAlways);
    }
    // The first frame with new targets has no past, so its own depth is copied into the history.
    // Reprojection then compares this frame's depth with itself instead of with undefined
    // contents.
    if (m_temporal && !m_historyValid) {
        const std::int32_t rect[4] = {0, 0, working.width, working.height};
        if (m_halfResolution)
            context.BlitRenderTarget(m_targets[kHalfResDepth].Get(), m_targets[kPrevDepth].Get(), kVolBlitDepth, 0,
                                     rect, rect);
        else if (m_targets[kPreviousResolved])
            context.BlitRenderTarget(m_targets[kResolved].Get(), m_targets[kPreviousResolved].Get(),
                                     kVolBlitColour | kVolBlitDepth, 0, rect, rect);
        m_historyValid = true;
        ++m_historyCopies;
    }
    {
        // The scattering-only march doesn't need the scene colour. The empty entry stays so that
        // depth and dither keep units 1 and 2, as in the direct path.
        const PassTexture textures[] = {{"sSourceTex", nullptr, nullptr},
                                        {"sDepthTex", currentDepth, pointSampler},
                                        {"sDitherTex", m_dither.get(), nullptr}};
        DrawPass(registry, context, kMarchProgram, m_targets[kVolumetrics1].Get(), working, textures, quad, true,
                 kVolDepthOff);
    }
    // Merges this frame's march with the accumulation in target B and writes to A. The two have to
    // be separate targets, since a pass can't read the one it writes.
    if (m_temporal) {
        m_reprojectionHolder.Upload(sizeof(m_reprojection), &m_reprojection);
        render::Texture_OGL* previousDepth =
            m_halfResolution ? VolDepth(m_targets[kPrevDepth]) : VolDepth(m_targets[kPreviousResolved]);
        const PassTexture textures[] = {{"sPrevFrameAccumulationTex", VolColour(m_targets[kReprojectionB]), nullptr},
                                        {"sCurrentFrameMarchResultTex", VolColour(m_targets[kVolumetrics1]), nullptr},
                                        {"sDepthTex", currentDepth, pointSampler},
                                        {"sPrevDepthTex", previousDepth, pointSampler}};
        DrawPass(registry, context, kReprojectionProgram, m_targets[kReprojectionA].Get(), working, textures, quad,
                 false, kVolDepthOff);
    }
    if (m_blur) {
        // Uploads the direction before each draw, because both blur directions share one block and
        // one program. The steps passed in below are texels of the full viewport, also when the
        // blur works at half size.
        const auto blurPass = [&](render::RenderTarget_OGL* to, render::Texture_OGL* from, float dx, float dy) {
            m_blurBlock.uBilateralBlurDirectionAndDepthFalloff = {dx, dy, m_current.blurDepthFalloff, 0.0f};
            m_blurBlock.uBilateralBlurRegion = {};
            m_blurHolder.Upload(sizeof(m_blurBlock), &m_blurBlock);
            const PassTexture textures[] = {{"sSourceTex", from, nullptr}, {"sDepthTex", currentDepth, nullptr}};
            DrawPass(registry, context, kBlurProgram, to, working, textures, quad, false, kVolDepthOff);
        };
        render::Texture_OGL* first =
            m_temporal ? VolColour(m_targets[kReprojectionA]) : VolColour(m_targets[kVolumetrics1]);
        // Blurs in two directions: across into the second target, then down back into the first.
        // The result ends up in the first because both compositing passes below read their
        // scattering from there.
        blurPass(m_targets[kVolumetrics2].Get(), first, 1.0f / static_cast<float>(viewport.width), 0.0f);
        blurPass(m_targets[kVolumetrics1].Get(), VolColour(m_targets[kVolumetrics2]), 0.0f,
                 1.0f / static_cast<float>(viewport.height));
    }
    // The upsample gets both the full and the half-size depth next to the half-size scattering. At
    // full resolution the sizes match, so the apply pass needs only the scene and the scattering;
    // its empty entry keeps the scattering on unit 2.
    if (m_halfResolution) {
        const PassTexture textures[] = {{"sSourceTex", resolvedColour, nullptr},
                                        {"sDepthTex", resolvedDepth, nullptr},
                                        {"sHalfResSourceTex", VolColour(m_targets[kVolumetrics1]), nullptr},
                                        {"sHalfResDepthTex", VolDepth(m_targets[kHalfResDepth]), nullptr}};
        DrawPass(registry, context, kUpsampleProgram, destination, viewport, textures, quad, true, kVolDepthOff);
    } else {
        const PassTexture textures[] = {{"sSourceTex", resolvedColour, nullptr},
                                        {"sUnused", nullptr, nullptr},
                                        {"sFullResScatter", VolColour(m_targets[kVolumetrics1]), nullptr}};
        DrawPass(registry, context, kApplyProgram, destination, viewport, textures, quad, true, kVolDepthOff);
    }
    // Turns this frame's depth and accumulation into the next frame's history by exchanging
    // handles, without copying. It has to come after the last pass that reads them. Both slots
    // stay filled, so EnsureTargets still recognises the set as complete.
    if (m_temporal) {
        if (m_halfResolution)
            std::swap(m_targets[kPrevDepth], m_targets[kHalfResDepth]);
        else
            std::swap(m_targets[kPreviousResolved], m_targets[kResolved]);
        std::swap(m_targets[kReprojectionA], m_targets[kReprojectionB]);
    }
}

}  // namespace kor::graphics

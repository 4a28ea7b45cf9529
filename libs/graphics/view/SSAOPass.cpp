/*
 * Draws a screen-space occlusion image from a normal and depth target into an output target, with
 * an optional two-pass blur through a leased temporary. Begin puts the viewport and output into
 * the draw state. Render picks the path from the process-wide mode, and DrawOcclusion and Blur
 * then work on copies of that state. The feature filter is a member shared by these methods, so
 * bits set for one draw stay until they are cleared. Blur reuses the constant buffer left by the
 * last occlusion draw, so it has to run after a successful DrawOcclusion. When input, noise
 * textures or viewports are absent, the output is cleared to white if there is a context.
 */
#include "graphics/view/SSAOPass.h"

#include "core/log/Logger.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/RenderList.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/state/StatePool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <string>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kSsaoTriangleStrip = 5;
constexpr std::uint32_t kSsaoTexture2D = 0x0DE1;
// The next three values are positions in the RenderStateLibrary arrays, so they must follow the
// order in which that library fills them.
constexpr int kSsaoRepeatSampler = 2;
constexpr int kSsaoNearestClampSampler = 1;
constexpr int kSsaoBlendMinimum = 15;
constexpr std::uint8_t kSsaoBuildTag = 255;
// The blur draw has both constant blocks bound at once, so these two binding points must differ.
constexpr std::uint32_t kSsaoBinding = 0;
constexpr std::uint32_t kSsaoBlurBinding = 1;

// One mode for the process, not one per pass: a change is seen by each pass at its next read.
std::atomic<std::int32_t> g_ssaoMode{1};
std::atomic<bool> g_ssaoModeLogged{false};

const char* SsaoModeName(std::int32_t mode)
{
    switch (mode) {
    case 1: return "sampled (SSAO)";
    case 2: return "horizon-based (HBAO)";
    case 3: return "horizon-based at two radii (HBAO)";
    case 4: return "none";
    default: return "unknown";
    }
}

// The programs read single-sampled depth and occlusion texels by nearest lookups at texel centres.
const render::SamplerState* SsaoNearestClamp()
{
    // Without a state library the result is null, and the callers hand that null on to SetTexture.
    render::RenderStateLibrary* library = render::RenderStateLibrary::Get();
    return library != nullptr ? &library->m_samplers[kSsaoNearestClampSampler] : nullptr;
}

// The name object is built once, on the first call, and the returned reference stays valid until
// exit.
const render::HashedName& SsaoBlockName()
{
    static const render::HashedName name("SSAOConsts");
    return name;
}

const render::HashedName& SsaoBlurBlockName()
{
    static const render::HashedName name("GeometryBlurConsts");
    return name;
}

// v (a row) through m, as the programs apply the matrices.
void SsaoTransform(const math::Matrix4& m, const float v[4], float out[4])
{
    // out must not overlap v: each result is written while the input is still needed for the next
    // column.
    for (int j = 0; j < 4; ++j)
        out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
}

// The view depth at a normalised depth, through the inverse projection.
float SsaoViewDepth(const math::Matrix4& inverseProjection, float ndcZ)
{
    // With x and y zero only the depth and w rows of the matrix take part. A zero w yields 0
    // instead of a division by zero.
    const float point[4] = {0.0f, 0.0f, ndcZ, 1.0f};
    float out[4];
    SsaoTransform(inverseProjection, point, out);
    return out[3] != 0.0f ? out[2] / out[3] : 0.0f;
}

// Flattens row by row, so m[3][2] lands at index 14.
void SsaoCopyMatrix(const math::Matrix4& m, float out[16])
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = m.m[i][j];
    }
}

}  // namespace

// Relaxed order is enough because the mode is a lone value: no other data is published through it.
std::int32_t SSAOPass::GetMode() { return g_ssaoMode.load(std::memory_order_relaxed); }

void SSAOPass::SetMode(std::int32_t mode) { g_ssaoMode.store(mode, std::memory_order_relaxed); }

// Both conditions must hold for mode 3: level 4 with vendor 2 gives 3, while level 4 with vendor 5
// and level 3 with any vendor give 1.
std::int32_t SSAOPass::GameViewOverrideMode(std::int32_t capabilityLevel, std::int32_t vendorCode)
{
    constexpr std::int32_t kArmVendor = 5;
    return capabilityLevel >= 4 && vendorCode != kArmVendor ? 3 : 1;
}

// Ages both constant caches once per presented frame. It is reached only while the listener is
// registered with the device.
void SSAOPass::FrameListener::OnFramePresented()
{
    m_pass.m_constants.Age();
    m_pass.m_blurConstants.Age();
}

// Deterministic: the seed is fixed, so each call returns the same texels. The rotations take 32
// draws, two per texel, and the samples take the next 32, so reordering the loops or the draws
// changes both textures.
SSAOPass::NoiseData SSAOPass::MakeNoise()
{
    std::uint64_t x = 123456789;
    const auto next = [&x] {
        // The product stays below 2^55, so 64 bits hold it. The first step gives 255991826, which
        // divided by 2^30 is about 0.238.
        x = (31415821ull * x + 1ull) % (1ull << 30);
        return static_cast<double>(x) / static_cast<double>(1ull << 30);
    };
    NoiseData data{};
    for (int i = 0; i < kNoiseSize * kNoiseSize; ++i) {
        // u and v are drawn in separate statements to fix their order. The first u of about 0.238
        // gives an angle of about 0.187, and angles stay below pi / 4.
        const double u = next();
        const double v = next();
        const double a = u * 2.0 * std::numbers::pi / 8.0;
        data.rotations[i * 4 + 0] = static_cast<float>(std::cos(a));
        data.rotations[i * 4 + 1] = static_cast<float>(std::sin(a));
        data.rotations[i * 4 + 2] = static_cast<float>(v);
        data.rotations[i * 4 + 3] = 0.0f;
    }
    for (float& value : data.samples)
        value = static_cast<float>(next());
    return data;
}

// The result of CreateResources is not needed here: a pass without its textures still works, since
// Render tests them and falls back to white.
SSAOPass::SSAOPass(const AmbientOcclusionTuning* tuning, render::RenderTargetPool* pool)
    : FullscreenQuadPass(PassType_Ssao), m_listener(*this), m_tuning(tuning), m_pool(pool)
{
    if (render::RenderDevice* device = render::RenderDevice::Get()) {
        device->AddListener(&m_listener);
        // Remembers that a device took the listener, so the destructor removes only what was
        // added.
        m_listener.registered = true;
    }
    // Draws use the registry's enabled features masked by this filter. The viewport lookup bit
    // stays set for the life of the pass; the MSAA and blur bits are switched by Render and Blur.
    m_filter.Set(Feature::VIEWPORTLOOKUPSCALE);
    CreateResources();
}

SSAOPass::~SSAOPass()
{
    // Unregistering comes first, so that no frame callback reaches the caches while they are being
    // released.
    if (m_listener.registered) {
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->RemoveListener(&m_listener);
        m_listener.registered = false;
    }
    ReleaseResources();
    m_output = {};
    m_input = {};
}

// The vertex layout is made before the device test, so it is attempted even when the function
// returns false for lack of a usable device.
bool SSAOPass::CreateResources()
{
    CreateVertexLayout();
    // Without a device that made its context there is nothing to make textures on: the pass then
    // draws plain white.
    const render::RenderDevice* device = render::RenderDevice::Get();
    if (device == nullptr || !device->deviceCaps.m_probed)
        return false;
    const NoiseData noise = MakeNoise();
    // One description serves both 4 x 4 textures, and only the format changes between them: 16
    // texels of four floats take the 64 rotation values, 16 texels of two floats the 32 samples.
    render::TextureDesc desc;
    desc.width = kNoiseSize;
    desc.height = kNoiseSize;
    desc.mipLevels = 1;
    desc.format = render::TextureFormat_RGBA32F;
    m_rotations = kor::MakeShared<render::Texture_OGL>(kSsaoTexture2D);
    const bool rotations = m_rotations->Create(desc, noise.rotations.data(), sizeof noise.rotations);
    desc.format = render::TextureFormat_RG32F;
    m_samples = kor::MakeShared<render::Texture_OGL>(kSsaoTexture2D);
    const bool samples = m_samples->Create(desc, noise.samples.data(), sizeof noise.samples);
    // Both textures or neither: if one fails the other is dropped too, which leaves both pointers
    // null and sends Render to its white fallback.
    if (!rotations || !samples) {
        m_constants.ReleaseDeferred();
        m_blurConstants.ReleaseDeferred();
        ReleaseTextures();
        m_occlusionInput.Reset();
        m_blurInput.Reset();
        return false;
    }
    // Repeat addressing lets the small noise tile over a larger image. DrawOcclusion passes no
    // sampler of its own for the noise, so the choice is made here.
    if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get()) {
        m_rotations->SetSamplerState(library->m_samplers[kSsaoRepeatSampler], true);
        m_samples->SetSamplerState(library->m_samplers[kSsaoRepeatSampler], true);
    }
    return true;
}

// Frees the GL objects explicitly before dropping each reference. The pointers end up null, so a
// second call does nothing.
void SSAOPass::ReleaseTextures()
{
    for (kor::shared_ptr<render::Texture_OGL>* texture : {&m_rotations, &m_samples}) {
        if (*texture)
            (*texture)->ReleaseGLObjects();
        *texture = {};
    }
}

// Keeps the input and output targets and the filter. Until CreateResources succeeds again, Render
// finds no noise textures and clears the output to white.
void SSAOPass::ReleaseResources()
{
    m_constants.ReleaseDeferred();
    m_blurConstants.ReleaseDeferred();
    ReleaseTextures();
    m_occlusionInput.Reset();
    m_blurInput.Reset();
}

// True means that Render may draw. The viewport and target are written into the caller's draw
// state, from which DrawOcclusion and Blur make their copies.
bool SSAOPass::Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry&,
                     const RenderList& list, BucketTable*)
{
    if (!m_output)
        return false;
    // Without an input there is no occlusion: the lighting programs read plain white.
    if (!m_input) {
        if (context != nullptr) {
            const render::ClearColourValue white{{1.0f, 1.0f, 1.0f, 1.0f}};
            context->Clear(m_output.Get(), &white, 1, 1.0f, 0, 0x4000);
        }
        return false;
    }
    // A list without viewports has nowhere to draw: the pass is skipped rather than reading past it.
    if (list.m_viewports.empty())
        return false;
    render::OutputState* output = drawState.GetOutputState();
    output->m_viewports.clear();
    // The list's last viewport becomes the single output viewport, replacing what an earlier pass
    // left there.
    output->m_viewports.push_back(list.m_viewports[list.m_viewports.size() - 1]);
    output->SetRenderTarget(m_output.Get());
    return true;
}

// Stores the viewport and the size of the image being looked up in the shared effect. It has to
// run before ApplyEffects in the same draw. If the registry holds no effect of this type, the cast
// gives null and nothing changes.
void SSAOPass::SetViewportLookup(EffectRegistry& registry, const RenderList& list, float width, float height)
{
    auto* lookup = dynamic_cast<ViewportLookupScaleEffect*>(
        registry.GetEffect(static_cast<std::uint32_t>(Feature::VIEWPORTLOOKUPSCALE)));
    if (lookup != nullptr && !list.m_viewports.empty())
        lookup->SetViewport(list.m_viewports[0], width, height);
}

void SSAOPass::Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                      const RenderList& list, BucketTable*)
{
    if (!m_output)
        return;
    render::RenderContext* context = renderer.context;
    render::RenderTarget_OGL* input = m_input.Get();
    // DrawOcclusion and Blur use the first colour texture and the depth texture without testing
    // them again, so this check guards both.
    const bool inputUsable = input != nullptr && !input->GetColourTextures().empty() &&
                             input->GetColourTextures()[0] != nullptr && input->GetDepthStencilTexture() != nullptr;
    const bool texturesUsable = m_samples && m_rotations && m_samples->GetGLName() != 0 &&
                                m_rotations->GetGLName() != 0;
    if (!inputUsable || !texturesUsable || list.m_viewports.empty()) {
        // No occlusion: plain white.
        if (context != nullptr) {
            const render::ClearColourValue white{{1.0f, 1.0f, 1.0f, 1.0f}};
            context->Clear(m_output.Get(), &white, 1, 1.0f, 0, 0x4000);
        }
        return;
    }

    // The filter outlives the frame, so the bit is cleared explicitly when the input is no longer
    // multisampled.
    if (input->GetDepthStencilTexture()->GetDesc().samples >= 2)
        m_filter.Set(Feature::MSAA);
    else
        m_filter.Clear(Feature::MSAA);
    m_filter.Clear(Feature::BLUR_VERTICAL);

    // The lookup size comes from the list's target, or from the input when that target has no
    // colour texture.
    float listWidth = 0.0f, listHeight = 0.0f;
    if (list.m_target != nullptr && !list.m_target->GetColourTextures().empty() &&
        list.m_target->GetColourTextures()[0] != nullptr) {
        listWidth = static_cast<float>(list.m_target->GetColourTextures()[0]->GetDesc().width);
        listHeight = static_cast<float>(list.m_target->GetColourTextures()[0]->GetDesc().height);
    } else {
        listWidth = static_cast<float>(input->GetColourTextures()[0]->GetDesc().width);
        listHeight = static_cast<float>(input->GetColourTextures()[0]->GetDesc().height);
    }

    const AmbientOcclusionTuning defaults;
    const AmbientOcclusionTuning& tuning = m_tuning != nullptr ? *m_tuning : defaults;
    // exchange returns the old flag, so the mode is logged once per process, and later changes of
    // mode are not logged.
    if (!g_ssaoModeLogged.exchange(true))
        core::Logger::Get().Write("ambient occlusion: mode " + std::to_string(GetMode()) + ", " +
                                      SsaoModeName(GetMode()),
                                  kLogInfo);
    switch (GetMode()) {
    case 1: {
        // The fourth parameter is a placeholder: DrawOcclusion replaces it with the projected
        // radius for this program.
        const float params[4] = {tuning.ssaoRadius, tuning.ssaoIntensity, tuning.ssaoDepthBias, 0.0f};
        SetViewportLookup(registry, list, listWidth, listHeight);
        DrawOcclusion(renderer, drawState, registry, list, static_cast<std::uint32_t>(ProgramType::Ssao), params,
                      false);
        break;
    }
    case 2:
    case 3: {
        SetViewportLookup(registry, list, listWidth, listHeight);
        // The second parameter is the negative inverse square of the radius: a radius of 2 gives
        // -0.25. The radius must therefore not be zero.
        const float first[4] = {tuning.hbaoRadius, -1.0f / (tuning.hbaoRadius * tuning.hbaoRadius),
                                tuning.hbaoAngleBias, tuning.hbaoPower};
        const auto hbao = static_cast<std::uint32_t>(ProgramType::Hbao);
        bool drawn = DrawOcclusion(renderer, drawState, registry, list, hbao, first, false);
        // The second radius is blended by minimum over the first result, so it needs a completed
        // first draw: 0.8 followed by 0.6 leaves 0.6, and 0.6 followed by 0.8 also leaves 0.6.
        if (drawn && GetMode() == 3) {
            const float second[4] = {tuning.secondHbaoRadius,
                                     -1.0f / (tuning.secondHbaoRadius * tuning.secondHbaoRadius),
                                     tuning.secondHbaoAngleBias, tuning.secondHbaoPower};
            drawn = DrawOcclusion(renderer, drawState, registry, list, hbao, second, true);
        }
        // The blur runs only when each requested occlusion draw succeeded; mode 1 never gets here.
        if (drawn && tuning.blurEnabled)
            Blur(renderer, drawState, registry, list);
        break;
    }
    // Mode 4 and unknown values draw nothing, so the output keeps its earlier contents.
    default:
        break;
    }
    // Blur points the shared lookup effect at its own textures, so the list's size is put back for
    // whoever draws next.
    SetViewportLookup(registry, list, listWidth, listHeight);
}

// Needs the input and noise textures that Render has checked. Returns false before drawing when
// the shaders, context, layout or program are not available, and Render then skips the steps that
// build on this draw.
bool SSAOPass::DrawOcclusion(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                             const RenderList& list, std::uint32_t programType, const float params[4],
                             bool blendMinimum)
{
    if (renderer.shaders == nullptr || renderer.context == nullptr || !m_vertexLayout)
        return false;
    // Blend, program and vertex input are changed on a copy, leaving the caller's state for the
    // next draw.
    render::DrawState state(drawState);
    SetFullscreenStates(state);
    render::PipelineState* pipeline = state.GetPipelineState();
    if (blendMinimum) {
        if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get())
            pipeline->m_blend = &library->m_blendStates[kSsaoBlendMinimum];
    }
    // A feature counts only if it is both enabled in the registry and allowed by the filter. The
    // same mask selects the program and applies the effects, so the two must stay together.
    FeatureMask mask = registry.GetEnabled() & m_filter;
    const ShaderManager::ProgramHandle& handle =
        renderer.shaders->GetProgram(programType, &registry, mask, *m_vertexLayout, 0, kSsaoBuildTag);
    ShaderProgram* program = handle.Get();
    if (program == nullptr || program->gl.GetGLProgram() == 0)
        return false;
    pipeline->m_program = &program->gl;
    if (registry.HasUniformBuffers()) {
        const std::int32_t block = program->gl.GetUniformBlockIndex(SsaoBlockName());
        // Ties the program's block to the binding point where the constant buffer is set further
        // down. A negative index means that the program has no such block.
        if (block >= 0)
            render::BindUniformBlock(program->gl.GetGLProgram(), block, kSsaoBinding);
    }
    // The copy may own a pooled vertex input state. It goes back to the pool before the pointer is
    // overwritten, or it would be lost to the pool.
    if (state.m_ownsVertexInputState && state.m_vertexInputState != nullptr)
        render::GetVertexInputStatePool().Free(state.m_vertexInputState);
    render::BufferInterface_OGL* streams[] = {&m_quadGeometry.GetPositionsUv()};
    m_occlusionInput.SetVertexBuffers(m_vertexLayout, 1, streams);
    state.m_vertexInputState = &m_occlusionInput;
    // The vertex input is a member of this pass, so the state must not own it and hand it to the
    // pool.
    state.m_ownsVertexInputState = false;
    registry.ApplyEffects(state, *renderer.context, *program, mask);

    Constants constants{};
    // This field carries m_transform, while the inverse below is made from the list's view
    // projection, so one need not be the inverse of the other. The inversion works on a local copy
    // and leaves the list untouched.
    SsaoCopyMatrix(m_transform, constants.projection);
    math::Matrix4 inverse = list.m_view.projection;
    math::Matrix4Inverse(inverse);
    SsaoCopyMatrix(inverse, constants.inverseProjection);
    // Normalised depth 1 is the far plane and -1 the near plane, as in OpenGL clip space.
    const float farDepth = SsaoViewDepth(inverse, 1.0f);
    const float nearDepth = SsaoViewDepth(inverse, -1.0f);
    constants.params[0] = params[0];
    constants.params[1] = params[1];
    constants.params[2] = params[2];
    constants.params[3] = params[3];
    // Only the sampled program gets these extra values. For the horizon-based one they stay zero
    // and params[3] remains the power passed in.
    if (programType == static_cast<std::uint32_t>(ProgramType::Ssao)) {
        const AmbientOcclusionTuning defaults;
        const AmbientOcclusionTuning& tuning = m_tuning != nullptr ? *m_tuning : defaults;
        // Projects a point one unit to the side at depth -1 to turn the radius into a screen
        // measure. With projected x 1.5, w 1, width 1000 and radius 0.5, r is 750; a radius scale
        // of 0.5 then stores 375. A zero w gives 0.
        const float point[4] = {1.0f, 0.0f, -1.0f, 1.0f};
        float projected[4];
        SsaoTransform(list.m_view.projection, point, projected);
        const float width = static_cast<float>(list.m_viewports[0].width);
        const float r = projected[3] != 0.0f ? std::fabs(width * tuning.ssaoRadius * projected[0] / projected[3])
                                             : 0.0f;
        constants.params[3] = r * tuning.ssaoRadiusScale;
        // A signed difference: view depths of -100 and -1 give -99.
        constants.zFar = farDepth - nearDepth;
        constants.minSamples = 4.0f;
        constants.baseSamples = 10.0f;
    }
    // The size is taken from the sample texture for both programs, which works because both noise
    // textures share one size. At 4 x 4 all four values are 0.25.
    const auto& sampleDesc = m_samples->GetDesc();
    constants.inverseNoiseSize[0] = 1.0f / static_cast<float>(sampleDesc.width);
    constants.inverseNoiseSize[1] = 1.0f / static_cast<float>(sampleDesc.width);
    constants.inverseNoiseSize[2] = 1.0f / static_cast<float>(sampleDesc.width);
    constants.inverseNoiseSize[3] = 1.0f / static_cast<float>(sampleDesc.height);
    m_lastConstants = constants;
    if (m_constants.Upload(sizeof constants, &constants) && m_constants.GetCurrent() != nullptr)
        pipeline->m_bindingGroups[0].uniformBuffers.Set(kSsaoBinding, m_constants.GetCurrent());

    render::RenderTarget_OGL* input = m_input.Get();
    const bool sampled = programType == static_cast<std::uint32_t>(ProgramType::Ssao);
    static const render::HashedName normalName("uNormalTexture");
    static const render::HashedName depthName("uDepthTexture");
    static const render::HashedName noiseName("uNoiseTexture");
    pipeline->SetTexture(0, input->GetColourTextures()[0], program->gl.GetUniformLocation(normalName), nullptr);
    pipeline->SetTexture(1, input->GetDepthStencilTexture(), program->gl.GetUniformLocation(depthName),
                         SsaoNearestClamp());
    pipeline->SetTexture(2, sampled ? m_samples.Get() : m_rotations.Get(), program->gl.GetUniformLocation(noiseName),
                         nullptr);
    renderer.context->DrawArrays(state, kSsaoTriangleStrip, 4);
    // Detaches the borrowed member before Release, so that the state no longer points at it.
    state.m_vertexInputState = nullptr;
    state.Release();
    ++m_occlusionDraws;
    return true;
}

// Blurs the output in place by way of a temporary of the same description: the first pass reads
// the output and writes the temporary, the second goes back. No draw therefore reads the texture
// it writes.
void SSAOPass::Blur(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list)
{
    if (m_pool == nullptr || renderer.shaders == nullptr || renderer.context == nullptr)
        return;
    render::Texture_OGL* outputTexture =
        m_output->GetColourTextures().empty() ? nullptr : m_output->GetColourTextures()[0];
    if (outputTexture == nullptr)
        return;
    render::TextureDesc none;
    kor::shared_ptr<render::RenderTarget_OGL> temporary =
        m_pool->Acquire("SSAOBlur", kSsaoTexture2D, &outputTexture->GetDesc(), 1, none, 0, false);
    if (!temporary || temporary->GetColourTextures().empty())
        return;

    math::Matrix4 inverse = list.m_view.projection;
    math::Matrix4Inverse(inverse);
    const float a = SsaoViewDepth(inverse, 1.0f);
    const float b = SsaoViewDepth(inverse, -1.0f);
    const AmbientOcclusionTuning defaults;
    const AmbientOcclusionTuning& tuning = m_tuning != nullptr ? *m_tuning : defaults;
    // For a perspective projection the first three values suffice to turn a depth d in 0..1 into
    // view depth, as a b / ((b - a) d + a). With a = -100 and b = -1 they are 100, 99 and -100: d
    // = 0 gives -1 and d = 1 gives -100.
    const float blurParams[4] = {a * b, b - a, a, tuning.blurSharpness};

    render::RenderTarget_OGL* input = m_input.Get();
    static const render::HashedName normalName("uNormalTexture");
    static const render::HashedName depthName("uDepthTexture");
    static const render::HashedName ssaoName("uSSAOTexture");
    for (int pass = 0; pass < 2; ++pass) {
        render::Texture_OGL* read = pass == 0 ? outputTexture : temporary->GetColourTextures()[0];
        render::RenderTarget_OGL* write = pass == 0 ? temporary.Get() : m_output.Get();
        if (pass == 1)
            m_filter.Set(Feature::BLUR_VERTICAL);
        FeatureMask mask = registry.GetEnabled() & m_filter;
        const ShaderManager::ProgramHandle& handle = renderer.shaders->GetProgram(
            static_cast<std::uint32_t>(ProgramType::GeometryAwareBlur), &registry, mask, *m_vertexLayout, 0,
            kSsaoBuildTag);
        ShaderProgram* program = handle.Get();
        // Leaves the loop rather than the function, so the filter bit and the lease are still
        // cleaned up. The output then keeps its unblurred image, since the first pass writes only
        // the temporary.
        if (program == nullptr || program->gl.GetGLProgram() == 0)
            break;
        render::DrawState state(drawState);
        SetFullscreenStates(state);
        // The lookup follows the texture being read in this pass and must be set before
        // ApplyEffects.
        SetViewportLookup(registry, list, static_cast<float>(read->GetDesc().width),
                          static_cast<float>(read->GetDesc().height));
        render::OutputState* output = state.GetOutputState();
        // Replaces the target that Begin set, on this pass's copy only.
        output->SetRenderTarget(write);
        render::PipelineState* pipeline = state.GetPipelineState();
        pipeline->m_program = &program->gl;
        if (state.m_ownsVertexInputState && state.m_vertexInputState != nullptr)
            render::GetVertexInputStatePool().Free(state.m_vertexInputState);
        render::BufferInterface_OGL* streams[] = {&m_quadGeometry.GetPositionsUv()};
        m_blurInput.SetVertexBuffers(m_vertexLayout, 1, streams);
        state.m_vertexInputState = &m_blurInput;
        state.m_ownsVertexInputState = false;
        registry.ApplyEffects(state, *renderer.context, *program, mask);
        pipeline->SetTexture(0, input->GetColourTextures()[0], program->gl.GetUniformLocation(normalName), nullptr);
        pipeline->SetTexture(1, input->GetDepthStencilTexture(), program->gl.GetUniformLocation(depthName),
                             SsaoNearestClamp());
        pipeline->SetTexture(2, read, program->gl.GetUniformLocation(ssaoName), SsaoNearestClamp());
        if (registry.HasUniformBuffers()) {
            const std::int32_t block = program->gl.GetUniformBlockIndex(SsaoBlurBlockName());
            if (block >= 0)
                render::BindUniformBlock(program->gl.GetGLProgram(), block, kSsaoBlurBinding);
            const std::int32_t constantsBlock = program->gl.GetUniformBlockIndex(SsaoBlockName());
            if (constantsBlock >= 0)
                render::BindUniformBlock(program->gl.GetGLProgram(), constantsBlock, kSsaoBinding);
        }
        // Nothing is uploaded here: this is the buffer of the last occlusion draw, which in mode 3
        // is the one for the second radius.
        if (m_constants.GetCurrent() != nullptr)
            pipeline->m_bindingGroups[0].uniformBuffers.Set(kSsaoBinding, m_constants.GetCurrent());
        // Both passes upload the same 16 bytes, as the parameters do not depend on the direction.
        if (m_blurConstants.Upload(sizeof blurParams, blurParams) && m_blurConstants.GetCurrent() != nullptr)
            pipeline->m_bindingGroups[0].uniformBuffers.Set(kSsaoBlurBinding, m_blurConstants.GetCurrent());
        renderer.context->DrawArrays(state, kSsaoTriangleStrip, 4);
        state.m_vertexInputState = nullptr;
        state.Release();
        ++m_blurDraws;
    }
    // Also reached after an early break. A bit left set would carry over into later draws of this
    // pass.
    m_filter.Clear(Feature::BLUR_VERTICAL);
    m_pool->Release(temporary);
}

}  // namespace kor::graphics

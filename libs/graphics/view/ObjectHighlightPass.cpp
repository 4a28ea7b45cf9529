/*
 * Draws outlines and silhouettes of highlighted objects into textures as large as the scene depth
 * and later blends both over a destination. Prepare matches the targets to the main target's
 * depth, Begin brings that depth to the outline target, and Render draws the outlines, blurs them,
 * then draws the silhouettes. The blur borrows the silhouette texture as its scratch surface, so
 * outlines must be finished before silhouettes start. Two content flags carry over between frames
 * and decide which target needs a clear. With a multisampled scene the silhouettes get a target of
 * their own, which Composite resolves before it draws the two layers.
 */
#include "graphics/view/ObjectHighlightPass.h"

#include "core/log/Logger.h"
#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/OcclusionBuffer.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/postprocess/PostProcessQuadDraw.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/commands/RenderCommand.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <string>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kHighlightTexture2D = 0x0DE1;
constexpr std::uint32_t kHighlightBilateralFragment = 5;
// OpenGL buffer bits: 0x4000 selects colour and 0x100 depth. The colour bit serves the clears and
// also the silhouette resolve in Composite.
constexpr std::uint32_t kHighlightClearColour = 0x4000;
constexpr std::uint32_t kHighlightBlitDepth = 0x100;
// Indices into the blend, raster and depth-stencil arrays of the state library, as
// HighlightPresets uses them. They must match the order in which the library fills those arrays.
constexpr int kHighlightBlendOff = 0;
constexpr int kHighlightBlendAlpha = 2;
constexpr int kHighlightRasterFilled = 0;
constexpr int kHighlightRasterOffset = 4;
constexpr int kHighlightDepthLessEqual = 7;
constexpr int kHighlightDepthLess = 4;
constexpr int kHighlightDepthOff = 6;

// The device can exist before its capabilities are probed, so both are required before InitBlur
// builds programs.
bool HighlightDeviceReady()
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    return device != nullptr && device->deviceCaps.m_probed;
}

// Clears colour alone: the mask leaves out depth, so the 1.0f and the 0 have no effect. This
// matters because the outline target's depth is either the scene's own depth texture or the copy
// that Begin has just blitted, and the draws after the clear still test against it.
void HighlightClear(render::RenderContext& context, render::RenderTarget_OGL* target)
{
    const render::ClearColourValue transparent{};
    context.Clear(target, &transparent, 1, 1.0f, 0, kHighlightClearColour);
}

// Answers the first colour texture, or null for an empty pointer or a target without colour
// textures, so callers need one null check for both cases.
render::Texture_OGL* HighlightColour(const kor::shared_ptr<render::RenderTarget_OGL>& target)
{
    if (!target || target->GetColourTextures().empty())
        return nullptr;
    return target->GetColourTextures()[0];
}

// Sets the chosen library states on the pipeline; a negative index leaves that state as it is. The
// three override flags are dropped in either case, so that an earlier override does not win over
// the preset. Without a state library only the flags change.
void HighlightPresets(render::DrawState& state, int blend, int depthStencil, int raster)
{
    render::PipelineState* pipeline = state.GetPipelineState();
    pipeline->m_hasBlendOverride = false;
    pipeline->m_hasDepthStencilOverride = false;
    pipeline->m_hasRasterOverride = false;
    if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get()) {
        if (blend >= 0)
            pipeline->m_blend = &library->m_blendStates[blend];
        if (depthStencil >= 0)
            pipeline->m_depthStencil = &library->m_depthStencilStates[depthStencil];
        if (raster >= 0)
            pipeline->m_raster = &library->m_rasterStates[raster];
    }
}

// A colour target of one RGBA8 texture (samples as given) and, when depth is given, a depth
// texture of its description with one sample; made at once, false on failure.
kor::shared_ptr<render::RenderTarget_OGL> MakeHighlightTarget(const char* name, std::int32_t width,
                                                              std::int32_t height, std::int32_t samples,
                                                              const render::TextureDesc* depth)
{
    render::TextureDesc colour;
    colour.width = width;
    colour.height = height;
    colour.format = render::TextureFormat_RGBA8;
    colour.samples = samples;
    colour.renderTargetAttachment = 1;
    render::TextureDesc depthDesc;
    if (depth != nullptr) {
        depthDesc = *depth;
        // The caller may pass the description of a multisampled depth, but the colour beside it
        // has one sample here, and the attachments of one framebuffer must agree in sample count.
        depthDesc.samples = 1;
        depthDesc.renderTargetAttachment = 1;
    }
    auto target = kor::MakeShared<render::RenderTarget_OGL>();
    if (!target->Initialise(name, kHighlightTexture2D, &colour, 1, depthDesc, render::RenderTargetFlag_Synchronous))
        return {};
    return target;
}

// A target without textures of its own: its framebuffer is made (on the render thread) before
// attachments are given to it.
kor::shared_ptr<render::RenderTarget_OGL> MakeBareHighlightTarget(const char* name)
{
    auto target = kor::MakeShared<render::RenderTarget_OGL>();
    target->SetName(name);
    target->SetFlags(0);
    if (render::RenderContext* context = render::MainContext()) {
        // The command captures the shared pointer by value, which keeps the target alive until the
        // render thread has run it, even if the pass drops its own reference first. The check
        // inside keeps an existing framebuffer from being made twice.
        context->Submit(render::RenderCommand::FromCallable([target](render::RenderContext& c) {
            if (target->GetFramebuffer() == 0)
                target->CreateFramebuffer(c);
        }));
    }
    return target;
}

// Frees the GL objects explicitly before the reference goes, so their release does not wait for
// the last holder. Afterwards the pointer is empty, which makes a second call harmless.
void ReleaseHighlightTarget(kor::shared_ptr<render::RenderTarget_OGL>& target)
{
    if (target)
        target->ReleaseGLObjects();
    target = {};
}

}  // namespace

ObjectHighlightPass::ObjectHighlightPass() : ScenePass(PassType_ObjectHighlight), m_listener(*this)
{
    // Without a device the listener stays unregistered, and the destructor reads the same flag to
    // know whether there is anything to remove. The listener ages the blur constant cache once for
    // each presented frame.
    if (render::RenderDevice* device = render::RenderDevice::Get()) {
        device->AddListener(&m_listener);
        m_listener.registered = true;
    }
    m_enabled = true;
}

ObjectHighlightPass::~ObjectHighlightPass()
{
    ReleaseResources();
    m_mainTarget = {};
    // The listener holds a reference to this pass, so it has to leave the device's list before the
    // pass is gone. The device is looked up again because it may have been destroyed earlier.
    if (m_listener.registered) {
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->RemoveListener(&m_listener);
        m_listener.registered = false;
    }
}

// Builds two programs from one fragment text, differing only in a define. When the device is not
// ready it returns before releasing anything, so programs built earlier stay in place.
bool ObjectHighlightPass::InitBlur()
{
    if (!HighlightDeviceReady())
        return false;
    ReleasePostProgram(m_blurProgram);
    ReleasePostProgram(m_clampedBlurProgram);
    const std::string text(ShaderLibrary::Get().GetFragment(kHighlightBilateralFragment));
    const std::string header = PostFragmentHeader();
    m_blurProgram = BuildPostQuadProgram(header + text);
    // The define has to precede the text, since the preprocessor only sees it from that point on.
    m_clampedBlurProgram = BuildPostQuadProgram(header + "#define ENABLE_BILATERAL_BLUR_REGION_CLAMP 1\n" + text);
    // The array holds copies of the pointers, so the members take its entries back after the wait,
    // and the returned check tests what the wait left there.
    kor::shared_ptr<render::ShaderProgram_OGL> programs[] = {m_blurProgram, m_clampedBlurProgram};
    WaitForPostPrograms(programs);
    m_blurProgram = programs[0];
    m_clampedBlurProgram = programs[1];
    if (!m_blurLayout)
        m_blurLayout = MakePostProcessVertexLayout();
    return m_blurProgram && m_clampedBlurProgram;
}

void ObjectHighlightPass::RecreateIfEnabled()
{
    m_blurBlockSize = kBlurBlockSize;
    // The result is not needed here: BilateralBlur leaves early when its program is null, and the
    // outlines are then shown unblurred.
    InitBlur();
    if (m_enabled)
        CreateOcclusionBuffer();
}

// Gives up programs, targets and cached constants but keeps m_mainTarget, so a later Prepare can
// make the targets again. The blur programs come back only through InitBlur.
void ObjectHighlightPass::ReleaseResources()
{
    ReleasePostProgram(m_blurProgram);
    ReleasePostProgram(m_clampedBlurProgram);
    ReleaseTargets();
    ScenePass::ReleaseResources();
    m_blurConstants.ReleaseDeferred();
    m_blurInput.Reset();
}

std::string ObjectHighlightPass::DescribeTargets() const
{
    if (!m_outline)
        return "none";
    if (!m_msaaSilhouette)
        return "single-sample";
    const render::Texture_OGL* colour = HighlightColour(m_msaaSilhouette);
    return std::to_string(colour != nullptr ? colour->GetDesc().samples : 0) + "-sample";
}

// The blur targets own no textures: they borrow the colour textures of m_outline and m_silhouette.
// They are detached first, so that releasing their GL objects concerns the framebuffers alone.
void ObjectHighlightPass::ReleaseBlurTargets()
{
    for (kor::shared_ptr<render::RenderTarget_OGL>* target : {&m_blurA, &m_blurB}) {
        if (*target) {
            (*target)->DetachAll();
            (*target)->ReleaseGLObjects();
        }
        *target = {};
    }
}

void ObjectHighlightPass::ReleaseTargets()
{
    // Blur targets go first because they refer to textures of the outline and silhouette targets
    // released below.
    ReleaseBlurTargets();
    // In a single-sample scene m_depthSource is the outline target itself and is released as such
    // below. Only the separate target of a multisampled scene, which borrows the scene depth, is
    // detached and released here.
    if (m_depthSource && m_depthSource != m_outline) {
        m_depthSource->DetachAll();
        m_depthSource->ReleaseGLObjects();
    }
    m_depthSource = {};
    ReleaseHighlightTarget(m_msaaSilhouette);
    ReleaseHighlightTarget(m_outline);
    ReleaseHighlightTarget(m_silhouette);
}

// Wraps the two existing colour textures in framebuffers without depth: m_blurA writes the outline
// texture, m_blurB the silhouette texture. Leaving depth off lets the blur sample the depth
// texture while drawing, which would be a feedback loop if it were attached as well. On failure
// both targets are dropped, and Prepare tries again.
bool ObjectHighlightPass::CreateBlurTargets()
{
    if (!m_outline || !m_silhouette)
        return false;
    ReleaseBlurTargets();
    render::Texture_OGL* outline = HighlightColour(m_outline);
    render::Texture_OGL* silhouette = HighlightColour(m_silhouette);
    m_blurA = MakeBareHighlightTarget("");
    m_blurB = MakeBareHighlightTarget("");
    if (outline == nullptr || silhouette == nullptr || !m_blurA->SetColourTextures(&outline, 1) ||
        !m_blurB->SetColourTextures(&silhouette, 1)) {
        ReleaseBlurTargets();
        return false;
    }
    return true;
}

// Runs each time the targets are kept or made, since the scene may supply another depth texture of
// the same size. The order counts: in a single-sample scene the first step puts the scene depth on
// m_outline, and the second reads it back from there for the silhouette. In a multisampled scene
// the second step finds the outline's own single-sample depth instead.
void ObjectHighlightPass::AttachDepth(render::Texture_OGL* sceneDepth)
{
    if (m_depthSource)
        m_depthSource->SetDepthStencilTexture(sceneDepth);
    if (m_silhouette && m_outline)
        m_silhouette->SetDepthStencilTexture(m_outline->GetDepthStencilTexture());
    if (m_msaaSilhouette)
        m_msaaSilhouette->SetDepthStencilTexture(sceneDepth);
}

// The new target has no depth until AttachDepth runs, so callers must follow up with it.
bool ObjectHighlightPass::RemakeMultisampledSilhouette(std::int32_t width, std::int32_t height, std::int32_t samples)
{
    ReleaseHighlightTarget(m_msaaSilhouette);
    m_msaaSilhouette = MakeHighlightTarget("ObjectHighlight_MSAASilhouetteRT", width, height, samples, nullptr);
    return bool(m_msaaSilhouette);
}

bool ObjectHighlightPass::EnsureTargets(render::Texture_OGL* sceneDepth)
{
    if (sceneDepth == nullptr)
        return false;
    const render::TextureDesc& depth = sceneDepth->GetDesc();
    const std::int32_t width = depth.width;
    const std::int32_t height = depth.height;
    const std::int32_t samples = depth.samples;
    // Sample counts 0 and 1 both mean a single-sample scene.
    const bool multisampled = samples >= 2;

    render::Texture_OGL* outlineColour = HighlightColour(m_outline);
    // The current mode is read from the targets themselves: a depth source apart from the outline
    // exists only in multisampled mode. For example, going from 4 to 8 samples at the same size
    // keeps the outline and remakes one target, while going from 4 to 1 remakes them all.
    const bool presentMultisampled = m_depthSource && m_depthSource != m_outline;
    if (outlineColour != nullptr && presentMultisampled == multisampled && outlineColour->GetDesc().width == width &&
        outlineColour->GetDesc().height == height) {
        // Only the sample count changed: the multisampled silhouette alone is made again.
        render::Texture_OGL* msaa = HighlightColour(m_msaaSilhouette);
        if (msaa != nullptr && msaa->GetDesc().samples != samples &&
            !RemakeMultisampledSilhouette(width, height, samples)) {
            ReleaseTargets();
            return false;
        }
        AttachDepth(sceneDepth);
        return true;
    }

    ReleaseTargets();
    // New textures have undefined contents, so both are marked as holding something, which forces
    // a clear before their first use.
    m_outlineHasContent = true;
    m_silhouetteHasContent = true;
    if (!multisampled) {
        m_silhouette = MakeHighlightTarget("ObjectHighlight_SilhouetteRT", width, height, 1, nullptr);
        m_outline = MakeHighlightTarget("ObjectHighlight_OutlineRT", width, height, 1, nullptr);
        // Sharing the pointer makes AttachDepth put the scene depth straight onto the outline
        // target, so no depth copy is needed in this mode.
        m_depthSource = m_outline;
    } else {
        if (RemakeMultisampledSilhouette(width, height, samples)) {
            m_depthSource = MakeBareHighlightTarget("ObjectHighlight_UnresolvedRT");
            m_silhouette = MakeHighlightTarget("ObjectHighlight_SilhouetteRT", width, height, 1, nullptr);
            // Passing the scene's depth description gives the outline a depth texture of the same
            // format with one sample, which Begin fills by a blit.
            m_outline = MakeHighlightTarget("ObjectHighlight_OutlineRT", width, height, 1, &depth);
        }
    }
    if (!m_silhouette || !m_outline || !m_depthSource) {
        ReleaseTargets();
        return false;
    }
    // A clear is skipped while a target is known to be empty, so its contents have to last from
    // one frame to the next.
    m_outline->SetFlags(m_outline->GetFlags() | render::RenderTargetFlag_KeepContents);
    m_silhouette->SetFlags(m_silhouette->GetFlags() | render::RenderTargetFlag_KeepContents);
    AttachDepth(sceneDepth);
    return CreateBlurTargets();
}

void ObjectHighlightPass::Prepare(Renderer& renderer, EffectRegistry& registry, const RenderList& list,
                                  BucketTable* tables)
{
    // A pass that lost its main target (or its targets) comes back as soon as the target does;
    // the targets are tried again then.
    render::Texture_OGL* sceneDepth = m_mainTarget ? m_mainTarget->GetDepthStencilTexture() : nullptr;
    m_active = sceneDepth != nullptr;
    if (m_active && EnsureTargets(sceneDepth)) {
        if (!m_loggedTargets) {
            m_loggedTargets = true;
            core::Logger::Get().Write("object highlight: targets " + DescribeTargets(), kLogInfo);
        }
        ScenePass::Prepare(renderer, registry, list, tables);
        // Blur targets that could not be made are tried again the next frame.
        m_blurEnabled = (m_blurA && m_blurB) || CreateBlurTargets();
        return;
    }
    // Reached when the scene depth is missing or a target could not be made. Everything is dropped
    // and the pass turned off, so Begin and Composite refuse to work until a later Prepare
    // succeeds.
    ReleaseTargets();
    m_active = false;
}

bool ObjectHighlightPass::Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry&,
                                const RenderList& list, BucketTable*)
{
    if (!m_active || !m_outline || !m_silhouette || list.m_viewports.empty())
        return false;
    SetOutput(drawState, m_outline.Get(), list.m_viewports[0]);
    HighlightPresets(drawState, kHighlightBlendOff, -1, kHighlightRasterFilled);
    // Only a multisampled scene needs this copy, and it must come before Render: the outlines are
    // depth-tested against it, the blur samples it, and the single-sample silhouette target shares
    // it.
    if (context != nullptr && m_depthSource && m_depthSource != m_outline) {
        // The scene depth resolved into the outline target's own depth, whole.
        const render::Texture_OGL* colour = HighlightColour(m_outline);
        const std::int32_t whole[4] = {0, 0, colour->GetDesc().width, colour->GetDesc().height};
        context->BlitRenderTarget(m_depthSource.Get(), m_outline.Get(), kHighlightBlitDepth, 0, whole, whole);
    }
    return true;
}

void ObjectHighlightPass::Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                                 const RenderList& list, BucketTable* tables)
{
    if (tables == nullptr || renderer.context == nullptr)
        return;
    // Occlusion results come from another pass, so they are used only if that pass exists, reports
    // them stable for this list, and this pass is enabled and has objects.
    ScenePass* source = GetOcclusionSourcePass(renderer);
    const bool occlusion = source != nullptr && m_enabled && HasObjects() && IsCpuOcclusionAvailable() &&
                           list.m_occlusion && source->IsOcclusionStable(list);
    OcclusionBuffer* buffer = source != nullptr ? &source->GetOcclusionBuffer() : nullptr;
    // Outlines come first because their blur overwrites the silhouette texture. In the reverse
    // order a single-sample scene would lose its silhouettes.
    DrawOutlines(renderer, drawState, registry, list, tables, occlusion, buffer);
    DrawSilhouettes(renderer, drawState, registry, list, tables, occlusion, buffer);
}

void ObjectHighlightPass::DrawOutlines(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                                       const RenderList& list, BucketTable* tables, bool occlusion,
                                       OcclusionBuffer* buffer)
{
    render::RenderContext& context = *renderer.context;
    // Composite draws this texture whether or not the frame had outlines, so the previous frame's
    // must go. The flag is lowered after the clear and raised again only when the bucket has
    // entries, so a run of frames without outlines clears once.
    if (m_outlineHasContent) {
        HighlightClear(context, m_outline.Get());
        ++m_counts.outlineClears;
        m_outlineHasContent = false;
    }
    if (tables[GetPassType()][kOutlineBucket].entries.empty())
        return;
    m_outlineHasContent = true;
    render::DrawState state(drawState);
    state.GetOutputState()->SetRenderTarget(m_outline.Get());
    HighlightPresets(state, -1, kHighlightDepthLessEqual, kHighlightRasterOffset);
    DrawBucket(renderer, state, registry, list, tables, kOutlineBucket, occlusion, buffer);
    state.Release();
    if (m_blurEnabled) {
        // The blur covers just the viewport that was drawn, taken from the output state or,
        // failing that, from the list.
        const render::OutputState* output = drawState.m_outputState;
        render::Viewport region{};
        if (output != nullptr && !output->m_viewports.empty())
            region = output->m_viewports[0];
        else if (!list.m_viewports.empty())
            region = list.m_viewports[0];
        BilateralBlur(context, region.x, region.y, region.width, region.height);
    }
}

void ObjectHighlightPass::DrawSilhouettes(Renderer& renderer, render::DrawState& drawState,
                                          EffectRegistry& registry, const RenderList& list, BucketTable* tables,
                                          bool occlusion, OcclusionBuffer* buffer)
{
    render::RenderTarget_OGL* target = m_msaaSilhouette ? m_msaaSilhouette.Get() : m_silhouette.Get();
    // The flag may come from the last frame's silhouettes or from this frame's blur, which used
    // the single-sample texture. With a multisampled target the clear goes to that target, and
    // Composite's resolve replaces the blur remains in the other.
    if (m_silhouetteHasContent) {
        HighlightClear(*renderer.context, target);
        ++m_counts.silhouetteClears;
        m_silhouetteHasContent = false;
    }
    // Without silhouettes bucket 12's second entries are not drawn either.
    if (tables[GetPassType()][kSilhouetteBucket].entries.empty())
        return;
    m_silhouetteHasContent = true;
    render::DrawState state(drawState);
    state.GetOutputState()->SetRenderTarget(target);
    // By default the depth test is off, so silhouettes also show where scene geometry covers the
    // object.
    if (m_silhouetteDepthTest)
        HighlightPresets(state, -1, kHighlightDepthLessEqual, kHighlightRasterFilled);
    else
        HighlightPresets(state, -1, kHighlightDepthOff, -1);
    DrawBucket(renderer, state, registry, list, tables, kSilhouetteBucket, occlusion, buffer);
    // The second bucket is drawn over the first with a strict comparison: a fragment at exactly
    // the stored depth passes LessEqual but fails Less.
    HighlightPresets(state, -1, kHighlightDepthLess, kHighlightRasterOffset);
    DrawBucket(renderer, state, registry, list, tables, kSilhouetteDepthBucket, occlusion, buffer);
    state.Release();
    ++m_counts.silhouetteDraws;
}

void ObjectHighlightPass::BilateralBlur(render::RenderContext& context, std::int32_t x, std::int32_t y,
                                        std::int32_t width, std::int32_t height)
{
    render::Texture_OGL* outline = HighlightColour(m_outline);
    render::Texture_OGL* silhouette = HighlightColour(m_silhouette);
    render::Texture_OGL* depth = m_outline ? m_outline->GetDepthStencilTexture() : nullptr;
    if (outline == nullptr || silhouette == nullptr || !m_blurA || !m_blurB || width <= 0 || height <= 0)
        return;
    const auto w = static_cast<float>(outline->GetDesc().width);
    const auto h = static_cast<float>(outline->GetDesc().height);
    // A region is clamped unless it covers the whole texture. For a 1000 by 500 texture, x 250, y
    // 0, width 500 and height 500 give the constants 0.25, 0, 0.5 and 1; the whole texture gives
    // four zeros and the plain program.
    const bool clamped = x != 0 || y != 0 || width != outline->GetDesc().width || height != outline->GetDesc().height;
    render::ShaderProgram_OGL* program = clamped ? m_clampedBlurProgram.Get() : m_blurProgram.Get();
    if (program == nullptr)
        return;
    const float region[4] = {clamped ? static_cast<float>(x) / w : 0.0f, clamped ? static_cast<float>(y) / h : 0.0f,
                             clamped ? static_cast<float>(width) / w : 0.0f,
                             clamped ? static_cast<float>(height) / h : 0.0f};
    std::copy(region, region + 4, m_lastRegion);
    const render::Viewport viewport{x, y, width, height, 0.0f, 1.0f};
    const auto pass = [&](render::RenderTarget_OGL* to, render::Texture_OGL* from, float dx, float dy) {
        // Eight floats make the 32 bytes of kBlurBlockSize: step and depth falloff in the first
        // four, region in the last four. A change to this layout must be matched by the block size
        // and by both uniforms below.
        const float block[8] = {dx, dy, kDepthFalloff, 0.0f, region[0], region[1], region[2], region[3]};
        const PostQuadTexture textures[] = {{"sSourceTex", from, &PostNearestClamp()},
                                            {"sDepthTex", depth, &PostNearestClamp()}};
        PostQuadDraw draw;
        draw.program = program;
        draw.target = to;
        draw.viewport = viewport;
        // Without a depth texture the count of 1 hides the second entry, so a null texture is not
        // handed on.
        draw.textures = std::span<const PostQuadTexture>(textures, depth != nullptr ? 2 : 1);
        draw.blockName = "BilateralBlur";
        draw.constants = block;
        draw.constantsSize = m_blurBlockSize;
        draw.cache = &m_blurConstants;
        // Supplies the same eight floats as two plain vec4 uniforms. A negative location means the
        // program has no such active uniform, as with a region the plain variant does not use, and
        // it is skipped.
        draw.plainConstants = [&block](render::ShaderProgram_OGL& gl) {
            static constexpr render::HashedName kDirection("uBilateralBlurDirectionAndDepthFalloff");
            static constexpr render::HashedName kRegion("uBilateralBlurRegion");
            if (const std::int32_t location = gl.GetUniformLocation(kDirection); location >= 0)
                gl.SetUniformVec4(location, block);
            if (const std::int32_t location = gl.GetUniformLocation(kRegion); location >= 0)
                gl.SetUniformVec4(location, block + 4);
        };
        DrawPostQuad(context, m_quad, m_blurInput, m_blurLayout, draw);
    };
    // The horizontal pass reads the outline and writes the silhouette texture, and the vertical
    // pass goes back the other way, so neither samples the texture it draws to and the result ends
    // up in the outline. The step is one texel: 0.001 for a width of 1000.
    pass(m_blurB.Get(), outline, 1.0f / w, 0.0f);
    pass(m_blurA.Get(), silhouette, 0.0f, 1.0f / h);
    // The silhouette target held the half-blurred outline: it is cleared before anything reads it
    // as a silhouette.
    m_silhouetteHasContent = true;
    ++m_counts.blurs;
    if (clamped)
        ++m_counts.clampedBlurs;
}

void ObjectHighlightPass::Composite(render::RenderContext& context, render::RenderTarget_OGL* destination,
                                    const render::Viewport& viewport)
{
    if (!m_active || !m_outline || !m_silhouette || destination == nullptr)
        return;
    // The textured quad samples single-sample textures only: a multisampled silhouette is resolved
    // into the single-sample silhouette target first.
    render::Texture_OGL* silhouette = HighlightColour(m_silhouette);
    render::Texture_OGL* outline = HighlightColour(m_outline);
    if (silhouette == nullptr || outline == nullptr)
        return;
    if (m_msaaSilhouette) {
        const std::int32_t whole[4] = {0, 0, silhouette->GetDesc().width, silhouette->GetDesc().height};
        // The resolve covers the whole target, so it also replaces the half-blurred outline that
        // the blur left in the single-sample silhouette.
        context.BlitRenderTarget(m_msaaSilhouette.Get(), m_silhouette.Get(), kHighlightClearColour, 0, whole, whole);
    }
    render::DrawState state;
    HighlightPresets(state, kHighlightBlendAlpha, kHighlightDepthOff, -1);
    // The region is the full texture while the viewport belongs to the destination, so the layers
    // are scaled if the two sizes differ.
    const render::QuadRect region{0, 0, silhouette->GetDesc().width, silhouette->GetDesc().height};
    m_quad.DrawTextureRegion(context, state, destination, silhouette, region, &viewport);
    m_quad.DrawTextureRegion(context, state, destination, outline, region, &viewport);
    state.Release();
    ++m_counts.composites;
}

}  // namespace kor::graphics

/*
 * Draws the lit scene bucket by bucket into the pass target, giving each bucket its own blend and
 * depth presets on a local draw state made from the caller's. Buckets 0, 1 and 3 and the sky map
 * come first, because the scene is then copied into the refraction target. DrawRefraction adds
 * buckets 7 and 2 to that copy before bucket 8 is drawn, and the remaining buckets follow on the
 * pass target. Bucket 6 comes last, over a fresh copy of everything drawn before it. The caustics
 * pass shares the presets but draws one bucket only.
 */
#include "graphics/view/ForwardLightingPass.h"

#include "core/log/Logger.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneStates.h"
#include "graphics/view/SkyBox.h"
#include "hal/render/RenderContext.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <map>
#include <string>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kRefraction = static_cast<std::uint32_t>(Feature::REFRACTION);
constexpr std::uint32_t kTransblurency = static_cast<std::uint32_t>(Feature::TRANSBLURENCY);
constexpr std::uint32_t kForwardSkyboxTexture = static_cast<std::uint32_t>(Feature::SKYBOX_TEXTURE_VISIBLE);
constexpr std::uint32_t kForwardViewTransforms = static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS);
constexpr std::uint32_t kForwardVolumetric = static_cast<std::uint32_t>(Feature::VOLUMETRIC_SCATTERING);
constexpr std::uint32_t kForwardNoShadowWork = 1u << 2;
// GL's colour bit (0x4000) and depth bit (0x100) together; the stencil bit is not among them, so
// scene copies carry no stencil.
constexpr std::uint32_t kColourAndDepth = 0x4100;
constexpr std::int32_t kSceneCopyOptions = 0x30000000;

// Presets of the default render-state library.
constexpr std::int32_t kBlendOff = 0;
constexpr std::int32_t kBlendAlpha = 2;
constexpr std::int32_t kBlendPremultiplied = 5;
constexpr std::int32_t kDepthLessWrite = 0;
constexpr std::int32_t kDepthLessNoWrite = 4;
constexpr std::int32_t kDepthNone = 6;
constexpr std::int32_t kDepthLessEqualNoWrite = 7;

// The whole of a target's first colour attachment as (x0, y0, x1, y1); false without one.
bool ForwardTargetRect(const render::RenderTarget_OGL* target, std::int32_t (&rect)[4])
{
    if (target == nullptr)
        return false;
    const render::AttachmentList& colours = target->GetColourTextures();
    if (colours.empty() || colours[0] == nullptr)
        return false;
    // The end values are exclusive: a 1280 x 720 attachment gives (0, 0, 1280, 720). On the false
    // returns above, rect keeps what the caller put in it.
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = colours[0]->GetDesc().width;
    rect[3] = colours[0]->GetDesc().height;
    return true;
}

// std::sort is not stable, so entries with equal keys may come out in any order.
void SortBucketAscending(Bucket& bucket)
{
    std::sort(bucket.entries.begin(), bucket.entries.end(),
              [](const DrawEntry& a, const DrawEntry& b) { return a.key < b.key; });
}

}  // namespace

ForwardLightingPass::ForwardLightingPass() : ScenePass(PassType_ForwardLighting) {}

bool ForwardLightingPass::Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry&,
                                const RenderList& list, BucketTable*)
{
    return BeginMainTarget(drawState, context, list);
}

// Walks this pass type's table in kDrawOrder, so items are submitted in the order of that list and
// not by bucket number. Entries without a source are skipped.
void ForwardLightingPass::SubmitBuckets(BucketTable* tables)
{
    BucketTable& table = tables[GetPassType()];
    for (std::uint32_t b : kDrawOrder) {
        for (DrawEntry& entry : table[b].entries) {
            if (entry.source != nullptr)
                entry.source->SubmitDrawItem(GetPassType(), entry.item);
        }
    }
    // The debug texture is refreshed only while its depth view is switched on and the occlusion
    // buffer has a size.
    if (m_enabled && m_hasObjects && m_occlusion.GetWidth() != 0 && m_occlusion.GetHeight() != 0 &&
        m_occlusion.m_showDepth)
        m_occlusion.RefreshDebugTexture();
}

// The presets are set on a local state, which starts from drawState and so draws to the caller's
// output. DrawRefraction relies on this to send buckets 7 and 2 to its own target.
void ForwardLightingPass::DrawWithPresets(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                                          const RenderList& list, BucketTable* tables, std::uint32_t bucket,
                                          std::int32_t blend, std::int32_t depthStencil, bool occlusionTest)
{
    render::DrawState state(drawState);
    SetScenePresets(state, blend, 0, depthStencil);
    DrawBucket(renderer, state, registry, list, tables, bucket, occlusionTest);
    state.Release();
}

void ForwardLightingPass::Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                                 const RenderList& list, BucketTable* tables)
{
    const bool test = WantsOcclusionTest(renderer, list, false);
    // After a depth pre-pass the stored depth is already that of the nearest opaque surface.
    // Drawing the same surface again gives an equal depth, which a strict less test would reject,
    // hence less-equal here.
    const std::int32_t opaqueDepth = list.m_depthPrepared ? kDepthLessEqualNoWrite : kDepthLessWrite;
    const std::int32_t transparentDepth = transparentDepthWrite ? kDepthLessWrite : kDepthLessNoWrite;
    DrawWithPresets(renderer, drawState, registry, list, tables, 0, kBlendOff, opaqueDepth, test);
    DrawWithPresets(renderer, drawState, registry, list, tables, 1, kBlendOff, opaqueDepth, test);
    {
        render::DrawState state(drawState);
        SetScenePresets(state, kBlendAlpha, 0, transparentDepth);
        // Sorted just before drawing, since blending depends on the order. This bucket goes
        // straight to DrawBucketEntries and gets no occlusion test here; GeometryPass may already
        // have removed its hidden entries.
        SortBucketAscending(tables[GetPassType()][3]);
        DrawBucketEntries(tables, renderer, state, list, 3, GetPassType(), registry);
        state.Release();
    }
    // The target bound in the draw state wins; the list's own target is used only when there is no
    // output state.
    render::RenderTarget_OGL* target =
        drawState.m_outputState != nullptr ? drawState.m_outputState->m_renderTarget : list.m_target;
    // The sky goes in before the scene copies so that they hold it too.
    DrawSkyMap(renderer, drawState, registry, list, target);
    RequestOcclusionDepth(renderer, registry, list, tables, renderer.GetSceneDepthTexture());
    CopySceneForRefraction(renderer.context, registry, list, target);
    // The refraction copy is made again so that it holds the haze.
    DrawVolumetricScattering(renderer, registry, list, target);
    CopySceneForRefraction(renderer.context, registry, list, target);
    // Bucket 7 is drawn after both scene copies and is therefore in neither of them, which is why
    // DrawRefraction draws it a second time into the refraction target.
    DrawWithPresets(renderer, drawState, registry, list, tables, 7, kBlendOff, kDepthLessWrite, test);
    DrawRefraction(renderer, drawState, registry, list, tables, test);
    DrawWithPresets(renderer, drawState, registry, list, tables, 8, kBlendOff, kDepthLessWrite, test);
    DrawWithPresets(renderer, drawState, registry, list, tables, 4, kBlendPremultiplied, kDepthLessWrite, test);
    DrawWithPresets(renderer, drawState, registry, list, tables, 2, kBlendAlpha, transparentDepth, test);
    DrawWithPresets(renderer, drawState, registry, list, tables, 5, kBlendPremultiplied, kDepthLessWrite, test);
    // Leaving here when bucket 6 is empty saves another copy of the whole target.
    if (tables[GetPassType()][6].entries.empty())
        return;
    const bool bends = registry.IsEnabled(kRefraction) && refractionTarget;
    NoteDistortionList(bends, target);
    if (bends) {
        // This replaces the earlier copy, so that it also holds buckets 7, 8, 4, 2 and 5. The null
        // rectangle takes the whole pass target, not just the viewport.
        CopyScene(renderer.context, target, refractionTarget.Get(), nullptr);
        DrawWithPresets(renderer, drawState, registry, list, tables, 6, kBlendAlpha, kDepthLessWrite, test);
    }
}

void ForwardLightingPass::NoteDistortionList(bool bends, const render::RenderTarget_OGL* target)
{
    // The reference picks the flag of the case at hand, so each case is logged at most once per
    // pass object and neither hides the other.
    bool& noted = bends ? m_distortionDrawnNoted : m_distortionSkippedNoted;
    if (noted)
        return;
    noted = true;
    std::string text = "forward pass: the distortion list ";
    const render::Texture_OGL* copy = nullptr;
    if (bends && !refractionTarget->GetColourTextures().empty())
        copy = refractionTarget->GetColourTextures()[0];
    std::int32_t rect[4] = {};
    if (copy != nullptr) {
        text += "bends the refraction copy of " + std::to_string(copy->GetDesc().width) + " x " +
                std::to_string(copy->GetDesc().height);
        // The rectangle starts at 0, 0, so its end values are the width and height. A log line may
        // read "bends the refraction copy of 960 x 540 made from the whole pass target of 1920 x
        // 1080".
        if (ForwardTargetRect(target, rect))
            text += " made from the whole pass target of " + std::to_string(rect[2]) + " x " + std::to_string(rect[3]);
    }
    else
        text += "is not drawn: no refraction copy";
    core::Logger::Get().Write(text, kLogInfo);
}

// Render ignores the result and repeats the scene copy whether or not the haze was drawn.
bool ForwardLightingPass::DrawVolumetricScattering(Renderer& renderer, EffectRegistry& registry, const RenderList& list,
                                                   render::RenderTarget_OGL* target)
{
    // Views that leave out shadow work (bit 2 of the list's flags) leave out the haze too.
    if (target == nullptr || renderer.context == nullptr || list.m_viewports.empty() ||
        !registry.IsEnabled(kForwardVolumetric) || (list.m_flags & kForwardNoShadowWork) != 0)
        return false;
    // The cast gives null both when no effect is registered and when it has another type; either
    // way the haze is left out.
    auto* effect = dynamic_cast<VolumetricScatteringEffect*>(registry.GetEffect(kForwardVolumetric));
    if (effect == nullptr || !effect->ShouldRun(registry))
        return false;
    if (!m_skyQuad)
        m_skyQuad = std::make_unique<render::QuadGeometry>();
    // Without a water-depth target the pass target itself supplies the depth.
    render::RenderTarget_OGL* depth = renderer.m_waterDepth ? renderer.m_waterDepth.Get() : target;
    if (!effect->Prepare(registry, *renderer.context, target, depth, list.m_viewports[0]))
        return false;
    effect->Render(registry, *renderer.context, target, list.m_viewports[0], *m_skyQuad);
    return true;
}

void ForwardLightingPass::DrawSkyMap(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                                     const RenderList& list, render::RenderTarget_OGL* target)
{
    // The sky manager's flag keeps the main map from being drawn into itself while it renders.
    if (target == nullptr || renderer.context == nullptr || renderer.skyBox == nullptr ||
        !registry.IsEnabled(kForwardSkyboxTexture) || list.m_viewports.empty())
        return;
    render::Texture_OGL* map = renderer.skyBox->FindMapTexture(-1);
    if (map == nullptr)
        return;
    // DrawVolumetricScattering uses the same quad, so whichever of the two runs first makes it.
    if (!m_skyQuad)
        m_skyQuad = std::make_unique<render::QuadGeometry>();
    render::DrawState state(drawState);
    // The quad lies at depth 1.0, so with less-equal it fills only pixels whose depth is still
    // 1.0. A strict less test would reject it everywhere, and since it writes no depth, later
    // buckets are tested against the scene alone.
    SetScenePresets(state, kBlendOff, 0, kDepthLessEqualNoWrite);
    m_skyQuad->DrawTextureAtDepth(*renderer.context, state, target, map, 1.0f, &list.m_viewports[0]);
    state.Release();
}

void ForwardLightingPass::CopyScene(render::RenderContext* context, render::RenderTarget_OGL* from,
                                    render::RenderTarget_OGL* to, const std::int32_t* rect)
{
    // The hook replaces the blit entirely: it runs even without a context and receives a null rect
    // unchanged.
    if (sceneCopy) {
        sceneCopy(from, to, rect);
        return;
    }
    if (context == nullptr)
        return;
    std::int32_t source[4] = {};
    std::int32_t destination[4] = {};
    if (!ForwardTargetRect(from, source) || !ForwardTargetRect(to, destination))
        return;
    // Only the source is narrowed; the destination stays the whole target, so the blit scales. A
    // 1920 x 1080 viewport copied to a 960 x 540 target is halved both ways.
    if (rect != nullptr)
        std::copy(rect, rect + 4, source);
    context->BlitRenderTarget(from, to, kColourAndDepth, kSceneCopyOptions, source, destination);
}

void ForwardLightingPass::CopySceneForRefraction(render::RenderContext* context, EffectRegistry& registry,
                                                 const RenderList& list, render::RenderTarget_OGL* passTarget)
{
    if (!registry.IsEnabled(kRefraction) || !refractionTarget || list.m_viewports.empty())
        return;
    const render::Viewport& viewport = list.m_viewports[0];
    // Turns origin and size into corners: a viewport at 100, 50 of 800 x 600 gives (100, 50, 900,
    // 650).
    const std::int32_t rect[4] = {viewport.x, viewport.y, viewport.x + viewport.width,
                                  viewport.y + viewport.height};
    CopyScene(context, passTarget, refractionTarget.Get(), rect);
}

// Completes the scene copy with buckets 7 and 2 and then makes the blurred layers. All of it
// serves bucket 8, so nothing is done when that bucket is empty.
void ForwardLightingPass::DrawRefraction(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                                         const RenderList& list, BucketTable* tables, bool occlusionTest)
{
    if (!registry.IsEnabled(kRefraction) || tables[GetPassType()][8].entries.empty() || !refractionTarget)
        return;
    render::RenderTarget_OGL* refraction = refractionTarget.Get();
    const render::AttachmentList& colours = refraction->GetColourTextures();
    if (colours.empty() || colours[0] == nullptr)
        return;
    const render::TextureDesc& desc = colours[0]->GetDesc();
    // REFRACTION stays off while the refraction target is the output, because GL leaves reading a
    // texture that is being drawn into undefined.
    FeatureOverrides overrides(registry, {{kRefraction, false}});
    render::DrawState state(drawState);
    const render::Viewport viewport{0, 0, desc.width, desc.height, 0.0f, 1.0f};
    SetOutput(state, refraction, viewport);
    auto* transforms = dynamic_cast<ViewTransformsEffect*>(registry.GetEffect(kForwardViewTransforms));
    render::ViewTransforms saved;
    if (transforms != nullptr) {
        // The view block is shared with later draws, so it is saved before it takes on the
        // refraction target's size.
        saved = transforms->m_block;
        transforms->SetViewport(viewport, static_cast<float>(desc.width), static_cast<float>(desc.height));
    }
    DrawWithPresets(renderer, state, registry, list, tables, 7, kBlendOff, kDepthLessWrite, occlusionTest);
    // Depth is written here whatever transparentDepthWrite says, unlike bucket 2 on the pass
    // target.
    DrawWithPresets(renderer, state, registry, list, tables, 2, kBlendAlpha, kDepthLessWrite, occlusionTest);
    if (transforms != nullptr) {
        transforms->m_block = saved;
        // Restoring the block changes only the CPU side; without this upload the uniform buffer
        // could keep the refraction target's size for the buckets that follow.
        if (registry.HasUniformBuffers())
            transforms->UploadBlock();
    }
    state.Release();
    overrides.Restore();
    if (!registry.IsEnabled(kTransblurency))
        return;
    // Layers must go upwards, since each is blurred from the one before. With a depth of 4, layers
    // 1, 2 and 3 read slices 0, 1 and 2 with sigma 2, 4 and 6; a depth of 1 makes none.
    for (std::int32_t layer = 1; layer < desc.depth; ++layer) {
        refraction->SetColourLayer(layer);
        if (layerBlur)
            layerBlur(renderer.context, refraction, colours[0], 2.0f * static_cast<float>(layer), layer - 1);
    }
    // Later copies and draws into this target must land in layer 0 again, the source of the blur
    // chain.
    refraction->SetColourLayer(0);
}

CausticsPass::CausticsPass() : ScenePass(PassType_Caustics) {}

bool CausticsPass::Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry&,
                         const RenderList& list, BucketTable*)
{
    return BeginMainTarget(drawState, context, list);
}

// Reads bucket 3 of the caustics table, not the forward one, with blending off, and applies no
// occlusion test.
void CausticsPass::Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                          const RenderList& list, BucketTable* tables)
{
    render::DrawState state(drawState);
    SetScenePresets(state, kBlendOff, 0, kDepthNone);
    DrawBucketEntries(tables, renderer, state, list, 3, GetPassType(), registry);
    state.Release();
}

}  // namespace kor::graphics

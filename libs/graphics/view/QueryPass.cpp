/*
 * Draws buckets 0 to 3 and then the query bucket into one depth target, so the queries run against
 * depth that is already there. Prepare settles the target from the mode: a pooled lease in mode 1,
 * the own target with the scene's depth attached in mode 2, nothing attached in mode 0. Begin,
 * Render and the size getters read that choice through GetPassTarget, so Prepare has to run before
 * Begin.
 */
#include "graphics/view/QueryPass.h"

#include "graphics/view/Bucket.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneStates.h"
#include "hal/render/RenderContext.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>

namespace kor::graphics {

namespace {
constexpr std::uint32_t kQueryPassTexture2D = 0x0DE1;  // GL_TEXTURE_2D
}  // namespace

// Enabled from the start by the flag alone: the pass makes no occlusion resources of its own.
QueryPass::QueryPass() : ScenePass(PassType_Query), m_ownTarget(kor::MakeShared<render::RenderTarget_OGL>())
{
    m_enabled = true;
}

QueryPass::~QueryPass()
{
    ReturnOcclusionDepth();
    if (m_ownTarget)
        m_ownTarget->ReleaseGLObjects();
    m_ownTarget = {};
}

void QueryPass::ReturnOcclusionDepth()
{
    // The pool is remembered from the lease because the destructor and DropTargets have no
    // renderer to ask for it; it must outlive a held lease.
    if (m_occlusionDepth && m_pool != nullptr)
        m_pool->Release(m_occlusionDepth);
    m_occlusionDepth = {};
}

void QueryPass::DetachOwnDepth()
{
    if (!m_ownTarget || m_ownTarget->GetDepthStencilTexture() == nullptr)
        return;
    m_ownTarget->SetColourTextures(nullptr, 0);
    m_ownTarget->SetDepthStencilTexture(nullptr);
}

bool QueryPass::EnsureOcclusionDepth(Renderer& renderer)
{
    render::Texture_OGL* sceneDepth = renderer.GetSceneDepthTexture();
    if (m_width == 0 || m_height == 0 || sceneDepth == nullptr)
        return false;
    if (m_occlusionDepth) {
        const render::Texture_OGL* depth = m_occlusionDepth->GetDepthStencilTexture();
        if (depth != nullptr && depth->GetDesc().width == m_width && depth->GetDesc().height == m_height)
            return true;
        ReturnOcclusionDepth();
    }
    // With the scene's depth detached first, a lease that fails leaves a pass target without
    // depth, and Begin then declines instead of drawing into the scene's depth.
    DetachOwnDepth();
    render::RenderTargetPool* pool = renderer.m_targetPool.get();
    if (pool == nullptr)
        return false;
    render::TextureDesc depthDesc;
    depthDesc.width = m_width;
    depthDesc.height = m_height;
    depthDesc.depth = 1;
    depthDesc.format = sceneDepth->GetDesc().format;
    depthDesc.samples = 1;
    depthDesc.renderTargetAttachment = 1;
    m_occlusionDepth = pool->Acquire("OcclusionDepth", kQueryPassTexture2D, nullptr, 0, depthDesc, 0, false);
    m_pool = pool;
    if (m_occlusionDepth)
        return true;
    ReturnOcclusionDepth();
    return false;
}

void QueryPass::Prepare(Renderer& renderer, EffectRegistry& registry, const RenderList& list, BucketTable* tables)
{
    ScenePass::Prepare(renderer, registry, list, tables);
    if (m_mode == 1) {
        EnsureOcclusionDepth(renderer);
        return;
    }
    // GetPassTarget prefers a held lease, so it has to go before mode 2 can use the own target.
    ReturnOcclusionDepth();
    if (m_mode == 2) {
        render::Texture_OGL* sceneDepth = renderer.GetSceneDepthTexture();
        // Attached again on each Prepare, so the own target follows a scene depth texture that has
        // been replaced.
        if (m_ownTarget && sceneDepth != nullptr)
            m_ownTarget->SetDepthStencilTexture(sceneDepth);
    } else {
        DetachOwnDepth();
    }
}

render::RenderTarget_OGL* QueryPass::GetPassTarget() const
{
    return m_occlusionDepth ? m_occlusionDepth.Get() : m_ownTarget.Get();
}

// Read from the attached texture, not from m_width: mode 2 reports the scene depth's size, while a
// default mode 1 lease reports 320.
std::int32_t QueryPass::GetTargetWidth() const
{
    const render::RenderTarget_OGL* target = GetPassTarget();
    const render::Texture_OGL* depth = target != nullptr ? target->GetDepthStencilTexture() : nullptr;
    return depth != nullptr ? depth->GetDesc().width : 0;
}

std::int32_t QueryPass::GetTargetHeight() const
{
    const render::RenderTarget_OGL* target = GetPassTarget();
    const render::Texture_OGL* depth = target != nullptr ? target->GetDepthStencilTexture() : nullptr;
    return depth != nullptr ? depth->GetDesc().height : 0;
}

bool QueryPass::Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry&,
                      const RenderList& list, BucketTable*)
{
    render::RenderTarget_OGL* target = GetPassTarget();
    if (m_mode == 0 || target == nullptr || target->GetDepthStencilTexture() == nullptr || list.m_viewports.empty())
        return false;
    SetOutput(drawState, target, render::Viewport{0, 0, GetTargetWidth(), GetTargetHeight(), 0.0f, 1.0f});
    SetScenePresets(drawState, 0, 0, 0);
    if (context != nullptr) {
        const std::uint32_t colours = static_cast<std::uint32_t>(target->GetColourTextures().size());
        if (colours > 0) {
            // Room for four clear values, so the count passed on is capped at 4 even if the target
            // holds more colour textures.
            render::ClearColourValue clear[4];
            for (render::ClearColourValue& value : clear)
                value = render::ClearColourValue{{0.0f, 0.0f, -1.0f, 0.0f}};
            context->Clear(target, clear, std::min<std::uint32_t>(colours, 4), 1.0f, 0, 0x4000);
        }
        // Only the leased depth is cleared. In mode 2 the depth belongs to the scene, and clearing
        // it would wipe what the queries are measured against. The 0x4000 bit is masked out
        // because colours were dealt with above.
        if (m_mode == 1 && m_occlusionDepth)
            context->Clear(target, nullptr, 0, 1.0f, 0, target->GetClearMask() & ~0x4000u);
    }
    return true;
}

void QueryPass::Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                       const RenderList& list, BucketTable* tables)
{
    const render::RenderTarget_OGL* target = GetPassTarget();
    if (m_mode == 0 || target == nullptr || target->GetDepthStencilTexture() == nullptr)
        return;
    const bool test = m_enabled && m_hasObjects && IsCpuOcclusionAvailable() && list.m_occlusion;
    ScenePass* source = GetOcclusionSourcePass(renderer);
    OcclusionBuffer* buffer = source != nullptr ? &source->GetOcclusionBuffer() : nullptr;
    // These buckets go first because mode 1 starts from a cleared depth: query objects drawn
    // earlier would find nothing in front of them.
    for (std::uint32_t bucket = 0; bucket < 4; ++bucket)
        DrawBucket(renderer, drawState, registry, list, tables, bucket, test, buffer, 1.0f);
    SortBucketByProgramDepth(renderer, tables, kQueryBucket);
    Bucket& queries = tables[GetPassType()][kQueryBucket];
    // This sort settles the final order, ascending by key; entries with equal keys may land either
    // way round, since std::sort is not stable.
    std::sort(queries.entries.begin(), queries.entries.end(),
              [](const DrawEntry& a, const DrawEntry& b) { return a.key < b.key; });
    DrawBucketEntries(tables, renderer, drawState, list, kQueryBucket, GetPassType(), registry);
}

// The own target is made only in the constructor, so after this call mode 2 has no target and
// Begin returns false, while mode 1 can still lease one.
void QueryPass::ReleaseResources()
{
    ReturnOcclusionDepth();
    if (m_ownTarget)
        m_ownTarget->ReleaseGLObjects();
    m_ownTarget = {};
    ScenePass::ReleaseResources();
}

}  // namespace kor::graphics

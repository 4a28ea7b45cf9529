/*
 * Draws the planar reflection in two stages: first the water clamp items and their particles, then
 * six scene buckets in a fixed order, each with its own blend preset. Between the two it requests
 * occlusion depth from the reflection map, when one is set. The bucket draws test against this
 * pass's own occlusion buffer, whose debug texture SubmitBuckets may refresh afterwards.
 */
#include "graphics/view/ReflectionPass.h"

#include "graphics/view/Bucket.h"
#include "graphics/view/PassType.h"
#include "graphics/view/ReflectionMapTarget.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneStates.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"

namespace kor::graphics {

namespace {

// Device preset numbers of the reflection draws.
constexpr std::int32_t kReflectionBlendOff = 0;
constexpr std::int32_t kReflectionBlendAlpha = 2;
constexpr std::int32_t kReflectionBlendPremultiplied = 5;
constexpr std::int32_t kReflectionBlendColourOnly = 10;

// One step of the bucket order: the last three steps draw bucket 4 with preset 5, bucket 2 with
// preset 2 and bucket 5 with preset 5.
struct ReflectionBucketDraw {
    std::uint32_t bucket;
    std::int32_t blend;
};

// Opaque first, then the blended buckets: 2 after 3 and 4.
constexpr ReflectionBucketDraw kReflectionBucketOrder[] = {
    {0, kReflectionBlendColourOnly}, {1, kReflectionBlendOff},  {3, kReflectionBlendAlpha},
    {4, kReflectionBlendPremultiplied}, {2, kReflectionBlendAlpha}, {5, kReflectionBlendPremultiplied},
};

}  // namespace

ReflectionPass::ReflectionPass() : ScenePass(PassType_Reflection) {}

void ReflectionPass::CreateOcclusionBuffer()
{
    CreateOcclusionTargets(true, 32, 96);
}

void ReflectionPass::Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                            const RenderList& list, BucketTable* tables)
{
    {
        render::DrawState clamp(drawState);
        SetScenePresets(clamp, kReflectionBlendOff, 2, 3);
        // These entries come from the water clamp pass type's table, not this pass's own, and
        // those without the clamp key bit are skipped.
        for (DrawEntry& entry : tables[PassType_ReflectionWaterClamp][kWaterClampBucket].entries) {
            if ((entry.key & kWaterClampKeyBit) != 0 && entry.item != nullptr)
                entry.item->Draw(renderer, clamp, list, PassType_ReflectionWaterClamp, registry);
        }
        if (renderer.particleRenderer != nullptr)
            renderer.particleRenderer->DrawPass(renderer.context, clamp, list, PassType_ReflectionWaterClamp,
                                                registry);
        clamp.Release();
    }

    const render::RenderTarget_OGL* map =
        m_reflectionMap != nullptr ? m_reflectionMap->GetTarget().Get() : nullptr;
    // Without a reflection map, or with one that holds no target, the depth argument is null.
    RequestOcclusionDepth(renderer, registry, list, tables, map != nullptr ? map->GetDepthStencilTexture() : nullptr);

    // If one of these conditions fails, the buckets are still drawn, just without the occlusion
    // test.
    const bool test = m_enabled && m_hasObjects && list.m_occlusion && IsCpuOcclusionAvailable() &&
                      m_readback != nullptr;
    for (const ReflectionBucketDraw& draw : kReflectionBucketOrder) {
        // Each bucket starts from a fresh copy of the caller's state, so its presets are not set
        // on drawState itself.
        render::DrawState state(drawState);
        SetScenePresets(state, draw.blend, 0, 0);
        DrawBucket(renderer, state, registry, list, tables, draw.bucket, test, &m_occlusion, 1.0f);
        state.Release();
    }
}

void ReflectionPass::SubmitBuckets(BucketTable* tables)
{
    SubmitBucketEntries(tables);
    // A buffer with a zero side has no depth to show.
    if (m_occlusion.GetWidth() != 0 && m_occlusion.GetHeight() != 0 && m_occlusion.m_showDepth)
        m_occlusion.RefreshDebugTexture();
}

}  // namespace kor::graphics

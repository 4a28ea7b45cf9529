#pragma once

#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "graphics/view/ScenePass.h"
#include "hal/render/view/ViewTransforms.h"

#include <cstdint>

namespace kor::graphics {

struct PointLightShadowCaster;

// Base of the shadow passes: a scene pass that records no end marker and submits no buckets.
class ShadowPass : public ScenePass {
public:
    using ScenePass::ScenePass;
    void End(render::DrawState&, render::RenderContext*, EffectRegistry&, BucketTable*) override {}
    void SubmitBuckets(BucketTable*) override {}
    const char* GetName() const override { return "ShadowPass"; }
};

// One cube face of a shadow-casting point light, drawn into the face's tile of the atlas: Begin
// fits the face's depth range to the casters and receivers of its buckets, skips the face when
// nothing it draws changed (the caster's cached hashes of the face still match, no moving item,
// same view and projection), else points the output at the tile and clears it to the far depth;
// Render draws buckets 0 (front faces culled), 1 and 2 (no culling) depth only. Main thread.
class PointLightShadowPass final : public ShadowPass {
public:
    PointLightShadowPass(PointLightShadowCaster* caster, std::int32_t face);

    void SetCaster(PointLightShadowCaster* caster) { m_caster = caster; }
    PointLightShadowCaster* GetCaster() const { return m_caster; }

    bool Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
               const RenderList& list, BucketTable* tables) override;
    void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                BucketTable* tables) override;

    // Grows the caster box (kDrawKind_Caster items) and the receiver box (kDrawKind_Receiver, the
    // running box hashed after each item) by the items' boxes in view space, folds them into the two
    // hashes, then moves near out to the nearest caster and far in to 0.1 beyond the farthest
    // receiver (hashed too). True when a moving item was seen.
    static bool GatherCasterBounds(float& nearPlane, float& farPlane, std::uint64_t& casterHash,
                                   std::uint64_t& receiverHash, math::AABB& casterBox, math::AABB& receiverBox,
                                   const math::Matrix4& view, const BucketTable& table);

    // What the last Begin worked out: the face's view and fitted projection (with uZBufferParams)
    // and the pass block.
    const render::ViewTransforms& GetView() const { return m_view; }
    const PointLightShadowPassBlock& GetBlock() const { return m_block; }
    // Whether the last Begin drew the face.
    bool WasDrawn() const { return m_drawn; }

private:
    PointLightShadowCaster* m_caster;
    std::int32_t m_face;
    render::ViewTransforms m_view{};
    bool m_hasView = false;
    bool m_drawn = false;
    PointLightShadowPassBlock m_block{};
};

}  // namespace kor::graphics

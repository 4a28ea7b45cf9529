#pragma once

#include "core/SharedPtr.h"
#include "graphics/view/ScenePass.h"

namespace kor::render {
class RenderTarget_OGL;
}

namespace kor::graphics {

// Draws the water surfaces (bucket 7) into the water depth target before the main stage, so that
// later passes can read the water's depth. The target is not cleared: the scene view copies the
// scene depth into it first. Created disabled (its occlusion work only runs when the pass panel
// enables it). Main thread.
class WaterDepthPass final : public ScenePass {
public:
    static constexpr std::uint32_t kWaterBucket = 7;

    WaterDepthPass();
    ~WaterDepthPass() override;

    void SetTarget(kor::shared_ptr<render::RenderTarget_OGL> target) { m_target = std::move(target); }
    const kor::shared_ptr<render::RenderTarget_OGL>& GetTarget() const { return m_target; }

    // False without a target or a viewport; else the list's first viewport and the target on the
    // draw state, the scissor off.
    bool Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
               const RenderList& list, BucketTable* tables) override;
    // Bucket 7 sorted by program depth, then by key, and drawn whole with the device's first
    // presets (no blending, front faces culled, depth test less with writes); never tested.
    void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                BucketTable* tables) override;
    void SubmitBuckets(BucketTable* tables) override { SubmitAllBuckets(tables); }
    const char* GetName() const override { return "WaterDepthPass_OcclusionRT"; }

private:
    kor::shared_ptr<render::RenderTarget_OGL> m_target;
};

}  // namespace kor::graphics

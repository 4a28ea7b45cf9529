#pragma once

#include "core/SharedPtr.h"
#include "graphics/view/RenderObject.h"
#include "graphics/view/ScenePass.h"

#include <cstdint>
#include <functional>

namespace kor::render {
class RenderTarget_OGL;
}

namespace kor::graphics {

// The depth and normal pre-pass: draws the opaque buckets into the normal-depth target, feeds
// the CPU occlusion from that depth and culls the forward pass's buckets with the same test, so
// that the forward pass draws only what shows and tests depth without writing it. Normals are
// stored in an RGBA8 target, so the cleared "empty normal" (0, 0, -1, 0) reads back as 0 in every
// channel: a zero normal means no geometry was drawn there. Created disabled. Main thread.
class GeometryPass final : public ScenePass {
public:
    // Entries the test answers false for leave the bucket.
    using EntryTest = std::function<bool(RenderObject* source, DrawObject* item)>;

    GeometryPass();
    ~GeometryPass() override;

    void SetTarget(kor::shared_ptr<render::RenderTarget_OGL> target) { m_target = std::move(target); }
    const kor::shared_ptr<render::RenderTarget_OGL>& GetTarget() const { return m_target; }

    // False without a target or a viewport; else the first viewport and the target on the draw
    // state and the target cleared (inside the viewport) with its own clear bits.
    bool Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
               const RenderList& list, BucketTable* tables) override;
    // Buckets 0 and 1 culled in step with the forward buckets and drawn, the depth requested for
    // the occlusion buffer, then the forward pass's transparent buckets 3 and 2 culled.
    void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                BucketTable* tables) override;
    void SubmitBuckets(BucketTable* tables) override { SubmitAllBuckets(tables); }
    const char* GetName() const override { return "GeometryOcclusion"; }

    // Keeps the forward bucket's entries that pass, in order; releases the others' items.
    static void CullForwardBucket(BucketTable* tables, std::uint32_t bucketIndex, const EntryTest& test);

private:
    kor::shared_ptr<render::RenderTarget_OGL> m_target;
};

}  // namespace kor::graphics

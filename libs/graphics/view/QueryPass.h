#pragma once

#include "core/SharedPtr.h"
#include "graphics/view/ScenePass.h"

#include <cstdint>

namespace kor::render {
class RenderTarget_OGL;
class RenderTargetPool;
class Texture_OGL;
}  // namespace kor::render

namespace kor::graphics {

// Draws, after the main stage, the query bucket (9) and the first four buckets into a depth
// target so that the occlusion queries of the query bucket's objects measure what the scene hides.
// Mode 0 idles; mode 1 draws into a small depth target of its own ("OcclusionDepth", leased from
// the renderer's pool); mode 2 tests against the scene's depth. The renderer sets the mode at the
// start of every frame; a change takes effect in the next Prepare. Main thread.
class QueryPass final : public ScenePass {
public:
    static constexpr std::uint32_t kQueryBucket = 9;
    static constexpr std::int32_t kDefaultWidth = 320;
    static constexpr std::int32_t kDefaultHeight = 240;

    QueryPass();
    ~QueryPass() override;

    void SetMode(std::int32_t mode) { m_mode = mode; }
    std::int32_t GetMode() const { return m_mode; }
    void SetDepthSize(std::int32_t width, std::int32_t height)
    {
        m_width = width;
        m_height = height;
    }
    float m_distanceLimit = -1.0f;
    // Gives "OcclusionDepth" back and lets go of the borrowed scene depth: the frame targets are
    // about to be remade or released.
    void DropTargets()
    {
        ReturnOcclusionDepth();
        DetachOwnDepth();
    }

    // Keeps (or leases anew) the "OcclusionDepth" target of the current size in the scene depth's
    // format; false without a size, a scene depth or a pool that delivers.
    bool EnsureOcclusionDepth(Renderer& renderer);

    void Prepare(Renderer& renderer, EffectRegistry& registry, const RenderList& list, BucketTable* tables) override;
    // False in mode 0, without a depth texture on the pass target or without a viewport.
    bool Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
               const RenderList& list, BucketTable* tables) override;
    // Buckets 0-3 (occlusion-tested against the source pass's buffer when allowed), then the
    // query bucket whole, in key order and never tested.
    void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                BucketTable* tables) override;
    void SubmitBuckets(BucketTable* tables) override { SubmitAllBuckets(tables); }
    const char* GetName() const override { return "QueryOcclusion"; }
    void ReleaseResources() override;

    // "OcclusionDepth" when held, else the own target (null after ReleaseResources).
    render::RenderTarget_OGL* GetPassTarget() const;
    const kor::shared_ptr<render::RenderTarget_OGL>& GetOcclusionDepth() const { return m_occlusionDepth; }
    // The size of the pass target's depth texture; 0 without one.
    std::int32_t GetTargetWidth() const;
    std::int32_t GetTargetHeight() const;

private:
    void ReturnOcclusionDepth();
    void DetachOwnDepth();

    std::int32_t m_mode = 0;
    std::int32_t m_width = kDefaultWidth;
    std::int32_t m_height = kDefaultHeight;
    kor::shared_ptr<render::RenderTarget_OGL> m_occlusionDepth;
    kor::shared_ptr<render::RenderTarget_OGL> m_ownTarget;
    // The pool the held "OcclusionDepth" came from (not owned).
    render::RenderTargetPool* m_pool = nullptr;
};

}  // namespace kor::graphics

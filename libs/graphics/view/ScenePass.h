#pragma once

#include "graphics/view/FullscreenPass.h"
#include "graphics/view/OcclusionBuffer.h"
#include "graphics/view/OcclusionReprojector.h"
#include "graphics/view/RenderList.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::render {
class GpuReadback;
class Texture_OGL;
}  // namespace kor::render

namespace kor::graphics {

struct Bucket;
class DrawObject;

// Base of every pass that draws draw buckets: owns the pass's CPU occlusion buffer, the read-back
// that would fill it from the pass's depth and the camera snapshots of the read-back's slots, and
// the bucket draws the derived passes use. Created disabled; the occlusion resources exist only
// while enabled. Main thread.
class ScenePass : public FullscreenPass {
public:
    explicit ScenePass(std::uint32_t passIndex);
    ~ScenePass() override;

    // Statistics upkeep and, with the list's occlusion on, the has-objects flag, the read-back of
    // the pass's own depth and, with a reprojector, the reprojection of the occlusion source's grid.
    void Prepare(Renderer& renderer, EffectRegistry& registry, const RenderList& list, BucketTable* tables) override;
    // The pass panel: Enable, Enable CPU Reprojection and Show Depth Buffer.
    void DrawDebugUI() override;
    // A 96 x 54 buffer with read-back.
    virtual void CreateOcclusionBuffer();
    virtual const char* GetName() const = 0;
    virtual void RecreateIfEnabled();
    virtual void ReleaseResources();

    // Enabling a disabled pass makes its occlusion resources, disabling releases them; asking for
    // the current state does nothing.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }
    // Sizes the buffer (nothing while CPU occlusion is unavailable) and, when asked, makes a
    // 4-slot read-back in the device's format; a read-back whose targets fail is dropped.
    void CreateOcclusionTargets(bool withReadback, std::uint32_t width, std::uint32_t height);

    // Once per bucket and frame, for sort kinds 2 (nearest program first) and 3 (farthest first):
    // rewrites the program bits (40-55) of every key with its program's rounded mean depth.
    void SortBucketByProgramDepth(Renderer& renderer, BucketTable* tables, std::uint32_t bucketIndex);
    // Sorts the bucket and draws it, testing against buffer (null: the pass's own) when asked and
    // the buffer is fresh; the particle renderer draws once either way.
    void DrawBucket(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                    BucketTable* tables, std::uint32_t bucketIndex, bool occlusionTest,
                    OcclusionBuffer* buffer = nullptr, float testScale = 1.0f);
    // Drops the objects that fail the occlusion test (the one DrawBucket makes: a fresh grid, the
    // camera that drew it) from this bucket and from the forward lighting bucket of the same index,
    // then sorts and draws the bucket whole.
    void DrawBucketCullingForward(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                                  const RenderList& list, BucketTable* tables, std::uint32_t bucketIndex,
                                  bool occlusionTest);
    // Draws every entry as it stands, then the particle renderer once.
    static void DrawBucketEntries(BucketTable* tables, Renderer& renderer, render::DrawState& drawState,
                                  const RenderList& list, std::uint32_t bucketIndex, std::uint32_t passType,
                                  EffectRegistry& registry);
    // Hands every entry of buckets 0 to 12 to its drawable's submit hook, then, while the pass is
    // enabled with objects and a sized buffer whose depth is shown, refreshes the debug texture.
    void SubmitAllBuckets(BucketTable* tables);
    // Only the first half of that: every entry of buckets 0 to 12 to its drawable's submit hook.
    void SubmitBucketEntries(BucketTable* tables);
    // Points drawState's output at target over the one viewport.
    static void SetOutput(render::DrawState& drawState, render::RenderTarget_OGL* target,
                          const render::Viewport& viewport);
    // The shared Begin of the passes that draw into the list's own target: all its viewports, its
    // target and its clear. False (nothing done) for a list without viewports.
    bool BeginMainTarget(render::DrawState& drawState, render::RenderContext* context, const RenderList& list);
    // Clears the list's target with its clear values, inside its first viewport unless that covers
    // the whole target.
    static void ClearTarget(render::RenderContext& context, const RenderList& list);
    // Reduces depth (the depth this pass just drew) through the renderer's downsample pass into the
    // read-back's current target, remembers the list's camera for that slot and asks for the copy.
    void RequestOcclusionDepth(Renderer& renderer, EffectRegistry& registry, const RenderList& list,
                               BucketTable* tables, render::Texture_OGL* depth);
    // Takes the read slot's depth, when it came back, into the occlusion buffer as drawn at frameNumber's
    // age.
    void ReadOcclusionDepth(const RenderList& list, std::uint32_t frameNumber);
    bool IsOcclusionStable(const RenderList& list) const
    {
        (void)list;
        return true;
    }
    // Whether this frame's bucket draws test against the pass's own buffer: enabled with objects,
    // CPU occlusion allowed, a read-back or a ready reprojector, the list's occlusion on, a stable
    // buffer and, when asked, one updated within the last 5 frames.
    bool WantsOcclusionTest(const Renderer& renderer, const RenderList& list, bool requireFresh) const;
    // The occlusion test of one entry against the pass's own buffer as the camera that drew it
    // saw it; entries that are never tested pass.
    bool IsEntryVisible(const DrawObject* item, const RenderList& list);

    // Passes that draw from another view than the scene's (shadows) are given one; the base makes none.
    void SetReprojector(std::unique_ptr<OcclusionReprojector> reprojector) { m_reprojector = std::move(reprojector); }
    OcclusionReprojector* GetReprojector() const { return m_reprojector.get(); }
    void SetCpuReprojection(bool on) { m_cpuReprojection = on; }

    OcclusionBuffer& GetOcclusionBuffer() { return m_occlusion; }
    render::GpuReadback* GetReadback() const { return m_readback.get(); }
    const std::vector<RenderList>& GetSnapshots() const { return m_snapshots; }
    bool HasObjects() const { return m_hasObjects; }

protected:
    OcclusionBuffer m_occlusion;
    std::unique_ptr<render::GpuReadback> m_readback;
    std::vector<RenderList> m_snapshots;
    // After the buffer: destroyed first, so that a job still running ends before the grids go.
    std::unique_ptr<OcclusionReprojector> m_reprojector;
    bool m_enabled = false;
    bool m_hasObjects = true;
    bool m_cpuReprojection = true;
    std::int32_t m_minimumObjectCount = 0;

private:
    friend ScenePass* GetOcclusionSourcePass(const Renderer& renderer);
    void ReleaseOcclusion();
    void RunReprojection(Renderer& renderer, const RenderList& list);
    // Enabled with objects, the list's occlusion on, CPU occlusion allowed and a read-back made.
    bool CanFeedOcclusion(const RenderList& list) const;
    // Bucket draws test against a sized buffer only while its grid is fresh, ...
    static bool CanTestAgainst(const OcclusionBuffer& buffer, std::uint32_t frameNumber);
    // ... as seen by the camera that drew the grid in the read slot (null without a read-back: the
    // list's own camera) ...
    const RenderList* GetOcclusionCamera() const;
    // ... and an item that is never tested passes.
    static bool PassesOcclusion(OcclusionBuffer& buffer, const DrawObject& item, const RenderList& list,
                                const RenderList* camera, float testScale);

    // Per-program scratch of the depth sort, kept so that sorting does not allocate every frame.
    std::vector<float> m_programDepthSums;
    std::vector<std::uint16_t> m_programCounts;
};

// The pass whose grid other passes reproject: the GEOMETRY pass while it is enabled, has objects,
// CPU occlusion is on and it has a read-back or a ready reprojector; else the FORWARD_LIGHTING
// pass (either may be null).
ScenePass* GetOcclusionSourcePass(const Renderer& renderer);

}  // namespace kor::graphics

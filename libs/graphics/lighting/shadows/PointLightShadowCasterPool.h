#pragma once

#include "core/SharedPtr.h"
#include "graphics/lighting/PointLightShadowCaster.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "hal/render/atlas/AtlasAllocator.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kor::render {
class RenderTargetPool;
class RenderTarget_OGL;
struct TextureDesc;
}  // namespace kor::render

namespace kor::graphics {

// The point-light shadow atlas and the casters that draw into it: the depth atlas
// "PointLightShadowMapAtlas" with its 512 x 512 companion "DownsampledPointLightShadowMapAtlas", the
// square-cell allocator that places the casters' face tiles (level l tiles are tileSize >> l wide,
// the smallest tile is one cell) and at most casterCount casters with their stack of free indices.
// Lease and Release run under one mutex, from any thread; Init, ReleaseResources and the destructor
// run while neither does.
class PointLightShadowCasterPool {
public:
    struct AtlasSize {
        std::uint32_t cellSize = 0;
        std::uint32_t cells = 0;
        std::uint32_t gridSide = 0;
        std::uint32_t atlasSide = 0;
    };
    static constexpr std::int32_t kDownsampledSide = 512;
    // The caster list draws four casters at most: a larger count gives four.
    static constexpr std::uint32_t kMaxCasters = 4;

    // Cells of every level of every caster, the grid side (the power of two not below their square
    // root) and the atlas side in pixels; empty for a count or level count of 0 or a tile side that
    // the levels cannot halve down to one pixel.
    static AtlasSize ComputeAtlasSize(const PointLightShadowSettings& settings);
    // 16 DEPTH_COMPONENT16, 24 DEPTH_COMPONENT24, 32 DEPTH_COMPONENT32F; any other none.
    static std::int32_t DepthFormatOf(std::uint32_t depthBits);

    // targets: where the atlas targets come from (null: the pool keeps its bookkeeping only).
    explicit PointLightShadowCasterPool(render::RenderTargetPool* targets = nullptr);
    virtual ~PointLightShadowCasterPool();
    PointLightShadowCasterPool(const PointLightShadowCasterPool&) = delete;
    PointLightShadowCasterPool& operator=(const PointLightShadowCasterPool&) = delete;

    // Sizes the atlas, makes a new allocator, a new set of casters (indices count - 1 down to 0 are
    // handed out first to last) and the two targets. False (nothing kept) when a target cannot be
    // made or the settings give no atlas. Callers release every light's caster and call
    // ReleaseResources first.
    bool Init(const PointLightShadowSettings& settings);
    // Hands the targets back and forgets the allocator and the casters: casters still held stay
    // valid until the pool goes, and their release changes nothing.
    void ReleaseResources();
    // The render-target pool of the next Init (after ReleaseResources when the old one is going).
    void SetTargetPool(render::RenderTargetPool* targets) { m_targets = targets; }

    // A caster with its tiles placed at every level, or null at the cap, without casters or when a
    // tile does not fit (the tiles placed for it are freed again).
    PointLightShadowCaster* Lease();
    // Frees the caster's tiles and index; null, a caster already released or one of another pool or
    // of a forgotten set changes nothing.
    void Release(PointLightShadowCaster* caster);

    std::int32_t GetCap() const;
    std::int32_t GetLeasedCount() const;
    // The leased casters in lease order, under the pool's mutex.
    template <class Visit>
    void ForEachLeased(Visit&& visit)
    {
        std::lock_guard lock(m_mutex);
        for (PointLightShadowCaster* caster : m_active)
            visit(*caster);
    }
    const PointLightShadowSettings& GetSettings() const { return m_settings; }
    const AtlasSize& GetAtlasSize() const { return m_size; }
    const render::AtlasAllocator* GetAllocator() const { return m_allocator.get(); }
    const kor::shared_ptr<render::RenderTarget_OGL>& GetAtlasTarget() const { return m_atlas; }
    const kor::shared_ptr<render::RenderTarget_OGL>& GetDownsampledTarget() const { return m_downsampled; }

protected:
    // Where a tile of size pixels fits (the allocator's search).
    virtual render::AtlasPosition FindTileSpace(std::uint32_t size);

private:
    struct CasterSet {
        std::vector<PointLightShadowCaster> casters;
        std::vector<std::uint8_t> live;
    };

    bool CreateAtlasTargets(std::uint32_t depthBits);
    kor::shared_ptr<render::RenderTarget_OGL> AcquireAtlasTarget(const render::TextureDesc& depth, const char* name);
    void ReleaseTargets();
    bool OwnsLive(const PointLightShadowCaster* caster) const;

    mutable std::mutex m_mutex;
    render::RenderTargetPool* m_targets;
    PointLightShadowSettings m_settings;
    AtlasSize m_size;
    kor::shared_ptr<render::RenderTarget_OGL> m_atlas;
    kor::shared_ptr<render::RenderTarget_OGL> m_downsampled;
    std::unique_ptr<render::AtlasAllocator> m_allocator;
    std::unique_ptr<CasterSet> m_set;
    // Sets forgotten by ReleaseResources: lights may still hold their casters.
    std::vector<std::unique_ptr<CasterSet>> m_forgotten;
    std::vector<std::unique_ptr<render::AtlasAllocator>> m_forgottenAllocators;
    std::vector<PointLightShadowCaster*> m_active;
    std::vector<std::uint64_t> m_freeIndices;
};

}  // namespace kor::graphics

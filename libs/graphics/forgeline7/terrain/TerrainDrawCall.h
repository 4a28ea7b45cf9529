#pragma once

#include "core/ObjectPool.h"
#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "graphics/models/DrawItemPool.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderObject.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace kor::graphics {
class TerrainDrawCall;
struct TerrainFilterIds;
}
KOR_OBJECT_POOL_TRAITS(kor::graphics::TerrainDrawCall, 16, false);
KOR_OBJECT_POOL_TRAITS(kor::graphics::TerrainFilterIds, 16, false);

namespace kor::graphics {

class Effect;
class TerrainPatch;

// The batch ids of a draw call whose filter does not fit in the call itself (pooled like the calls).
struct TerrainFilterIds {
    static constexpr std::size_t kCapacity = 256;
    static ObjectPool<TerrainFilterIds>& Pool() { return DrawItemPoolOf<TerrainFilterIds>(); }
    std::array<std::uint8_t, kCapacity> ids;
};

// One terrain patch's draw in the passes of one submission: what the submission recorded for the
// terrain program. Every bucket entry of the submission holds the same call, which goes back to
// its pool (first block 16, each further block as large as all before) with the last entry's
// Release. What differs by pass comes from the pass: the shadow pass's position stream, the
// minimap's raised world matrix, the point lights of the lit passes.
class TerrainDrawCall final : public DrawObject {
public:
    static constexpr std::size_t kFilterCapacity = TerrainFilterIds::kCapacity;
    // Filters up to this long stay in the call; longer ones take a pooled block of ids.
    static constexpr std::size_t kInlineFilter = 16;
    // The minimap draws the ground this far above its place.
    static constexpr float kMinimapRaise = 100.0f;

    // Inline, as the constructors: a submission builds one per patch.
    static TerrainDrawCall* Create() { return CreateDrawItem<TerrainDrawCall>(); }
    static ObjectPool<TerrainDrawCall>& Pool() { return DrawItemPoolOf<TerrainDrawCall>(); }
    // Draw calls taken from the pool and not yet released.
    static std::int64_t Live() { return s_live; }

    TerrainDrawCall() { ++s_live; }
    // A submission's draw in one go: the patch's world matrix and the given filter.
    TerrainDrawCall(const math::AABB& bounds, float depth, std::uint32_t flags, const math::Matrix4& world,
                    float fadeValue, TerrainPatch* from, Effect* lights, std::span<const std::uint8_t> filter)
    {
        ++s_live;
        Set(bounds, depth, flags, world, fadeValue, from, lights, filter);
    }
    // Fills the call for a submission (a kept call is filled again each frame).
    void Set(const math::AABB& bounds, float depth, std::uint32_t flags, const math::Matrix4& world, float fadeValue,
             TerrainPatch* from, Effect* lights, std::span<const std::uint8_t> filter)
    {
        patchFlags = flags;
        viewDepth = depth;
        worldMatrix = world;
        fade = fadeValue;
        patch = from;
        pointLights = lights;
        m_bounds = bounds;
        m_depth = depth;
        SetFilter(filter);
    }
    ~TerrainDrawCall() override
    {
        --s_live;
        ReleaseFilterBlock();
    }
    TerrainDrawCall(const TerrainDrawCall&) = delete;
    TerrainDrawCall& operator=(const TerrainDrawCall&) = delete;
    // One entry's release: with the last entry's the call goes back to its pool, unless its patch
    // keeps it for its next submission.
    void Release() override;
    // One more bucket entry holds the call.
    void AddEntry() { ++m_entries; }
    bool IsInUse() const { return m_entries != 0; }
    // A patch keeps the call between its frames; a call no longer kept goes back to the pool now when
    // no entry holds it, else with the last entry's release.
    void SetKept(bool kept)
    {
        m_kept = kept;
        if (!kept && m_entries == 0)
            ReleaseDrawItem(this);
    }
    // Through the renderer's terrain program; nothing without it or a render context.
    void Draw(Renderer& renderer, render::DrawState& state, const RenderList& list, std::uint32_t pass,
              EffectRegistry& registry) override;

    // Keeps the first kFilterCapacity ids.
    void SetFilter(std::span<const std::uint8_t> ids)
    {
        m_filterCount = std::min(ids.size(), kFilterCapacity);
        std::uint8_t* out = m_inlineFilter.data();
        if (m_filterCount > kInlineFilter) {
            if (m_moreFilter == nullptr)
                m_moreFilter = CreateDrawItem<TerrainFilterIds>();
            out = m_moreFilter->ids.data();
        } else {
            ReleaseFilterBlock();
        }
        std::copy_n(ids.begin(), m_filterCount, out);
    }
    std::span<const std::uint8_t> GetFilter() const
    {
        return {m_moreFilter != nullptr ? m_moreFilter->ids.data() : m_inlineFilter.data(), m_filterCount};
    }

    // The stream, world matrix and point lights the call draws with in pass.
    // 0: the full vertex stream; 1: the position stream, which the shadow pass alone takes.
    std::int32_t StreamFor(std::uint32_t pass) const { return pass == PassType_ShadowMap ? 1 : 0; }
    math::Matrix4 WorldMatrixFor(std::uint32_t pass) const
    {
        math::Matrix4 world = worldMatrix;
        if (pass == PassType_Minimap)
            world.m[3][1] += kMinimapRaise;
        return world;
    }
    Effect* PointLightsFor(std::uint32_t pass) const
    {
        return pass == PassType_ForwardLighting || pass == PassType_Reflection ? pointLights : nullptr;
    }

    std::uint32_t patchFlags = 0;
    float viewDepth = 0.0f;
    // Origin transform x model matrix (WorldMatrixFor raises it for the minimap).
    math::Matrix4 worldMatrix;
    float fade = 0.0f;
    TerrainPatch* patch = nullptr;
    // The square's point-light index effect, applied after the registry's where the program lights
    // with point lights (in the lit passes only); null: none. Owned by the square's light grid, which
    // outlives the frame.
    Effect* pointLights = nullptr;

private:
    void ReleaseFilterBlock()
    {
        if (m_moreFilter != nullptr)
            ReleaseDrawItem(m_moreFilter);
        m_moreFilter = nullptr;
    }

    static inline std::int64_t s_live = 0;
    // Only the first m_filterCount ids are meaningful (left uninitialised: no clearing per draw);
    // they are in m_moreFilter when it is held, else in m_inlineFilter.
    std::size_t m_filterCount = 0;
    // Bucket entries holding the call.
    std::uint32_t m_entries = 0;
    bool m_kept = false;
    TerrainFilterIds* m_moreFilter = nullptr;
    std::array<std::uint8_t, kInlineFilter> m_inlineFilter;
};

}  // namespace kor::graphics

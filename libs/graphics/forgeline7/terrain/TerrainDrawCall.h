#pragma once

#include "core/ObjectPool.h"
#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "graphics/models/DrawItemPool.h"
#include "graphics/view/RenderObject.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace kor::graphics {
class TerrainDrawCall;
}
KOR_OBJECT_POOL_TRAITS(kor::graphics::TerrainDrawCall, 16, false);

namespace kor::graphics {

class Effect;
class TerrainPatch;

// One terrain patch's draw in one pass: what the submission recorded for the terrain program.
// Pooled (first block 16, each further block as large as all before); released back by slot.
class TerrainDrawCall final : public DrawObject {
public:
    static constexpr std::size_t kFilterCapacity = 256;

    // Inline, as the constructors: a submission builds one per pass.
    static TerrainDrawCall* Create() { return CreateDrawItem<TerrainDrawCall>(); }
    static ObjectPool<TerrainDrawCall>& Pool() { return DrawItemPoolOf<TerrainDrawCall>(); }
    // Draw calls taken from the pool and not yet released.
    static std::int64_t Live() { return s_live; }

    TerrainDrawCall() { ++s_live; }
    // A submission's draw in one go: world matrix raised by raiseY, the given filter.
    TerrainDrawCall(const math::AABB& bounds, float depth, std::uint32_t flags, const math::Matrix4& world,
                    float raiseY, float fadeValue, TerrainPatch* from, std::int32_t streamIndex, Effect* lights,
                    std::span<const std::uint8_t> filter)
        : patchFlags(flags), viewDepth(depth), worldMatrix(world), fade(fadeValue), patch(from), stream(streamIndex),
          pointLights(lights)
    {
        ++s_live;
        m_bounds = bounds;
        m_depth = depth;
        if (raiseY != 0.0f)
            worldMatrix.m[3][1] += raiseY;
        SetFilter(filter);
    }
    ~TerrainDrawCall() override { --s_live; }
    void Release() override;
    // Through the renderer's terrain program; nothing without it or a render context.
    void Draw(Renderer& renderer, render::DrawState& state, const RenderList& list, std::uint32_t pass,
              EffectRegistry& registry) override;

    // Keeps the first kFilterCapacity ids.
    void SetFilter(std::span<const std::uint8_t> ids)
    {
        m_filterCount = std::min(ids.size(), kFilterCapacity);
        std::copy_n(ids.begin(), m_filterCount, m_filter.begin());
    }
    std::span<const std::uint8_t> GetFilter() const { return {m_filter.data(), m_filterCount}; }

    std::uint32_t patchFlags = 0;
    float viewDepth = 0.0f;
    // Origin transform x model matrix; raised by 100 in y for the minimap.
    math::Matrix4 worldMatrix;
    float fade = 0.0f;
    TerrainPatch* patch = nullptr;
    // 0: the full vertex stream; 1: the position stream of the depth passes.
    std::int32_t stream = 0;
    // The square's point-light index effect, applied after the registry's where the program lights
    // with point lights; null: none. Owned by the square's light grid, which outlives the frame.
    Effect* pointLights = nullptr;

private:
    static inline std::int64_t s_live = 0;
    // Only the first m_filterCount ids are meaningful (left uninitialised: no clearing per draw).
    std::array<std::uint8_t, kFilterCapacity> m_filter;
    std::size_t m_filterCount = 0;
};

}  // namespace kor::graphics

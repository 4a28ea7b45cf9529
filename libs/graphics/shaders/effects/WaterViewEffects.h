#pragma once

#include "core/SharedPtr.h"
#include "core/math/Frustum.h"
#include "core/math/Vector.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "hal/render/view/ViewTransforms.h"

#include <cstdint>

namespace kor::render {
class RenderTarget_OGL;
}

namespace kor::graphics {

// The "PlanarReflectionConsts" block (std140, 16 bytes).
struct PlanarReflectionBlock {
    float uWaterReflectionMapContribution = 1.0f;
    float uWaterReflectionStrength = 1.0f;
    float pad[2] = {0.0f, 0.0f};
};
static_assert(sizeof(PlanarReflectionBlock) == 16);

// REFLECTION: the "ReflectionMap" target the mirrored view renders into (sized by the quality level
// from the back buffer: a quarter, half or all of it, 2,048 wide on devices without
// non-power-of-two textures; level -1 is refused), the mirrored view the reflection list leaves
// here, and for water programs uReflectionMap with the block (binding 14). Main thread.
class PlanarReflectionEffect : public ::kor::graphics::BlockEffect {
public:
    static const render::HashedName kBlockName;
    static constexpr std::uint32_t kBinding = 14;
    static constexpr std::int32_t kUnitKey = 2;

    struct MapSize {
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    // host null: no texture unit and no target pool.
    explicit PlanarReflectionEffect(const EffectHost* host = nullptr);
    ~PlanarReflectionEffect() override;

    bool Initialise() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    void ReleaseBuffers() override;
    bool OnQualityChanged(std::int32_t level) override;

    // The map of a level for a back buffer; {0, 0} for a refused level.
    static MapSize MapSizeFor(std::int32_t level, std::int32_t backWidth, std::int32_t backHeight, bool npot);
    // The back buffer the map sizes follow, and whether the device takes non-power-of-two textures;
    // a held map of another size is made again at the present level (false when that fails).
    bool SetBackBuffer(std::int32_t width, std::int32_t height, bool npot);
    const kor::shared_ptr<render::RenderTarget_OGL>& GetMap() const { return m_map; }
    void ReleaseMap();

    std::int32_t m_mapWidth = 2048;
    std::int32_t m_mapHeight = 2048;
    std::int32_t m_depthBits = 16;
    float m_planeHeight = -1.0f;
    PlanarReflectionBlock m_block;
    std::int32_t m_unit = -1;
    // The mirrored view of this frame, the same matrix taken as a camera, and its frustum.
    render::ViewTransforms m_view{};
    render::ViewTransforms m_cameraView{};
    math::Frustum m_frustum;

private:
    const EffectHost* m_host;
    kor::shared_ptr<render::RenderTarget_OGL> m_map;
    std::int32_t m_backWidth = 1920;
    std::int32_t m_backHeight = 1080;
    bool m_npot = true;
};

// The "RefractionConsts" block (std140, 32 bytes).
struct RefractionBlock {
    math::Vector4 uRefractionParams{0.0f, 1.52f, 0.0f, 64.0f};
    math::Vector4 uRefractionViewportLookupScale;
};
static_assert(sizeof(RefractionBlock) == 32);

// REFRACTION: "RefractionRT", a copy of the scene's colour (an array of 1 layer, 4 with
// TRANSBLURENCY) and depth at half the view's size (all of it at level 4), and for water programs
// uRefractionMap, uRefractionDepth and the block (binding 13). Main thread.
class RefractionEffect : public ::kor::graphics::BlockEffect {
public:
    static const render::HashedName kBlockName;
    static constexpr std::uint32_t kBinding = 13;
    static constexpr std::int32_t kMapUnitKey = 0;
    static constexpr std::int32_t kDepthUnitKey = 1;

    explicit RefractionEffect(const EffectHost* host = nullptr);
    ~RefractionEffect() override;

    bool CanEnable() override;
    bool Initialise() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    void ReleaseBuffers() override;
    bool OnQualityChanged(std::int32_t) override { return true; }

    // The target for a view of |width| x |height| copying source (the scene's colour and depth);
    // kept while its size and colour format still fit. False without a source or a target.
    bool CreateTarget(std::int32_t width, std::int32_t height, const render::RenderTarget_OGL* source,
                      bool transblurency);
    const kor::shared_ptr<render::RenderTarget_OGL>& GetTarget() const { return m_target; }
    // Times a target was acquired (tests).
    std::int32_t GetCreations() const { return m_creations; }
    // Hands the target back to the pool (the next CreateTarget acquires one again).
    void ReleaseTarget();

    RefractionBlock m_block;
    std::int32_t m_mapUnit = -1;
    std::int32_t m_depthUnit = -1;

private:

    const EffectHost* m_host;
    kor::shared_ptr<render::RenderTarget_OGL> m_target;
    std::int32_t m_creations = 0;
};

}  // namespace kor::graphics

#pragma once

#include "core/SharedPtr.h"
#include "core/math/Vector.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "hal/render/view/ViewTransforms.h"

namespace kor::render {
class RenderTarget_OGL;
class RenderTargetPool;
}  // namespace kor::render

namespace kor::graphics {

// The caustics pass's three square targets, leased from the renderer's pool: the integer
// accumulation map, the float map programs sample and the larger compute target. Main thread.
class CausticsTargets {
public:
    explicit CausticsTargets(render::RenderTargetPool* pool) : m_pool(pool) {}
    ~CausticsTargets() { ReleaseTargets(); }
    CausticsTargets(const CausticsTargets&) = delete;
    CausticsTargets& operator=(const CausticsTargets&) = delete;

    // Leases all three (each replacing the one held before) and gives them their sampler presets.
    // False when any lease failed; the ones leased are then given back at once, so a refused size
    // holds no targets.
    bool CreateTargets(std::int32_t mapSize, std::int32_t computeSize);
    // Gives the three back to the pool; a second call gives nothing.
    void ReleaseTargets();

    std::int32_t GetMapSize() const { return m_mapSize; }
    std::int32_t GetComputeSize() const { return m_computeSize; }
    render::RenderTarget_OGL* GetInteger() const { return m_integer.Get(); }
    render::RenderTarget_OGL* GetFloat() const { return m_float.Get(); }
    render::RenderTarget_OGL* GetCompute() const { return m_compute.Get(); }

private:
    std::int32_t m_mapSize = 0;
    std::int32_t m_computeSize = 0;
    kor::shared_ptr<render::RenderTarget_OGL> m_integer;
    kor::shared_ptr<render::RenderTarget_OGL> m_float;
    kor::shared_ptr<render::RenderTarget_OGL> m_compute;
    render::RenderTargetPool* m_pool;
};

// The "CausticsConsts" block, std140 (144 bytes).
struct CausticsBlock {
    math::Matrix4 uCausticsViewProjMatrix;
    math::Vector4 uCausticsMapSize;
    math::Vector4 uCausticsComputeResolution;
    math::Vector4 uCausticsFade;
    float uCausticsScale = 0.0f;
    float uCausticsRefractionScale = 0.0f;
    float uCausticsPlaneHeight = 0.0f;
    float uCausticsConsts_pad1 = 0.0f;
    float uCausticsOverWaterFade[2] = {};
    float uCausticsConsts_Pad1 = 0.0f;
    float uCausticsConsts_Pad2 = 0.0f;
};
static_assert(sizeof(CausticsBlock) == 144);

// Projects the caustics maps onto geometry under water; the quality level sizes the maps.
class CausticsEffect final : public BlockEffect {
public:
    static const render::HashedName kBlockName;

    explicit CausticsEffect(const EffectHost& host)
        : BlockEffect(kBlockName, 11, sizeof(CausticsBlock)), m_targets(host.targets), m_host(host)
    {
    }

    // Needs image load/store, a renderable R8 format and the renderer's target pool.
    bool CanEnable() override;
    bool Initialise() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    // Makes the maps again for the level: (2048, 4096) at 4, (1024, 2048) otherwise, none at -1.
    bool OnQualityChanged(std::int32_t level) override;

    CausticsBlock BuildBlock() const;
    // The water's caustics pass: the integer map sampled as "uCausticsMap" at the caustics unit
    // when the program reads it through the stencil, else bound as the image "uCausticsIntegerMap"
    // it accumulates into (image unit 0). Nothing without the map.
    void BindWaterCausticsMap(render::DrawState& drawState, ShaderProgram& program, bool stencil) const;
    std::int32_t GetTextureUnit() const { return m_unit; }

    float m_scale = 5.0f;
    float m_refractionScale = 0.18f;
    float m_fade[4] = {2400.0f, 3.0f, 100.0f, 200.0f};
    float m_overWaterFade[2] = {700.0f, 2300.0f};
    std::int32_t m_mapSizes[2] = {1024, 2048};
    render::ViewTransforms m_camera;
    float m_planeHeight = 0.0f;
    CausticsTargets m_targets;

private:
    const EffectHost& m_host;
    std::int32_t m_unit = -1;
};

}  // namespace kor::graphics

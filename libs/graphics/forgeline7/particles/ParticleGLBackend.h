#pragma once

#include "graphics/forgeline7/particles/ParticleSystemRenderer.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include <deque>
#include <memory>
#include <vector>

namespace kor::render {
class DrawState;
class PipelineState;
class QuadGeometry;
class RenderTarget_OGL;
class RenderTargetPool;
class ShaderProgram_OGL;
class VertexLayout;
struct Viewport;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
class ShaderManager;

// Uniform-buffer binding points of the particle programs.
inline constexpr std::uint32_t kParticleConstsBinding = 19;
inline constexpr std::uint32_t kParticleScatteringBinding = 18;

// Binds a texture set's atlas to the program's "uTextureAtlas" at unit atlasUnit and its settings
// texture to "uTextureAtlasSettings" at settingsUnit. Nothing without an atlas or with atlasUnit -1.
void SetTextureAtlasUniforms(render::DrawState& state, render::ShaderProgram_OGL& program,
                             const ParticleTextureSet* textures, std::int32_t atlasUnit, std::int32_t settingsUnit);

// The particle renderer's GL side: the static quad index buffer, one ring of batch vertex buffers
// per stream (persistently mapped where the device has buffer storage, else mapped unsynchronised;
// a buffer lives until the second frame end after its use), the "ParticleConsts" buffers keyed by
// content, and the draw. The thread that runs the passes.
class ParticleGLBackend final : public ParticleDrawBackend {
public:
    explicit ParticleGLBackend(kor::shared_ptr<render::VertexLayout> layout);
    ~ParticleGLBackend() override;
    ParticleGLBackend(const ParticleGLBackend&) = delete;
    ParticleGLBackend& operator=(const ParticleGLBackend&) = delete;

    // Builds the quad index buffer (false, logged, when it fails: nothing draws from then on), then
    // the overdraw view's composite program and quad (without them the view composites nothing).
    bool CreateResources();
    // Every GPU object given up: at once on the render thread, else through the keep-alive list
    // of the frame context records now.
    void ReleaseResources(render::RenderContext* context);
    bool IsReady() const { return m_ready; }

    void* MapStream(std::uint32_t stream, std::uint32_t bytes) override;
    void UnmapStreams() override;
    void Draw(const ParticleBatchDraw& draw) override;
    void OnFrameEnd() override;
    // Programs that scatter in the haze read the volumetric effect's constants at their binding
    // point (nothing until the effect has uploaded them, nor without the registry).
    void BindParticleScattering(render::PipelineState& pipeline, const FeatureMask& programFeatures) const;

    // The overdraw view's target at this size: kept when it has it, else the old one goes back to the
    // pool and a new one (one GL_R8 colour attachment) is taken and cleared. None without a pool.
    void PrepareOverdrawTarget(render::RenderContext& context, std::int32_t width, std::int32_t height);
    // Once per frame after the scene: with the view off the target goes back to the pool; with it on
    // the layer counts are drawn as heat colours over target (inside viewport when given) and the
    // overdraw target is cleared for the next frame.
    void CompositeOverdraw(render::RenderContext& context, render::RenderTarget_OGL* target,
                           const render::Viewport* viewport, bool overdrawView);
    const kor::shared_ptr<render::RenderTarget_OGL>& OverdrawTarget() const { return m_overdrawTarget; }

    const render::IndexBuffer& QuadIndices() const { return m_quadIndices; }
    std::size_t RingSize(std::uint32_t stream) const { return m_rings[stream].buffers.size(); }
    const kor::ContentHashCache& ConstsBuffers() const { return m_consts; }
    // The map type batch buffers are written with (persistent or unsynchronised).
    std::int32_t MapType() const { return m_mapType; }
    void SetMapType(std::int32_t mapType) { m_mapType = mapType; }

    // The effects that set the programs' shared uniforms (null: none).
    EffectRegistry* m_registry = nullptr;
    // Whether the device binds uniform buffers (else the constants are not bound).
    bool m_uniformBuffers = true;
    // The texture units of the material atlas and its settings texture (-1: no atlas is bound).
    std::int32_t m_atlasUnits[2] = {-1, -1};
    // The renderer's target pool, which lends the overdraw target (null: no overdraw view).
    render::RenderTargetPool* m_targetPool = nullptr;
    // The renderer's full-screen quad the overdraw view composites with (not owned; it must outlive
    // the backend's resources). Null: CreateResources makes one of the backend's own.
    void SetFullscreenQuad(render::QuadGeometry* quad) { m_quad = quad; }
    // The quad composites draw with; null before CreateResources without a lent one.
    render::QuadGeometry* GetFullscreenQuad() const { return m_quad; }

private:
    struct Ring {
        std::deque<std::unique_ptr<render::VertexBuffer>> buffers;
        ParticleRingCounters counters;
    };
    void ReleaseRing(Ring& ring, render::RenderContext* context);

    kor::shared_ptr<render::VertexLayout> m_layout;
    Ring m_rings[kParticleStreamCount];
    std::vector<render::VertexBuffer*> m_mapped;
    render::IndexBuffer m_quadIndices;
    kor::ContentHashCache m_consts;
    std::int32_t m_mapType = render::BufferMap_WriteUnsynchronised;
    bool m_ready = false;
    kor::shared_ptr<render::RenderTarget_OGL> m_overdrawTarget;
    kor::shared_ptr<render::ShaderProgram_OGL> m_overdrawProgram;
    kor::shared_ptr<render::VertexLayout> m_overdrawLayout;
    std::unique_ptr<render::QuadGeometry> m_overdrawQuad;
    render::QuadGeometry* m_quad = nullptr;
};

// The shader manager's programs for the particle materials, with the particle blocks bound to
// their points once a program is built.
class ParticleShaderPrograms final : public ParticleProgramSource {
public:
    ParticleShaderPrograms(ShaderManager& shaders, EffectRegistry* registry, bool uniformBuffers,
                           std::uint8_t buildFlags);
    kor::shared_ptr<ShaderProgram> GetProgram(std::uint32_t type, const FeatureMask& mask,
                                              const render::VertexLayout* layout) override;
    void Poll(ShaderProgram& program) override;
    bool IsReady(ShaderProgram& program) override { return program.gl.IsReady(); }

private:
    ShaderManager& m_shaders;
    EffectRegistry* m_registry;
    bool m_uniformBuffers;
    std::uint8_t m_buildFlags;
};

}  // namespace kor::graphics

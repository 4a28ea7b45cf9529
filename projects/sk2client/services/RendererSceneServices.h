#pragma once

#include "sk2client/services/SceneRenderServices.h"

#include <atomic>
#include <memory>

namespace kor::graphics {
class Renderer;
}

namespace kor {

class EffectServices;

// The program's scene rendering: the Renderer part owns the renderer object, made once the render
// device exists, taking over the effect side's program manager, effect registry and render-target
// pool; the set-up steps and the shutdown go to it. Main thread.
class RendererSceneServices final : public SceneRenderServices {
public:
    // effects: the side whose objects the renderer takes over (may be null).
    explicit RendererSceneServices(EffectServices* effects = nullptr);
    ~RendererSceneServices() override;

    SubsystemHandle Create(ClientPart part) override;
    std::optional<RenderSize> GetRenderSize() override;
    void SetRenderSize(std::int32_t width, std::int32_t height) override;
    bool InitParticleMaterials() override;
    bool CreateRenderTargets(std::int32_t sampleCount) override;
    bool InitPasses() override;
    void InitHighlightBlur(std::int32_t blurSize) override;
    void ShutdownRenderer() override;
    void SetFarPlaneSink(std::function<void(float)> sink) override { m_farPlaneSink = std::move(sink); }

    // Null while no Renderer part exists.
    graphics::Renderer* GetRenderer() const { return m_renderer.load(); }

private:
    class RendererSide;

    EffectServices* m_effects;
    std::function<void(float)> m_farPlaneSink;
    std::atomic<graphics::Renderer*> m_renderer{nullptr};  // owned by the Renderer part
};

}  // namespace kor

#pragma once

#include "graphics/view/postprocess/PostProcessController.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace kor::render {
class RenderTargetPool;
class ShaderProgram_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
class FeatureOverrides;
class PostProcessSettingsStack;

// The first effect of the chain while the 360-degree capture runs: replaces the picture with the
// equirectangular (latitude-longitude) projection of the capture's cube map. Draws nothing without a
// cube target. Main thread.
class EquirectangularEffect final : public PostProcessEffect {
public:
    // pi as the projection takes it.
    static constexpr float kPi = 3.14158f;

    EquirectangularEffect();
    ~EquirectangularEffect() override;

    const char* GetName() const override { return "equirectangular"; }
    // Switched on and given a cube target: without one the chain would pass an undrawn picture on.
    bool IsEnabled() const override;
    bool CreateResources() override;
    void ReleaseResources() override;
    void Render(render::RenderContext& context, render::RenderTarget_OGL* destination, render::Texture_OGL* source,
                render::Texture_OGL* depth, const render::Viewport& viewport, ViewRenderTargets* viewTargets,
                PostProcessController& controller) override;

    void SetCubeTarget(const kor::shared_ptr<render::RenderTarget_OGL>& target) { m_cubeTarget = target; }
    render::RenderTarget_OGL* GetCubeTarget() const { return m_cubeTarget.Get(); }
    bool HasProgram() const { return bool(m_program); }
    // The cube-map direction of texture coordinate (u, v).
    static std::array<float, 3> Direction(float u, float v);

private:
    kor::shared_ptr<render::ShaderProgram_OGL> m_program;
    kor::shared_ptr<render::RenderTarget_OGL> m_cubeTarget;
    kor::shared_ptr<render::VertexLayout> m_layout;
    render::VertexInputState m_vertexInput;
};

// The developer switch of the 360-degree panorama: while on, the view renders into the six faces of
// "EquirectangularRTs" and the equirectangular effect projects them; CPU occlusion, refraction,
// SSAO and volumetric scattering are off and the sun's shadows reach farther. Follows back-buffer
// resizes. Main thread.
class EquirectangularCapture final : public render::DeviceResource {
public:
    static constexpr float kShadowDistanceOn = 25000.0f;
    static constexpr float kShadowDistanceOff = 17500.0f;
    using SizeSource = std::function<std::pair<std::int32_t, std::int32_t>()>;
    using ShadowDistance = std::function<void(float)>;

    // pool, settings: the renderer's (not owned, outlive the capture); backBuffer: the back buffer's
    // width and height now; shadowDistance: the sunlight shadows' distance setter (may be empty).
    EquirectangularCapture(render::RenderTargetPool* pool, PostProcessSettingsStack* settings,
                           kor::shared_ptr<EquirectangularEffect> effect, SizeSource backBuffer,
                           ShadowDistance shadowDistance);
    ~EquirectangularCapture() override;
    EquirectangularCapture(const EquirectangularCapture&) = delete;
    EquirectangularCapture& operator=(const EquirectangularCapture&) = delete;

    // registry: the features to switch off while on (null: none).
    void SetEnabled(bool on, EffectRegistry* registry);
    // Acquires the cube target (faces of half the back buffer's larger side); false when off or
    // when none results.
    bool CreateTargets();
    void ReleaseTargets();
    void OnBackBufferResized(const render::DeviceRect& rect) override;

    bool IsEnabled() const { return m_enabled; }
    std::int32_t GetFaceSize() const { return m_faceSize; }
    render::RenderTarget_OGL* GetCubeTarget() const { return m_cubeTarget.Get(); }
    // The world's capture drawing skips face i when its flag is clear.
    std::array<bool, 6> m_faces{true, true, true, true, true, true};

private:
    render::RenderTargetPool* m_pool;
    PostProcessSettingsStack* m_settings;
    kor::shared_ptr<EquirectangularEffect> m_effect;
    SizeSource m_backBuffer;
    ShadowDistance m_shadowDistance;
    kor::shared_ptr<render::RenderTarget_OGL> m_cubeTarget;
    bool m_enabled = false;
    std::int32_t m_faceSize = 1024;
    std::unique_ptr<FeatureOverrides> m_overrides;
};

}  // namespace kor::graphics

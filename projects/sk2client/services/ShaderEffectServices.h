#pragma once

#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "hal/render/DeviceResource.h"
#include "sk2client/prefs/OptionRenderer.h"
#include "sk2client/services/EffectServices.h"

#include <memory>
#include <string>

namespace kor::graphics {
class TextureReferenceCache;
}  // namespace kor::graphics

namespace kor::render {
class RenderTargetPool;
}  // namespace kor::render

namespace kor {

// The client's effect registry and program manager: the registry (the feature effects built so
// far, with a texture-unit table and the render-target pool "GlobalRTManager", or the factory's
// effects) and a program manager holding this build's default preload list. Made at the first use,
// after the render device exists. The renderer takes the registry, the manager and the pool over
// when it is made, and runs the effects' per-frame upkeep from then on; until then the registry's
// effects age and update with every presented frame. Main thread.
class ShaderEffectServices final : public EffectServices {
public:
    // factory empty: the feature effects. hooks: the program manager's (its defaults in the program).
    explicit ShaderEffectServices(graphics::EffectFactory factory = {}, std::string defaultPreloadText = {},
                                  graphics::ShaderManagerHooks hooks = {});
    ~ShaderEffectServices() override;

    // Switches the start-up features on and logs the ones left on and those of them with effects.
    void InitialiseAll() override;
    graphics::ShaderManager* GetPrograms() override { return &GetShaderManager(); }
    void ShutdownPrograms() override;
    // Through render commands on the render device's context: the resource check runs on the
    // thread that owns it. Nothing before the manager or the context exists.
    void ExpireProgramUseTimes() override;
    void HandOverToRenderer(graphics::RendererSetup& setup) override;
    void RendererGone() override;

    graphics::EffectRegistry& GetRegistry();
    graphics::ShaderManager& GetShaderManager();
    // The frame-state reset and the next frame's start: every initialised effect ages, then updates.
    void OnFrame();
    // What the feature effects use of the renderer (a test may set its clocks before the registry).
    graphics::EffectHost& GetEffectHost() { return m_host; }

private:
    class FrameListener final : public render::DeviceListener {
    public:
        explicit FrameListener(ShaderEffectServices& owner) : m_owner(owner) {}
        void OnFramePresented() override { m_owner.OnFrame(); }

    private:
        ShaderEffectServices& m_owner;
    };

    graphics::BindingSlotTable m_textureUnits;
    // Whether the texture-unit table was sized from the device's units.
    bool m_unitsSized = false;
    std::unique_ptr<render::RenderTargetPool> m_targets;
    graphics::EffectHost m_host;
    FrameListener m_frames{*this};
    graphics::EffectFactory m_factory;
    std::string m_defaultPreloadText;
    graphics::ShaderManagerHooks m_hooks;
    // Owned until the renderer takes them over; the views stay until it is gone.
    std::unique_ptr<graphics::EffectRegistry> m_registry;
    std::unique_ptr<graphics::ShaderManager> m_shaders;
    graphics::EffectRegistry* m_registryView = nullptr;
    graphics::ShaderManager* m_shadersView = nullptr;
    render::RenderTargetPool* m_targetsView = nullptr;
    bool m_handedOver = false;
};

// The graphics options' view of the registry: each call forwarded one to one; the viewport-map
// mode goes to the texture reference cache when there is one.
class RegistryOptionEffects final : public OptionEffectRegistry {
public:
    RegistryOptionEffects(graphics::EffectRegistry& registry, graphics::TextureReferenceCache* viewportTextures)
        : m_registry(registry), m_viewportTextures(viewportTextures)
    {
    }
    void SetFeature(EffectFeature feature, bool on) override;
    bool SetFeatureLevel(EffectFeature feature, std::int32_t level) override;
    bool CanEnable(EffectFeature feature) override;
    void SetViewportMapMode(std::int32_t mode) override;

private:
    graphics::EffectRegistry& m_registry;
    graphics::TextureReferenceCache* m_viewportTextures;
};

// The process's instance, with the generated default preload list of this build.
EffectServices& GetShaderEffectServices();

}  // namespace kor

#pragma once

#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "sk2client/prefs/OptionRenderer.h"
#include "sk2client/services/EffectServices.h"

#include <memory>
#include <string>

namespace kor::graphics {
class TextureReferenceCache;
}  // namespace kor::graphics

namespace kor {

// The client's effect registry and program manager until the renderer owns them: the registry
// (placeholders in every slot until the effects exist, or the factory's effects) and a program
// manager holding this build's default preload list. Made at the first use, after the render
// device exists. Main thread.
class ShaderEffectServices final : public EffectServices {
public:
    // hooks: the program manager's (its defaults in the program).
    explicit ShaderEffectServices(graphics::EffectFactory factory = {}, std::string defaultPreloadText = {},
                                  graphics::ShaderManagerHooks hooks = {});
    ~ShaderEffectServices() override;

    // Switches the start-up features on and logs the ones left on.
    void InitialiseAll() override;
    graphics::ShaderManager* GetPrograms() override { return &GetShaderManager(); }
    void ShutdownPrograms() override;
    // Through render commands on the render device's context: the resource check runs on the
    // thread that owns it. Nothing before the manager or the context exists.
    void ExpireProgramUseTimes() override;

    graphics::EffectRegistry& GetRegistry();
    graphics::ShaderManager& GetShaderManager();

private:
    graphics::EffectFactory m_factory;
    std::string m_defaultPreloadText;
    graphics::ShaderManagerHooks m_hooks;
    std::unique_ptr<graphics::EffectRegistry> m_registry;
    std::unique_ptr<graphics::ShaderManager> m_shaders;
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

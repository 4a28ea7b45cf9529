#include "sk2client/services/ShaderEffectServices.h"

#include "core/log/Logger.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/TextureReferenceCache.h"
#include "hal/render/RenderDevice.h"

namespace kor {

// Written at build time from the checked-in table, with this build's stamp.
extern const char* const kDefaultShaderPreloadText;

ShaderEffectServices::ShaderEffectServices(graphics::EffectFactory factory, std::string defaultPreloadText,
                                           graphics::ShaderManagerHooks hooks)
    : m_factory(std::move(factory)), m_defaultPreloadText(std::move(defaultPreloadText)), m_hooks(std::move(hooks))
{
}

ShaderEffectServices::~ShaderEffectServices()
{
    m_shaders.reset();
    m_registry.reset();
}

graphics::EffectRegistry& ShaderEffectServices::GetRegistry()
{
    if (!m_registry)
        m_registry = std::make_unique<graphics::EffectRegistry>(m_factory);
    return *m_registry;
}

graphics::ShaderManager& ShaderEffectServices::GetShaderManager()
{
    if (!m_shaders) {
        m_shaders = std::make_unique<graphics::ShaderManager>(m_defaultPreloadText, m_hooks);
        m_shaders->SetEffectRegistry(&GetRegistry());
    }
    return *m_shaders;
}

void ShaderEffectServices::InitialiseAll()
{
    graphics::EffectRegistry& registry = GetRegistry();
    GetShaderManager();
    registry.InitialiseAll();
    std::string names;
    std::uint32_t count = 0;
    registry.GetEnabled().ForEachSetBit([&](std::uint32_t n) {
        names += names.empty() ? "" : " ";
        names += graphics::GetFeatureName(n);
        ++count;
    });
    core::Logger::Get().Write("shader features on: " + std::to_string(count) + " (" + names + ")", kLogInfo);
}

void ShaderEffectServices::ShutdownPrograms()
{
    if (!m_shaders)
        return;
    m_shaders->Shutdown();
    m_shaders->SetStore({});
}

void ShaderEffectServices::ExpireProgramUseTimes()
{
    render::RenderDevice* device = render::RenderDevice::Get();
    render::RenderContext* context = device ? device->GetContext() : nullptr;
    if (m_shaders && context)
        m_shaders->ExpireProgramUseTimes(*context);
}

void RegistryOptionEffects::SetFeature(EffectFeature feature, bool on)
{
    m_registry.SetFeature(static_cast<std::uint32_t>(feature), on);
}

bool RegistryOptionEffects::SetFeatureLevel(EffectFeature feature, std::int32_t level)
{
    return m_registry.SetQuality(static_cast<std::uint32_t>(feature), level);
}

bool RegistryOptionEffects::CanEnable(EffectFeature feature)
{
    return m_registry.CanEnable(static_cast<std::uint32_t>(feature));
}

void RegistryOptionEffects::SetViewportMapMode(std::int32_t mode)
{
    if (m_viewportTextures)
        m_viewportTextures->SetMode(mode);
}

EffectServices& GetShaderEffectServices()
{
    static ShaderEffectServices services({}, kDefaultShaderPreloadText);
    return services;
}

}  // namespace kor

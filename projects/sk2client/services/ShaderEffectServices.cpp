/*
 * Builds the shader effect registry, the shader program manager and the render-target pool on
 * first use, and gives all three to the renderer when it is made. Each has an owning pointer and a
 * plain view pointer; calls go through the view, so they keep working after HandOverToRenderer has
 * moved the ownership away. RendererGone must follow once the renderer has destroyed them, and the
 * next getter call then builds a new set. Until the handover a device listener drives the effects'
 * upkeep on each presented frame. ShutdownPrograms has to run while the render context still
 * exists.
 */
#include "sk2client/services/ShaderEffectServices.h"

#include "core/log/Logger.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/CausticsEffect.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/TextureReferenceCache.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "graphics/view/Renderer.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/rendertargets/RenderTargetPool.h"

#include <algorithm>

namespace kor {
namespace {

// Texture units the effects take by key: above the units of a draw's own textures, up to the
// device's last texture image unit (at least kEffectUnitCount of them without a device).
constexpr std::int32_t kFirstEffectUnit = 10;
constexpr std::int32_t kEffectUnitCount = 5;

std::int32_t EffectUnitCountOf(const render::DeviceCaps* caps)
{
    // Without a device the count starts at 0 and the minimum decides. A device with 32 units gives
    // 32 - 10 = 22 effect units; one with 12 would give 2, which is raised to 5.
    const std::int32_t units = caps ? static_cast<std::int32_t>(caps->m_maxTextureImageUnits) : 0;
    return std::max(kEffectUnitCount, units - kFirstEffectUnit);
}
// The renderer's render-target pool: entries kept, and frames an unused one survives.
constexpr std::uint32_t kPooledTargets = 32;
constexpr std::int32_t kTargetUnusedFrames = 120;

}  // namespace

// Written at build time from the checked-in table, with this build's stamp.
extern const char* const kDefaultShaderPreloadText;

ShaderEffectServices::ShaderEffectServices(graphics::EffectFactory factory, std::string defaultPreloadText,
                                           graphics::ShaderManagerHooks hooks)
    : m_textureUnits(kEffectUnitCount, kFirstEffectUnit),
      m_factory(std::move(factory)),
      m_defaultPreloadText(std::move(defaultPreloadText)),
      m_hooks(std::move(hooks))
{
    m_host.textureUnits = &m_textureUnits;
    // Both hooks look at m_registryView when called, not now: they answer false before the
    // registry exists and again after RendererGone.
    m_host.transitionsOn = [this] {
        return m_registryView && m_registryView->IsEnabled(static_cast<std::uint32_t>(graphics::Feature::TRANSITIONS));
    };
    m_host.featureOn = [this](std::uint32_t feature) { return m_registryView && m_registryView->IsEnabled(feature); };
}

ShaderEffectServices::~ShaderEffectServices()
{
    // The device is asked for again because it may already be gone; if it lives on, it must not
    // keep a pointer to the listener that dies with this object.
    if (m_frames.registered) {
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->RemoveListener(&m_frames);
    }
    // Users go before what they use: the manager was given the registry, and the registry's
    // effects may hold targets of the pool. After a handover these pointers are null and the
    // resets do nothing.
    m_shaders.reset();
    m_registry.reset();
    m_targets.reset();
}

graphics::EffectRegistry& ShaderEffectServices::GetRegistry()
{
    // Every effect that samples a texture takes a unit of its own: the table spans the device's
    // units from the first call that finds a device while no effect holds a unit yet.
    if (!m_unitsSized && m_textureUnits.GetUsedCount() == 0)
        if (const render::DeviceCaps* caps = render::Caps()) {
            // Reset is reached only while no unit is in use, so no effect's unit changes under it.
            // The flag makes the sizing happen once, and it outlasts RendererGone.
            m_textureUnits.Reset(EffectUnitCountOf(caps));
            m_unitsSized = true;
        }
    // Testing the view instead of m_registry keeps a second registry from being built while the
    // renderer owns the first.
    if (m_registryView)
        return *m_registryView;
    // The pool comes before the registry, because the feature effects' factory is made from m_host
    // and finds the pool there.
    if (!m_targetsView) {
        m_targets = std::make_unique<render::RenderTargetPool>("GlobalRTManager", kPooledTargets, kTargetUnusedFrames,
                                                               true);
        m_targetsView = m_targets.get();
        m_host.targets = m_targetsView;
    }
    // m_factory stays in place, so a registry built after RendererGone uses the same one.
    m_registry = std::make_unique<graphics::EffectRegistry>(m_factory ? m_factory
                                                                      : graphics::MakeFeatureEffectFactory(m_host));
    m_registryView = m_registry.get();
    if (!m_frames.registered) {
        if (render::RenderDevice* device = render::RenderDevice::Get()) {
            device->AddListener(&m_frames);
            m_frames.registered = true;
        }
    }
    return *m_registryView;
}

void ShaderEffectServices::OnFrame()
{
    // The renderer runs the upkeep of the registry it took over.
    if (!m_registryView || m_handedOver)
        return;
    m_registryView->AgeAll();
    m_registryView->UpdateAll();
}

graphics::ShaderManager& ShaderEffectServices::GetShaderManager()
{
    if (!m_shadersView) {
        m_shaders = std::make_unique<graphics::ShaderManager>(m_defaultPreloadText, m_hooks);
        m_shadersView = m_shaders.get();
        // GetRegistry builds the registry if needed, so a manager is not returned without one.
        m_shadersView->SetEffectRegistry(&GetRegistry());
    }
    return *m_shadersView;
}

void ShaderEffectServices::HandOverToRenderer(graphics::RendererSetup& setup)
{
    // Makes whichever of the three is still missing, since the manager pulls in the registry and
    // the registry the pool. Moving the owners leaves the objects where they are, so the views
    // stay valid. A second handover needs RendererGone first; otherwise the owners are already
    // empty.
    GetShaderManager();
    setup.targetPool = std::move(m_targets);
    setup.effectRegistry = std::move(m_registry);
    setup.shaderManager = std::move(m_shaders);
    m_handedOver = true;
}

void ShaderEffectServices::RendererGone()
{
    // The objects died with the renderer, so every pointer to them is cleared, including the pool
    // pointer in m_host. The texture-unit table belongs to this object and stays.
    m_registryView = nullptr;
    m_shadersView = nullptr;
    m_targetsView = nullptr;
    m_host.targets = nullptr;
    m_handedOver = false;
}

void ShaderEffectServices::InitialiseAll()
{
    graphics::EffectRegistry& registry = GetRegistry();
    // The result is not needed: the call makes sure the manager exists and knows the registry
    // before the effects initialise.
    GetShaderManager();
    registry.InitialiseAll();
    // Gives the count and the names, such as "2 (A B)" for two set bits and "0 ()" for an empty
    // mask.
    const auto list = [](const graphics::FeatureMask& mask) {
        std::string names;
        std::uint32_t count = 0;
        mask.ForEachSetBit([&](std::uint32_t n) {
            names += names.empty() ? "" : " ";
            names += graphics::GetFeatureName(n);
            ++count;
        });
        return std::to_string(count) + " (" + names + ")";
    };
    core::Logger::Get().Write("shader features on: " + list(registry.GetEnabled()), kLogInfo);
    core::Logger::Get().Write("shader features on with effects: " + list(registry.GetActive()), kLogInfo);
    constexpr auto kScattering = static_cast<std::uint32_t>(graphics::Feature::VOLUMETRIC_SCATTERING);
    if (registry.GetActive().Test(kScattering) &&
        graphics::FindEffect<graphics::VolumetricScatteringEffect>(registry, kScattering) != nullptr)
        core::Logger::Get().Write("shader feature 31: volumetric scattering effect", kLogInfo);
}

void ShaderEffectServices::ShutdownPrograms()
{
    // The effects' buffers and targets go while the context that made them still exists.
    if (m_registryView) {
        // Only initialised features are visited, and each of them must have an effect, as the
        // result of GetEffect is used unchecked.
        m_registryView->GetInitialised().ForEachSetBit(
            [&](std::uint32_t n) { m_registryView->GetEffect(n)->ReleaseBuffers(); });
        if (auto* caustics = graphics::FindEffect<graphics::CausticsEffect>(
                *m_registryView, static_cast<std::uint32_t>(graphics::Feature::CAUSTICS)))
            caustics->m_targets.ReleaseTargets();
    }
    // The pool is trimmed after the effects have released their buffers and the caustics targets.
    if (m_targetsView)
        m_targetsView->Trim(true);
    if (!m_shadersView)
        return;
    // Working through the view, this also reaches a manager the renderer owns, provided
    // RendererGone has not run yet.
    m_shadersView->Shutdown();
    m_shadersView->SetStore({});
}

void ShaderEffectServices::ExpireProgramUseTimes()
{
    render::RenderDevice* device = render::RenderDevice::Get();
    render::RenderContext* context = device ? device->GetContext() : nullptr;
    if (m_shadersView && context)
        m_shadersView->ExpireProgramUseTimes(*context);
}

void RegistryOptionEffects::SetFeature(EffectFeature feature, bool on)
{
    // The enum value is passed on as the registry's feature number, so EffectFeature must keep the
    // same numbering as the registry; the two calls below rely on this too.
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
    // Built on the first call and destroyed at process exit. The empty factory selects the feature
    // effects.
    static ShaderEffectServices services({}, kDefaultShaderPreloadText);
    return services;
}

}  // namespace kor

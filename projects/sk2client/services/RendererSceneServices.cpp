#include "sk2client/services/RendererSceneServices.h"

#include "content/kx5/Kx5ContentClient.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "graphics/forgeline7/particles/ParticleEnvironment.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/forgeline7/particles/ParticleTypeLoader.h"
#include "graphics/forgeline7/terrain/TerrainProgram.h"
#include "graphics/forgeline7/terrain/WaterPatch.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "graphics/models/ModelPrograms.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/view/ParticleMaterialSources.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneParticles.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "hal/render/RenderDevice.h"
#include "sk2client/app/FrameClock.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/ParticleDefinitionSide.h"
#include "sk2client/services/EffectServices.h"
#include "sk2client/services/EnvironmentPostProcess.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"

#include <algorithm>
#include <string>

namespace kor {

namespace {
constexpr std::uint32_t kMaterialArchive = 26;
constexpr std::uint32_t kTextureDefinitionArchive = 29;
constexpr std::uint32_t kTextureSpriteArchive = 8;
}  // namespace

// The Renderer part: owns the renderer and tells the services when it goes.
class RendererSceneServices::RendererSide final : public RendererPart {
public:
    explicit RendererSide(RendererSceneServices& services) : m_services(services)
    {
        graphics::RendererSetup setup;
        // The interface side's preload step builds the list, with its progress text.
        setup.stepShaderPreload = false;
        setup.interfaceRenderer = true;
        if (m_services.m_effects)
            m_services.m_effects->HandOverToRenderer(setup);
        // The texture manager reads through the content client and the texture archives; the
        // texture definitions (archive 29) load as soon as their group is held.
        const auto client = []() -> Kx5Client* { return GetContentClient(); };
        const auto archive = [](std::uint32_t id) {
            return [id] { return static_cast<const config::ArchiveDescriptor*>(config::GetArchiveGlobal(id)); };
        };
        Kx5ContentClient* content = GetContentClient();
        const config::ArchiveDescriptor* sprites = config::GetArchiveGlobal(kTextureSpriteArchive);
        if (content && sprites) {
            m_textureSource = std::make_unique<ProgramTextureSource>(*content, *sprites);
            setup.content = content;
            setup.textureSource = &m_textureSource->Get();
        }
        setup.textureDefinitionLoader = std::make_unique<graphics::TextureDefinitionLoader>(
            graphics::ContentDefinitionFiles(client, archive(kTextureDefinitionArchive)));
        m_renderer = std::make_unique<graphics::Renderer>(std::move(setup));
        m_services.m_renderer = m_renderer.get();
        if (graphics::ParticleSystemManager* particles = m_renderer->m_particleManager.get()) {
            m_particleTypes = MakeParticleTypeContent(
                []() -> Kx5Client* { return GetContentClient(); },
                [] { return static_cast<const config::ArchiveDescriptor*>(config::GetArchiveGlobal(kParticleTypeArchive)); });
            particles->GetTypeLoader().SetContent(m_particleTypes.get());
            // The renderer's material table holds its default entry from the start.
            particles->SetMaterialCount([] { return 1u; });
        }
        // The particle materials resolve through the renderer's material list and the program's
        // material atlases.
        if (m_renderer->m_particles) {
            m_particleMaterials = std::make_unique<graphics::MaterialListParticleTable>(m_renderer->m_materials);
            m_particleAtlas = std::make_unique<graphics::TextureManagerParticleAtlas>(m_renderer->textureManager);
            m_renderer->m_particles->SetMaterialSources(m_particleMaterials.get(), m_particleAtlas.get());
        }
        // The material definitions (archive 26) load as soon as their group is held; the
        // renderer's Update polls them.
        m_materialLoader = std::make_unique<graphics::ContentMaterialLoader>(
            graphics::ContentDefinitionFiles(client, archive(kMaterialArchive)));
        m_renderer->m_materials.SetLoader(m_materialLoader.get());
        m_renderer->m_postSettings.SetRemapTextures(&m_remapTextures);
        // The model and billboard draw items of the scene passes draw through these.
        m_modelProgram = std::make_unique<graphics::ModelProgram>();
        m_billboardProgram = std::make_unique<graphics::BillboardProgram>();
        m_renderer->modelProgram = m_modelProgram.get();
        m_renderer->billboardProgram = m_billboardProgram.get();
        // The terrain patches' draw calls draw through this one, aged by the device's frames.
        render::RenderDevice* device = render::RenderDevice::Get();
        m_terrainProgram = std::make_unique<graphics::TerrainProgram>(
            device, device != nullptr && device->deviceCaps.m_GLUniformBufferObject);
        m_renderer->terrainProgram = m_terrainProgram.get();
        m_waterProgram = std::make_unique<graphics::WaterProgram>(
            device, device != nullptr && device->deviceCaps.m_GLUniformBufferObject);
        m_renderer->waterProgram = m_waterProgram.get();
    }
    ~RendererSide() override
    {
        m_services.m_renderer = nullptr;
        m_renderer.reset();
        m_terrainProgram.reset();
        m_waterProgram.reset();
        m_billboardProgram.reset();
        m_modelProgram.reset();
        m_materialLoader.reset();
        m_textureSource.reset();
        m_particleTypes.reset();
        if (m_services.m_effects)
            m_services.m_effects->RendererGone();
    }

    void Update() override { m_renderer->Update(); }
    graphics::Renderer* GetSceneRenderer() override { return m_renderer.get(); }
    void BeginFrame(double seconds) override
    {
        // Constant buffers no recorded frame reads any more go back.
        m_modelProgram->OnFrameEnd();
        m_billboardProgram->OnFrameEnd();
        m_renderer->BeginFrame(seconds);
    }
    void UpdateParticles(double seconds) override
    {
        graphics::ParticleSystemManager* particles = m_renderer->m_particleManager.get();
        if (!particles)
            return;
        graphics::SetParticleFrameSeconds(GetFrameClock().ElapsedSeconds());
        const bool hadTypes = !particles->EmitterTypes().empty() || !particles->Effectors().empty();
        particles->Update(static_cast<float>(seconds));
        if (!hadTypes && (!particles->EmitterTypes().empty() || !particles->Effectors().empty()))
            core::Logger::Get().Write("particles: " + std::to_string(particles->EmitterTypes().size()) +
                                          " emitter types, " + std::to_string(particles->Effectors().size()) +
                                          " effectors",
                                      kLogInfo);
        ReportParticles(*particles, seconds);
    }
    void RefreshPostProcess() override
    {
        if (!m_renderer->m_postProcess)
            return;
        const std::uint64_t now = m_renderer->m_postProcess->Now();
        if (graphics::PostProcessSettings* top = m_renderer->m_postSettings.GetTop())
            SyncEnvironmentRemaps(top->toneMap, now);
        m_renderer->m_postSettings.Refresh(now);
    }
    // The far plane is where depth of field's far blur starts.
    void SetFarPlane(float distance) override
    {
        if (m_services.m_farPlaneSink)
            m_services.m_farPlaneSink(distance);
    }
    // The distance fog belongs to the scene view, not made yet.
    void SetDistanceFog(float, float) override {}
    void RebuildAtlases() override
    {
        if (graphics::TextureManager* textures = m_renderer->m_textureManager.get()) {
            textures->ReleaseTextureAtlases();
            textures->RebuildTextureAtlases();
        }
    }

private:
    // Once a second while anything is live: systems, attached sets and particles, and what the
    // particle renderer drew per frame over that second (batches, particles, the systems and sets
    // drawn from, the attached sets among them, the distortion batches).
    void ReportParticles(const graphics::ParticleSystemManager& particles, double seconds)
    {
        m_reportSeconds += seconds;
        ++m_reportFrames;
        if (m_reportSeconds < 1.0)
            return;
        const std::uint64_t frames = std::max<std::uint64_t>(m_reportFrames, 1);
        m_reportSeconds = 0.0;
        m_reportFrames = 0;
        ReportHaze();
        graphics::ParticleSystemRenderer::Counts drawn;
        if (m_renderer->m_particles)
            drawn = m_renderer->m_particles->GetRenderer().TakeCounts();
        const std::size_t systems = particles.Systems().size();
        const std::size_t sets = particles.AttachedEffectSets().size();
        if (systems == 0 && sets == 0 && drawn.batches == 0)
            return;
        core::Logger::Get().Write("particles: " + std::to_string(systems) + " live systems (" +
                                      std::to_string(particles.ActiveSystemCount()) + " active), " +
                                      std::to_string(sets) + " attached sets, " +
                                      std::to_string(particles.CountParticles()) + " particles; " +
                                      std::to_string(drawn.batches / frames) + " batches and " +
                                      std::to_string(drawn.particles / frames) + " particles drawn per frame from " +
                                      std::to_string(drawn.sources / frames) + " systems (" +
                                      std::to_string(drawn.sets / frames) + " attached sets), " +
                                      std::to_string(drawn.distortionBatches / frames) + " distortion batches",
                                  kLogInfo);
    }

    // With the particle report: the frames whose haze the volumetric effect marched since the last
    // report (nothing when none was).
    void ReportHaze()
    {
        const auto* haze = m_renderer->effects != nullptr
                               ? dynamic_cast<const graphics::VolumetricScatteringEffect*>(m_renderer->effects->GetEffect(
                                     static_cast<std::uint32_t>(graphics::Feature::VOLUMETRIC_SCATTERING)))
                               : nullptr;
        if (haze == nullptr)
            return;
        const std::uint32_t marched = haze->GetPassCounts()[graphics::VolumetricScatteringEffect::kMarchProgram];
        const std::uint32_t frames = marched - m_hazeMarches;
        m_hazeMarches = marched;
        if (frames == 0)
            return;
        core::Logger::Get().Write("volumetric haze: " + std::to_string(frames) + " frames marched in the last second at " +
                                      (haze->IsHalfResolution() ? "half" : "full") + " resolution",
                                  kLogInfo);
    }

    RendererSceneServices& m_services;
    // Before the renderer, which reads the remap tables through it until it goes.
    ProgramColourRemapTextures m_remapTextures;
    std::unique_ptr<graphics::ParticleTypeContent> m_particleTypes;
    // Read by the renderer's particle side until the renderer goes.
    std::unique_ptr<graphics::MaterialListParticleTable> m_particleMaterials;
    std::unique_ptr<graphics::TextureManagerParticleAtlas> m_particleAtlas;
    std::unique_ptr<graphics::ContentMaterialLoader> m_materialLoader;
    // Read by the renderer's texture manager until the renderer goes.
    std::unique_ptr<ProgramTextureSource> m_textureSource;
    std::unique_ptr<graphics::Renderer> m_renderer;
    std::unique_ptr<graphics::ModelProgram> m_modelProgram;
    std::unique_ptr<graphics::BillboardProgram> m_billboardProgram;
    std::unique_ptr<graphics::TerrainProgram> m_terrainProgram;
    std::unique_ptr<graphics::WaterProgram> m_waterProgram;
    double m_reportSeconds = 0.0;
    std::uint64_t m_reportFrames = 0;
    std::uint32_t m_hazeMarches = 0;
};

RendererSceneServices::RendererSceneServices(EffectServices* effects) : m_effects(effects) {}

RendererSceneServices::~RendererSceneServices() = default;

SubsystemHandle RendererSceneServices::Create(ClientPart part)
{
    if (part != ClientPart::Renderer || m_renderer || !render::RenderDevice::Get())
        return std::make_unique<GameSubsystem>();
    return std::make_unique<RendererSide>(*this);
}

std::optional<RenderSize> RendererSceneServices::GetRenderSize()
{
    const graphics::Renderer* renderer = m_renderer.load();
    if (!renderer)
        return std::nullopt;
    return RenderSize{static_cast<std::int32_t>(renderer->GetRenderWidth()),
                      static_cast<std::int32_t>(renderer->GetRenderHeight())};
}

void RendererSceneServices::SetRenderSize(std::int32_t width, std::int32_t height)
{
    graphics::Renderer* renderer = m_renderer.load();
    if (!renderer)
        return;
    renderer->SetRenderSize(static_cast<std::uint32_t>(std::max(width, 0)),
                              static_cast<std::uint32_t>(std::max(height, 0)));
    core::Logger::Get().Write("renderer: render size " + std::to_string(renderer->GetRenderWidth()) + "x" +
                                  std::to_string(renderer->GetRenderHeight()),
                              kLogInfo);
}

// Without a render device (no renderer) there is nothing to set up, so each step succeeds.

bool RendererSceneServices::InitParticleMaterials()
{
    graphics::Renderer* renderer = m_renderer.load();
    return !renderer || renderer->InitParticleMaterials();
}

bool RendererSceneServices::CreateRenderTargets(std::int32_t sampleCount)
{
    graphics::Renderer* renderer = m_renderer.load();
    return !renderer || renderer->CreateRenderTargets(sampleCount);
}

bool RendererSceneServices::InitPasses()
{
    graphics::Renderer* renderer = m_renderer.load();
    return !renderer || renderer->InitPasses();
}

void RendererSceneServices::InitHighlightBlur(std::int32_t) {}

void RendererSceneServices::ShutdownRenderer()
{
    if (graphics::Renderer* renderer = m_renderer.load())
        renderer->Shutdown();
}

}  // namespace kor

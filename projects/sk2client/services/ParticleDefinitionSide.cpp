#include "sk2client/services/ParticleDefinitionSide.h"

#include "content/kx5/Kx5Buffer.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "graphics/forgeline7/particles/ParticleDefinitionTable.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

namespace kor {

namespace {

// Matches the renderer's reservation for definition entries.
constexpr std::size_t kParticleDefinitionReserve = 512;

class ParticleDefinitionsPart final : public GameSubsystem {
public:
    ParticleDefinitionsPart(ShellHost& host, SubsystemHandle others) : m_host(host), m_others(std::move(others))
    {
        m_table.Reserve(kParticleDefinitionReserve);
        auto* definitions = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        m_manager = definitions ? definitions->GetManager() : nullptr;
        m_archive = config::GetArchiveGlobal(kParticleDefinitionArchive);
        if (m_manager && m_archive)
            m_manager->RegisterArchiveHandler(*m_archive, MakeParticleDefinitionArchiveHandler(m_table));
    }
    // The manager keeps its handlers: leave it none that reaches this table. At shutdown the manager
    // may have gone first; then there is nothing to unhook.
    ~ParticleDefinitionsPart() override
    {
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        if (m_manager && m_archive && definitions && definitions->GetManager() == m_manager)
            m_manager->RegisterArchiveHandler(*m_archive, config::ArchiveHandler{});
    }

private:
    ShellHost& m_host;
    graphics::ParticleDefinitionTable m_table;
    config::DefinitionManager* m_manager = nullptr;
    const config::ArchiveDescriptor* m_archive = nullptr;
    SubsystemHandle m_others;
};

class ParticleSceneRenderServicesImpl final : public SceneRenderServices {
public:
    explicit ParticleSceneRenderServicesImpl(SceneRenderServices& others) : m_others(others) {}
    SubsystemHandle Create(ClientPart part) override { return m_others.Create(part); }
    SubsystemHandle CreateOwned(ClientPart part, const PartOwner& owner) override
    {
        SubsystemHandle made = m_others.CreateOwned(part, owner);
        if (part != ClientPart::RendererArchiveSet)
            return made;
        return std::make_unique<ParticleDefinitionsPart>(owner.host, std::move(made));
    }
    std::optional<RenderSize> GetRenderSize() override { return m_others.GetRenderSize(); }
    void SetRenderSize(std::int32_t width, std::int32_t height) override { m_others.SetRenderSize(width, height); }
    bool InitParticleMaterials() override { return m_others.InitParticleMaterials(); }
    bool CreateRenderTargets(std::int32_t sampleCount) override { return m_others.CreateRenderTargets(sampleCount); }
    bool InitPasses() override { return m_others.InitPasses(); }
    void InitHighlightBlur(std::int32_t blurSize) override { m_others.InitHighlightBlur(blurSize); }
    void ShutdownRenderer() override { m_others.ShutdownRenderer(); }

private:
    SceneRenderServices& m_others;
};

}  // namespace

config::ArchiveHandler MakeParticleDefinitionArchiveHandler(graphics::ParticleDefinitionTable& table)
{
    config::ArchiveHandler handler;
    handler.onGroup = [&table](std::int32_t, std::int32_t groupId, std::int32_t, std::int32_t,
                               const Kx5BufferRef& data, const void*) {
        if (!data || groupId < 0)
            return;
        table.LoadDefinition(groupId, std::span<const std::uint8_t>(data->Data(), static_cast<std::size_t>(data->Size())));
    };
    return handler;
}

SceneRenderServices& ParticleSceneRenderServices(SceneRenderServices& others)
{
    static ParticleSceneRenderServicesImpl services(others);
    return services;
}

}  // namespace kor

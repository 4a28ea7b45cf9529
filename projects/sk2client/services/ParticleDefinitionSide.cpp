/*
 * Routes groups of the particle definition archive to whichever decoder exists when they arrive,
 * and reads the particle type archive for its loader. ParticleSceneRenderServices wraps other
 * render services, and its CreateOwned puts a ParticleDefinitionsPart round their
 * RendererArchiveSet part. That part registers a handler with the definition manager when it is
 * made, and each delivered group passes through it to the particle manager or to the part's own
 * table. Destroying the part puts an empty handler in its place. The type content works apart from
 * this: it asks its callbacks for client and archive on every read.
 */
#include "sk2client/services/ParticleDefinitionSide.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/Kx5Client.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "graphics/forgeline7/particles/ParticleDefinitionTable.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/forgeline7/particles/ParticleTypeLoader.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

namespace kor {

namespace {

// Matches the renderer's reservation for definition entries.
constexpr std::size_t kParticleDefinitionReserve = 512;

class ParticleDefinitionsPart final : public GameSubsystem {
public:
    // The handler captures this, so the part must stay at one address and unhook itself before its
    // members go. Without a manager or an archive descriptor nothing is registered, and the part
    // then only holds the wrapped one.
    ParticleDefinitionsPart(ShellHost& host, SubsystemHandle others,
                            std::function<graphics::ParticleSystemManager*()> particles)
        : m_host(host), m_others(std::move(others)), m_particles(std::move(particles))
    {
        m_table.Reserve(kParticleDefinitionReserve);
        auto* definitions = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        m_manager = definitions ? definitions->GetManager() : nullptr;
        m_archive = config::GetArchiveGlobal(kParticleDefinitionArchive);
        if (m_manager && m_archive)
            m_manager->RegisterArchiveHandler(*m_archive, MakeParticleDefinitionArchiveHandler(
                                                              [this](std::int32_t id, std::span<const std::uint8_t> bytes) {
                                                                  // The particle manager is asked for on each
                                                                  // delivery, not once here, so one created later
                                                                  // takes over from the next group on. Nothing here
                                                                  // moves definitions that m_table has already
                                                                  // decoded.
                                                                  if (graphics::ParticleSystemManager* particles =
                                                                          m_particles ? m_particles() : nullptr)
                                                                      return particles->LoadDefinition(id, bytes);
                                                                  return m_table.LoadDefinition(id, bytes);
                                                              }));
    }
    // The manager keeps its handlers: leave it none that reaches this table. At shutdown the manager
    // may have gone first; then there is nothing to unhook.
    ~ParticleDefinitionsPart() override
    {
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        // The manager is fetched from the host again and compared by address, so m_manager is not
        // dereferenced once that manager is gone or another has taken its place.
        if (m_manager && m_archive && definitions && definitions->GetManager() == m_manager)
            m_manager->RegisterArchiveHandler(*m_archive, config::ArchiveHandler{});
    }

private:
    ShellHost& m_host;
    graphics::ParticleDefinitionTable m_table;
    config::DefinitionManager* m_manager = nullptr;
    const config::ArchiveDescriptor* m_archive = nullptr;
    // The wrapped part is held only to keep it alive. It is destroyed after the destructor body
    // has unhooked the handler, and before m_table.
    SubsystemHandle m_others;
    std::function<graphics::ParticleSystemManager*()> m_particles;
};

class ParticleSceneRenderServicesImpl final : public SceneRenderServices {
public:
    ParticleSceneRenderServicesImpl(SceneRenderServices& others, std::function<graphics::ParticleSystemManager*()> manager)
        : m_others(others), m_manager(std::move(manager))
    {
    }
    // No owner arrives here, hence no host to find the definition manager with, so even
    // RendererArchiveSet comes back unwrapped.
    SubsystemHandle Create(ClientPart part) override { return m_others.Create(part); }
    SubsystemHandle CreateOwned(ClientPart part, const PartOwner& owner) override
    {
        // The others make their part first for every kind; only then is RendererArchiveSet's moved
        // into the wrapper, which owns it from there on.
        SubsystemHandle made = m_others.CreateOwned(part, owner);
        if (part != ClientPart::RendererArchiveSet)
            return made;
        // m_manager is copied, not moved, so a part made by a later call gets the callback too.
        return std::make_unique<ParticleDefinitionsPart>(owner.host, std::move(made), m_manager);
    }
    std::optional<RenderSize> GetRenderSize() override { return m_others.GetRenderSize(); }
    void SetRenderSize(std::int32_t width, std::int32_t height) override { m_others.SetRenderSize(width, height); }
    bool InitParticleMaterials() override { return m_others.InitParticleMaterials(); }
    bool CreateRenderTargets(std::int32_t sampleCount) override { return m_others.CreateRenderTargets(sampleCount); }
    bool InitPasses() override { return m_others.InitPasses(); }
    void InitHighlightBlur(std::int32_t blurSize) override { m_others.InitHighlightBlur(blurSize); }
    void ShutdownRenderer() override { m_others.ShutdownRenderer(); }
    void SetFarPlaneSink(std::function<void(float)> sink) override { m_others.SetFarPlaneSink(std::move(sink)); }

private:
    SceneRenderServices& m_others;
    std::function<graphics::ParticleSystemManager*()> m_manager;
};

// Groups and files of the particle archive through the content client.
class Kx5ParticleTypeContent final : public graphics::ParticleTypeContent {
public:
    Kx5ParticleTypeContent(std::function<Kx5Client*()> content, std::function<const config::ArchiveDescriptor*()> archive)
        : m_content(std::move(content)), m_archive(std::move(archive))
    {
    }
    State EnsureGroup(std::uint32_t group) override
    {
        Kx5Client* client = m_content ? m_content() : nullptr;
        const config::ArchiveDescriptor* archive = m_archive ? m_archive() : nullptr;
        if (!client || !archive)
            return State::Pending;
        return ToState(client->EnsureGroup(*archive, group, 1));
    }
    // Leaves out as it was when the client, the archive or its loaded index is missing, so an
    // empty list can also mean that the index is not there yet.
    void GetFileIds(std::uint32_t group, std::vector<std::uint32_t>& out) override
    {
        Kx5Client* client = m_content ? m_content() : nullptr;
        const config::ArchiveDescriptor* archive = m_archive ? m_archive() : nullptr;
        const Kx5ArchiveIndex* index = client && archive ? client->FindLoadedIndex(*archive) : nullptr;
        if (!index)
            return;
        // A sparse group lists its ids; a dense one holds 0 to its file count - 1.
        index->GetFileIds(out, group);
        if (out.empty()) {
            // A file count of 3 yields 0, 1, 2; a count of 0 leaves the list empty.
            for (std::uint32_t id = 0; id < index->GetFileCount(group); ++id)
                out.push_back(id);
        }
    }
    // Writes to out only when the load is ready; on Pending or Failed the caller's bytes stay as
    // they were. A ready result without a buffer gives Ready with out empty.
    State GetFile(std::uint32_t group, std::uint32_t file, std::vector<std::uint8_t>& out) override
    {
        Kx5Client* client = m_content ? m_content() : nullptr;
        const config::ArchiveDescriptor* archive = m_archive ? m_archive() : nullptr;
        if (!client || !archive)
            return State::Pending;
        Kx5BufferRef bytes;
        const LoadResult& result = client->GetGroup(bytes, *archive, group, file, 1, 1, false, false);
        if (result.IsReady()) {
            out.clear();
            if (bytes)
                out.assign(bytes->Data(), bytes->Data() + bytes->Size());
        }
        return ToState(result);
    }

private:
    // Whatever is neither ready nor failed counts as Pending, the same answer as for a missing
    // client or archive, so callers cannot tell these apart.
    static State ToState(const LoadResult& result)
    {
        return result.IsReady() ? State::Ready : (result.IsFailed() ? State::Failed : State::Pending);
    }
    std::function<Kx5Client*()> m_content;
    std::function<const config::ArchiveDescriptor*()> m_archive;
};

}  // namespace

config::ArchiveHandler MakeParticleDefinitionArchiveHandler(ParticleDefinitionSink sink)
{
    config::ArchiveHandler handler;
    // Only the group id and the data are used: the group id becomes the definition id, so group 12
    // is decoded as definition 12.
    handler.onGroup = [sink = std::move(sink)](std::int32_t, std::int32_t groupId, std::int32_t, std::int32_t,
                                               const Kx5BufferRef& data, const void*) {
        // A group without data, a negative id or an empty sink is dropped silently. The sink's own
        // result is not passed on either.
        if (!data || groupId < 0 || !sink)
            return;
        // The span borrows the buffer's bytes, so a sink that needs them after the call must copy
        // them.
        sink(groupId, std::span<const std::uint8_t>(data->Data(), static_cast<std::size_t>(data->Size())));
    };
    return handler;
}

config::ArchiveHandler MakeParticleDefinitionArchiveHandler(graphics::ParticleDefinitionTable& table)
{
    // The table is captured by reference and must outlive every copy of the returned handler.
    return MakeParticleDefinitionArchiveHandler(
        [&table](std::int32_t id, std::span<const std::uint8_t> bytes) { return table.LoadDefinition(id, bytes); });
}

std::unique_ptr<graphics::ParticleTypeContent> MakeParticleTypeContent(
    std::function<Kx5Client*()> content, std::function<const config::ArchiveDescriptor*()> archive)
{
    return std::make_unique<Kx5ParticleTypeContent>(std::move(content), std::move(archive));
}

SceneRenderServices& ParticleSceneRenderServices(SceneRenderServices& others,
                                                 std::function<graphics::ParticleSystemManager*()> manager)
{
    // Built on the first call only: later calls return the same object and ignore their arguments.
    // It keeps a reference to the first others, which must live as long as the services are used.
    static ParticleSceneRenderServicesImpl services(others, std::move(manager));
    return services;
}

}  // namespace kor

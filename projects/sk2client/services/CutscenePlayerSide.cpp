#include "sk2client/services/CutscenePlayerSide.h"

#include "sk2client/services/ShellHost.h"

#include "content/kx5/Kx5Buffer.h"
#include "core/Variant.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/EnumType.h"
#include "ui/Cutscene2DPlayer.h"

#include <array>
#include <utility>

namespace kor {
namespace {

constexpr std::uint32_t kCutsceneArchive = 66;
constexpr std::int32_t kEnumerationConfigType = 8;
constexpr std::int32_t kFinishedOpcode = 61;
constexpr std::int32_t kLobbyStates[] = {20, 23};

class EnumerationTexts final : public ui::Cutscene2DTextSource {
public:
    explicit EnumerationTexts(kor::shared_ptr<config::EnumType> enumeration) : m_enumeration(std::move(enumeration))
    {
    }
    std::string_view GetText(std::uint32_t key) const override
    {
        bool found = false;
        const Variant& value = m_enumeration->Lookup(found, static_cast<std::int32_t>(key));
        if (found && value.GetType() == Variant::Type::String)
            return value.GetString();
        const Variant& fallback = m_enumeration->GetDefaultString();
        return fallback.GetType() == Variant::Type::String ? std::string_view(fallback.GetString())
                                                           : std::string_view();
    }

private:
    kor::shared_ptr<config::EnumType> m_enumeration;  // kept while the cutscene plays
};

// The player's neighbours in the program. Images and sounds have no route from here yet: their
// groups answer Failed, so a cutscene plays (with the placeholder and silent) rather than waiting
// for ever; subtitle texts come from the definition manager's enumerations.
class ProgramCutsceneServices final : public ui::Cutscene2DServices {
public:
    explicit ProgramCutsceneServices(ShellHost& host) : m_host(host) {}
    std::shared_ptr<ui::Cutscene2DImage> GetImage(std::int32_t) override { return nullptr; }
    ui::Cutscene2DFetch PrefetchImage(std::int32_t) override { return ui::Cutscene2DFetch::Failed; }
    std::shared_ptr<ui::Cutscene2DVoice> PlaySound(std::int32_t) override { return nullptr; }
    ui::Cutscene2DFetch PrefetchSound(std::int32_t) override { return ui::Cutscene2DFetch::Failed; }
    bool IsAudioRunning() const override { return false; }
    std::shared_ptr<const ui::Cutscene2DTextSource> GetSubtitleTexts(std::int32_t enumerationId) override
    {
        config::DefinitionManager* manager = Manager();
        config::DefinitionList* list = manager ? manager->GetList(kEnumerationConfigType) : nullptr;
        config::DefinitionCachePolicy<config::EnumType>* policy =
            list ? list->GetPolicyOf<config::EnumType>() : nullptr;
        if (!policy)
            return nullptr;
        kor::shared_ptr<config::EnumType> enumeration = policy->Get(enumerationId);
        return enumeration ? MakeEnumerationTexts(std::move(enumeration)) : nullptr;
    }

private:
    config::DefinitionManager* Manager()
    {
        auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        return part ? part->GetManager() : nullptr;
    }
    ShellHost& m_host;
};

class CutscenePlayerHolder final : public ClientCutscenePlayerPart {
public:
    explicit CutscenePlayerHolder(ShellHost& host) : m_host(host), m_services(host), m_player(m_services)
    {
        m_player.SetServerCallback(
            [this](std::uint32_t id, std::uint32_t reason) { SendCutsceneFinished(m_host, id, reason); });
        auto* definitions = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
        const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kCutsceneArchive);
        if (manager && archive)
            manager->RegisterArchiveHandler(*archive, MakeCutsceneArchiveHandler(m_player.GetDefinitions()));
    }

    void SetSubtitles(bool enabled) override { m_player.SetSubtitlesEnabled(enabled); }
    ui::Cutscene2DPlayer& GetPlayer() override { return m_player; }
    void OnPlayMessage(std::span<const std::uint8_t> body) override
    {
        if (body.size() != 2)
            return;
        m_player.Play(ui::Cutscene2DPlayer::DecodePlayMessage(body[0], body[1]), true);
    }

private:
    ShellHost& m_host;
    ProgramCutsceneServices m_services;
    ui::Cutscene2DPlayer m_player;
};

class CutsceneInterfaceServicesImpl final : public InterfaceServices {
public:
    explicit CutsceneInterfaceServicesImpl(InterfaceServices& others) : m_others(others) {}
    SubsystemHandle Create(ClientPart part) override { return m_others.Create(part); }
    SubsystemHandle CreateOwned(ClientPart part, const PartOwner& owner) override
    {
        if (part == ClientPart::CutscenePlayer)
            return MakeCutscenePlayerPart(owner.host);
        return m_others.CreateOwned(part, owner);
    }

private:
    InterfaceServices& m_others;
};

}  // namespace

SubsystemHandle MakeCutscenePlayerPart(ShellHost& host) { return std::make_unique<CutscenePlayerHolder>(host); }

InterfaceServices& CutsceneInterfaceServices(InterfaceServices& others)
{
    static CutsceneInterfaceServicesImpl services(others);
    return services;
}

config::ArchiveHandler MakeCutsceneArchiveHandler(ui::Cutscene2DDefinitions& definitions)
{
    config::ArchiveHandler handler;
    handler.onGroup = [&definitions](std::int32_t, std::int32_t groupId, std::int32_t, std::int32_t,
                                     const Kx5BufferRef& data, const void*) {
        if (!data || groupId < 0)
            return;
        io::ByteReader reader(data->Data(), static_cast<std::size_t>(data->Size()));
        definitions.Decode(static_cast<std::uint32_t>(groupId), reader);
    };
    return handler;
}

std::shared_ptr<const ui::Cutscene2DTextSource> MakeEnumerationTexts(kor::shared_ptr<config::EnumType> enumeration)
{
    if (!enumeration)
        return nullptr;
    return std::make_shared<EnumerationTexts>(std::move(enumeration));
}

void SendCutsceneFinished(ShellHost& host, std::uint32_t id, std::uint32_t reason)
{
    auto* connection = host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    if (!connection)
        return;
    const std::int32_t state = host.GetMainState();
    ConnectionKind kind = ConnectionKind::Fallback;
    if ((state == kLobbyStates[0] || state == kLobbyStates[1]) && connection->IsConnected(ConnectionKind::Lobby))
        kind = ConnectionKind::Lobby;
    else if (connection->IsConnected(ConnectionKind::Game))
        kind = ConnectionKind::Game;
    const std::array<std::uint8_t, 3> body = ui::Cutscene2DPlayer::EncodeFinishedMessage(id, reason);
    connection->Send(kind, kFinishedOpcode, body);
}

}  // namespace kor

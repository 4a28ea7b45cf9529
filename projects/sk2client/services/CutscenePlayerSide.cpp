#include "sk2client/services/CutscenePlayerSide.h"

#include "sk2client/services/AudioManagerSide.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ScriptCommandWiring.h"
#include "sk2client/services/ScriptHookRunner.h"
#include "sk2client/services/ShellHost.h"

#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/Kx5ContentClient.h"
#include "core/Variant.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/CutsceneLayerPlayer.h"
#include "ui/CutsceneSpriteImage.h"
#include "ui/HookRequest.h"
#include "ui/InterfaceSides.h"
#include "ui/drawing/CacheSpriteRequester.h"

#include <array>
#include <optional>
#include <utility>

namespace kor {
namespace {

constexpr std::uint32_t kCutsceneArchive = 66;
constexpr std::uint32_t kImageArchive = 8;
constexpr std::int32_t kLargestImageId = 0xFFFF;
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

// The player's neighbours in the program: images from the text system's sprite cache and the content
// client, sounds from the audio manager part, subtitle texts from the definition manager's
// enumerations. Without an open audio output a sound that cannot be made does not hold the cutscene
// back; images answer Failed while there is no sprite cache or content client.
class ProgramCutsceneServices final : public ui::Cutscene2DServices {
public:
    explicit ProgramCutsceneServices(ShellHost& host) : m_host(host) {}
    std::shared_ptr<ui::Cutscene2DImage> GetImage(std::int32_t imageId) override
    {
        return ui::RequestCutsceneImage(Sprites(), imageId);
    }
    // An id the sprite key cannot hold never gets a picture: failed, like a group the archive lacks.
    ui::Cutscene2DFetch PrefetchImage(std::int32_t imageId) override
    {
        if (!Sprites() || imageId < 0 || imageId > kLargestImageId)
            return ui::Cutscene2DFetch::Failed;
        return PrefetchGroup(kImageArchive, imageId);
    }
    std::shared_ptr<ui::Cutscene2DVoice> PlaySound(std::int32_t soundId) override { return PlayCutsceneSound(soundId); }
    ui::Cutscene2DFetch PrefetchSound(std::int32_t soundId) override
    {
        return PrefetchGroup(kWholeSoundArchive, soundId);
    }
    bool IsAudioRunning() const override { return IsAudioOutputRunning(); }
    std::shared_ptr<const ui::Cutscene2DTextSource> GetSubtitleTexts(std::int32_t enumerationId) override
    {
        kor::shared_ptr<config::EnumType> enumeration = FindEnumeration(m_host, enumerationId);
        return enumeration ? MakeEnumerationTexts(std::move(enumeration)) : nullptr;
    }

private:
    // The requester over the text system's sprite cache, made again when the cache is another one;
    // the images made through an earlier one keep it.
    const std::shared_ptr<ui::SpriteRequester>& Sprites()
    {
        ProgramFonts* fonts = GetProgramFonts();
        graphics::SpriteCache* cache = fonts ? &fonts->sprites : nullptr;
        if (cache != m_spriteCache) {
            m_spriteCache = cache;
            m_sprites = cache ? std::make_shared<ui::CacheSpriteRequester>(*cache) : nullptr;
        }
        return m_sprites;
    }
    // The content client's prefetch of a group: Present when it is in the disk cache or already on its
    // way, Queued when this call asked for it, Failed when the archive does not list it.
    static ui::Cutscene2DFetch PrefetchGroup(std::uint32_t archive, std::int32_t group)
    {
        Kx5ContentClient* content = GetContentClient();
        const config::ArchiveDescriptor* descriptor = config::GetArchiveGlobal(archive);
        if (!content || !descriptor || group < 0)
            return ui::Cutscene2DFetch::Failed;
        bool queued = false;
        const LoadResult& state = content->GetCacheState(*descriptor, static_cast<std::uint32_t>(group), 0, queued);
        if (state.IsFailed())
            return ui::Cutscene2DFetch::Failed;
        return state.IsPending() && queued ? ui::Cutscene2DFetch::Queued : ui::Cutscene2DFetch::Present;
    }

    ShellHost& m_host;
    graphics::SpriteCache* m_spriteCache = nullptr;
    std::shared_ptr<ui::SpriteRequester> m_sprites;
};

// The side every cutscene layer of the run holds. The interfaces (and their layers) go after the
// player part at shutdown, so the layers hold this, which reaches a player only while one is
// attached; it keeps the newest layer's finished handler across attaching.
class ProgramCutsceneLayerSide final : public ui::CutsceneLayerSide {
public:
    void Attach(ui::Cutscene2DPlayer& player, ui::HookRunner& runner)
    {
        m_attached.emplace(player, runner, nullptr, nullptr);
        m_player = &player;
        if (m_handler)
            m_attached->SetFinishedHandler(m_owner, m_handler);
    }
    void Detach(const ui::Cutscene2DPlayer& player)
    {
        if (m_player != &player)
            return;
        m_attached->SetFinishedHandler(nullptr, {});
        m_attached.reset();
        m_player = nullptr;
    }

    bool DrawPlaying(ui::DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height) override
    {
        return m_attached && m_attached->DrawPlaying(context, x, y, width, height);
    }
    void Stop(std::uint32_t reason) override
    {
        if (m_attached)
            m_attached->Stop(reason);
    }
    void SetFinishedHandler(const void* owner, FinishedHandler handler) override
    {
        m_owner = handler ? owner : nullptr;
        m_handler = handler;
        if (m_attached)
            m_attached->SetFinishedHandler(m_owner, std::move(handler));
    }
    const void* GetFinishedHandlerOwner() const override { return m_owner; }
    void RunFinishedHook(const ui::ScriptHook& hook, std::uint64_t key, kor::shared_ptr<ui::Component> handle,
                         std::uint32_t reason) override
    {
        if (m_attached)
            m_attached->RunFinishedHook(hook, key, std::move(handle), reason);
    }

private:
    std::optional<ui::PlayerCutsceneLayerSide> m_attached;
    const ui::Cutscene2DPlayer* m_player = nullptr;
    const void* m_owner = nullptr;
    FinishedHandler m_handler;
};

ProgramCutsceneLayerSide& ProgramLayerSide()
{
    static ProgramCutsceneLayerSide side;
    return side;
}

class CutscenePlayerHolder final : public ClientCutscenePlayerPart {
public:
    explicit CutscenePlayerHolder(ShellHost& host)
        : m_host(host), m_services(host), m_player(m_services), m_hooks(host)
    {
        m_player.SetServerCallback(
            [this](std::uint32_t id, std::uint32_t reason) { SendCutsceneFinished(m_host, id, reason); });
        auto* definitions = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
        const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kCutsceneArchive);
        if (manager && archive)
            manager->RegisterArchiveHandler(*archive, MakeCutsceneArchiveHandler(m_player.GetDefinitions()));
        ProgramLayerSide().Attach(m_player, m_hooks);
        ui::RegisterCutsceneLayerClass(&ProgramLayerSide());
    }
    // The layers that outlive the part keep a side without a player.
    ~CutscenePlayerHolder() override { ProgramLayerSide().Detach(m_player); }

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
    ScriptHookRunner m_hooks;  // hook 54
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

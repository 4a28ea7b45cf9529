#include "sk2client/services/ScriptGameServices.h"
#include "sk2client/services/StatusReporterPart.h"

#include "sk2client/services/LoginCommandSide.h"

#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "game/forgeline5/script/ComponentTargets.h"
#include "game/forgeline5/script/DbIndexCache.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "game/forgeline5/net/Connection.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/script/PersistentVarStore.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/ScriptDefinitions.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/login/ClientVarSync.h"
#include "graphics/ui/text/EmojiTable.h"
#include "sk2client/services/AchievementCachePart.h"
#include "sk2client/services/CameraCommandSide.h"
#include "sk2client/services/SubjectCommandSide.h"
#include "sk2client/services/ChatCommandWiring.h"
#include "sk2client/services/ChatSide.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/MiniMapClientSide.h"
#include "sk2client/services/ModelUpdateFacet.h"
#include "sk2client/services/ScriptCommandWiring.h"
#include "sk2client/services/PlayerGroupPart.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/PlayerStatsPart.h"
#include "sk2client/services/ScriptErrorSender.h"
#include "sk2client/services/SettingsCommandSide.h"
#include "sk2client/services/SettingsServices.h"
#include "sk2client/services/ClientValuesSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldMarkerSide.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kor {

namespace {

// The compiled client scripts, one group per script, named by their trigger keys.
constexpr std::uint32_t kScriptArchive = 12;
// The change marker the countdown's watchers read.
constexpr std::uint32_t kCountdownMarker = 2;

// The settings category of the client variables that outlive a run.
constexpr const char* kStoredVarCategory = "vt-varc";
// The kinds of subject whose store the runner binds: an NPC's, a player's.
constexpr std::int32_t kNpcSubjectKind = 1;
constexpr std::int32_t kPlayerSubjectKind = 2;

config::DefinitionManager* FindDefinitionManager(ShellHost& host)
{
    DefinitionManagerPart* part = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    return part ? part->GetManager() : nullptr;
}

// The variable definitions of the definition manager; none without one.
std::unique_ptr<game::ScriptDefinitions> MakeDefinitions(config::DefinitionManager* manager)
{
    return manager ? std::make_unique<game::ManagerScriptDefinitions>(*manager) : nullptr;
}

// Part ChangeRings: the player-variable store and the change log the interface hooks read.
class StoreChangeRingsPart final : public ClientVarStorePart {
public:
    explicit StoreChangeRingsPart(config::DefinitionManager* manager = nullptr)
        : m_definitions(MakeDefinitions(manager))
    {
        m_store->SetDefinitions(m_definitions.get());
        if (manager)
            m_store->SetRequirementEvaluator(game::MakeQuestRequirementEvaluator(*manager));
    }

    std::int32_t NextChanged() override { return m_store->NextChanged(); }
    std::int32_t GetIntValue(std::int32_t varId) const override
    {
        const game::ScriptValue* value = m_store->FindVisibleValue(varId);
        return value && value->GetType() == Variant::Type::Int32 ? value->GetInt32() : 0;
    }
    void LogChange(std::int32_t varId) override { m_changes.Push(game::ChangeTracker::kClientVarRing, varId); }
    void StampChangeLog(std::uint32_t tickNumber) override { m_changes.SetGeneration(tickNumber); }
    // The maps a state change clears come with their messages.
    void StepCountdown() override
    {
        if (m_countdown <= 0)
            return;
        --m_countdown;
        m_changes.Mark(kCountdownMarker);
    }
    void SetCountdown(std::int32_t ticks) override { m_countdown = ticks; }
    std::int32_t GetCountdown() const override { return m_countdown; }
    void ClearForStateChange() override {}
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_changes.OnMainStateChanged(oldState, newState);
    }

    game::ClientVarStore& GetStore() { return *m_store; }
    game::ChangeTracker& GetChangeLog() { return m_changes; }
    const game::ChangeTracker* GetChangeTracker() const override { return &m_changes; }
    game::ChangeTracker* GetSharedChangeLog() override { return &m_changes; }
    game::ClientVarStore* GetPlayerVarStore() override { return m_store.get(); }

private:
    std::unique_ptr<game::ScriptDefinitions> m_definitions;
    // The store's tables are large: it lives on the heap, made once with the part.
    std::unique_ptr<game::ClientVarStore> m_store = std::make_unique<game::ClientVarStore>();
    game::ChangeTracker m_changes;
    std::int32_t m_countdown = 0;
};

// Part ScriptCache: the decoded scripts of the definition manager's script files.
class ScriptCacheHolder final : public GameSubsystem {
public:
    explicit ScriptCacheHolder(ShellHost& host)
    {
        config::DefinitionManager* manager = FindDefinitionManager(host);
        m_definitions = MakeDefinitions(manager);
        // Trigger scripts are found by name key in the script archive's index, which the content
        // client answers.
        ContentClientPart* content = host.PartAs<ContentClientPart>(ClientPart::ContentClient);
        m_cache = std::make_unique<game::ScriptCache>(manager ? &manager->GetScriptBytes() : nullptr,
                                                      m_definitions.get(), content ? content->GetLoaderClient() : nullptr,
                                                      config::GetArchiveGlobal(kScriptArchive));
    }

    game::ScriptCache& GetCache() { return *m_cache; }
    game::ScriptDefinitions* GetDefinitions() { return m_definitions.get(); }

private:
    std::unique_ptr<game::ScriptDefinitions> m_definitions;
    std::unique_ptr<game::ScriptCache> m_cache;
};

// The client store's category of the stored client variables, as the persistent store reads it.
class StoredVarSettings final : public game::StoredVarCategory {
public:
    explicit StoredVarSettings(std::unique_ptr<SettingsCategory> category) : m_category(std::move(category)) {}

    std::optional<std::int64_t> GetInt(std::string_view key) override { return m_category->GetInt(key); }
    std::optional<std::string> GetString(std::string_view key) override { return m_category->GetString(key); }
    void SetInt(std::string_view key, std::int64_t value) override { m_category->SetInt(key, value); }
    void SetString(std::string_view key, std::string_view value) override { m_category->SetString(key, value); }

private:
    std::unique_ptr<SettingsCategory> m_category;
};

// Part PendingUpdateQueue. It holds the client-variable storage (domain 2) with its upload to the
// server, whose stored variables live in the client store's category "vt-varc" when the host opens
// it. Updates reach the component classes' text and graphic properties, the input fields' texts and
// the model components.
class PendingUpdateHolder final : public PendingUpdateQueuePart,
                                  private game::ComponentClassTargets,
                                  private game::VarSyncLink {
public:
    explicit PendingUpdateHolder(ShellHost& host)
        : m_host(host), m_definitions(MakeDefinitions(FindDefinitionManager(host))), m_clientVariables(m_definitions.get())
    {
        // The layer restores stored variables only once the category tells it that it has loaded.
        if (std::unique_ptr<SettingsCategory> category =
                host.OpenSettings(kStoredVarCategory, ClientController::OnVarStoreLoaded{&m_clientVariables}))
            m_clientVariables.SetStored(std::make_unique<StoredVarSettings>(std::move(category)));
        m_queue->SetDefinitions(m_definitions.get());
        m_queue->SetClientVariables(&m_clientVariables);
        m_queue->SetTargets(this);
    }

    void Apply() override
    {
        // The change log and the interfaces are parts made after this one.
        if (!m_changesBound)
            if (auto* rings = m_host.PartAs<StoreChangeRingsPart>(ClientPart::ChangeRings)) {
                m_queue->SetChangeLog(&rings->GetChangeLog());
                m_changesBound = true;
            }
        if (!m_interfacesBound)
            if (auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager)) {
                m_queue->SetInterfaces(interfaces->GetInterfaceList());
                m_interfacesBound = true;
            }
        m_queue->Apply();
        // An applied walk destination (kind 14) reaches the minimap's marks.
        if (m_destination.shown) {
            m_destination.shown = false;
            ApplyClientMiniMapDestination(m_host, m_destination.x, m_destination.z);
        }
    }
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_queue->OnMainStateChanged(oldState, newState);
    }

    game::PendingUpdateQueue* GetQueue() override { return m_queue.get(); }
    game::ClientVarSync* GetVarSync() override { return &m_clientVariables; }
    void StepVarSync() override { m_clientVariables.Tick(m_host.NowMs(), *this); }
    game::VarDomainStorage& GetClientVariables() { return m_clientVariables; }

private:
    game::ComponentModel* GetModel(ui::Component& component) override { return m_modelFacet.Bind(component); }
    std::int32_t GetMainState() override { return m_host.GetMainState(); }
    game::WorldMarkerSide* GetWorldMarkers() override { return &m_markers; }
    game::MiniMapDestination* GetMiniMapDestination() override { return &m_destination; }
    // The destination marker's level.
    std::optional<std::int32_t> GetLocalPlayerLevel() override { return LocalPlayerLevelOf(m_host); }
    bool SendAcknowledgement(std::span<const std::uint8_t> body) override
    {
        return SendOnActiveConnection(m_host, game::PendingUpdateQueue::kAcknowledgementOpcode, body);
    }

    // The upload goes out as every client message does: on the active connection.
    std::optional<std::int32_t> GetQueuedBytes() override
    {
        auto* connection = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
        net::ServerConnection* server = connection ? connection->GetServer() : nullptr;
        net::Connection* active = server ? server->GetActiveConnection() : nullptr;
        return active ? std::optional<std::int32_t>(active->GetQueuedBytes()) : std::nullopt;
    }
    void SendVarMessage(std::span<const std::uint8_t> body) override
    {
        SendOnActiveConnection(m_host, game::ClientVarSync::kVarMessage, body);
    }

    ShellHost& m_host;
    std::unique_ptr<game::ScriptDefinitions> m_definitions;
    // Owns the "vt-varc" category, whose callback flags it loaded.
    game::ClientVarSync m_clientVariables;
    ModelUpdateFacet m_modelFacet;
    ProgramWorldMarkers m_markers{m_host};
    game::MiniMapDestination m_destination;
    // Room for 2,048 records inside: on the heap, made once with the part.
    std::unique_ptr<game::PendingUpdateQueue> m_queue = std::make_unique<game::PendingUpdateQueue>();
    bool m_changesBound = false;
    bool m_interfacesBound = false;
};

// Part ScriptRunner: the runner over the cache part's scripts, binding the stores of the parts
// that hold them when a script starts.
class ScriptRunnerHolder final : public ScriptRunnerPart, private game::ScriptStorageSource {
public:
    explicit ScriptRunnerHolder(const PartOwner& owner)
        : m_host(owner.host),
          m_sender([&host = owner.host](std::string_view text, const core::CallStackBlock* stack,
                                        std::uint32_t flags) { host.SendErrorReport(text, stack, flags); }),
          m_loginSide(owner.client, owner.host),
          m_worldsSide(owner.client, owner.host),
          m_storeStatsSide([&client = owner.client] { return ClientStorePlatform(client); }),
          m_clientValues(owner.host),
          m_websiteLink(MakeWebsiteLinkSettings(owner.client, owner.host)),
          m_settingsSide(ProgramSettingsHooks(owner.host))
    {
        ScriptCacheHolder* cache = m_host.PartAs<ScriptCacheHolder>(ClientPart::ScriptCache);
        m_runner = std::make_unique<ScriptRunner>(owner.client, cache ? &cache->GetCache() : nullptr,
                                                  cache ? cache->GetDefinitions() : nullptr);
        m_runner->SetStorageSource(this);
        // The trace and stack are copied and sent from the sender's thread: the tick does not
        // wait for the transfer.
        m_runner->SetErrorSink([this](std::string_view text, const core::CallStackBlock* stack, std::uint32_t flags) {
            m_sender.Queue(text, stack, flags);
        });
        m_runner->SetLocalChangeMarker([this](std::int32_t kind, std::int32_t varId) {
            if (PendingUpdateHolder* updates = Updates())
                updates->GetQueue()->MarkLocal({kind, varId, 0});
        });
        FillCommandSides(m_commandSides, owner.client, m_host, m_localChanges);
        m_commandSides.dbIndexes = &m_dbIndexes;
        m_commandSides.login = &m_loginSide;
        m_commandSides.worlds = &m_worldsSide;
        m_commandSides.storeStats = &m_storeStatsSide;
        m_commandSides.clientValues = &m_clientValues;
        m_commandSides.websiteLink = &m_websiteLink;
        m_commandSides.settings = &m_settingsSide;
        m_commandSides.camera = m_cameraSide.get();
        m_commandSides.subjects = m_subjectSide.get();
        // The local player of the player list, once the login has made the information.
        m_commandSides.localPlayerLook = [this] {
            opcode::LocalPlayerLook look;
            look.hasInfo = m_clientValues.GetPlayerInfo() != nullptr;
            game::PlayerList* players = PlayerListOf(m_host);
            const shared_ptr<game::Player> player =
                look.hasInfo && players ? players->Find(LocalPlayerIndexOf(m_host)) : shared_ptr<game::Player>();
            if (player) {
                look.hasEntity = true;
                look.appearance = player->appearance.Get();
                look.yaw = player->GetFacingAngle();
            }
            return look;
        };
        m_runner->m_commandSides = &m_commandSides;
    }

    void Tick() override
    {
        if (!m_bound) {
            if (auto* rings = m_host.PartAs<StoreChangeRingsPart>(ClientPart::ChangeRings)) {
                m_runner->SetClientVarStore(&rings->GetStore());
                m_bound = true;
            }
            if (auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager))
                m_runner->SetInterfaceList(interfaces->GetInterfaceList());
        }
        BindParts();
        m_runner->Tick();
    }
    // Whoever is about to run a script asks for the runner: a load hook may run before its first tick.
    ScriptRunner* GetRunner() override
    {
        BindParts();
        return m_runner.get();
    }
    opcode::LoginSide* GetLoginSide() override { return &m_loginSide; }

private:
    PendingUpdateHolder* Updates() { return m_host.PartAs<PendingUpdateHolder>(ClientPart::PendingUpdateQueue); }
    void BindParts()
    {
        BindChatSocialSides(m_commandSides, m_host, m_emoji);
        if (!m_partsBound)
            m_partsBound = BindCommandParts(m_commandSides, m_host);
    }

    // ScriptStorageSource: the stores of the parts that hold them, where they exist.
    game::VarDomainStorage* GetPlayerVariables() override
    {
        auto* rings = m_host.PartAs<StoreChangeRingsPart>(ClientPart::ChangeRings);
        return rings ? &rings->GetStore() : nullptr;
    }
    game::VarDomainStorage* GetClientVariables() override
    {
        PendingUpdateHolder* updates = Updates();
        return updates ? &updates->GetClientVariables() : nullptr;
    }
    game::VarDomainStorage* GetServerMadeVariables() override
    {
        auto* controller = m_host.PartAs<ClientController>(ClientPart::Controller);
        return controller ? controller->GetServerMadeVariables() : nullptr;
    }
    game::VarDomainStorage* GetGroupVariables() override
    {
        auto* group = m_host.PartAs<PlayerGroupPart>(ClientPart::PlayerGroupState);
        return group ? group->GetGroupVariables() : nullptr;
    }
    // An NPC's own store is its domain 1, a player's its domain 0 (bound in the secondary table).
    game::VarDomainStorage* GetSubjectVariables(game::Entity& subject, std::int32_t& kind) override
    {
        if (auto* npc = dynamic_cast<game::Npc*>(&subject)) {
            kind = kNpcSubjectKind;
            return &npc->variables;
        }
        if (auto* player = dynamic_cast<game::Player*>(&subject)) {
            kind = kPlayerSubjectKind;
            return &player->variables;
        }
        kind = 0;
        return nullptr;
    }

    ShellHost& m_host;
    // Before the runner: the runner's sink uses it until the runner is gone.
    ScriptErrorSender m_sender;
    // The commands' local changes go to the pending-update part's queue.
    opcode::PendingQueueLocalChanges m_localChanges{[this]() -> game::PendingUpdateQueue* {
        PendingUpdateHolder* updates = Updates();
        return updates ? updates->GetQueue() : nullptr;
    }};
    ProgramLoginSide m_loginSide;
    ProgramWorldListSide m_worldsSide;
    ProgramStoreStatsSide m_storeStatsSide;
    ProgramClientValues m_clientValues;
    opcode::WebsiteLinkSettings m_websiteLink;
    PreferencesSettingsSide m_settingsSide;
    std::unique_ptr<opcode::CameraSide> m_cameraSide = MakeProgramCameraSide(m_host);
    std::unique_ptr<opcode::SubjectSide> m_subjectSide = MakeProgramSubjectSide(m_host);
    opcode::CommandSides m_commandSides;
    text::EmojiTable m_emoji;
    // The database index records over the definitions' index files, once the definitions are bound.
    game::ManagerDbIndexFiles m_dbIndexFiles{[this] { return m_commandSides.definitions; }};
    game::DbIndexCache m_dbIndexes{m_dbIndexFiles};
    std::unique_ptr<ScriptRunner> m_runner;
    bool m_bound = false;
    bool m_partsBound = false;
};

class ScriptGameServicesImpl final : public GameServices {
public:
    explicit ScriptGameServicesImpl(GameServices& fallback) : m_fallback(fallback) {}
    SubsystemHandle Create(ClientPart part) override
    {
        if (part == ClientPart::ChangeRings)
            return std::make_unique<StoreChangeRingsPart>();
        return m_fallback.Create(part);
    }
    SubsystemHandle CreateOwned(ClientPart part, const PartOwner& owner) override
    {
        switch (part) {
        case ClientPart::ChangeRings: return std::make_unique<StoreChangeRingsPart>(FindDefinitionManager(owner.host));
        case ClientPart::ScriptCache: return std::make_unique<ScriptCacheHolder>(owner.host);
        case ClientPart::ScriptRunner: return std::make_unique<ScriptRunnerHolder>(owner);
        case ClientPart::PendingUpdateQueue: return std::make_unique<PendingUpdateHolder>(owner.host);
        case ClientPart::PlayerStats: return std::make_unique<PlayerStatsPart>();
        case ClientPart::AchievementCache: return std::make_unique<AchievementCachePart>();
        case ClientPart::ChatCodec: return std::make_unique<ChatCodecPart>();
        case ClientPart::StatusReporter: return MakeStatusReporterPart(owner);
        default: return m_fallback.CreateOwned(part, owner);
        }
    }

private:
    GameServices& m_fallback;
};

}  // namespace

std::unique_ptr<GameServices> MakeScriptGameServices(GameServices& fallback)
{
    return std::make_unique<ScriptGameServicesImpl>(fallback);
}

}  // namespace kor

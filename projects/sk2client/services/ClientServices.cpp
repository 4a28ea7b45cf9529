/*
 * Supplies the default service objects that the client runs on and fills the gaps in a caller's
 * own set. DefaultClientServices makes them once as function statics. Several are wrappers that
 * are given a simpler service defined here, such as the content, login, interface and game
 * services, so those simple classes sit behind the wrappers and are not handed out themselves.
 * WithDefaults replaces the null members of a given set with these defaults. Services that need
 * the host learn it when their parts are created, and they answer with empty results before that.
 */
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/ScriptGameServices.h"
#include "sk2client/services/MixerAudioServices.h"
#include "sk2client/services/BuiltInLoadingScreen.h"
#include "sk2client/services/CameraPathsPart.h"
#include "sk2client/hud/WorldSpaceHudPart.h"
#include "sk2client/app/GraphicsApp.h"
#include "sk2client/services/CutscenePlayerSide.h"
#include "sk2client/services/ParticleDefinitionSide.h"

#include "content/cache/SettingsGroup.h"
#include "content/cache/SqlKeyValueStore.h"
#include "core/http/HttpRequest.h"
#include "core/log/Logger.h"
#include "core/threadpool/ThreadPool.h"
#include "core/workers/WorkerManager.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/SpotAnimEntity.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/view/Renderer.h"
#include "hal/platform/UrlOpener.h"
#include "hal/platform/keyring/KeyringCredentialStore.h"
#include "sk2client/app/ClientLog.h"
#include "sk2client/services/AssetJobsPart.h"
#include "sk2client/services/ProgramConsoleServices.h"
#include "sk2client/services/RendererSceneServices.h"
#include "sk2client/services/ArchiveDefinitionServices.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/LoginClientServices.h"
#include "sk2client/services/FontTextServices.h"
#include "sk2client/services/ShaderEffectServices.h"
#include "sk2client/services/PlayerGroupPart.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/NpcListSide.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/SpriteSetCachePart.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/GroundItemSide.h"
#include "sk2client/services/LocationChangesPart.h"
#include "sk2client/services/MiniMapClientSide.h"
#include "sk2client/services/WorldTextsSide.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/prefs/Preferences.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace kor {
namespace {

// Gives a bare GameSubsystem in place of a null handle. It is not of any specific part type, so
// code that wants one must check what it gets.
SubsystemHandle EmptyPart() { return std::make_unique<GameSubsystem>(); }

// Fits an HttpRequest to the PageRequest interface. The object owns the request, so the body
// reference from GetBody must not be kept after the object is gone.
class HttpPageRequest final : public PageRequest {
public:
    void StartGet(const std::string& url, std::int32_t totalTimeoutSeconds, std::uint64_t maxBodyBytes) override
    {
        // The limits are set before StartGet so that they are in place when the request begins.
        // Following redirects is switched off, so a caller that wants the target of one has to ask
        // for it itself.
        m_request.SetTotalTimeout(totalTimeoutSeconds);
        m_request.SetFollowRedirects(false);
        m_request.SetMaxBodyBytes(maxBodyBytes);
        m_request.StartGet(url.c_str());
    }
    // The cast matches the two State enums by number, so their values have to be kept in step when
    // either one changes.
    State GetState() const override { return static_cast<State>(m_request.GetState()); }
    std::int32_t GetStatus() const override { return m_request.GetStatus(); }
    const std::vector<std::uint8_t>& GetBody() const override { return m_request.GetBody(); }
    std::string GetErrorText() const override { return m_request.GetTransportError(); }

private:
    net::HttpRequest m_request;
};

class SystemEngineServices final : public EngineServices {
public:
    SubsystemHandle Create(ClientPart part) override
    {
        if (part == ClientPart::WorldSpaceHud) {
            // The app is looked up at each call and not captured, so the part may be made before
            // there is an app. Until then the tick count reads 0.
            return std::make_unique<WorldSpaceHudPart>([] {
                GraphicsApp* app = GetCurrentApp();
                return app ? app->GetTotalTicks() : std::uint32_t{0};
            });
        }
        return EmptyPart();
    }

    void AddWorkerFactory(const char* name, WorkerFactory factory) override
    {
        core::WorkerManager::Get().AddFactory(name, std::move(factory));
    }

    // The result is dropped, since the call is made only so that the shared pool exists.
    void EnsureDefaultThreadPool() override { ThreadPool::Instance(); }

    // The address goes to the desktop's opener as one argument, never through a shell. The log
    // names it without its query, which may carry a session's values.
    bool OpenUrl(const std::string& url) override
    {
        // The cut is at whichever of the two marks comes first: "page?id=5#top" is logged as
        // "page". Without a mark, find_first_of gives npos and substr keeps the whole address. The
        // opener below still receives the full url.
        const std::string shown = url.substr(0, url.find_first_of("?#"));
        if (hal::OpenWithDesktop(url)) {
            core::Logger::Get().Write("opened " + shown, kLogInfo);
            return true;
        }
        core::Logger::Get().Write("no URL handler (xdg-open) to open " + shown, kLogWarning);
        return false;
    }

    // hardware_concurrency may return 0 when the count is not known, and callers are given at
    // least 1.
    std::uint32_t GetHardwareThreads() override { return std::max(1u, std::thread::hardware_concurrency()); }
    std::unique_ptr<PageRequest> CreatePageRequest() override { return std::make_unique<HttpPageRequest>(); }
    void LinkInput() override {}
    // The callback is dropped at once, so a subscriber gets no call through this service.
    void SubscribeDeviceArrival(std::function<bool()>) override {}
    void StopAllWorkers() override { core::WorkerManager::Get().StopAll(); }
    void ClearInput() override {}
    SubsystemHandle CreateShellPart(ClientPart part, ShellHost& host) override { return MakeShellPart(part, host); }
    std::unique_ptr<Preferences> CreatePreferences(const SettingsContext& context,
                                                   const PreferenceServices& services) override
    {
        return std::make_unique<Preferences>(context, services, false);
    }
};

// Fits a SettingsGroup to the SettingsCategory interface and turns its success flags into
// optionals. The listener made in MakeGroup keeps this object's address, so a category with a
// callback must stay where it was built. OpenSettings makes it on the heap for its owner.
class StoreSettingsCategory final : public SettingsCategory {
public:
    // MakeGroup is a member function called while the object is still being built, so it may rely
    // on its parameters but not on m_group. Any new member that it or an early callback reads
    // would have to be declared before m_group.
    StoreSettingsCategory(const SettingsLocation& location, LoadedCallback onLoaded)
        : m_group(MakeGroup(location, std::move(onLoaded)))
    {
    }

    std::optional<std::int64_t> GetInt(std::string_view key) override
    {
        std::int64_t value = 0;
        if (!m_group.GetInt(value, key))
            return std::nullopt;
        return value;
    }

    void SetInt(std::string_view key, std::int64_t value) override { m_group.SetInt(key, value); }

    std::optional<std::string> GetString(std::string_view key) override
    {
        // A length of 0 counts as missing, so a text stored empty cannot be told apart from one
        // that was not stored.
        const std::size_t size = m_group.GetStringLength(key);
        if (size == 0)
            return std::nullopt;
        // The buffer has one byte more than the text: a text of 5 bytes gets 6. length starts as
        // that capacity, and the result is cut to the value it has after the call.
        std::string text(size + 1, '\0');
        std::size_t length = text.size();
        if (!m_group.GetString(text.data(), length, key))
            return std::nullopt;
        text.resize(length);
        return text;
    }

    void SetString(std::string_view key, std::string_view value) override
    {
        m_group.SetString(key, value.data(), value.size());
    }
    bool IsLoaded() const override { return m_group.IsLoaded(); }

private:
    // The group, given the callback as its completion listener where there is one: only user-scope
    // groups take a listener. The group calls it at the end of its load, which may come while the
    // group is being made (a store that cannot open loads nothing); the callback gets this category,
    // whose address is valid by then.
    SettingsGroup MakeGroup(const SettingsLocation& location, LoadedCallback onLoaded)
    {
        const bool useSuffix = !location.productSuffix.empty();
        // In the other scopes the callback is dropped without being called, so a caller there has
        // to ask IsLoaded instead.
        if (!onLoaded || location.scope != 1)
            return SettingsGroup(location.productSuffix, "client", location.scope, location.category, useSuffix);
        return SettingsGroup(
            location.productSuffix, "client", location.category,
            [this, onLoaded = std::move(onLoaded)](SettingsGroup&) { onLoaded(*this); }, useSuffix);
    }

    SettingsGroup m_group;
};

// The program manager's store, beside the client's settings (machine-wide: the programs depend on
// the device, not on the player).
class ProgramShaderStore final : public ShaderStorePart {
public:
    ProgramShaderStore()
        : m_store(SqlKeyValueStore::Open(graphics::ShaderManager::kStoreName, StoreScope::Cache, "client",
                                         StoreLayout::Blob))
    {
    }
    // The returned pointer shares ownership, so a holder can keep using the store after this part
    // has been destroyed.
    shared_ptr<SqlKeyValueStore> GetStore() override { return m_store; }

private:
    shared_ptr<SqlKeyValueStore> m_store;
};

// The content services handed to ContentClientServices as its fallback. Despite the name it does
// real work for the shader store, the asset worker pool, the settings and the store sizes. The
// disk cache questions are answered as if there were none, and the transport worker is an empty
// pointer that callers must test.
class NullContentStoreServices final : public ContentStoreServices {
public:
    SubsystemHandle Create(ClientPart part) override
    {
        if (part == ClientPart::ShaderStore)
            return std::make_unique<ProgramShaderStore>();
        return EmptyPart();
    }
    shared_ptr<core::Worker> CreateTransportWorker() override { return {}; }
    bool HasDiskCache() override { return false; }
    std::uint64_t GetDiskCacheBytes() override { return 0; }
    bool IsMovingCacheFolder() override { return false; }
    std::uint64_t GetCacheScopeStoreBytes() override { return SqlKeyValueStore::GetCacheScopeBytes(); }
    std::uint64_t GetUserScopeStoreBytes() override { return SqlKeyValueStore::GetUserScopeBytes(); }
    SubsystemHandle CreateContentClient(const ContentClientSetup&) override { return EmptyPart(); }
    void StopDiskCache() override {}
    SubsystemHandle CreateAssetWorkerPool(std::uint32_t workers) override { return MakeAssetWorkerPoolPart(workers); }
    std::unique_ptr<SettingsCategory> OpenSettings(const SettingsLocation& location,
                                                   SettingsCategory::LoadedCallback onLoaded) override
    {
        return std::make_unique<StoreSettingsCategory>(location, std::move(onLoaded));
    }
};

// The login services handed to LoginClientServices as its fallback. They report no token, no
// sign-on and no local player, and the login calls do nothing. The exception is the player group
// state, which is a real part because scripts need its variables.
class NullLoginServices final : public LoginServices {
public:
    // The player group's state holds the group variables the scripts bind.
    SubsystemHandle Create(ClientPart part) override
    {
        return part == ClientPart::PlayerGroupState ? std::make_unique<PlayerGroupPart>() : EmptyPart();
    }
    std::string GetReportBase() override { return {}; }
    bool IsWebSignOnActive() override { return false; }
    std::optional<LocalPlayerRecord> GetLocalPlayerRecord() override { return std::nullopt; }
    bool StartStorePlatform() override
    {
        core::Logger::Get().Write("the store platform is not present in this build", kLogWarning);
        return false;
    }
    bool IsStorePlatformActive() override { return false; }
    SubsystemHandle CreateEndpointSet(const LaunchArguments&, const std::vector<EndpointDescription>&) override
    {
        return EmptyPart();
    }
    bool HasToken() override { return false; }
    bool AllowsTokenLogin() override { return false; }
    void LoginToGame(const std::string&) override {}
    void LoginToGameWithCredentials(const std::string&, const std::string&, const std::string&) override {}
    void EndLogin() override {}
    void CloseMessageCards() override {}
    void RemoveLoginMenu() override {}
};

// The player and NPC lists, the projectile and spot-animation lists, the hint and tile-path slots,
// the world markers and the scene manager, which walks the test region (SK2_TEST_REGION, read when the part is
// made) while no game session runs.
class StandInEntityServices final : public EntityServices {
public:
    SubsystemHandle Create(ClientPart) override { return EmptyPart(); }
    // Picks a part by kind, with the named kinds first and the effect lists next. m_host is set
    // only when the NPC or player list is made, and the entity queries below depend on it, so
    // before that they give empty spans or nullopt.
    SubsystemHandle CreateOwned(ClientPart part, const PartOwner& owner) override
    {
        if (part == ClientPart::SceneManager)
            return MakeSceneManagerPart(owner.host, ReadTestRegion());
        if (part == ClientPart::TimedWorldTexts)
            return std::make_unique<WorldTextsPart>();
        if (part == ClientPart::PendingLocationChanges)
            return std::make_unique<LocationChangesPart>();
        if (part == ClientPart::SharedObjectCaches)
            return MakeSpriteSetCachePart(owner.host);
        // The effect factory is asked about any kind not matched above, and a null handle means
        // the kind is not one of its own. A kind it did accept would not reach the tests below.
        if (SubsystemHandle effects = MakeEffectListPart(part, owner.host))
            return effects;
        if (part == ClientPart::NpcMap) {
            m_host = &owner.host;
            // The ground items are made together with the NPC list. Making that list again
            // replaces them, so pointers from GetGroundItems or GetClientGroundItems must not be
            // kept across it.
            m_groundItems = std::make_unique<ClientGroundItems>(owner.host);
            return MakeNpcListPart(owner.host);
        }
        if (part == ClientPart::PlayerSlots) {
            m_host = &owner.host;
            return MakePlayerListPart(owner.host);
        }
        return Create(part);
    }
    std::span<const std::int32_t> GetActivePlayerIndices() override
    {
        // The part is looked up on each query and not remembered, so the answer is an empty span
        // while the player list is absent.
        auto* part = m_host ? m_host->PartAs<PlayerListPart>(ClientPart::PlayerSlots) : nullptr;
        return part ? part->GetPlayerList().GetActive() : std::span<const std::int32_t>();
    }
    // A player's or NPC's attachment holder; nothing when the slot or index holds no entity.
    std::optional<game::EntityAttachments> GetPlayerAttachments(std::int32_t slot) override
    {
        auto* part = m_host ? m_host->PartAs<PlayerListPart>(ClientPart::PlayerSlots) : nullptr;
        const shared_ptr<game::Player> player = part ? part->GetPlayerList().Find(slot) : shared_ptr<game::Player>();
        // Both attachment queries fill the same m_attachmentView, which holds the entries of one
        // view at a time. Use a result before asking for another player or NPC.
        return player ? std::optional(ViewAttachments(*player, m_attachmentView)) : std::nullopt;
    }
    std::span<const std::int32_t> GetNpcIndices() override
    {
        auto* part = m_host ? m_host->PartAs<NpcListPart>(ClientPart::NpcMap) : nullptr;
        return part ? part->GetNpcList().GetLocalIndexes() : std::span<const std::int32_t>();
    }
    std::optional<game::EntityAttachments> GetNpcAttachments(std::int32_t index) override
    {
        auto* part = m_host ? m_host->PartAs<NpcListPart>(ClientPart::NpcMap) : nullptr;
        const shared_ptr<game::Npc> npc = part ? part->GetNpcList().Find(index) : shared_ptr<game::Npc>();
        return npc ? std::optional(ViewAttachments(*npc, m_attachmentView)) : std::nullopt;
    }
    // The entity is destroyed here, so the caller's pointer must not be used afterwards.
    void ReleaseSpotAnim(game::SpotAnimEntity* spotAnim) override { game::DestroySpotAnimEntity(spotAnim); }
    std::optional<PlayerEntityView> GetPlayerEntity(std::int32_t slot) override
    {
        return m_host ? FindPlayerEntityView(m_host->GetPart(ClientPart::PlayerSlots), slot) : std::nullopt;
    }
    // Null before the NPC list is made and again after ReleaseGroundItems. The pointer leads into
    // the object owned by m_groundItems, so callers borrow it and must not delete it.
    game::ClientGroundItemMap* GetGroundItems() override { return m_groundItems ? &m_groundItems->map : nullptr; }
    ClientGroundItems* GetClientGroundItems() override { return m_groundItems.get(); }
    void ReleaseGroundItems() override { m_groundItems.reset(); }

private:
    ShellHost* m_host = nullptr;
    std::unique_ptr<ClientGroundItems> m_groundItems;
    // The entries of the last attachment view handed out.
    std::vector<game::AttachmentEntry2> m_attachmentView;
};

class NullDefinitionServices final : public DefinitionServices {
public:
    SubsystemHandle Create(ClientPart) override { return EmptyPart(); }
    SubsystemHandle RegisterArchives(std::span<const std::uint8_t>) override { return EmptyPart(); }
    SubsystemHandle CreateDefinitionManager(const DefinitionSetup&) override { return EmptyPart(); }
    void RegisterFilterKinds() override {}
};

class NullTextServices final : public TextServices {
public:
    SubsystemHandle Create(ClientPart) override { return EmptyPart(); }
    void BindDrawingContext() override {}
};

// Shows nothing: the shown kind stands for the page, which reports the state it was shown for.
class NullLoadingScreen final : public LoadingScreen {
public:
    std::int32_t GetPageKind() override { return m_kind; }
    std::optional<std::int32_t> GetPageState() override
    {
        return m_kind == 0 ? std::nullopt : std::optional<std::int32_t>(m_kind);
    }
    std::optional<std::int32_t> StepPage(const LaunchSettings&) override { return std::nullopt; }
    void DropPage() override { m_kind = 0; }
    void Show(std::int32_t kind, std::int32_t) override { m_kind = kind; }
    void SetProgress(float) override {}
    void SetConfigStatus(std::int32_t) override {}
    void SetMinimumDisplayTime(float) override {}
    void Update() override {}

private:
    std::int32_t m_kind = 0;
};

class NullLoadingScreenServices final : public LoadingScreenServices {
public:
    std::unique_ptr<LoadingScreen> CreateOwner() override { return std::make_unique<NullLoadingScreen>(); }
};

// The fallback behind CutsceneInterfaceServices, giving an empty part for any kind it is asked
// for.
class NullInterfaceServices final : public InterfaceServices {
public:
    SubsystemHandle Create(ClientPart) override { return EmptyPart(); }
};

// The stored camera splines and the client's minimap state with its marks; the world-map part is
// not in the program yet.
class ProgramMapServices final : public MapServices {
public:
    SubsystemHandle Create(ClientPart part) override
    {
        if (part == ClientPart::CameraPaths)
            return std::make_unique<CameraPathsPart>();
        if (part == ClientPart::MiniMapMarks)
            return MakeClientMiniMapPart();
        return EmptyPart();
    }
};

// The fallback behind the script game services, giving an empty part for any kind it is asked for.
class NullGameServices final : public GameServices {
public:
    SubsystemHandle Create(ClientPart) override { return EmptyPart(); }
};

// The system keyring (or the session-only store), probed when a password is first needed so that
// a start that never logs in directly never touches the session bus.
class LazyCredentialStore final : public hal::CredentialStore {
public:
    bool Save(std::string_view account, std::string_view password) override { return Get().Save(account, password); }
    std::optional<std::string> Load(std::string_view account) override { return Get().Load(account); }
    bool Erase(std::string_view account) override { return Get().Erase(account); }
    // Get() may have to create the store and so is not const. The cast lets these two const
    // questions reach it, which means that even asking for the name can cause the first probe.
    bool IsPersistent() const override { return const_cast<LazyCredentialStore*>(this)->Get().IsPersistent(); }
    const char* GetName() const override { return const_cast<LazyCredentialStore*>(this)->Get().GetName(); }

private:
    hal::CredentialStore& Get()
    {
        // When several threads arrive first together, one makes the store and the others wait for
        // it. If making it throws, the flag stays unset and the next call tries again.
        std::call_once(m_once, [this] { m_store = hal::MakeCredentialStore(); });
        return *m_store;
    }
    std::once_flag m_once;
    std::unique_ptr<hal::CredentialStore> m_store;
};

}  // namespace

// The statics are made on the first call, in the order written, and later calls return the same
// pointers. A service that takes another one must stand after it: it then finds the other already
// built, and at exit the objects defined here are destroyed in reverse order, wrapper before
// fallback. Callers do not own what they receive.
ClientServices DefaultClientServices()
{
    static SystemEngineServices engine;
    static NullContentStoreServices nullContent;
    static ContentStoreServices& content = ContentClientServices(nullContent);
    static AudioServices& audio = MixerAudioServices();
    static NullLoginServices nullLogin;
    static LoginServices& login = LoginClientServices(nullLogin);
    static WorldServices& world = GetWorldHolderServices();
    static StandInEntityServices entities;
    static DefinitionServices& definitions = GetArchiveDefinitionServices();
    static TextServices& text = GetFontTextServices();
    static EffectServices& effects = GetShaderEffectServices();
    // Takes the address of the effects service, so it has to come after effects above.
    static RendererSceneServices rendererScene(&effects);
    // The lambda needs no capture because rendererScene is static. It asks for the renderer at
    // each call, since there may be none yet, and gives null for the particle manager in that
    // case.
    static SceneRenderServices& sceneRender = ParticleSceneRenderServices(rendererScene, []() {
        graphics::Renderer* renderer = rendererScene.GetRenderer();
        return renderer ? renderer->m_particleManager.get() : nullptr;
    });
    // This static owns the loading screen services, and the reference after it only borrows them.
    // It is built on the content services, which therefore have to be set up earlier.
    static const std::unique_ptr<LoadingScreenServices> builtInLoadingScreen = MakeBuiltInLoadingScreenServices(content);
    static LoadingScreenServices& loadingScreen = *builtInLoadingScreen;
    static NullInterfaceServices nullInterfaces;
    static InterfaceServices& interfaces = CutsceneInterfaceServices(nullInterfaces);
    static ConsoleServices& console = DefaultConsoleServices();
    static ProgramMapServices maps;
    static NullGameServices nullGame;
    static const std::unique_ptr<GameServices> scriptGame = MakeScriptGameServices(nullGame);
    static GameServices& game = *scriptGame;
    static LazyCredentialStore credentials;
    // The pointers are given by position, so this order has to follow the member order of
    // ClientServices. A new service needs its place here and a fill line in WithDefaults.
    return {&engine, &content, &audio,         &login,      &world,   &entities, &sceneRender, &definitions,
            &text,   &effects, &loadingScreen, &interfaces, &console, &maps,     &game,        &credentials};
}

// Works on its own copy, so the caller's set is unchanged and the result must be used. The
// defaults are all built even when the caller has supplied every service.
ClientServices WithDefaults(ClientServices services)
{
    const ClientServices defaults = DefaultClientServices();
    // Takes the member by reference and writes to it only when it is null. A set holding just its
    // own audio service keeps that one and gets the default for the other members. A member left
    // out of the calls below would stay null if the caller had not set it.
    auto fill = [](auto*& member, auto* fallback) {
        if (!member)
            member = fallback;
    };
    fill(services.engine, defaults.engine);
    fill(services.content, defaults.content);
    fill(services.audio, defaults.audio);
    fill(services.login, defaults.login);
    fill(services.world, defaults.world);
    fill(services.entities, defaults.entities);
    fill(services.sceneRender, defaults.sceneRender);
    fill(services.definitions, defaults.definitions);
    fill(services.text, defaults.text);
    fill(services.effects, defaults.effects);
    fill(services.loadingScreen, defaults.loadingScreen);
    fill(services.interfaces, defaults.interfaces);
    fill(services.console, defaults.console);
    fill(services.maps, defaults.maps);
    fill(services.game, defaults.game);
    fill(services.credentials, defaults.credentials);
    return services;
}

}  // namespace kor

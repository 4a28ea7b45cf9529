#pragma once

#include "hal/testing/FakeCredentialStore.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/ShellSides.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

namespace kor::testing {

// One ordered log of what the client asked of its services, shared by every fake, so that tests
// can assert the order across subsystems. Any thread.
class ServiceEventLog {
public:
    struct Event {
        std::string service;
        std::string operation;
        std::string arguments;
        bool operator==(const Event&) const = default;
    };

    void Record(std::string service, std::string operation, std::string arguments = {});
    std::vector<Event> Events() const;
    // The events of one service (all when empty), as "operation(arguments)".
    std::vector<std::string> Calls(const std::string& service = {}) const;
    std::size_t Count(const std::string& service, const std::string& operation) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// A part that logs its main-state notifications and its release ("service", "Release", name);
// Base is the part's narrow side.
template <class Base = GameSubsystem>
class RecordingPartOf : public Base {
public:
    RecordingPartOf(ServiceEventLog& log, std::string service, ClientPart part)
        : m_log(log), m_service(std::move(service)), m_part(part)
    {
    }
    ~RecordingPartOf() override { Record("Release", GetPartName(m_part)); }
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        Record("OnMainStateChange",
               std::string(GetPartName(m_part)) + " " + std::to_string(oldState) + " " + std::to_string(newState));
    }

protected:
    void Record(std::string operation, std::string arguments = {})
    {
        m_log.Record(m_service, std::move(operation), std::move(arguments));
    }

private:
    ServiceEventLog& m_log;
    std::string m_service;
    ClientPart m_part;
};

using RecordingPart = RecordingPartOf<>;

// The parts with a narrow side log each call: "Tick(tick frame last)", "UpdateFrame(seconds)",
// "MarkForRebuild()", "LoadWorld()". The auto-configuration answers running.
class RecordingController final : public RecordingPartOf<ControllerPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void Tick(std::uint32_t tickNumber, std::uint32_t frameNumber, bool lastTickOfFrame) override
    {
        Record("Tick", std::to_string(tickNumber) + " " + std::to_string(frameNumber) + " " +
                           (lastTickOfFrame ? "1" : "0"));
    }
};

class RecordingFrameView final : public RecordingPartOf<FrameViewPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void UpdateFrame(double seconds, std::uint32_t) override { Record("UpdateFrame", std::to_string(seconds)); }
};

// Logs only "BeginFrame(seconds)": the renderer's other steps are the client controller's.
class RecordingRendererPart final : public RecordingPartOf<RendererPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void Update() override {}
    void BeginFrame(double seconds) override { Record("BeginFrame", std::to_string(seconds)); }
    void SetFarPlane(float) override {}
    void SetDistanceFog(float, float) override {}
    void RebuildAtlases() override {}
};

class RecordingAutoConfig final : public RecordingPartOf<AutoConfigPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    bool IsRunning() const override { return running; }
    void Step(double) override {}
    bool running = false;
};

class RecordingSpotAnims final : public RecordingPartOf<SpotAnimListPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void MarkForRebuild() override { Record("MarkForRebuild"); }
};

class RecordingSceneManager final : public RecordingPartOf<SceneManagerPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void LoadWorld() override { Record("LoadWorld"); }
};

class RecordingShaderStore final : public RecordingPartOf<ShaderStorePart> {
public:
    using RecordingPartOf::RecordingPartOf;
    shared_ptr<SqlKeyValueStore> GetStore() override { return store; }
    shared_ptr<SqlKeyValueStore> store;
};

// The creation side of every fake: logs "Create(name)" and hands out a RecordingPart (the kind's
// recording part where it has a narrow side); a part listed in failParts is not made (null).
class FakePartMaker {
public:
    FakePartMaker(ServiceEventLog& log, std::string service) : m_log(log), m_service(std::move(service)) {}
    SubsystemHandle Make(ClientPart part, std::string arguments = {});
    std::vector<ClientPart> failParts;
    // What a made ShaderStore part hands out.
    shared_ptr<SqlKeyValueStore> shaderStore;

protected:
    ServiceEventLog& m_log;
    std::string m_service;
};

class FakeEngineServices final : public EngineServices, public FakePartMaker {
public:
    explicit FakeEngineServices(ServiceEventLog& log) : FakePartMaker(log, "engine") {}
    SubsystemHandle Create(ClientPart part) override { return Make(part); }
    void AddWorkerFactory(const char* name, WorkerFactory factory) override;
    void EnsureDefaultThreadPool() override { m_log.Record("engine", "EnsureDefaultThreadPool", "TPSingleton"); }
    bool OpenUrl(const std::string& url) override;
    std::uint32_t GetHardwareThreads() override { return hardwareThreads; }
    std::unique_ptr<PageRequest> CreatePageRequest() override;
    void LinkInput() override { m_log.Record("engine", "LinkInput"); }
    void SubscribeDeviceArrival(std::function<bool()> subscriber) override;
    void StopAllWorkers() override { m_log.Record("engine", "StopAllWorkers"); }
    void ClearInput() override { m_log.Record("engine", "ClearInput"); }
    // Recording parts, as for Create (the program's own with realShellParts); no preferences.
    SubsystemHandle CreateShellPart(ClientPart part, ShellHost& host) override;
    std::unique_ptr<Preferences> CreatePreferences(const SettingsContext&, const PreferenceServices&) override;

    OptionPrograms* preferencePrograms = nullptr;  // what the last preferences were to tell
    std::map<std::string, WorkerFactory> factories;
    bool openUrlResult = true;
    std::uint32_t hardwareThreads = 4;
    std::function<bool()> deviceArrival;
    bool realShellParts = false;

    // Scripted page answers, taken in order by the requests made; each request answers its entry's
    // state once it has been asked for the state pollsUntilDone times. Without an entry a request
    // stays running.
    struct PageAnswer {
        PageRequest::State state = PageRequest::kDone;
        std::int32_t status = 200;
        std::string body;
        std::uint32_t pollsUntilDone = 0;
        std::string errorText{};
    };
    std::deque<PageAnswer> pageAnswers;
    std::vector<std::string> pageUrls;  // every URL started
    std::vector<std::uint64_t> pageBodyLimits;  // the body limit of each
    // Set: requests are the system's real ones (over the network), and each read of a request's
    // state first waits for its transfer to end (in real time, with a generous safety limit), so
    // that a client on the manual clock sees every answer at its first look.
    bool realPageRequests = false;
};

// Categories in memory: "scope/suffix/category" -> key -> text. Opening, closing and every write
// are logged.
class FakeSettingsStore {
public:
    explicit FakeSettingsStore(ServiceEventLog& log) : m_log(log) {}
    // Every category has loaded when it is opened: onLoaded (when given) runs before Open returns.
    std::unique_ptr<SettingsCategory> Open(const SettingsLocation& location,
                                           SettingsCategory::LoadedCallback onLoaded = {});
    static std::string KeyOf(const SettingsLocation& location);
    std::map<std::string, std::map<std::string, std::string, std::less<>>> categories;

private:
    ServiceEventLog& m_log;
};

class FakeContentStoreServices final : public ContentStoreServices, public FakePartMaker {
public:
    explicit FakeContentStoreServices(ServiceEventLog& log) : FakePartMaker(log, "content"), settings(log) {}
    SubsystemHandle Create(ClientPart part) override { return Make(part); }
    shared_ptr<core::Worker> CreateTransportWorker() override;
    bool HasDiskCache() override { return hasDiskCache; }
    std::uint64_t GetDiskCacheBytes() override { return diskCacheBytes; }
    bool IsMovingCacheFolder() override { return movingCacheFolder; }
    std::uint64_t GetCacheScopeStoreBytes() override { return cacheScopeBytes; }
    std::uint64_t GetUserScopeStoreBytes() override { return userScopeBytes; }
    SubsystemHandle CreateContentClient(const ContentClientSetup& setup) override;
    void StopDiskCache() override { m_log.Record("content", "StopDiskCache"); }
    SubsystemHandle CreateAssetWorkerPool(std::uint32_t workers) override
    {
        return Make(ClientPart::AssetWorkerPool, std::to_string(workers));
    }
    std::unique_ptr<SettingsCategory> OpenSettings(const SettingsLocation& location,
                                                   SettingsCategory::LoadedCallback onLoaded) override
    {
        return settings.Open(location, std::move(onLoaded));
    }

    bool hasDiskCache = false;
    std::uint64_t diskCacheBytes = 0;
    bool movingCacheFolder = false;
    std::uint64_t cacheScopeBytes = 0;
    std::uint64_t userScopeBytes = 0;
    std::optional<ContentClientSetup> contentClientSetup;
    FakeSettingsStore settings;
};

class FakeAudioServices final : public AudioServices, public FakePartMaker {
public:
    explicit FakeAudioServices(ServiceEventLog& log) : FakePartMaker(log, "audio") {}
    SubsystemHandle Create(ClientPart part) override { return Make(part); }
    shared_ptr<core::Worker> CreateMixerWorker() override;
    shared_ptr<core::Worker> CreateDecoderWorker() override;
    void ReopenDeviceIfStopped() override { m_log.Record("audio", "ReopenDeviceIfStopped"); }
    void StopAll() override { m_log.Record("audio", "StopAll"); }
};

class FakeLoginServices final : public LoginServices, public FakePartMaker {
public:
    explicit FakeLoginServices(ServiceEventLog& log) : FakePartMaker(log, "login") {}
    SubsystemHandle Create(ClientPart part) override { return Make(part); }
    std::string GetReportBase() override { return reportBase; }
    bool IsWebSignOnActive() override { return webSignOn; }
    std::optional<LocalPlayerRecord> GetLocalPlayerRecord() override { return localPlayer; }
    bool StartStorePlatform() override;
    bool IsStorePlatformActive() override { return storePlatformActive; }
    hal::StorePlatform* GetStorePlatform() override { return storePlatform; }
    SubsystemHandle CreateEndpointSet(const LaunchArguments& arguments,
                                      const std::vector<EndpointDescription>& endpoints) override;
    bool HasToken() override { return hasToken; }
    bool AllowsTokenLogin() override { return allowsTokenLogin; }
    void LoginToGame(const std::string& name) override { m_log.Record("login", "LoginToGame", name); }
    void LoginToGameWithCredentials(const std::string& name, const std::string& password,
                                    const std::string& world) override;
    void EndLogin() override { m_log.Record("login", "EndLogin"); }
    void CloseMessageCards() override { m_log.Record("login", "CloseMessageCards"); }
    void RemoveLoginMenu() override { m_log.Record("login", "RemoveLoginMenu"); }

    std::string reportBase;
    bool webSignOn = false;
    std::optional<LocalPlayerRecord> localPlayer;
    bool storePlatformResult = true;
    bool storePlatformActive = false;
    hal::StorePlatform* storePlatform = nullptr;
    bool hasToken = false;
    bool allowsTokenLogin = false;
    std::vector<EndpointDescription> endpoints;
    // The password of the latest credential login (never logged).
    std::string lastPassword;
};

class FakeWorldServices final : public WorldServices, public FakePartMaker {
public:
    explicit FakeWorldServices(ServiceEventLog& log) : FakePartMaker(log, "world") {}
    SubsystemHandle Create(ClientPart part) override { return Make(part); }
    std::optional<LoadedRegion> GetLoadedRegion() override { return region; }
    void ResetWorldHolder() override { m_log.Record("world", "ResetWorldHolder"); }
    std::optional<LoadedRegion> region;
};

class FakeSceneRenderServices final : public SceneRenderServices, public FakePartMaker {
public:
    explicit FakeSceneRenderServices(ServiceEventLog& log) : FakePartMaker(log, "renderer") {}
    SubsystemHandle Create(ClientPart part) override { return Make(part); }
    std::optional<RenderSize> GetRenderSize() override { return renderSize; }
    void SetRenderSize(std::int32_t width, std::int32_t height) override;
    bool InitParticleMaterials() override { return Step("InitParticleMaterials", particleResult, {}); }
    bool CreateRenderTargets(std::int32_t samples) override
    {
        return Step("CreateRenderTargets", targetsResult, std::to_string(samples));
    }
    bool InitPasses() override { return Step("InitPasses", passesResult, {}); }
    void InitHighlightBlur(std::int32_t size) override { m_log.Record("renderer", "InitHighlightBlur", std::to_string(size)); }
    void ShutdownRenderer() override { m_log.Record("renderer", "ShutdownRenderer"); }
    void SetFarPlaneSink(std::function<void(float)> sink) override { farPlaneSink = std::move(sink); }

    std::optional<RenderSize> renderSize;
    std::function<void(float)> farPlaneSink;
    bool particleResult = true;
    bool targetsResult = true;
    bool passesResult = true;

private:
    bool Step(const char* name, bool result, std::string arguments)
    {
        m_log.Record("renderer", name, std::move(arguments));
        return result;
    }
};

class FakeDefinitionServices final : public DefinitionServices, public FakePartMaker {
public:
    explicit FakeDefinitionServices(ServiceEventLog& log) : FakePartMaker(log, "definitions") {}
    SubsystemHandle Create(ClientPart part) override { return Make(part); }
    SubsystemHandle RegisterArchives(std::span<const std::uint8_t> archiveFlags) override;
    SubsystemHandle CreateDefinitionManager(const DefinitionSetup& setup) override;
    void RegisterFilterKinds() override { m_log.Record("definitions", "RegisterFilterKinds", "0-7"); }

    std::vector<std::uint8_t> archiveFlags;
    std::vector<std::int32_t> cachingPolicies;
    std::int32_t languageId = -1;
};

class FakeTextServices final : public TextServices, public FakePartMaker {
public:
    explicit FakeTextServices(ServiceEventLog& log) : FakePartMaker(log, "text") {}
    SubsystemHandle Create(ClientPart part) override { return Make(part); }
    void BindDrawingContext() override { m_log.Record("text", "BindDrawingContext"); }
};

class FakeEffectServices final : public EffectServices {
public:
    explicit FakeEffectServices(ServiceEventLog& log) : m_log(log) {}
    void InitialiseAll() override { m_log.Record("effects", "InitialiseAll"); }
    graphics::ShaderManager* GetPrograms() override { return programs; }
    void ShutdownPrograms() override { m_log.Record("effects", "ShutdownPrograms"); }
    void ExpireProgramUseTimes() override { m_log.Record("effects", "ExpireProgramUseTimes"); }

    graphics::ShaderManager* programs = nullptr;  // not owned

private:
    ServiceEventLog& m_log;
};

// A loading screen whose page's step reports the states of pageStates in turn (the last one stays).
class FakeLoadingScreen final : public LoadingScreen {
public:
    struct Script {
        std::deque<std::int32_t> pageStates;
        std::int32_t kind = 0;
        // What the current page reported last; a fresh page reports the state of its kind.
        std::optional<std::int32_t> reported;
        float progress = 0.0f;
        std::vector<float> progressValues;
        std::vector<std::int32_t> configStatuses;
        float minimumDisplaySeconds = -1.0f;
        // Called with every progress value shown (tests stop the client at a checkpoint).
        std::function<void(float)> onProgress;
        // What the controller asks once the game runs: visibility (nothing: a page is shown),
        // whether the screen may close, the error stages set and the draws.
        std::optional<bool> visible;
        bool finished = true;
        std::vector<std::int32_t> errorStages;
        std::int32_t draws = 0;
    };
    FakeLoadingScreen(ServiceEventLog& log, Script& script) : m_log(log), m_script(script) {}
    ~FakeLoadingScreen() override { m_log.Record("loadingScreen", "Release", "LoadingScreen"); }
    std::int32_t GetPageKind() override { return m_script.kind; }
    std::optional<std::int32_t> GetPageState() override;
    std::optional<std::int32_t> StepPage(const LaunchSettings& settings) override;
    void DropPage() override;
    void Show(std::int32_t kind, std::int32_t value) override;
    void SetProgress(float progress) override;
    void SetConfigStatus(std::int32_t status) override;
    void SetMinimumDisplayTime(float seconds) override;
    void Update() override {}
    bool IsVisible() override { return m_script.visible.value_or(m_script.kind != 0); }
    bool IsFinished() override { return m_script.finished; }
    void SetErrorStage(std::int32_t stage) override;
    void Draw() override;

private:
    ServiceEventLog& m_log;
    Script& m_script;
};

class FakeLoadingScreenServices final : public LoadingScreenServices {
public:
    explicit FakeLoadingScreenServices(ServiceEventLog& log) : m_log(log) {}
    std::unique_ptr<LoadingScreen> CreateOwner() override;
    FakeLoadingScreen::Script script;

private:
    ServiceEventLog& m_log;
};

class FakeInterfaceServices final : public InterfaceServices, public FakePartMaker {
public:
    explicit FakeInterfaceServices(ServiceEventLog& log) : FakePartMaker(log, "interfaces") {}
    SubsystemHandle Create(ClientPart part) override { return Make(part); }
};

class FakeMapServices final : public MapServices, public FakePartMaker {
public:
    explicit FakeMapServices(ServiceEventLog& log) : FakePartMaker(log, "maps") {}
    SubsystemHandle Create(ClientPart part) override { return Make(part); }
};

class FakeGameServices final : public GameServices, public FakePartMaker {
public:
    explicit FakeGameServices(ServiceEventLog& log) : FakePartMaker(log, "game") {}
    SubsystemHandle Create(ClientPart part) override { return Make(part); }
};

class FakeConsoleServices final : public ConsoleServices, public FakePartMaker {
public:
    explicit FakeConsoleServices(ServiceEventLog& log) : FakePartMaker(log, "console") {}
    SubsystemHandle Create(ClientPart part) override { return makePart ? makePart(part) : Make(part); }
    SubsystemHandle CreateDebugUI(bool developer) override { return Make(ClientPart::DebugUI, developer ? "1" : "0"); }
    void Print(std::int32_t level, const std::string& line) override
    {
        m_log.Record("console", "Print", std::to_string(level) + " " + line);
    }

    // When set, makes the parts in place of the recording ones.
    std::function<SubsystemHandle(ClientPart)> makePart;
};

// Player slots and an NPC map of entities with attachment lists; spot animations are counted
// tokens whose release is logged.
class FakeEntityServices final : public EntityServices, public FakePartMaker {
public:
    struct Entity {
        std::vector<game::AttachmentEntry2> first;
        std::vector<game::AttachmentEntry4> second;
        shared_ptr<game::World> world;
        PlayerEntityView view;
    };

    explicit FakeEntityServices(ServiceEventLog& log) : FakePartMaker(log, "entities") {}
    SubsystemHandle Create(ClientPart part) override { return Make(part); }
    std::span<const std::int32_t> GetActivePlayerIndices() override { return activePlayers; }
    std::optional<game::EntityAttachments> GetPlayerAttachments(std::int32_t slot) override;
    std::span<const std::int32_t> GetNpcIndices() override { return npcIndices; }
    std::optional<game::EntityAttachments> GetNpcAttachments(std::int32_t index) override;
    void ReleaseSpotAnim(game::SpotAnimEntity* spotAnim) override;
    std::optional<PlayerEntityView> GetPlayerEntity(std::int32_t slot) override;
    void ReleaseGroundItems() override { m_log.Record("entities", "ReleaseGroundItems"); }

    // A spot-animation token with a number (its address stands for the pooled object).
    static game::SpotAnimEntity* SpotAnim(std::uintptr_t number);
    static std::uintptr_t NumberOf(game::SpotAnimEntity* spotAnim);

    std::vector<std::int32_t> activePlayers;
    std::map<std::int32_t, Entity> players;  // slots without an entry hold none
    std::vector<std::int32_t> npcIndices;
    std::map<std::int32_t, Entity> npcs;

private:
    static game::EntityAttachments View(Entity& entity, bool player);
};

// Every fake, wired to one log; Services() gives the client's bundle.
struct FakeClientServices {
    ServiceEventLog log;
    FakeEngineServices engine{log};
    FakeContentStoreServices content{log};
    FakeAudioServices audio{log};
    FakeLoginServices login{log};
    FakeWorldServices world{log};
    FakeEntityServices entities{log};
    FakeSceneRenderServices sceneRender{log};
    FakeDefinitionServices definitions{log};
    FakeTextServices text{log};
    FakeEffectServices effects{log};
    FakeLoadingScreenServices loadingScreen{log};
    FakeInterfaceServices interfaces{log};
    FakeConsoleServices console{log};
    FakeMapServices maps{log};
    FakeGameServices game{log};
    hal::FakeCredentialStore credentials;

    ClientServices Services()
    {
        return {&engine, &content, &audio,         &login,      &world,   &entities, &sceneRender, &definitions,
                &text,   &effects, &loadingScreen, &interfaces, &console, &maps,     &game,        &credentials};
    }
};

}  // namespace kor::testing

#include "sk2client/testing/ClientServiceFakes.h"

#include "core/testing/WaitFor.h"
#include "sk2client/prefs/Preferences.h"

#include <algorithm>
#include <chrono>

namespace kor::testing {

void ServiceEventLog::Record(std::string service, std::string operation, std::string arguments)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back({std::move(service), std::move(operation), std::move(arguments)});
}

// Returns a copy made under the lock, so a test can walk it while other threads go on recording.
std::vector<ServiceEventLog::Event> ServiceEventLog::Events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

// An event without arguments still gets its brackets, as in "LinkInput()". The service name is
// dropped, so with an empty filter equal operations of two services look the same here; Events
// keeps them apart.
std::vector<std::string> ServiceEventLog::Calls(const std::string& service) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> calls;
    for (const Event& event : m_events) {
        if (service.empty() || event.service == service)
            calls.push_back(event.operation + "(" + event.arguments + ")");
    }
    return calls;
}

// Both names must match exactly. Unlike in Calls, an empty service is no wildcard here.
std::size_t ServiceEventLog::Count(const std::string& service, const std::string& operation) const
{
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const Event& event : m_events)
        count += event.service == service && event.operation == operation ? 1 : 0;
    return count;
}

void ServiceEventLog::Clear()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

// A second registration under the same name replaces the first factory, while the log keeps both
// calls. The name must not be null, because a std::string is built from it.
void FakeEngineServices::AddWorkerFactory(const char* name, WorkerFactory factory)
{
    m_log.Record("engine", "AddWorkerFactory", name);
    factories[name] = std::move(factory);
}

bool FakeEngineServices::OpenUrl(const std::string& url)
{
    m_log.Record("engine", "OpenUrl", url);
    return openUrlResult;
}

// The result is an empty pointer: callers get no worker, and the log entry is the only effect.
shared_ptr<core::Worker> FakeContentStoreServices::CreateTransportWorker()
{
    m_log.Record("content", "CreateTransportWorker");
    return {};
}

shared_ptr<core::Worker> FakeAudioServices::CreateMixerWorker()
{
    m_log.Record("audio", "CreateMixerWorker");
    return {};
}

shared_ptr<core::Worker> FakeAudioServices::CreateDecoderWorker()
{
    m_log.Record("audio", "CreateDecoderWorker");
    return {};
}

// The active flag follows the scripted result, so a start that fails also clears a flag that was
// set before.
bool FakeLoginServices::StartStorePlatform()
{
    m_log.Record("login", "StartStorePlatform");
    storePlatformActive = storePlatformResult;
    return storePlatformResult;
}

// Makes a pointer that only carries a number and must never be dereferenced. Number 3 becomes
// address 48, and NumberOf divides by 16 to get 3 back; the multiple of 16 keeps the address
// aligned. Number 0 gives a null pointer.
game::SpotAnimEntity* FakeEntityServices::SpotAnim(std::uintptr_t number)
{
    return reinterpret_cast<game::SpotAnimEntity*>(number * 16);
}

std::uintptr_t FakeEntityServices::NumberOf(game::SpotAnimEntity* spotAnim)
{
    return reinterpret_cast<std::uintptr_t>(spotAnim) / 16;
}

// The view points at the entity's own world field, so it holds only while that map entry exists;
// adding other entries to the map does not disturb it. For an NPC the second list is left as the
// view's default, even if the test filled it.
game::EntityAttachments FakeEntityServices::View(Entity& entity, bool player)
{
    game::EntityAttachments view;
    view.first = entity.first;
    if (player)
        view.second = entity.second;
    view.world = &entity.world;
    return view;
}

// The active index list is a separate field, so a slot listed there without an entry in players
// yields nothing here.
std::optional<game::EntityAttachments> FakeEntityServices::GetPlayerAttachments(std::int32_t slot)
{
    auto found = players.find(slot);
    if (found == players.end())
        return std::nullopt;
    return View(found->second, true);
}

std::optional<game::EntityAttachments> FakeEntityServices::GetNpcAttachments(std::int32_t index)
{
    auto found = npcs.find(index);
    if (found == npcs.end())
        return std::nullopt;
    return View(found->second, false);
}

// Logs the token's number instead of its address, so token 3 reads "ReleaseSpotAnim(3)". Nothing
// is freed, as no object stands behind the token.
void FakeEntityServices::ReleaseSpotAnim(game::SpotAnimEntity* spotAnim)
{
    m_log.Record("entities", "ReleaseSpotAnim", std::to_string(NumberOf(spotAnim)));
}

std::optional<PlayerEntityView> FakeEntityServices::GetPlayerEntity(std::int32_t slot)
{
    auto found = players.find(slot);
    if (found == players.end())
        return std::nullopt;
    return found->second.view;
}


// Both paths log the same "Create" event: Make records it itself, the real path does so here.
// failParts is consulted only by Make, so it has no effect on real shell parts.
SubsystemHandle FakeEngineServices::CreateShellPart(ClientPart part, ShellHost& host)
{
    if (!realShellParts)
        return Make(part);
    m_log.Record("engine", "Create", GetPartName(part));
    return MakeShellPart(part, host);
}

// Keeps the program pointer for the test to inspect, then returns null, so the caller has to run
// without preferences.
std::unique_ptr<Preferences> FakeEngineServices::CreatePreferences(const SettingsContext&,
                                                               const PreferenceServices& services)
{
    m_log.Record("engine", "CreatePreferences");
    preferencePrograms = services.programs;
    return nullptr;
}

SubsystemHandle FakePartMaker::Make(ClientPart part, std::string arguments)
{
    std::string text = GetPartName(part);
    if (!arguments.empty())
        text += " " + arguments;
    // Logged before the failure check, so a creation that is made to fail still shows up in the
    // log.
    m_log.Record(m_service, "Create", text);
    if (std::find(failParts.begin(), failParts.end(), part) != failParts.end())
        return nullptr;
    // Each case returns the class that implements that part's narrow side. A part that gains such
    // a side needs its own case, since the default object offers only the GameSubsystem interface.
    switch (part) {
    case ClientPart::Controller:
        return std::make_unique<RecordingController>(m_log, m_service, part);
    case ClientPart::FrameView:
        return std::make_unique<RecordingFrameView>(m_log, m_service, part);
    case ClientPart::AutoConfig:
        return std::make_unique<RecordingAutoConfig>(m_log, m_service, part);
    case ClientPart::Renderer:
        return std::make_unique<RecordingRendererPart>(m_log, m_service, part);
    case ClientPart::SpotAnims:
        return std::make_unique<RecordingSpotAnims>(m_log, m_service, part);
    case ClientPart::SceneManager:
        return std::make_unique<RecordingSceneManager>(m_log, m_service, part);
    case ClientPart::ShaderStore: {
        auto store = std::make_unique<RecordingShaderStore>(m_log, m_service, part);
        // The pointer is taken over at creation, so shaderStore must be set before the part is
        // made; a later change does not reach it.
        store->store = shaderStore;
        return store;
    }
    default:
        return std::make_unique<RecordingPart>(m_log, m_service, part);
    }
}

namespace {

// Plays one scripted answer: idle until started, then running, then the answer's state. The poll
// counter and body buffer are mutable because the const getters advance or fill them.
class FakePageRequest final : public PageRequest {
public:
    FakePageRequest(ServiceEventLog& log, FakeEngineServices& engine) : m_log(log), m_engine(engine) {}
    ~FakePageRequest() override { m_log.Record("engine", "ReleasePageRequest"); }
    // The answer is taken here and not at construction, so answers go out in the order requests
    // are started. The timeout is only logged and the body limit only noted; neither is applied to
    // the scripted body.
    void StartGet(const std::string& url, std::int32_t totalTimeoutSeconds, std::uint64_t maxBodyBytes) override
    {
        m_log.Record("engine", "StartGet", url + " " + std::to_string(totalTimeoutSeconds));
        m_engine.pageUrls.push_back(url);
        m_engine.pageBodyLimits.push_back(maxBodyBytes);
        if (!m_engine.pageAnswers.empty()) {
            m_answer = m_engine.pageAnswers.front();
            m_engine.pageAnswers.pop_front();
        }
        m_started = true;
    }
    State GetState() const override
    {
        if (!m_started)
            return kIdle;
        if (!m_answer)
            return kRunning;
        // With pollsUntilDone at 2, the first two calls report running and the third gives the
        // scripted state; with 0 the first call already does.
        if (m_polls < m_answer->pollsUntilDone) {
            ++m_polls;
            return kRunning;
        }
        return m_answer->state;
    }
    std::int32_t GetStatus() const override { return m_answer ? m_answer->status : 0; }
    // Status, body and error text come from the answer as soon as it is taken, whatever the poll
    // count. The bytes are rebuilt on each call, so iterators into an earlier result do not
    // survive the next one.
    const std::vector<std::uint8_t>& GetBody() const override
    {
        m_body.clear();
        if (m_answer)
            m_body.assign(m_answer->body.begin(), m_answer->body.end());
        return m_body;
    }
    std::string GetErrorText() const override { return m_answer ? m_answer->errorText : std::string(); }

private:
    ServiceEventLog& m_log;
    FakeEngineServices& m_engine;
    std::optional<FakeEngineServices::PageAnswer> m_answer;
    bool m_started = false;
    mutable std::uint32_t m_polls = 0;
    mutable std::vector<std::uint8_t> m_body;
};

// A handle onto one map inside the store, not a copy: values outlive the handle, and two handles
// opened for the same location see each other's writes.
class FakeSettingsCategory final : public SettingsCategory {
public:
    FakeSettingsCategory(ServiceEventLog& log, std::string name, std::map<std::string, std::string, std::less<>>& values)
        : m_log(log), m_name(std::move(name)), m_values(values)
    {
    }
    ~FakeSettingsCategory() override { m_log.Record("settings", "Close", m_name); }
    std::optional<std::int64_t> GetInt(std::string_view key) override
    {
        auto found = m_values.find(key);
        if (found == m_values.end())
            return std::nullopt;
        // Text that does not start with a number reads as 0, and "12ab" as 12. Only a missing key
        // gives no value, so an empty text counts as 0 here although GetString treats it as
        // absent.
        return std::strtoll(found->second.c_str(), nullptr, 10);
    }
    void SetInt(std::string_view key, std::int64_t value) override
    {
        m_log.Record("settings", "SetInt", m_name + " " + std::string(key) + "=" + std::to_string(value));
        m_values[std::string(key)] = std::to_string(value);
    }
    std::optional<std::string> GetString(std::string_view key) override
    {
        auto found = m_values.find(key);
        if (found == m_values.end() || found->second.empty())
            return std::nullopt;
        return found->second;
    }
    // An empty value is logged and stored, yet GetString then reports the key as having no value.
    void SetString(std::string_view key, std::string_view value) override
    {
        m_log.Record("settings", "SetString", m_name + " " + std::string(key) + "=" + std::string(value));
        m_values[std::string(key)] = std::string(value);
    }
    bool IsLoaded() const override { return true; }

private:
    ServiceEventLog& m_log;
    std::string m_name;
    std::map<std::string, std::string, std::less<>>& m_values;
};

// A real request whose state is read only once its transfer has ended.
class SettledPageRequest final : public PageRequest {
public:
    // The real request comes from the default services, not from this fake, whose
    // CreatePageRequest would lead back here.
    SettledPageRequest(ServiceEventLog& log, FakeEngineServices& engine)
        : m_log(log), m_engine(engine), m_request(DefaultClientServices().engine->CreatePageRequest())
    {
    }
    ~SettledPageRequest() override { m_log.Record("engine", "ReleasePageRequest"); }
    // Records the same event, URL and limit as the scripted request, so a test can assert them in
    // either mode, then starts the real transfer.
    void StartGet(const std::string& url, std::int32_t totalTimeoutSeconds, std::uint64_t maxBodyBytes) override
    {
        m_log.Record("engine", "StartGet", url + " " + std::to_string(totalTimeoutSeconds));
        m_engine.pageUrls.push_back(url);
        m_engine.pageBodyLimits.push_back(maxBodyBytes);
        m_request->StartGet(url, totalTimeoutSeconds, maxBodyBytes);
    }
    // Blocks the calling thread while the transfer runs. The state is read again after the wait,
    // so a transfer still going after 60 seconds is reported as running. A request not yet started
    // returns at once.
    State GetState() const override
    {
        core::testing::WaitFor([this] { return m_request->GetState() != kRunning; }, std::chrono::seconds(60));
        return m_request->GetState();
    }
    // This and the two getters below do not wait; call GetState first to have the transfer
    // settled.
    std::int32_t GetStatus() const override { return m_request->GetStatus(); }
    const std::vector<std::uint8_t>& GetBody() const override { return m_request->GetBody(); }
    std::string GetErrorText() const override { return m_request->GetErrorText(); }

private:
    ServiceEventLog& m_log;
    FakeEngineServices& m_engine;
    std::unique_ptr<PageRequest> m_request;
};

}  // namespace

// The mode is read at each creation, so switching it leaves existing requests as they are.
std::unique_ptr<PageRequest> FakeEngineServices::CreatePageRequest()
{
    m_log.Record("engine", "CreatePageRequest");
    if (realPageRequests)
        return std::make_unique<SettledPageRequest>(m_log, *this);
    return std::make_unique<FakePageRequest>(m_log, *this);
}

// Holds one subscriber, a later one replacing it. The test calls deviceArrival itself to play an
// arrival.
void FakeEngineServices::SubscribeDeviceArrival(std::function<bool()> subscriber)
{
    m_log.Record("engine", "SubscribeDeviceArrival");
    deviceArrival = std::move(subscriber);
}

// Scope 1, suffix "a" and category "b" give "1/a/b"; an empty suffix leaves "1//b". Tests can use
// the same key to fill categories before the client opens them.
std::string FakeSettingsStore::KeyOf(const SettingsLocation& location)
{
    return std::to_string(location.scope) + "/" + location.productSuffix + "/" + location.category;
}

std::unique_ptr<SettingsCategory> FakeSettingsStore::Open(const SettingsLocation& location,
                                                          SettingsCategory::LoadedCallback onLoaded)
{
    const std::string key = KeyOf(location);
    m_log.Record("settings", "Open", key);
    // Indexing creates an empty category on first use. The handle keeps a reference to the entry,
    // which stays valid as further categories are added but not if this one is erased.
    auto category = std::make_unique<FakeSettingsCategory>(m_log, key, categories[key]);
    if (onLoaded)
        onLoaded(*category);
    return category;
}

// The setup is stored before Make runs, so it can be inspected even when the part is made to fail.
SubsystemHandle FakeContentStoreServices::CreateContentClient(const ContentClientSetup& setup)
{
    contentClientSetup = setup;
    return Make(ClientPart::ContentClient, setup.name + " " + setup.primaryAddress + " " + setup.secondaryAddress);
}

SubsystemHandle FakeLoginServices::CreateEndpointSet(const LaunchArguments&,
                                                     const std::vector<EndpointDescription>& described)
{
    endpoints = described;
    return Make(ClientPart::EndpointSet);
}

void FakeLoginServices::LoginToGameWithCredentials(const std::string& name, const std::string& password,
                                                   const std::string& world)
{
    lastPassword = password;
    m_log.Record("login", "LoginToGameWithCredentials", name + " world=" + world);
}

void FakeSceneRenderServices::SetRenderSize(std::int32_t width, std::int32_t height)
{
    m_log.Record("renderer", "SetRenderSize", std::to_string(width) + "x" + std::to_string(height));
    renderSize = RenderSize{width, height};
}

// Copies the flags, because a span does not own its bytes and they may be gone when the test
// looks.
SubsystemHandle FakeDefinitionServices::RegisterArchives(std::span<const std::uint8_t> flags)
{
    archiveFlags.assign(flags.begin(), flags.end());
    return Make(ClientPart::ArchiveDescriptors);
}

SubsystemHandle FakeDefinitionServices::CreateDefinitionManager(const DefinitionSetup& setup)
{
    cachingPolicies.assign(setup.cachingPolicies.begin(), setup.cachingPolicies.end());
    languageId = setup.languageId;
    return Make(ClientPart::DefinitionManager);
}

// Kind 0 means no page. After Show with kind 3 this gives 3, until StepPage reports a state, say
// 5, which it then returns.
std::optional<std::int32_t> FakeLoadingScreen::GetPageState()
{
    if (m_script.kind == 0)
        return std::nullopt;
    return m_script.reported.value_or(m_script.kind);
}

// With states 1 and 2 queued, the calls return 1, 2, 2 and so on, as the last entry is never
// popped. An empty queue gives nothing and leaves the reported state alone.
std::optional<std::int32_t> FakeLoadingScreen::StepPage(const LaunchSettings&)
{
    if (m_script.kind == 0 || m_script.pageStates.empty())
        return std::nullopt;
    m_script.reported = m_script.pageStates.front();
    if (m_script.pageStates.size() > 1)
        m_script.pageStates.pop_front();
    return m_script.reported;
}

// The kind is logged before it is cleared, so the event names the page dropped. The queued states
// remain for the next page.
void FakeLoadingScreen::DropPage()
{
    m_log.Record("loadingScreen", "DropPage", std::to_string(m_script.kind));
    m_script.kind = 0;
    m_script.reported.reset();
}

void FakeLoadingScreen::Show(std::int32_t kind, std::int32_t value)
{
    m_log.Record("loadingScreen", "Show", std::to_string(kind) + " " + std::to_string(value));
    m_script.kind = kind;
    m_script.reported.reset();
}

// The value is stored before the callback runs, so the callback already sees it in the script.
// Progress is kept out of the event log.
void FakeLoadingScreen::SetProgress(float progress)
{
    m_script.progress = progress;
    m_script.progressValues.push_back(progress);
    if (m_script.onProgress)
        m_script.onProgress(progress);
}

void FakeLoadingScreen::SetConfigStatus(std::int32_t status)
{
    m_log.Record("loadingScreen", "SetConfigStatus", std::to_string(status));
    m_script.configStatuses.push_back(status);
}

void FakeLoadingScreen::SetMinimumDisplayTime(float seconds)
{
    m_script.minimumDisplaySeconds = seconds;
}

void FakeLoadingScreen::SetErrorStage(std::int32_t stage)
{
    m_log.Record("loadingScreen", "SetErrorStage", std::to_string(stage));
    m_script.errorStages.push_back(stage);
}

void FakeLoadingScreen::Draw()
{
    m_log.Record("loadingScreen", "Draw");
    ++m_script.draws;
}

// The screen works directly on this object's script, so a test can alter it while the screen is in
// use, and a second screen carries on from the state the first one left.
std::unique_ptr<LoadingScreen> FakeLoadingScreenServices::CreateOwner()
{
    m_log.Record("loadingScreen", "CreateOwner");
    return std::make_unique<FakeLoadingScreen>(m_log, script);
}

}  // namespace kor::testing

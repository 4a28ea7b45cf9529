/*
 * Takes the client from its loading screen to a started game. StepBootLoading moves m_bootState
 * towards 4 and on the way has the configuration fetched that fills m_launchArguments; StartGame
 * needs those arguments and checks them first. It then builds the content client, graphics, world,
 * preferences, subsystems and console in that order, and gives up when a required step fails or
 * m_startupCancelled is seen. Parts come from the services through MakePart, and AdoptPart stores
 * them in m_parts and puts the listeners among them into m_listeners. The two progress flags,
 * m_configFetched and m_gameStarted, are guarded by m_startupMutex.
 */
#include "sk2client/client/Client.h"

#include "core/io/ByteWriter.h"
#include "core/log/Logger.h"
#include "debugui/DebugNameTable.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/view/Renderer.h"
#include "hal/render/RenderDevice.h"
#include "hal/platform/GraphicsDriver.h"
#include "hal/system/SystemInfo.h"
#include "sk2client/app/ClientLog.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/client/ClientLobbySession.h"
#include "sk2client/client/ClientShellHost.h"
#include "sk2client/client/OptionWiring.h"
#include "sk2client/client/DevicePreferenceLimits.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/AssetJobsPart.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/ProgramOptionRenderer.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ShellSides.h"

// The boot ticks and the game start. Sections: the part table (which service makes what and the
// creation order of the subsystems), the boot steps, StartGame and its five steps, the content
// login block.
namespace kor {
namespace {

// StartGame stores this in m_environmentValue when the environment index is 4; for another index
// the member keeps the value it had.
constexpr std::int32_t kEnvironmentValueEntry4 = 241921;
constexpr std::uint8_t kLoginBlockMessage = 15;

// Names the service that makes a part. Engine and Shell both lead to the engine service but stay
// apart because MakePart uses a different creation call for Shell.
enum class Maker : std::uint8_t { Engine, Shell, Content, Definitions, Renderer, Text, World, Entities, Maps, Interfaces, Login, Game, Audio, Console };

// The lookups go by row position and read just the maker; the part field shows a reader which row
// belongs to which part.
struct PartSpec {
    ClientPart part;
    Maker maker;
};

// Indexed by the numeric value of ClientPart, so the rows must stand in the order of that
// enumeration. A part with value 11 gets row 11, Renderer; a row put in the wrong place would send
// the parts after it to another service.
constexpr PartSpec kPartMakers[] = {
    {ClientPart::EndpointSet, Maker::Login},
    {ClientPart::AssetWorkerPool, Maker::Content},
    {ClientPart::ProductRecord, Maker::Content},
    {ClientPart::ArchiveDescriptors, Maker::Definitions},
    {ClientPart::ContentClient, Maker::Content},
    {ClientPart::PreloadProgress, Maker::Content},
    {ClientPart::DefinitionManager, Maker::Definitions},
    {ClientPart::DefinitionSupport, Maker::Definitions},
    {ClientPart::StartupRecord, Maker::Engine},
    {ClientPart::TextureArchiveSource, Maker::Renderer},
    {ClientPart::RendererArchiveSet, Maker::Renderer},
    {ClientPart::Renderer, Maker::Renderer},
    {ClientPart::ShaderStore, Maker::Content},
    {ClientPart::TextSystem, Maker::Text},
    {ClientPart::FontLibrary, Maker::Text},
    {ClientPart::WorldHolder, Maker::World},
    {ClientPart::DefinitionOwnerList, Maker::Entities},
    {ClientPart::RecordList, Maker::Engine},
    {ClientPart::Preferences, Maker::Engine},
    {ClientPart::InputReporter, Maker::Shell},
    {ClientPart::Controller, Maker::Shell},
    {ClientPart::FrameView, Maker::Shell},
    {ClientPart::MiniMapMarks, Maker::Maps},
    {ClientPart::SceneManager, Maker::Entities},
    {ClientPart::WorldSpaceHud, Maker::Engine},
    {ClientPart::ScriptCache, Maker::Game},
    {ClientPart::WorldMapHolder, Maker::Maps},
    {ClientPart::AutoConfig, Maker::Shell},
    {ClientPart::MiniMenu, Maker::Shell},
    {ClientPart::ScriptRunner, Maker::Game},
    {ClientPart::InterfaceManager, Maker::Shell},
    {ClientPart::ServerConnection, Maker::Shell},
    {ClientPart::ChatHistory, Maker::Login},
    {ClientPart::WorldSwitchStatus, Maker::Login},
    {ClientPart::AccountPageRequests, Maker::Login},
    {ClientPart::LoginManager, Maker::Login},
    {ClientPart::PendingUpdateQueue, Maker::Game},
    {ClientPart::SocialLists, Maker::Login},
    {ClientPart::PlayerRelationLists, Maker::Login},
    {ClientPart::PlayerGroupState, Maker::Login},
    {ClientPart::PendingLocationChanges, Maker::Entities},
    {ClientPart::DefinitionQueryList, Maker::Game},
    {ClientPart::PlayerStats, Maker::Game},
    {ClientPart::SharedObjectCaches, Maker::Entities},
    {ClientPart::ChangeRings, Maker::Game},
    {ClientPart::StatusReporter, Maker::Game},
    {ClientPart::PlayerSlots, Maker::Entities},
    {ClientPart::Projectiles, Maker::Entities},
    {ClientPart::SpotAnims, Maker::Entities},
    {ClientPart::MarkedEntities, Maker::Entities},
    {ClientPart::NpcMap, Maker::Entities},
    {ClientPart::FixedHolderA, Maker::Entities},
    {ClientPart::FadingObjects, Maker::Entities},
    {ClientPart::FixedHolderB, Maker::Entities},
    {ClientPart::ItemIconCache, Maker::Text},
    {ClientPart::AchievementCache, Maker::Game},
    {ClientPart::ProcessList, Maker::Engine},
    {ClientPart::TimedWorldTexts, Maker::Entities},
    {ClientPart::DbCaches, Maker::Game},
    {ClientPart::ChatCodec, Maker::Game},
    {ClientPart::CameraPaths, Maker::Maps},
    {ClientPart::TextList, Maker::Game},
    {ClientPart::AudioManager, Maker::Audio},
    {ClientPart::CutscenePlayer, Maker::Interfaces},
    {ClientPart::DebugUI, Maker::Console},
    {ClientPart::DebugOverlay, Maker::Console},
    {ClientPart::Console, Maker::Console},
    {ClientPart::NameFormatHolder, Maker::Definitions},
};
// Keeps the lookups inside the table: a part added to the enumeration without a row here stops the
// build. It compares the count, so the order has to be kept by hand.
static_assert(std::size(kPartMakers) == kClientPartCount);

// The game subsystems in creation order; listeners are registered right after their creation.
struct SubsystemRow {
    ClientPart part;
    // True adds the part to m_listeners, so the true rows enter that list in table order. A false
    // row is made and owned in m_parts all the same.
    bool listener;
};

// Parts such as Renderer, WorldHolder and Console have no row because other steps of StartGame
// make them. The login manager's row relies on StartGame opening the login settings before it
// walks this table.
constexpr SubsystemRow kSubsystemOrder[] = {
    {ClientPart::InputReporter, true},       {ClientPart::Controller, true},
    {ClientPart::FrameView, true},           {ClientPart::MiniMapMarks, true},
    {ClientPart::SceneManager, true},        {ClientPart::WorldSpaceHud, false},
    {ClientPart::ScriptCache, true},         {ClientPart::WorldMapHolder, true},
    {ClientPart::AutoConfig, true},          {ClientPart::MiniMenu, true},
    {ClientPart::ScriptRunner, true},        {ClientPart::InterfaceManager, true},
    {ClientPart::ServerConnection, true},    {ClientPart::ChatHistory, true},
    {ClientPart::WorldSwitchStatus, true},   {ClientPart::AccountPageRequests, true},
    {ClientPart::LoginManager, true},        {ClientPart::PendingUpdateQueue, true},
    {ClientPart::SocialLists, true},         {ClientPart::PlayerRelationLists, true},
    {ClientPart::PlayerGroupState, false},   {ClientPart::PendingLocationChanges, true},
    {ClientPart::DefinitionQueryList, true}, {ClientPart::PlayerStats, true},
    {ClientPart::SharedObjectCaches, false}, {ClientPart::ChangeRings, true},
    {ClientPart::StatusReporter, true},      {ClientPart::PlayerSlots, true},
    {ClientPart::Projectiles, true},         {ClientPart::SpotAnims, true},
    {ClientPart::MarkedEntities, true},      {ClientPart::NpcMap, true},
    {ClientPart::FixedHolderA, true},        {ClientPart::FadingObjects, true},
    {ClientPart::FixedHolderB, true},        {ClientPart::ItemIconCache, true},
    {ClientPart::AchievementCache, true},    {ClientPart::ProcessList, false},
    {ClientPart::TimedWorldTexts, true},     {ClientPart::DbCaches, false},
    {ClientPart::ChatCodec, false},          {ClientPart::CameraPaths, false},
    {ClientPart::TextList, false},
};
// The number has to change together with the rows, so a row lost or doubled in an edit is noticed
// at build time.
static_assert(std::size(kSubsystemOrder) == 43);

}  // namespace

// Finds the part's row by its value and returns the service named there. The service pointer is
// dereferenced untested, so the services must be set before a part is made.
PartFactory& Client::FactoryOf(ClientPart part)
{
    switch (kPartMakers[static_cast<std::size_t>(part)].maker) {
    case Maker::Engine:
    case Maker::Shell: return *m_services.engine;
    case Maker::Content: return *m_services.content;
    case Maker::Definitions: return *m_services.definitions;
    case Maker::Renderer: return *m_services.sceneRender;
    case Maker::Text: return *m_services.text;
    case Maker::World: return *m_services.world;
    case Maker::Entities: return *m_services.entities;
    case Maker::Maps: return *m_services.maps;
    case Maker::Interfaces: return *m_services.interfaces;
    case Maker::Login: return *m_services.login;
    case Maker::Game: return *m_services.game;
    case Maker::Audio: return *m_services.audio;
    case Maker::Console: return *m_services.console;
    }
    // Each Maker has its case above, so this is reached just for a value outside the enumeration;
    // it gives the function a result on that path too.
    return *m_services.engine;
}

// The uid in memory changes at once, but it is written to the store just when the player settings
// are open. One set before StartGame opens them is not stored, and StartGame then puts the
// unassigned uid in its place.
void Client::SetPlayerUid(const game::PlayerUid& uid)
{
    m_playerUid = uid;
    if (m_playerSettings)
        m_playerSettings->SetString("uid", game::FormatUid(uid));
}

// Takes ownership of the handle and, for a listener, puts a plain pointer to the same object in
// m_listeners. An empty handle leaves an empty slot and registers nothing. Call ReleasePart before
// refilling a listener's slot, because this adds to the list and takes nothing out of it.
void Client::AdoptPart(ClientPart part, SubsystemHandle handle, bool listener)
{
    SubsystemHandle& slot = m_parts[static_cast<std::size_t>(part)];
    slot = std::move(handle);
    if (slot && listener)
        m_listeners.push_back(slot.get());
}

// On failure it logs a warning, returns false and leaves the slot as it was. Many callers ignore
// the result and let the start go on without the part; Renderer, FontLibrary and Console are the
// ones whose failure here ends it.
bool Client::MakePart(ClientPart part, bool listener)
{
    // Shell parts are handed the shell host alone, while the others get an owner record with both
    // this client and the host. Both paths dereference m_shellHost, so it must exist before the
    // first part is made.
    SubsystemHandle handle = kPartMakers[static_cast<std::size_t>(part)].maker == Maker::Shell
                                 ? m_services.engine->CreateShellPart(part, *m_shellHost)
                                 : FactoryOf(part).CreateOwned(part, PartOwner{*this, *m_shellHost});
    if (!handle) {
        Log(std::string("start-up: ") + GetPartName(part) + " could not be made", kLogWarning);
        return false;
    }
    AdoptPart(part, std::move(handle), listener);
    return true;
}

void Client::ReleasePart(ClientPart part)
{
    SubsystemHandle& slot = m_parts[static_cast<std::size_t>(part)];
    if (!slot)
        return;
    // The pointer leaves the listener list before the object is released, or the list would keep
    // pointing at a destroyed part. For a part that was never a listener this finds nothing to
    // erase.
    std::erase(m_listeners, static_cast<MainStateListener*>(slot.get()));
    slot.reset();
}

// StartGame sets the flag under the same mutex as its last step, so another thread that reads true
// here sees a start that ran to its end.
bool Client::IsGameStarted()
{
    std::lock_guard lock(m_startupMutex);
    return m_gameStarted;
}

// Reads the flag under the mutex StepBootLoading holds when setting it, so it may be asked from
// another thread.
bool Client::IsConfigFetched()
{
    std::lock_guard lock(m_startupMutex);
    return m_configFetched;
}

// Each archive gets 1 except number 64, which gets 0. The array starts uninitialised, so the fill
// has to come before the exception; kArchiveCount must be above 64.
std::array<std::uint8_t, Client::kArchiveCount> Client::BuildArchiveFlags()
{
    std::array<std::uint8_t, kArchiveCount> flags;
    flags.fill(1);
    flags[64] = 0;
    return flags;
}

// Policy 2 is the default, with type 34 set to 1 and type 83 set to 3. The entries are indexed by
// definition type, so kDefinitionTypeCount must be above 83.
std::array<std::int32_t, Client::kDefinitionTypeCount> Client::BuildCachingPolicies()
{
    std::array<std::int32_t, kDefinitionTypeCount> policies;
    policies.fill(2);
    policies[34] = 1;
    policies[83] = 3;
    return policies;
}

std::vector<std::uint8_t> Client::BuildContentLoginBlock() const
{
    // Content-store login block, big-endian:
    //   u8 message id 15, u8 length of the rest (n + 10), u32 build, u32 sub-build,
    //   client token (n bytes) and a zero byte, u8 language id.
    const std::string& token = m_launchArguments.GetText(29);
    const LanguageEntry* language = m_launchArguments.GetLanguage();
    // An empty result is the failure signal CreateContentClient tests for. It cannot be mistaken
    // for a real block, which has at least 12 bytes even with an empty token.
    if (token.size() > kMaxClientTokenBytes)
        return {};  // the length byte would wrap and the server would misread the frame
    std::vector<std::uint8_t> block;
    block.reserve(token.size() + 12);
    block.push_back(kLoginBlockMessage);
    // Counts what follows this byte: two 4-byte numbers, the token, the zero byte and the language
    // byte. A 20-byte token gives 30 here and 32 bytes in the whole block, which is the size
    // reserved above.
    block.push_back(static_cast<std::uint8_t>(token.size() + 10));
    for (std::uint32_t value : {static_cast<std::uint32_t>(kBuild), static_cast<std::uint32_t>(kSubBuild)}) {
        // Writes the highest byte first, so 0x00000102 goes out as 0, 0, 1, 2. The counter has to
        // be signed: the loop ends when it steps from 0 to -8.
        for (int shift = 24; shift >= 0; shift -= 8)
            block.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    block.insert(block.end(), token.begin(), token.end());
    block.push_back(0);
    block.push_back(static_cast<std::uint8_t>(language ? language->identifier : 0));
    return block;
}

// Can be called on each tick: for states 1 to 3 the page is replaced just when its kind or its
// state differs from the boot state, and page 4 is shown when it is not up yet. Other states
// change nothing.
void Client::ShowBootPage(std::int32_t state)
{
    LoadingScreen& screen = *m_loadingScreen;
    if (state >= 1 && state <= 3) {
        if (screen.GetPageKind() != state || screen.GetPageState() != state) {
            if (screen.GetPageKind() != 0)
                screen.DropPage();
            screen.Show(state, 0);
        }
    } else if (state == 4 && screen.GetPageKind() != 4) {
        screen.Show(4, 4);
    }
}

// Runs one tick and returns the boot state. The state checks follow each other without else, so a
// tick that gets the configuration can go from 2 through 3 to 4. Without a loading screen it
// answers 4 and leaves m_bootState alone.
std::int32_t Client::StepBootLoading(const LaunchSettings& settings)
{
    if (!m_loadingScreen)
        return 4;
    if (std::optional<std::int32_t> reported = m_loadingScreen->StepPage(settings))
        m_bootState = *reported;

    if (m_bootState == 2) {
        // The lock is held for the flag alone and not during the fetch, so other threads asking
        // for the flag do not wait for it. While the fetch returns false the state stays 2 and the
        // next tick asks again.
        bool fetched = IsConfigFetched();
        if (!fetched && FetchConfigPage(settings)) {
            std::lock_guard lock(m_startupMutex);
            m_configFetched = fetched = true;
        }
        if (fetched) {
            // Argument 57 is in milliseconds and the screen takes seconds, so 2500 becomes 2.5. It
            // is read after the fetch because the fetch is what fills the launch arguments.
            m_loadingScreen->SetMinimumDisplayTime(static_cast<float>(m_launchArguments.GetNumber(57)) / 1000.0f);
            m_bootState = 3;
        }
    }
    // State 3 is held until m_hasLoadingScreen is set. If the settings group cannot be opened, the
    // value is not written but the boot still moves on to 4.
    if (m_bootState == 3 && m_hasLoadingScreen) {
        if (std::unique_ptr<SettingsCategory> init = m_services.content->OpenSettings({1, "init", GetStoreSuffix()}, {}))
            init->SetInt("acceptedDownloads", 1);
        m_bootState = 4;
    }
    ShowBootPage(m_bootState);
    m_loadingScreen->Update();
    return m_bootState;
}

// Returns an empty text when no product is known; CreatePreferences also uses that emptiness to
// set a flag.
std::string Client::GetStoreSuffix() const
{
    const ProductEntry* product = m_launchArguments.GetProduct();
    return product ? product->lowerCaseName : std::string();
}

// Returns true just when all required steps succeed. A false return does not undo the start: parts
// already made stay in m_parts, which is why several steps test a slot before filling it.
bool Client::StartGame()
{
    if (!SetUpInput())
        return false;
    const LaunchArguments& arguments = m_launchArguments;
    // One non-zero port out of 45 and 46 is enough. CreateContentClient later dereferences the
    // product and the language without a test, so this check has to stay ahead of it.
    if ((arguments.GetNumber(45) == 0 && arguments.GetNumber(46) == 0) || arguments.GetText(35).empty() ||
        !arguments.GetEnvironment() || !arguments.GetProduct() || !arguments.GetLanguage()) {
        Log("game start: the launch arguments name no server port, server host, environment, product or language",
            kLogWarning);
        return false;
    }
    if (arguments.GetEnvironmentIndex() == 4)
        m_environmentValue = kEnvironmentValueEntry4;

    ReportProgress(7.0f);
    // Cancelling does not interrupt a running step; the flag is looked at between steps, so the
    // start ends at the next test.
    if (m_startupCancelled)
        return false;
    ReportProgress(10.0f);
    if (!CreateContentClient() || !CreateGraphics() || m_startupCancelled)
        return false;
    m_render->SetSwapInterval(1);
    ReportProgress(16.0f);
    if (!CreateWorld())
        return false;
    MakePart(ClientPart::Preferences, false);
    CreatePreferences();
    ReportProgress(18.0f);
    if (m_startupCancelled)
        return false;
    // Opened before the parts: the login manager keeps its remembered login in this same store.
    // The live environment keeps its own display name apart from the test environments'.
    m_loginSettings = m_services.content->OpenSettings({1, "login", GetStoreSuffix()}, {});
    if (m_loginSettings)
        m_displayName = std::make_unique<game::StoredDisplayName>(*m_loginSettings,
                                                                  m_launchArguments.GetEnvironmentSetting() == 0);
    CreateSubsystems();
    // An audio manager that already exists is kept.
    if (!m_parts[static_cast<std::size_t>(ClientPart::AudioManager)])
        MakePart(ClientPart::AudioManager, false);
    MakePart(ClientPart::CutscenePlayer, false);
    // Comes after CreateSubsystems because that is where the controller passed here is made.
    if (m_preferences)
        SubscribeOptionChanges(*m_preferences, *m_shellHost, GetPartAs<ClientController>(ClientPart::Controller));
    if (!CreateConsole())
        return false;

    // The group's data may arrive after the start has gone on: the uid is taken when it does.
    m_playerUid = game::UnassignedUid();
    // The uid is reset before this call, so a callback that runs at once is not overwritten. The
    // callback captures this client, which must therefore still exist when the data arrives.
    m_playerSettings = m_services.content->OpenSettings(
        {0, "player", GetStoreSuffix()}, [this](SettingsCategory& group) { m_playerUid = game::LoadStoredUid(group); });
    m_lobbySession = std::make_unique<ClientLobbySession>(*this, m_services.login->GetLobbyLoginSide());
    // The session is owned by m_lobbySession and not by a slot in m_parts, so ReleasePart does not
    // take it out of this list; whoever destroys it has to remove this pointer first.
    m_listeners.push_back(m_lobbySession.get());

    ReportProgress(25.0f);
    if (m_startupCancelled)
        return false;
    m_render->BindBackBuffer();
    {
        // Set last, after the final cancel test, so that IsGameStarted does not report a start
        // that was given up half way.
        std::lock_guard lock(m_startupMutex);
        m_gameStarted = true;
    }
    Log("game started", kLogInfo);
    return true;
}

void Client::CreatePreferences()
{
    // Existing preferences are kept along with their wiring.
    if (m_preferences)
        return;
    PreferenceServices services;
    services.display = m_shellHost.get();
    services.client = m_shellHost.get();
    services.programs = m_services.effects;
    // The post-process switches reach the scene renderer's top settings record.
    if (!m_optionRenderer)
        m_optionRenderer = std::make_unique<ProgramOptionRenderer>(
            [host = m_shellHost.get()] {
                // The renderer is looked up on each call and not captured, so the option renderer
                // can be built while there is none and follows a later change. A missing part or
                // renderer gives null. The host pointer is captured, so the host must outlive
                // m_optionRenderer.
                auto* part = host->PartAs<RendererPart>(ClientPart::Renderer);
                graphics::Renderer* renderer = part ? part->GetSceneRenderer() : nullptr;
                return renderer ? renderer->m_postSettings.GetTop() : nullptr;
            },
            [host = m_shellHost.get()] {
                auto* part = host->PartAs<RendererPart>(ClientPart::Renderer);
                graphics::Renderer* renderer = part ? part->GetSceneRenderer() : nullptr;
                return renderer ? renderer->effects : nullptr;
            },
            [host = m_shellHost.get()] {
                auto* part = host->PartAs<RendererPart>(ClientPart::Renderer);
                return part ? part->GetSceneRenderer() : nullptr;
            },
            [] { return GetProgramTextureManager(); });
    // The view distance's far plane is where depth of field's far blur starts.
    if (m_services.sceneRender)
        m_services.sceneRender->SetFarPlaneSink(
            [options = m_optionRenderer.get()](float distance) { options->SetFarBlurStart(distance); });
    // A plain pointer, like the one in the far plane callback above: m_optionRenderer keeps the
    // ownership and must live as long as either is used.
    services.renderer = m_optionRenderer.get();
    // Without a render device the limits keep their default value.
    if (const render::RenderDevice* device = render::RenderDevice::Get())
        services.limits = MakePreferenceLimits(*device);
    const std::string suffix = GetStoreSuffix();
    m_shellHost->ReplacePreferences(
        m_services.engine->CreatePreferences({suffix, "client", !suffix.empty()}, services));
}

// Prepares the archives and the login block, connects the content client, then builds the
// definition manager on top. Returns false when the token is too long, the client cannot be made
// or the start is cancelled; other parts that fail are passed over.
bool Client::CreateContentClient()
{
    if (!m_parts[static_cast<std::size_t>(ClientPart::ProductRecord)])
        MakePart(ClientPart::ProductRecord, false);
    const std::array<std::uint8_t, kArchiveCount> flags = BuildArchiveFlags();
    if (!m_parts[static_cast<std::size_t>(ClientPart::ArchiveDescriptors)])
        AdoptPart(ClientPart::ArchiveDescriptors, m_services.definitions->RegisterArchives(flags), false);
    m_contentLoginBlock = BuildContentLoginBlock();
    if (m_contentLoginBlock.empty()) {
        Log("game start: the client token does not fit the content login block", kLogWarning);
        return false;
    }

    const LaunchArguments& arguments = m_launchArguments;
    ContentClientSetup setup;
    setup.build = kBuild;
    setup.name = arguments.GetProduct()->displayName;
    // The text of argument 33 is joined on with a dash when there is one: display name "Game" and
    // text "beta" give "Game-beta".
    if (!arguments.GetText(33).empty())
        setup.name += "-" + arguments.GetText(33);
    const std::string& host = arguments.GetText(3);
    // The cast keeps the low 16 bits, so the address always holds a number from 0 to 65535; an
    // argument of 70000 would come out as 4464.
    setup.primaryAddress = host + ":" + std::to_string(static_cast<std::uint16_t>(arguments.GetNumber(47)));
    setup.secondaryAddress = host + ":" + std::to_string(static_cast<std::uint16_t>(arguments.GetNumber(48)));
    // The content endpoint's web address: https at its second port, else port 80 for the first
    // environment and number + 12000 otherwise.
    const bool secure = arguments.IsSecureHost();
    std::uint32_t port = static_cast<std::uint16_t>(arguments.GetNumber(48));
    // The environment index just decides whether port 80 is used; the other ports are built from
    // argument 2. With 7 there, the address ends in 12007.
    if (!secure)
        port = arguments.GetEnvironmentIndex() == 0 ? 80 : static_cast<std::uint16_t>(arguments.GetNumber(2) + 12000);
    setup.httpUrl = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port);
    setup.loginBlock = m_contentLoginBlock;
    SubsystemHandle contentClient = m_services.content->CreateContentClient(setup);
    if (!contentClient) {
        Log("game start: the content client could not be made", kLogWarning);
        return false;
    }
    AdoptPart(ClientPart::ContentClient, std::move(contentClient), false);
    MakePart(ClientPart::PreloadProgress, false);
    ReportProgress(11.0f);

    if (!m_startupCancelled) {
        const std::array<std::int32_t, kDefinitionTypeCount> policies = BuildCachingPolicies();
        DefinitionSetup definitions;
        definitions.languageId = arguments.GetLanguage()->identifier;
        definitions.productId = arguments.GetProduct()->identifier;
        definitions.cachingPolicies = policies;
        // ApplyConfigPage takes this track from the configuration page, so a page has to be
        // accepted before this step for its value to count.
        definitions.loginMusicTrack = m_loginMusicTrack;
        AdoptPart(ClientPart::DefinitionManager, m_services.definitions->CreateDefinitionManager(definitions), false);
        // The asset worker pool's tasks load through the content client and the definition manager.
        if (AssetJobsPart* jobs = GetPartAs<AssetJobsPart>(ClientPart::AssetWorkerPool)) {
            ContentClientPart* content = GetPartAs<ContentClientPart>(ClientPart::ContentClient);
            DefinitionManagerPart* manager = GetPartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
            // Null is passed for a loader whose part could not be made, so the pool is set up even
            // then.
            jobs->SetLoaders(content ? content->GetLoaderClient() : nullptr,
                             manager ? manager->GetManager() : nullptr);
        }
        if (!m_parts[static_cast<std::size_t>(ClientPart::DefinitionSupport)])
            MakePart(ClientPart::DefinitionSupport, false);
        m_services.definitions->RegisterFilterKinds();
        MakePart(ClientPart::StartupRecord, false);
        ReportProgress(12.0f);
    }
    return !m_startupCancelled;
}

// Makes the renderer part, sizes and fills it, then joins on the shader store and the text
// drawing. The text parts come last, after the renderer's set-up has been checked.
bool Client::CreateGraphics()
{
    SceneRenderServices& renderer = *m_services.sceneRender;
    MakePart(ClientPart::TextureArchiveSource, false);
    MakePart(ClientPart::RendererArchiveSet, false);
    if (!MakePart(ClientPart::Renderer, false))
        return false;
    AppWindow* window = GetMainWindow();
    // The window's real client area is preferred; the size from the settings is used when there is
    // no main window. It has to be given to the renderer before the render targets are created.
    const auto width = window ? static_cast<std::int32_t>(window->GetClientWidth()) : m_windowSettings.width;
    const auto height = window ? static_cast<std::int32_t>(window->GetClientHeight()) : m_windowSettings.height;
    renderer.SetRenderSize(width, height);
    FillClientInfo();
    // The three results are collected and tested together further down, so one failure does not
    // keep the other set-up calls from running.
    const bool materials = renderer.InitParticleMaterials();
    const bool targets = renderer.CreateRenderTargets(1);
    const bool passes = renderer.InitPasses();
    // Options given before the pass set-up reset the post-process settings go in again.
    if (passes && m_optionRenderer)
        m_optionRenderer->ReapplyToRenderer();
    MakePart(ClientPart::ShaderStore, false);
    ShaderStorePart* shaderStore = GetPartAs<ShaderStorePart>(ClientPart::ShaderStore);
    // Stays null without a shader store, which keeps the line that dereferences shaderStore from
    // running on a null pointer.
    graphics::ShaderManager* programs = shaderStore ? m_services.effects->GetPrograms() : nullptr;
    if (programs)
        programs->SetStore(shaderStore->GetStore());
    if (!materials || !targets || !passes) {
        Log("game start: the renderer could not set up its materials, targets or passes", kLogWarning);
        // This failure path shuts the renderer down itself before StartGame is told to stop.
        renderer.ShutdownRenderer();
        return false;
    }
    renderer.InitHighlightBlur(32);
    ReportProgress(15.0f);
    if (m_startupCancelled)
        return false;
    m_render->SetSwapInterval(1);
    MakePart(ClientPart::TextSystem, false);
    if (!m_parts[static_cast<std::size_t>(ClientPart::FontLibrary)] && !MakePart(ClientPart::FontLibrary, false))
        return false;
    // Needs the text parts, so it runs after both have been dealt with.
    m_services.text->BindDrawingContext();
    return true;
}

// The renderer and version strings are the ones the render device read from the main context when
// it probed it (the context may be current on another thread by now). Where the system information
// has no driver date, the loaded driver's file gives it: the context has loaded it by now.
void Client::FillClientInfo()
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    // Turns the device's "<unknown>" into an empty text, so an unread string and a missing device
    // look the same to the code that gathers the facts.
    auto known = [](const std::string& text) { return text == "<unknown>" ? std::string() : text; };
    ClientInfoFacts facts = GatherClientInfoFacts(SystemInfo::Instance(), device ? known(device->m_renderer) : std::string(),
                                                  device ? known(device->m_version) : std::string());
    if (facts.driverTimestamp == 0)
        facts.driverTimestamp = hal::LoadedGraphicsDriverTime();
    m_clientInfo.Fill(facts);
}

// A part that cannot be made is logged by MakePart and passed over; a false result here means the
// start was cancelled.
bool Client::CreateWorld()
{
    m_services.effects->InitialiseAll();
    MakePart(ClientPart::WorldHolder, false);
    MakePart(ClientPart::DefinitionOwnerList, false);
    MakePart(ClientPart::RecordList, false);
    ReportProgress(17.0f);
    return !m_startupCancelled;
}

// One failed subsystem does not stop the others: MakePart logs it and the loop goes on to the next
// row.
void Client::CreateSubsystems()
{
    for (const SubsystemRow& row : kSubsystemOrder) {
        if (row.part == ClientPart::ProcessList && m_parts[static_cast<std::size_t>(row.part)])
            continue;  // process-wide: made once
        MakePart(row.part, row.listener);
    }
}

bool Client::CreateConsole()
{
    const std::int32_t environment = m_launchArguments.GetEnvironmentIndex();
    // Environment indexes 0 and 10 get false and the others true, index 4 for example.
    const bool developer = environment != 0 && environment != 10;
    // Adopted directly because its creation call takes the developer flag, which MakePart has no
    // way to pass on.
    AdoptPart(ClientPart::DebugUI, m_services.console->CreateDebugUI(developer), false);
    // With the program-wide name provider, when a developer tool has installed one.
    m_debugNames = std::make_unique<DebugNameStore>();
    MakePart(ClientPart::DebugOverlay, false);
    ReportProgress(21.0f);
    if (m_startupCancelled)
        return false;
    // Registered as a listener after the subsystems, so it stands behind them in m_listeners.
    if (!MakePart(ClientPart::Console, true))
        return false;
    MakePart(ClientPart::NameFormatHolder, false);
    ReportProgress(24.0f);
    return !m_startupCancelled;
}

}  // namespace kor

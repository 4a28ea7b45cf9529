/*
 * Answers the console's questions and carries out its requests by reaching into the running
 * client. Methods look up the part they need through the ShellHost at the time of the call,
 * because parts, managers, worlds and connections may be absent or replaced between calls. When
 * something on the way is missing, the answer is an empty optional, null, false or a default, and
 * an action does nothing. Apart from the overlays, the one thing kept between calls is the script
 * definition lookup, which LoadedDefinitions rebuilds for a new manager and ReadVarBit and
 * ReadVarp share.
 */
#include "sk2client/console/ProgramConsoleHost.h"

#include "sk2client/client/Client.h"
#include "core/log/Logger.h"
#include "sk2client/app/GraphicsApp.h"
#include "sk2client/app/RenderThreadFrameStats.h"
#include "sk2client/console/DiagnosticCommands.h"
#include "sk2client/prefs/PreferenceOption.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/hud/WorldSpaceHudPart.h"
#include "sk2client/launcher/LaunchArguments.h"
#include "sk2client/login/LoginManager.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/services/WorldTextsSide.h"

#include "content/cache/Kx5DiskCache.h"
#include "content/kx5/Kx5ContentClient.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/overlays/OverlayManager.h"
#include "graphics/view/postprocess/EquirectangularCapture.h"
#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/TypedValue.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/world/SquareLights.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/net/Connection.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "game/forgeline5/script/ScriptDefinitions.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "hal/input/HeldKeyTable.h"
#include "hal/platform/CredentialStore.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/system/SystemInfo.h"

namespace kor {
namespace {

// The preference option of the render capability overrides stored for the next start.
constexpr std::int32_t kCapOverridesOption = 39;

// Null has two causes, no login part or a part without a manager, and callers treat them alike.
game::LoginManager* LoginManagerOf(ShellHost& host)
{
    auto* part = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    return part ? part->GetManager() : nullptr;
}

// Anything other than Lobby maps to the game connection.
ConnectionKind KindOf(ConsoleConnection connection)
{
    return connection == ConsoleConnection::Lobby ? ConnectionKind::Lobby : ConnectionKind::Game;
}

}  // namespace

ProgramConsoleHost::ProgramConsoleHost(Client& client, ShellHost& host) : m_client(client), m_host(host) {}

ProgramConsoleHost::~ProgramConsoleHost() = default;

// The loader client is held through a more general type; the dynamic_cast gives null when it is
// another kind of client, so the content commands then do nothing.
Kx5ContentClient* ProgramConsoleHost::ContentClient()
{
    auto* part = m_host.PartAs<ContentClientPart>(ClientPart::ContentClient);
    return part ? dynamic_cast<Kx5ContentClient*>(part->GetLoaderClient()) : nullptr;
}

// Null either without a content client or when that client has no disk cache.
Kx5DiskCache* ProgramConsoleHost::GetDiskCache()
{
    Kx5ContentClient* content = ContentClient();
    return content ? content->GetDiskCache() : nullptr;
}

// False means that there are no overlays to switch, not that they are now hidden.
bool ProgramConsoleHost::SetOverlaysEnabled(bool enabled)
{
    if (!m_overlays)
        return false;
    m_overlays->m_shown = enabled;
    return true;
}

void ProgramConsoleHost::ToggleWorldHud()
{
    if (auto* hud = m_host.PartAs<WorldSpaceHudPart>(ClientPart::WorldSpaceHud))
        hud->ToggleVisible();
}

// Needs a scene renderer that already owns a capture object; none is created here. The new state
// is the opposite of the capture's own, so no second flag can drift from it.
void ProgramConsoleHost::Toggle360Capture()
{
    auto* part = m_host.PartAs<RendererPart>(ClientPart::Renderer);
    graphics::Renderer* renderer = part ? part->GetSceneRenderer() : nullptr;
    if (renderer != nullptr && renderer->m_capture)
        renderer->m_capture->SetEnabled(!renderer->m_capture->IsEnabled(), renderer->effects);
}

void ProgramConsoleHost::PostContentDiagnosticRequest()
{
    if (Kx5ContentClient* content = ContentClient())
        content->PostDiagnosticRequest();
}

void ProgramConsoleHost::PostCloseContentConnection()
{
    if (Kx5ContentClient* content = ContentClient())
        content->PostCloseConnection();
}

void ProgramConsoleHost::DeleteContentCaches()
{
    if (Kx5ContentClient* content = ContentClient())
        content->DeleteCaches();
}

// Gives definitions only once the part reports ready, so a read during loading ends as "no
// answer". The returned object belongs to this host and lasts until a later call finds a different
// manager, so callers should fetch it again instead of keeping it.
game::ScriptDefinitions* ProgramConsoleHost::LoadedDefinitions()
{
    auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = part && part->IsReady() ? part->GetManager() : nullptr;
    if (!manager)
        return nullptr;
    // The manager may be replaced with the session: the lookups follow the current one.
    if (m_definitionsOf != manager) {
        // The new lookup is built before the manager is remembered: if building throws,
        // m_definitionsOf still names the old one and the next call tries again.
        m_definitions = std::make_unique<game::ManagerScriptDefinitions>(*manager);
        m_definitionsOf = manager;
    }
    return m_definitions.get();
}

// An empty result covers a missing store, definitions that are not ready and an unknown id. A
// varbit whose value is 0 still comes back as 0, so the two can be told apart.
std::optional<std::int32_t> ProgramConsoleHost::ReadVarBit(std::int32_t id)
{
    auto* vars = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
    game::ClientVarStore* store = vars ? vars->GetPlayerVarStore() : nullptr;
    game::ScriptDefinitions* definitions = LoadedDefinitions();
    if (!store || !definitions)
        return std::nullopt;
    const shared_ptr<config::VarBitType> varbit = definitions->GetVarBit(id);
    if (!varbit)
        return std::nullopt;
    return store->GetVarbit(varbit);
}

// Fails in the same three cases as ReadVarBit, but a varp may hold other types than integers, so
// the reading carries text as well.
std::optional<ConsoleVarpReading> ProgramConsoleHost::ReadVarp(std::int32_t id)
{
    auto* vars = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
    game::ClientVarStore* store = vars ? vars->GetPlayerVarStore() : nullptr;
    game::ScriptDefinitions* definitions = LoadedDefinitions();
    if (!store || !definitions)
        return std::nullopt;
    const shared_ptr<config::VarType> definition = definitions->GetVar(0, id);
    if (!definition)
        return std::nullopt;
    const Variant& value = store->GetValue(definition);
    ConsoleVarpReading reading;
    reading.text = config::FormatTypedValue(value);
    // The text is filled for any type; the integer only for an Int32 value, as GetInt32 is meant
    // for that type alone.
    if (value.GetType() == Variant::Type::Int32)
        reading.integer = value.GetInt32();
    return reading;
}

std::int32_t ProgramConsoleHost::GetMainState() const { return m_host.GetMainState(); }

std::int32_t ProgramConsoleHost::GetEnvironment() const { return m_client.GetEnvironmentValue(); }

std::int32_t ProgramConsoleHost::GetLaunchMode() const { return m_client.GetLaunchMode(); }

// Translates the host's position in the language table into the identifier stored there; the two
// numbers need not be equal.
std::int32_t ProgramConsoleHost::GetLanguage() const
{
    const std::int32_t index = m_host.GetLanguageIndex();
    // Checks both ends before the cast to an unsigned index, since -1 would otherwise become a
    // huge one. An index outside the table gives 0.
    if (index < 0 || index >= static_cast<std::int32_t>(LaunchArguments::kLanguageCount))
        return 0;
    return LaunchArguments::kLanguages[static_cast<std::size_t>(index)].identifier;
}

std::optional<std::int32_t> ProgramConsoleHost::GetRightsLevel() const { return LocalPlayerRightsOf(m_host); }

std::string ProgramConsoleHost::GetStreamName() const { return m_client.GetStream(); }

std::string ProgramConsoleHost::GetServerBranch() const { return m_client.GetServerBranch(); }

std::string ProgramConsoleHost::GetCpuType() const { return SystemInfo::Instance().cpuBrand; }

// The text is empty until a render device exists.
std::string ProgramConsoleHost::GetGpuName() const
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    return device ? device->m_renderer : std::string();
}

std::uint8_t ProgramConsoleHost::GetCapOverrides() const { return m_client.GetCapOverrides(); }

float ProgramConsoleHost::GetFps() const { return m_host.GetFps(); }

// Points into the current app's own statistics, so it must not be kept beyond the life of that
// app.
FrameTimeHistory* ProgramConsoleHost::GetMainFrameHistory()
{
    GraphicsApp* app = GetCurrentApp();
    return app ? &app->GetFrameStats() : nullptr;
}

// Having a context is not enough: only a deferred one counts as having a render thread.
bool ProgramConsoleHost::HasRenderThread() const
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    const render::RenderContext* context = device ? device->GetContext() : nullptr;
    return context && context->IsDeferred();
}

// The history is lent to the callback instead of being returned, so callers should not keep the
// reference after it ends. The result is false, with the callback not run, when there is no app or
// it has no render thread statistics.
bool ProgramConsoleHost::WithRenderFrameHistory(const std::function<void(FrameTimeHistory&)>& fn)
{
    GraphicsApp* app = GetCurrentApp();
    RenderThreadFrameStats* stats = app ? app->GetRenderer().GetRenderThreadStats() : nullptr;
    if (!stats)
        return false;
    stats->With(fn);
    return true;
}

// The result is ignored on purpose: without render thread statistics there is nothing to reset.
void ProgramConsoleHost::ResetRenderFrameHistory()
{
    WithRenderFrameHistory([](FrameTimeHistory& history) { history.Reset(); });
}

// Reads the preference, while GetCapOverrides asks the client; the two may differ after
// StoreCapOverrides. An empty result means no such option, which a stored mask of 0 does not.
std::optional<std::uint8_t> ProgramConsoleHost::GetStoredCapOverrides() const
{
    const Preferences* preferences = m_client.GetPreferences();
    const PreferenceOption* option = preferences ? preferences->GetOption(kCapOverridesOption) : nullptr;
    if (!option)
        return std::nullopt;
    // Only the low eight bits are the mask: an option value of 261 would read as 5.
    return static_cast<std::uint8_t>(option->GetValue());
}

// Without preferences or the option, the mask is not kept and the caller is not told.
void ProgramConsoleHost::StoreCapOverrides(std::uint8_t mask)
{
    Preferences* preferences = m_client.GetPreferences();
    PreferenceOption* option = preferences ? preferences->GetOption(kCapOverridesOption) : nullptr;
    if (!option)
        return;
    // The value has to be set before Store, or the option would be stored with its earlier value.
    preferences->SetOption(kCapOverridesOption, mask);
    option->Store();
}

ConsoleCpuReading ProgramConsoleHost::GetCpuReading() const
{
    const SystemInfo& info = SystemInfo::Instance();
    ConsoleCpuReading reading;
    reading.brand = info.cpuBrand;
    reading.vendor = info.cpuVendor;
    reading.signature = static_cast<std::int32_t>(info.cpuSignature);
    reading.physicalProcessors = info.processorCount;
    reading.logicalProcessors = info.processorCount2;
    reading.memorySize = info.physicalMemoryMB;
    return reading;
}

// Returns a default reading when there is no device or no context yet. Otherwise the strings are
// read inside the context's callback, not on the calling side.
ConsoleRendererReading ProgramConsoleHost::GetRendererReading()
{
    ConsoleRendererReading reading;
    render::RenderDevice* device = render::RenderDevice::Get();
    render::RenderContext* context = device ? device->GetContext() : nullptr;
    if (!context)
        return reading;
    // The strings of the context the render thread (or the immediate context's owner) draws with.
    context->WaitIdle([&reading, device](render::RenderContext&) { reading = ReadRendererStrings(device->GetDriver()); });
    return reading;
}

// Returns the eye position first and the point looked at second. It is empty only when there is no
// scene manager; a missing player still gives points.
std::optional<std::pair<ConsoleFinePoint, ConsoleFinePoint>> ProgramConsoleHost::GetCameraPoints() const
{
    auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    if (!scene)
        return std::nullopt;
    game::SceneCameraPair& cameras = scene->GetCameras();
    // The scripted camera answers while the game camera hands the view to it (mode 6).
    const bool scripted = cameras.GetGameCameraMode() == game::GameCamera::kScripted;
    // Eye and look-at use the same flag, read once, so both come from the same camera.
    const math::Vector3 eye = cameras.GetPosition(scripted);
    const math::Vector3 lookAt = cameras.GetLookAt(scripted);
    // The cameras keep no level: the local player's is the one they look at.
    const std::optional<ConsolePlayerEntity> player = GetLocalPlayerEntity();
    // Without a local player the level is -1 in both points, while the coordinates remain valid.
    const std::int32_t level = player ? player->level : -1;
    return std::pair{ConsoleFinePoint{level, eye.x, eye.y, eye.z}, ConsoleFinePoint{level, lookAt.x, lookAt.y, lookAt.z}};
}

void ProgramConsoleHost::DirectLogin() { m_client.DirectLogin(); }

// Looked up afresh by its callers, so a world left behind by a change is not used again.
game::World* ProgramConsoleHost::CurrentWorld() const
{
    auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    return side ? side->GetHolder().GetCurrentWorld() : nullptr;
}

// Without a world the counts are the defaults, and the caller gets no separate sign of it.
ConsolePointLightCounts ProgramConsoleHost::CountPointLights() const
{
    game::World* world = CurrentWorld();
    if (!world)
        return {};
    const game::SquareLightCounts counts = game::CountPointLightsNearFocus(*world);
    return {counts.total, counts.shadowCasters, counts.textures};
}

// Combines level, x and z with the entity's size; the height is not part of it, and
// GetGroundHeight can supply the ground's.
std::optional<ConsolePlayerEntity> ProgramConsoleHost::GetLocalPlayerEntity() const
{
    const shared_ptr<game::Player> player = LocalPlayerEntityOf(m_host);
    if (!player)
        return std::nullopt;
    const game::CoordFine at = player->GetCurrentPosition();
    return ConsolePlayerEntity{at.level, at.x, at.z, player->GetSize()};
}

// The query's own answer: -1 while the square loads, 0 outside the loaded area.
std::optional<std::int32_t> ProgramConsoleHost::GetGroundHeight(std::int32_t level, std::int32_t fineX,
                                                                std::int32_t fineZ)
{
    // An empty result means there is no world or no ground query, which keeps it apart from the -1
    // and 0 that the query itself may give.
    game::World* world = CurrentWorld();
    const game::WorldGroundQuery* ground = world ? world->GetGroundQuery() : nullptr;
    if (!ground)
        return std::nullopt;
    std::int32_t height = 0;
    ground->GetGroundHeight(height, level, fineX, fineZ, 0, 0);
    return height;
}

void ProgramConsoleHost::ClearScreenTexts()
{
    if (auto* texts = m_host.PartAs<WorldTextsPart>(ClientPart::TimedWorldTexts))
        texts->GetList().Clear();
}

void ProgramConsoleHost::ToggleFreeCamera() { ToggleSceneFreeCamera(m_host); }

bool ProgramConsoleHost::IsKeyHeld(std::int32_t key) const { return hal::HeldKeys().IsHeld(key); }

void ProgramConsoleHost::PostToMainThread(std::function<void()> task) { m_host.PostToMainThread(std::move(task)); }

// Checks the part as well, so a missing server connection reads as not connected.
bool ProgramConsoleHost::IsConnected(ConsoleConnection connection) const
{
    auto* part = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    return part && part->IsConnected(KindOf(connection));
}

// True means the message was handed to the connection part, not that the server received it.
bool ProgramConsoleHost::Send(ConsoleConnection connection, std::int32_t opcode, std::span<const std::uint8_t> body)
{
    auto* part = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    // Tested before sending, so a message for a closed connection is refused with false instead of
    // being passed on.
    if (!part || !part->IsConnected(KindOf(connection)))
        return false;
    part->Send(KindOf(connection), opcode, body);
    return true;
}

// Works on the server object directly, since one of its two connections has to be picked. It does
// not ask whether that connection is open first.
void ProgramConsoleHost::Close(ConsoleConnection connection)
{
    auto* part = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    net::ServerConnection* server = part ? part->GetServer() : nullptr;
    if (!server)
        return;
    (connection == ConsoleConnection::Lobby ? server->GetLobbyConnection() : server->GetGameConnection()).Close();
}

// 0 is also the answer when there is no login part.
std::int32_t ProgramConsoleHost::GetLoginState() const
{
    auto* part = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    return part ? part->GetState() : 0;
}

// The environment is not the caller's choice: the client's current value is passed along with the
// endpoint.
void ProgramConsoleHost::SetLobbyEndpoint(const std::string& host, std::int32_t id)
{
    auto* part = m_host.PartAs<EndpointSetPart>(ClientPart::EndpointSet);
    if (game::ServerDirectory* directory = part ? part->GetDirectory() : nullptr)
        directory->SetLobbyEndpoint(host, id, GetEnvironment());
}

void ProgramConsoleHost::SetWorldEndpoint(std::int32_t number, const std::string& host, std::uint16_t firstPort,
                                          std::uint16_t secondPort)
{
    auto* part = m_host.PartAs<EndpointSetPart>(ClientPart::EndpointSet);
    if (game::ServerDirectory* directory = part ? part->GetDirectory() : nullptr)
        directory->SetWorldEndpoint(number, host, firstPort, secondPort);
}

// Opens the settings category for this one write and releases it at the end of the statement. If
// the category cannot be opened, the value is not stored.
void ProgramConsoleHost::StoreDirectLogin(const std::string& key, const std::string& value)
{
    if (std::unique_ptr<SettingsCategory> store = m_host.OpenSettings("directlogin", {}))
        store->SetString(key, value);
}

// The password goes to the credential store only (the system keyring, or this session); the
// settings store keeps the name that finds it.
void ProgramConsoleHost::StoreDirectLoginCredentials(const std::string& name, const std::string& password)
{
    // The name saved here is the same one the password is filed under below; if they differed, the
    // stored name could not find its password.
    StoreDirectLogin("username", name);
    // Without a credential store the name is still kept, but the password is not stored anywhere
    // by this method.
    if (hal::CredentialStore* credentials = m_client.GetServices().credentials)
        credentials->Save(name, password);
}

// The result says whether there was a login manager to take the setting; calling it again simply
// sets it again.
bool ProgramConsoleHost::SetAutoWorldSelectOff()
{
    game::LoginManager* login = LoginManagerOf(m_host);
    if (login)
        login->SetAutoWorldSelectOff(true);
    return login != nullptr;
}

// As above, false means only that no login manager exists, not that signing on failed.
bool ProgramConsoleHost::EnableDesktopSignOn()
{
    game::LoginManager* login = LoginManagerOf(m_host);
    if (login)
        login->EnableDesktopSignOn();
    return login != nullptr;
}

// False both without a token and without a login manager.
bool ProgramConsoleHost::HasSignOnToken() const
{
    const game::LoginManager* login = LoginManagerOf(m_host);
    return login && login->HasWebToken();
}

// Does not check for a token itself; HasSignOnToken is the question to ask first. The empty
// argument takes the place of what a user would type, and the outcome is not returned here.
void ProgramConsoleHost::LoginToGameWithToken()
{
    if (game::LoginManager* login = LoginManagerOf(m_host))
        login->LoginToGame({}, false);
}

// Shares LoginToLobby with the credential login: empty strings and false here, the typed values
// and true there.
void ProgramConsoleHost::LoginToLobbyWithToken()
{
    if (game::LoginManager* login = LoginManagerOf(m_host))
        login->LoginToLobby({}, {}, {}, false);
}

// The game has a separate manager method for typed credentials, unlike the lobby. Nothing is saved
// by this call; StoreDirectLoginCredentials does that.
void ProgramConsoleHost::LoginToGameWithCredentials(const std::string& name, const std::string& password,
                                                    const std::string& pin)
{
    if (game::LoginManager* login = LoginManagerOf(m_host))
        login->LoginToGameWithCredentials(name, password, pin, true);
}

// Does nothing without a login manager and returns no result; GetLoginState shows how the login
// goes on.
void ProgramConsoleHost::LoginToLobbyWithCredentials(const std::string& name, const std::string& password,
                                                     const std::string& pin)
{
    if (game::LoginManager* login = LoginManagerOf(m_host))
        login->LoginToLobby(name, password, pin, true);
}

}  // namespace kor

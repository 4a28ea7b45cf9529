/*
 * Connects the script commands to the running client through one CommandSides table, filled in two
 * ways. FillCommandSides installs callbacks, most of which look up their part or program object at
 * the moment a command asks, so a part that appears later is picked up without refilling.
 * BindCommandParts stores plain pointers instead and is built to be called again until the
 * required ones are there. Definition lookups share one gate that answers null until the
 * definition manager has loaded, and outgoing messages pass through a choice of connection that
 * depends on the main state.
 */
#include "sk2client/services/ScriptCommandWiring.h"

#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/text/TextSystem.h"
#include "hal/input/InputState.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/input/MouseState.h"
#include "sk2client/app/FrameClock.h"
#include "sk2client/client/Client.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/services/AchievementCachePart.h"
#include "sk2client/services/AudioManagerSide.h"
#include "sk2client/services/ChatSide.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/AccountPageRequestsPart.h"
#include "sk2client/services/EngineServices.h"
#include "sk2client/services/CutscenePlayerSide.h"
#include "sk2client/services/PlayerStatsPart.h"
#include "sk2client/services/StatusReporterPart.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/StatusMessage.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/PlayerGroupPart.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/services/WorldMapClientState.h"
#include "ui/InterfaceManager.h"

#include <array>
#include <chrono>

namespace kor {

namespace {

// The controller's state of the tick; the empty state before the controller exists.
opcode::InputState ControllerInput(ShellHost& host)
{
    // Returned as it stands when there is no controller, so callers get a valid value and need no
    // null check.
    opcode::InputState input;
    ClientController* controller = host.PartAs<ClientController>(ClientPart::Controller);
    if (!controller)
        return input;
    input.modifiers = controller->GetInputState().GetTickModifiers();
    const MouseState& mouse = controller->GetMouseState();
    // Copies buttons 0 to 2 as 1 for held and 0 for not held. The index is also the position in
    // the result, so the button numbering of MouseState carries over to the commands unchanged.
    for (std::int32_t button = 0; button < 3; ++button)
        input.buttons[static_cast<std::size_t>(button)] = mouse.IsButtonHeld(button) ? 1 : 0;
    input.mouseX = mouse.GetX();
    input.mouseY = mouse.GetY();
    return input;
}

// Config types of the definitions the commands read by id.

// The list of a config type once the definition manager has loaded; null before.
config::DefinitionList* LoadedList(ShellHost& host, std::int32_t configType)
{
    // The part must report ready before its manager is asked for, and the manager must then have
    // reached kLoaded. Each step that fails gives null, so a null here can mean "not yet" and
    // should not be remembered by a caller as a final answer.
    auto* part = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = part && part->IsReady() ? part->GetManager() : nullptr;
    if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
        return nullptr;
    return manager->GetList(configType);
}

// The definition of a config type by id once the definition manager has loaded; null before, or
// for an id without a definition. The list's cache holds it for the command that asked.
template <class Def>
const Def* LoadedDefinition(ShellHost& host, std::int32_t configType, std::int32_t id)
{
    // The list gives its cache policy for the requested definition class, and the policy resolves
    // the id. The handle returned by Get ends with the return statement and only the raw pointer
    // leaves, so use the result within the current command and don't store it. FindEnumeration
    // hands out the shared pointer for callers that need to hold on to a definition.
    config::DefinitionList* list = LoadedList(host, configType);
    config::DefinitionCachePolicy<Def>* policy = list ? list->template GetPolicyOf<Def>() : nullptr;
    return policy ? policy->Get(id).Get() : nullptr;
}

// An NPC of the client as the NPC commands read it.
std::optional<opcode::NpcCommandView> ClientNpcView(const game::Entity& entity)
{
    // The cast is the type test: an entity of another class, such as a player, yields no view
    // rather than one with default numbers.
    const auto* npc = dynamic_cast<const ClientNpc*>(&entity);
    if (!npc)
        return std::nullopt;
    opcode::NpcCommandView view;
    view.typeId = npc->GetDefinitionId();
    view.visibleLevel = npc->combatLevel;
    view.statFirst = npc->statFirst;
    view.statSecond = npc->statSecond;
    return view;
}

}  // namespace

// The callbacks capture client and host by reference, and the address of localChanges is stored,
// so all three must outlive the last use of sides. The fields that BindCommandParts fills are left
// untouched here.
void FillCommandSides(opcode::CommandSides& sides, Client& client, ShellHost& host,
                      opcode::LocalChangeRecorder& localChanges)
{
    sides.localChanges = &localChanges;
    sides.tickNumber = [&client] { return client.GetTotalTicks(); };
    sides.crtRandom = [&client] { return client.GetCrtRandom().Next(); };
    sides.inputState = [&host] { return ControllerInput(host); };
    sides.windowHasFocus = [&host] { return host.HasWindowFocus(); };
    // Whole seconds of the system clock since its epoch, with the fraction cut off: 1999 ms gives
    // 1. This clock follows changes to the system time and can step backwards, so it suits dates
    // better than measuring durations.
    sides.clockSeconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    sides.language = [&host] { return host.GetLanguageIndex(); };
    sides.lobbySession = [&host] { return host.GetLobbySession(); };
    // The desktop's opener takes the address as one argument; the commands have checked it.
    sides.openUrl = [&client](const std::string& address) {
        EngineServices* engine = client.GetServices().engine;
        return engine && engine->OpenUrl(address);
    };
    // The bool of SendOnActiveConnection is dropped here, so a command using this callback is not
    // told when no connection took the message.
    sides.sendMessage = [&host](std::int32_t opcode, std::span<const std::uint8_t> body) {
        SendOnActiveConnection(host, opcode, body);
    };
    // The frame clock the client's timed visuals read.
    sides.modelClockMs = [] { return GetNanoseconds() / 1000000; };
    sides.audio = []() -> audio::AudioManager* {
        ProgramAudioManagerPart* part = GetLiveAudioManagerPart();
        return part ? &part->GetManager() : nullptr;
    };
    // Unlike sendMessage, this has no second choice: with the game connection down the message is
    // dropped, and it never goes to the lobby or the fallback connection.
    sides.sendGameMessage = [&host](std::int32_t opcode, std::span<const std::uint8_t> body) {
        auto* connection = host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
        if (connection && connection->IsConnected(ConnectionKind::Game))
            connection->Send(ConnectionKind::Game, opcode, body);
    };
    // An empty result covers both an unknown id and definitions that have not loaded yet; the
    // command can't tell the two apart.
    sides.paramDefinition = [&host](std::int32_t id) -> std::optional<opcode::ParamDefinition> {
        const auto* param = LoadedDefinition<config::ParamType>(host, kParamConfigType, id);
        if (!param)
            return std::nullopt;
        return opcode::ParamDefinition{param->IsStringKind(), param->GetDefaultInt(), param->GetDefaultString()};
    };
    sides.itemView = [&host](std::int32_t id) -> std::optional<opcode::ItemView> {
        // Items are read through their own list class instead of a cache policy, so the list found
        // under the item config type must really be an ItemTypeList; the cast gives null otherwise
        // and the view is empty.
        auto* items = dynamic_cast<config::ItemTypeList*>(LoadedList(host, kItemConfigType));
        const config::ItemType* item = items ? items->Get(id).Get() : nullptr;
        if (!item)
            return std::nullopt;
        // Item records carry two view offsets and no third view value.
        return opcode::ItemView{item->zoom, item->angleX, item->angleY, item->angleZ, item->offsetX, item->offsetY, 0};
    };
    sides.enumeration = [&host](std::int32_t id) { return FindEnumeration(host, id); };
    sides.clipboard = [&host] { return host.GetClipboard(); };
    // Taken once while filling, not on each request as the callbacks do, so the panel has to stay
    // at this address for as long as sides is used.
    sides.statusPanel = &host.GetStatusMessage().GetPanel();
    sides.glVersion = [] {
        const render::DeviceCaps& caps = render::CapsOrNone();
        return std::pair(caps.m_glMajor, caps.m_glMinor);
    };
    // The history is fed by the frame loop on the main thread, where the scripts run too.
    sides.frameStats = [&client] {
        const FrameTimeHistory& history = client.GetFrameStats();
        return std::array<std::int32_t, 3>{static_cast<std::int32_t>(history.GetFps()), history.GetWindowFps(),
                                           static_cast<std::int32_t>(history.GetSampleCount())};
    };
    sides.gamePing = [&host] {
        auto* connection = host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
        // -1 marks the absence of a connection part, which keeps it apart from a measured 0.
        return connection ? connection->GetGamePing() : -1;
    };
    // The font definitions the drawn fonts are made from (their metrics are the drawn fonts' own),
    // so that measures match the drawn texts; ready before a font's glyph picture is placed.
    sides.fontMetrics = [](std::int32_t fontId) -> const graphics::FontMetrics* {
        ProgramFonts* fonts = GetProgramFonts();
        return fonts ? fonts->fonts.FindDefinition(fontId).Get() : nullptr;
    };
    sides.cutscenes = [&host]() -> ui::Cutscene2DPlayer* {
        auto* part = host.PartAs<ClientCutscenePlayerPart>(ClientPart::CutscenePlayer);
        return part ? &part->GetPlayer() : nullptr;
    };
    // Does nothing while the program fonts don't exist, and reports nothing either. The cast keeps
    // the bits of the reference, so -1 arrives at the sprite cache as 4294967295.
    sides.keepSprite = [](std::int32_t reference, std::int32_t spriteId, bool flag) {
        if (ProgramFonts* fonts = GetProgramFonts())
            fonts->sprites.PinSprite(static_cast<std::uint32_t>(reference), spriteId, flag);
    };
    // Walks from the interface part to its world map holder and on to the client's own state
    // class; a gap at any step, or a state of another class, ends in null.
    sides.worldMap = [&host]() -> game::WorldMapState* {
        auto* part = host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        ui::WorldMapHolder* holder = part ? part->GetWorldMapHolder() : nullptr;
        auto* state = holder ? dynamic_cast<ClientWorldMapState*>(holder->state.get()) : nullptr;
        return state ? &state->GetMap() : nullptr;
    };
    sides.npcAtIndex = [&host](std::int32_t index) -> shared_ptr<game::Entity> {
        auto* part = host.PartAs<NpcListPart>(ClientPart::NpcMap);
        return part ? shared_ptr<game::Entity>(part->GetNpcList().Find(index)) : shared_ptr<game::Entity>();
    };
    sides.npcView = [](const game::Entity& entity) { return ClientNpcView(entity); };
    sides.playerGroup = [&host]() -> const game::PlayerGroup* {
        auto* part = host.PartAs<PlayerGroupPart>(ClientPart::PlayerGroupState);
        return part ? part->GetGroup() : nullptr;
    };
    // The area list may exist before it has loaded; it is held back until then so that commands
    // don't search a partly filled list.
    sides.worldMapAreas = []() -> const game::WorldMapAreaList* {
        const game::WorldMapAreaList* areas = GetProgramWorldMapAreas();
        return areas && areas->IsLoaded() ? areas : nullptr;
    };
}

kor::shared_ptr<config::EnumType> FindEnumeration(ShellHost& host, std::int32_t id)
{
    config::DefinitionList* list = LoadedList(host, kEnumConfigType);
    config::DefinitionCachePolicy<config::EnumType>* policy = list ? list->GetPolicyOf<config::EnumType>() : nullptr;
    // Negative ids are turned away before the cache policy sees them, so an id of -1 gives an
    // empty pointer, just as unloaded definitions do.
    return policy && id >= 0 ? policy->Get(id) : kor::shared_ptr<config::EnumType>();
}

// Tries the connections in an order set by the main state and uses the first one that is
// connected, so a message goes out at most once. True means it was handed to Send, not that it
// arrived.
bool SendOnActiveConnection(ShellHost& host, std::int32_t opcode, std::span<const std::uint8_t> body)
{
    auto* connection = host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    if (!connection)
        return false;
    const std::int32_t state = host.GetMainState();
    const std::array<ConnectionKind, 3> lobbyOrder{ConnectionKind::Lobby, ConnectionKind::Game, ConnectionKind::Fallback};
    const std::array<ConnectionKind, 2> gameOrder{ConnectionKind::Game, ConnectionKind::Fallback};
    // States 20 and 23 put the lobby first; other states leave it out altogether. In state 20 with
    // only Game and Fallback connected, Lobby is skipped and Game takes the message. In state 30
    // with only Lobby connected, the result is false. The two arrays differ in type by their
    // length, so both are converted to one span type, and they must stay alive until the loop
    // ends.
    const std::span<const ConnectionKind> order = state == 20 || state == 23 ? std::span<const ConnectionKind>(lobbyOrder)
                                                                             : std::span<const ConnectionKind>(gameOrder);
    for (const ConnectionKind kind : order) {
        if (connection->IsConnected(kind)) {
            connection->Send(kind, opcode, body);
            return true;
        }
    }
    return false;
}

// Fills only the fields that are still null, so repeated calls are cheap and a part that was
// missing last time gets another chance. A pointer once set is not looked up again: its owner must
// outlive sides, or the field must be cleared first.
bool BindCommandParts(opcode::CommandSides& sides, ShellHost& host)
{
    if (!sides.interfaces)
        if (auto* part = host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager))
            sides.interfaces = part->GetManager();
    // These two hang off the interface manager and therefore have to come after it; when it is
    // bound in this call, they can follow in the same call.
    if (sides.interfaces) {
        // The delayed scripts are the interface manager's queue (it passes them each tick).
        if (!sides.scriptQueue)
            sides.scriptQueue = &sides.interfaces->GetScriptQueue();
        // The animation archive's curves, filled while the definitions load.
        if (!sides.animationCurves)
            if (const ui::AnimationManager* animations = sides.interfaces->GetAnimationManager())
                sides.animationCurves = &animations->GetCurves();
    }
    if (!sides.stats)
        if (auto* part = host.PartAs<PlayerStatsPart>(ClientPart::PlayerStats))
            sides.stats = &part->GetStats();
    // Binds the manager as soon as it exists, loaded or not. A set pointer therefore doesn't mean
    // that definitions can be read; LoadedList checks that separately.
    if (!sides.definitions)
        if (auto* part = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager))
            sides.definitions = part->GetManager();
    if (!sides.itemNameColours)
        if (auto* part = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager))
            sides.itemNameColours = &part->GetMiniMenuRecords().itemNameColours;
    if (!sides.playerVars)
        if (auto* part = host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings))
            sides.playerVars = part->GetPlayerVarStore();
    if (!sides.achievementLists)
        if (auto* part = host.PartAs<AchievementCachePart>(ClientPart::AchievementCache))
            sides.achievementLists = &part->GetLists();
    if (!sides.inventories)
        if (auto* part = host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection))
            sides.inventories = part->GetContainers();
    if (!sides.accountRecovery)
        if (auto* part = host.PartAs<AccountPageRequestsPart>(ClientPart::AccountPageRequests))
            sides.accountRecovery = &part->GetCommandSide();
    if (!sides.statusReport)
        if (auto* part = host.PartAs<StatusReporterPart>(ClientPart::StatusReporter))
            sides.statusReport = &part->GetCommandSide();
    // Not awaited: the chat send commands wait for the codec's table themselves.
    if (!sides.chatCodec)
        if (auto* part = host.PartAs<ChatCodecPart>(ClientPart::ChatCodec))
            sides.chatCodec = &part->GetCodec();
    // Only these six decide the result. Item name colours, inventories, account recovery, the
    // status report and the chat codec are optional here, so true can be returned while they are
    // still null and their users must check. If only stats is missing, the result is false but the
    // other pointers stay bound, and the next call has just the gaps to fill.
    return sides.interfaces && sides.animationCurves && sides.stats && sides.definitions && sides.playerVars &&
           sides.achievementLists;
}

}  // namespace kor

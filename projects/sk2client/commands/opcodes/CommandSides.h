#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/script/ScriptState.h"
#include "sk2client/commands/opcodes/SocialNames.h"
#include "ui/components/InterfaceAnimation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::game {
class AchievementLists;
class ChatChannel;
class ChatHistory;
class ClientVarStore;
class ClanLists;
class DbIndexCache;
class QuickChatSearch;
class SocialList;
class LobbySession;
class KeyedTable;
class ScriptQueue;
struct PlayerStats;
struct SlotTable;
struct MemberTables;
class WorldMapAreaList;
class WorldMapState;
class Entity;
class PlayerGroup;
class PlayerAppearance;
class TextPanel;
}  // namespace kor::game

namespace kor::ui {
class Cutscene2DPlayer;
class InterfaceManager;
}  // namespace kor::ui

namespace kor::config {
class DefinitionManager;
class EnumType;
class QuickChatCategoryType;
class QuickChatPhraseType;
}  // namespace kor::config

namespace kor::text {
class EmojiTable;
}  // namespace kor::text

namespace kor::net {
class HuffmanCodec;
}  // namespace kor::net

namespace kor::hal {
class Clipboard;
}  // namespace kor::hal

namespace kor::graphics {
struct FontMetrics;
}  // namespace kor::graphics

namespace kor::audio {
class AudioManager;
}  // namespace kor::audio

namespace kor::opcode {

class LoginSide;
class SettingsSide;
class AccountRecoverySide;
class WorldListSide;
class StoreStatsSide;
class StatusReportSide;
class ClientValueSide;
class CameraSide;
class SubjectSide;
struct WebsiteLinkSettings;

// Where a component setter notes that a script changed a property the server also sets: the
// pending-update queue holds the server's values of that kind for that component back for 500 ms.
// Kinds: 6 colour, 7 hidden flag, 8 model angles and zoom, 9 shown object, 10 model offsets, 11
// position. Main thread.
class LocalChangeRecorder {
public:
    virtual ~LocalChangeRecorder() = default;
    virtual void MarkLocalChange(std::int32_t kind, std::int32_t componentId) = 0;
    // The model pair kinds (17 recolour, 18 retexture) are held per slot of the component.
    virtual void MarkLocalSlotChange(std::int32_t kind, std::int32_t componentId, std::int32_t slot)
    {
        static_cast<void>(slot);
        MarkLocalChange(kind, componentId);
    }
};

// The client controller's input state of the current tick.
struct InputState {
    // Bit 0 shift, bit 1 alt, bit 2 control, bit 3 the system keys.
    std::uint32_t modifiers = 0;
    // Buttons 0, 1 and 2: nonzero while held.
    std::array<std::uint8_t, 3> buttons{};
    // Window pixels.
    float mouseX = 0.0f;
    float mouseY = 0.0f;
};

// The local player's entity as the commands read it: its level (plane) and position in fine units
// (512 a tile).
struct LocalPlayerView {
    std::int32_t level = 0;
    float x = 0.0f;
    float height = 0.0f;
    float z = 0.0f;
    // The appearance's gender (1: the second form), else the record's; -1 without a record.
    std::int32_t gender = -1;
};

// A non-player character as the NPC commands read it (its definition they look up by the type id).
struct NpcCommandView {
    // -1 while the NPC has no type.
    std::int32_t typeId = -1;
    std::int32_t visibleLevel = 0;
    // The two values of each stat the NPC updates wrote.
    std::array<std::int32_t, 7> statFirst{};
    std::array<std::int32_t, 7> statSecond{};
};

// The local player as the appearance commands reach it.
struct LocalPlayerLook {
    // The local player information exists.
    bool hasInfo = false;
    // It names an entity (its handle, else the player slot at its index).
    bool hasEntity = false;
    // The entity's appearance; null: it has none.
    game::PlayerAppearance* appearance = nullptr;
    // The entity's facing (yaw, radians).
    float yaw = 0.0f;
};

// A parameter definition as the component parameter commands read it.
struct ParamDefinition {
    bool text = false;  // the value type is the text type; every other type reads as an integer
    std::int32_t defaultInt = 0;
    std::string defaultText;
};

// The view values of an item definition that a model component copies when it shows the item.
struct ItemView {
    std::int32_t zoom = 0;  // unsigned 16-bit
    std::int32_t angleX = 0, angleY = 0, angleZ = 0;  // signed 16-bit
    std::int32_t offsetX = 0, offsetY = 0, extra = 0;
};

// What the commands reach beyond the script state; one per client, owned by the program and handed
// to its runner (ScriptRunner::m_commandSides). A null member means the client has no such part:
// the commands that need it fail with status 5. Main thread.
struct CommandSides {
    ui::InterfaceManager* interfaces = nullptr;
    LocalChangeRecorder* localChanges = nullptr;
    game::ScriptQueue* scriptQueue = nullptr;
    // The client tick now; the queue's pass of this tick is still to come while the queue's last pass
    // is below it.
    std::function<std::uint32_t()> tickNumber;
    // The client's 15-bit generator of the C run time (seeded once at start-up).
    std::function<std::int32_t()> crtRandom;
    // The Gaussian deviates' generator: one per client, the default seed, never seeded again.
    std::mt19937 gaussianRandom;
    // The deep link ids the client was started with; a cleared entry holds -1.
    std::vector<std::int32_t> deepLinkIds;
    std::function<InputState()> inputState;
    // Whether the main window exists, has a handle and holds the keyboard focus; none: it has not.
    std::function<bool()> windowHasFocus;
    // The local player's entity; null while there is none.
    const LocalPlayerView* localPlayer = nullptr;
    // The wall clock in whole seconds since 1970 (UTC); none: the clock commands fail.
    std::function<std::int64_t()> clockSeconds;
    // The client's clock offset in milliseconds, added by the day commands (0: nothing sets it).
    std::int64_t clockOffsetMs = 0;
    // The client's language entry (0-6); none: 0.
    std::function<std::int32_t()> language;
    // The local player's stat records by stat id, the slot table and the member tables; null: none
    // received (every reader answers 0).
    const game::PlayerStats* stats = nullptr;
    const game::SlotTable* slotTable = nullptr;
    const game::MemberTables* memberTables = nullptr;
    // Whether the login reply put the player on a members' world.
    bool membersWorld = false;
    // The client's default item name colours (0xRRGGBB; ordinary, then members-only), read where an
    // item has no colour of its own; null: none (0).
    const std::array<std::int32_t, 2>* itemNameColours = nullptr;
    // The animation curves of the interface animations, by index; null: none loaded.
    const ui::EasingCurveTable* animationCurves = nullptr;
    // The chat text codec (its table may load late); null: the client has none and the chat send
    // commands fail.
    net::HuffmanCodec* chatCodec = nullptr;
    // The send gate of open and private chat: false drops the message; none: every message goes.
    std::function<bool()> chatAllowed;
    // Queues a client message (opcode, then the body with its own length field) on the active
    // connection; nothing when none is up.
    std::function<void(std::int32_t opcode, std::span<const std::uint8_t> body)> sendMessage;
    // Definitions by id once the definition manager has loaded; none (or no answer) before, and for
    // an id without a definition. The enumeration handle keeps its definition alive while the
    // command runs; an empty handle: there is no such enumeration (or the definitions have not loaded).
    std::function<std::optional<ParamDefinition>(std::int32_t id)> paramDefinition;
    std::function<std::optional<ItemView>(std::int32_t id)> itemView;
    std::function<shared_ptr<config::EnumType>(std::int32_t id)> enumeration;
    // The social lists' names; null: none received (the option-name commands change nothing).
    const SocialNames* socialNames = nullptr;
    // The metrics of a loaded font by id, the ones the interfaces' texts are drawn with; null while
    // the font is not loaded; none: the client has no fonts (the measuring commands answer 0).
    std::function<const graphics::FontMetrics*(std::int32_t fontId)> fontMetrics;
    // Asks the sprite cache to keep a sprite (flag: the key's holder bit) for a component reference;
    // none: nothing is kept.
    std::function<void(std::int32_t reference, std::int32_t spriteId, bool flag)> keepSprite;
    // The game definitions; null: none loaded (lookups read each type's empty definition).
    config::DefinitionManager* definitions = nullptr;
    // The database index records over the definitions' index files; null: no index.
    game::DbIndexCache* dbIndexes = nullptr;
    // The inventories the server sent, by id and which (main or second); null: none received.
    const game::KeyedTable* inventories = nullptr;
    // The player's variables (domain 0) that quests and achievements test, with the cached quest
    // points; null: none (every variable reads its default, the quest points 0).
    game::ClientVarStore* playerVars = nullptr;
    // The client's achievement id lists and list cursor; null: none (the list commands answer as
    // before the achievement definitions exist).
    game::AchievementLists* achievementLists = nullptr;
    // The login manager and the values around it; null: no login part (the login commands answer as
    // an idle manager with the reset results and start nothing).
    LoginSide* login = nullptr;
    // The account-recovery web request; null: no account pages (a request fails with status 5).
    AccountRecoverySide* accountRecovery = nullptr;
    // The world list; null: none (the world commands answer as before any list and change nothing).
    WorldListSide* worlds = nullptr;
    // The client's lobby session (made after the commands' sides); none, or null: no session (the
    // account creation commands read the reset statuses and send nothing).
    std::function<game::LobbySession*()> lobbySession;
    // The store platform's user statistics; null: the store platform is absent (its commands answer 0).
    StoreStatsSide* storeStats = nullptr;
    // The status report; null: none (its commands change nothing and read it as off).
    StatusReportSide* statusReport = nullptr;
    // The game connection's round trip in ms; none, or a negative time: not measured (-1).
    std::function<std::int32_t()> gamePing;
    // The client's frame-time figures: the ring's average frame rate (truncated), the recent
    // window's frame rate (nearest integer) and the ring's sample count; none: (0, 0, 0).
    std::function<std::array<std::int32_t, 3>()> frameStats;
    // The render device's OpenGL version (major, minor); none: no device (0, 0).
    std::function<std::pair<std::int32_t, std::int32_t>()> glVersion;
    // The desktop clipboard; none, or null: the client has none.
    std::function<hal::Clipboard*()> clipboard;
    // Queues a client message on the game connection only; nothing when it is not up; none: the
    // client has no connection.
    std::function<void(std::int32_t opcode, std::span<const std::uint8_t> body)> sendGameMessage;
    // The application's float pair the metrics command reads ((0, 0) unless the client sets it).
    std::array<float, 2> applicationPair{};
    // The client's status box, which scripts place and style; null: the client has none (the values
    // are dropped).
    game::TextPanel* statusPanel = nullptr;
    // The millisecond clock the model components' transforms run on; none: 0.
    std::function<std::uint64_t()> modelClockMs;
    // The chat and social state the server fills; null: the client has none (the readers answer
    // empty, the requests send nothing).
    game::ChatHistory* chatHistory = nullptr;
    game::SocialList* socialList = nullptr;
    game::ChatChannel* chatChannel = nullptr;
    game::ClanLists* clanLists = nullptr;
    game::QuickChatSearch* phraseSearch = nullptr;
    text::EmojiTable* emoji = nullptr;
    // Quick-chat definitions by id once loaded; an empty handle before and for an id without one.
    std::function<shared_ptr<config::QuickChatPhraseType>(std::int32_t id)> chatPhrase;
    std::function<shared_ptr<config::QuickChatCategoryType>(std::int32_t id)> chatCategory;
    // Runs the phrase search over the loaded phrases into phraseSearch: the result count, -1 past 50
    // matches; none: no phrases (nothing matches).
    std::function<std::int32_t(std::string_view query)> searchPhrases;
    // The signed-in player's name as the login knows it (the session's display name, else the local
    // player entity's); none, or empty: nobody signed in.
    std::function<std::string()> localPlayerName;
    // Whether the signed-in account has the extended list limits; none: it has not.
    std::function<bool()> extendedLimits;
    // After a local removal from the friends or ignore list: the players' friend marks are
    // evaluated again; none: nothing to refresh.
    std::function<void()> socialListChanged;
    // Prints a line of a kind on the developer console; none: nothing is printed.
    std::function<void(std::int32_t kind, std::string_view text)> consolePrint;
    // Fills the developer console's input field; none: there is no console window.
    std::function<void(std::string_view text)> consoleInput;
    // The live environment never lets a script type into the console.
    bool liveEnvironment = true;
    // The client's audio manager (made at game start); none, or null: audio is off and the sound
    // commands only take their arguments.
    std::function<audio::AudioManager*()> audio;
    // Hands a web address to the system browser (the opener checks it again); none: nothing opens.
    std::function<bool(const std::string& address)> openUrl;
    // What the website link is made of; null: no link is made and the page command opens nothing.
    const WebsiteLinkSettings* websiteLink = nullptr;
    // The client, loading and login values; null: none (every reader answers its default).
    ClientValueSide* clientValues = nullptr;
    // The preferences and the option reports; null: no preferences (the option commands answer as
    // for an unknown id and change nothing).
    SettingsSide* settings = nullptr;
    // The mini menu's game-view picking radius around the pointer, for the scene pick; set by
    // scripts only.
    std::int32_t pickingRadius = 0;
    // Sets the developer console's snow flag; none: the client has no console.
    std::function<void()> enableConsoleSnow;
    // The client's one 2-D cutscene player; none, or null: the client has none (the cutscene
    // commands answer as with nothing playing and start nothing).
    std::function<ui::Cutscene2DPlayer*()> cutscenes;
    // The scene manager's cameras and what they follow; null: the client has none (the camera
    // commands fail with status 5).
    CameraSide* camera = nullptr;
    // The world map's state while a world-map view has made one; none, or null: no map is open (the
    // view commands change nothing and read the empty view).
    std::function<game::WorldMapState*()> worldMap;
    // The world-map areas; none, or null: the list has not loaded (no area is defined).
    std::function<const game::WorldMapAreaList*()> worldMapAreas;
    // The NPC an entity is; none for an entity of another kind, and while the function is none.
    std::function<std::optional<NpcCommandView>(const game::Entity& entity)> npcView;
    // The client's NPC at an index; empty when there is none (or no function).
    std::function<shared_ptr<game::Entity>(std::int32_t index)> npcAtIndex;
    // The player group the server sent; none, or null: there is no group (every reader answers
    // its empty value).
    std::function<const game::PlayerGroup*()> playerGroup;
    // The local player's information, entity and appearance; none: there is no local player.
    std::function<LocalPlayerLook()> localPlayerLook;
    // The world the subject and screen-position commands reach; null: none (their readers answer
    // empty and their finders find nothing).
    SubjectSide* subjects = nullptr;
    // The kind of the current world's tracked entity; none without a world or a tracked entity.
    std::function<std::optional<std::int32_t>()> trackedEntityKind;
};

// The sides of the runner executing state, or null.
inline CommandSides* GetCommandSides(game::ScriptState& state)
{
    return state.m_runner ? state.m_runner->m_commandSides : nullptr;
}

// The client values of the runner executing state, or null.
inline ClientValueSide* GetClientValues(game::ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->clientValues : nullptr;
}

}  // namespace kor::opcode

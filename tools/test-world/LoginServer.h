#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// The test world's scripted login server: lobby and game-world logins over the game stream on
// 127.0.0.1, one thread for every connection. It answers the opening message, recovers the login
// block with the game peer's private test key, deciphers the client information part and checks
// every field; the one account is "tester", whose password it knows only as a salted digest. A
// login it accepts gets code 2 and the lobby reply data, or (game world) code 2, one world data
// chunk, and after the client's continue message code 2 and the world reply data; the connection
// then carries keyed messages: the lobby sends the world list in three chunks of message 202, and
// again for every world-list request (125); update acknowledgements (1) are counted. On the lobby
// ports a connection may instead open a lobby session (message 28): the server recovers its key
// words and checks the launch values' region, answers 2 and keys the stream, or 3 and falls silent. What the next
// logins meet can be scripted: a code with its bytes, silence, or a close.
namespace kor::testworld {

// The text label the game world shows after a world login: over tile (kWorldLabelTileX,
// kWorldLabelTileZ) of the first zone, for kWorldLabelTicks ticks, in kWorldLabelColour (0xRRGGBB).
constexpr const char* kWorldLabelText = "Welcome to the test world";
constexpr std::uint32_t kWorldLabelTileX = 3;
constexpr std::uint32_t kWorldLabelTileZ = 4;
constexpr std::uint32_t kWorldLabelTicks = 3000;
constexpr std::uint32_t kWorldLabelColour = 0xFFE040;
// Message 130 as the world sends it.
std::vector<std::uint8_t> MakeWorldLabelBody();

// The region the game world sends first after a world login (message 45): the region world's
// squares (kRegionMin to kRegionMax of map set kRegionMapSetId), centred on chunk
// kWorldRegionCentreChunk in x and z, so that its base tile is (centre - 16) x 8; behind the player
// list's block.
constexpr std::int32_t kWorldRegionCentreChunk = 412;
std::vector<std::uint8_t> MakeWorldRegionBody();
// The zone the label and the zone update name: kWorldZoneStep zones (of 8 tiles) on from the region's
// base in x and z, the region world's first square.
constexpr std::int32_t kWorldZoneStep = 4;
// The zone's first tile on both axes, and the tile (on both axes, from it) where its items lie.
constexpr std::int32_t kWorldZoneFirstTile = (kWorldRegionCentreChunk - 16) * 8 + 8 * kWorldZoneStep;
constexpr std::int32_t kWorldZoneItemTile = 2;

// The zone update the game world sends after the label (message 123): in that zone,
// coins (kWorldZoneCoinsItem, 2) and the world's lantern oil (kWorldZoneOilItem, 25) at tile (2, 2)
// and a lantern at (2, 5), the wall location
// kWorldZoneWallLocation (shape 2, with its corner piece) at (4, 4), then the other kinds of
// location change: the same location as a decoration (kWorldZoneDecorationShape, turned once) with
// the value list {kWorldZoneDecorationValue} at (6, 6), whatever decoration stands at (7, 7) taken
// away, and the wall's animation kWorldZoneWallAnimation (none: it stops); a projectile and a spot
// animation of kWorldZoneGraphic, the sound kWorldZoneSound at (3, 3), and the model preload of
// location kWorldZonePreloadLocation (a crate) as an object (shape 10).
constexpr std::int32_t kWorldZoneCoinsItem = 995;
constexpr std::int32_t kWorldZoneLanternItem = 4531;
constexpr std::int32_t kWorldZoneOilItem = 1;
constexpr std::int32_t kWorldZoneOilAmount = 25;
constexpr std::uint32_t kWorldZoneWallLocation = 1902;
constexpr std::int32_t kWorldZoneDecorationShape = 10;
constexpr std::int32_t kWorldZoneDecorationValue = 7;
constexpr std::int32_t kWorldZoneWallAnimation = -1;
constexpr std::int32_t kWorldZoneGraphic = 80;
constexpr std::int32_t kWorldZoneSound = 2400;
constexpr std::uint32_t kWorldZonePreloadLocation = 0;
std::vector<std::uint8_t> MakeWorldZoneUpdateBody();

// The zone update the game world repeats every kWorldZoneRefreshMs after a world login (the
// interval settable on the server): in the same zone, the coins taken away and put back, and the
// sound again; a player update moving the visitor follows it.
constexpr std::int64_t kWorldZoneRefreshMs = 5000;
std::vector<std::uint8_t> MakeWorldZoneRefreshBody();

// The players of the game world: the local player kWorldLocalPlayerIndex (the world login's index)
// standing at the region's centre, named kWorldLocalPlayerName by its appearance in the world
// script's player update, and the visitor kWorldVisitorIndex, named kWorldVisitorName, which enters
// view kWorldVisitorOffset tiles east of it and leaves again, in turn, with each zone refresh (its
// appearance and its action, kWalkSequence, in the sequence group being filled, which the
// sequence-group step, message 195, sent right after the update, closes). The
// world keeps the client's player lists as its player updates (message 30) leave them, since the
// client reads each update against them: which indexes are in view, which the last update skipped
// and the map square each index out of view stands on.
constexpr std::int32_t kWorldLocalPlayerIndex = 12;
constexpr const char* kWorldLocalPlayerName = "Tester";
constexpr std::int32_t kWorldVisitorIndex = 13;
constexpr const char* kWorldVisitorName = "Visitor";
constexpr std::int32_t kWorldVisitorOffset = 2;
// The visitor enters with a head icon in slot 0: picture kWorldVisitorHeadIcon of the NPCs'
// head-icon set (kHeadIconSet, SpriteWorld.h).
constexpr std::int32_t kWorldVisitorHeadIcon = 0;
// The byte kinds of the player appearance block's length and bytes in the update blocks' schedule.
constexpr std::array<std::uint8_t, 2> kAppearanceBlockKinds{1, 1};
// The players' movement set: the world NPCs' (kNpcMovementSet, AnimationWorld.h), whose look they wear.
constexpr std::int32_t kWorldPlayerMovementSet = 0;
// An appearance body over the world's slot layout without palettes: the NPC form, showing the
// world's NPC (kWorldNpcDefinition) in team 0, moving by kWorldPlayerMovementSet. The appearance
// block (the update's bit 2) holds it, then the name, combat level 3 and the ambient sound
// kWorldPlayerAmbientSound heard kWorldPlayerSoundTiles around; message 156 (the local player's
// appearance) holds body type 0, then it.
inline constexpr std::int32_t kWorldPlayerAmbientSound = 2;
inline constexpr std::uint8_t kWorldPlayerSoundTiles = 12;
std::vector<std::uint8_t> MakeWorldAppearanceBody();
std::vector<std::uint8_t> MakeWorldAppearanceBlock(const std::string& name);
std::vector<std::uint8_t> MakeWorldLocalAppearanceBody();
class ClientPlayerLists {
public:
    // As the region's block leaves them: the local player in view, every other index out of view on
    // square (0, 0) and skipped.
    ClientPlayerLists();
    // The next player update: with localAppearance the local player's appearance block; with
    // moveVisitor the visitor enters view (its square jumping to the local player's first, with its
    // appearance block) or leaves it; with a localStep of 0 to 7 (the player update's walk
    // directions) the local player walks a tile that way; every other index is skipped.
    std::vector<std::uint8_t> Next(bool moveVisitor, bool localAppearance = false, std::int32_t localStep = -1);
    bool IsVisitorInView() const { return m_entries[kWorldVisitorIndex].inView; }

private:
    struct Entry {
        bool inView = false;
        bool skippedLast = true;
        std::uint32_t squareX = 0;
        std::uint32_t squareZ = 0;
    };
    std::array<Entry, 2048> m_entries{};
};

// The hint the game world places (message 11, slot 0, on the ground): icon 0 kWorldHintTiles tiles
// east and north of the local player's tile, 32 above the ground, shown within kWorldHintRadius
// tiles, with the companion model kWorldHintCompanionModel the local player carries toward it. Then
// the tile path (message 49, slot 0, id kWorldTilePathId, which names its tiles' model too) from the
// local player's tile to kWorldTilePathLength tiles east of it. Both models are the items' box
// (kItemModel of ModelWorld.h).
constexpr std::int32_t kWorldHintTiles = 2;
constexpr std::int32_t kWorldHintRadius = 10;
constexpr std::int32_t kWorldHintCompanionModel = 1;
constexpr std::int32_t kWorldTilePathId = 1;
constexpr std::int32_t kWorldTilePathLength = 3;
std::vector<std::uint8_t> MakeWorldHintBody();
std::vector<std::uint8_t> MakeWorldTilePathBody();

// The NPCs of the game world: kWorldNpcCount NPCs (indexes from kWorldFirstNpcIndex, definition
// kWorldNpcDefinition) that walk square loops of kWorldNpcLoopSide tiles around the local player,
// one tile per NPC update (message 104), which a world session gets every kWorldNpcStepMs after a
// world login. The region's NPC coordinate width (kWorldNpcCoordinateBits) places them. The world
// keeps the client's local NPC list as its updates leave it. The last NPC walks with NPC 1 on its
// tile (where NPCs share a tile the HUD shows their markers); NPC kWorldRestingNpc rests.
constexpr std::int32_t kWorldNpcCount = 4;
constexpr std::int32_t kWorldRestingNpc = 2;
constexpr std::int32_t kWorldFirstNpcIndex = 20;
constexpr std::int32_t kWorldNpcDefinition = 1;
constexpr std::int32_t kWorldNpcLoopSide = 3;
constexpr std::int64_t kWorldNpcStepMs = 600;
constexpr std::uint32_t kWorldNpcCoordinateBits = 7;
// The visible level each NPC's first update gives it (its level block).
constexpr std::int32_t kWorldNpcLevel = 12;
// The first NPC's first update also gives it an attachment (its attachments block): the lantern
// oil's model in the slot of its model's hand anchor (kNpcHandAnchorKey, ModelWorld.h).
constexpr std::int32_t kWorldNpcAttachedItem = kWorldZoneOilItem;
// The second NPC's first update gives it an effect attachment in the same slot: the world's fire
// (particle definition kParticleFire, ParticleWorld.h) burns on its hand.
constexpr std::int32_t kWorldNpcAttachedEffect = 1;
// Every kWorldNpcHitEvery steps one NPC in turn (the step's number over kWorldNpcHitEvery, modulo
// the count) takes a hit (hit-mark type kWorldHitMarkType, amount 1 + its hit number modulo
// kWorldHitAmounts, no delay) and its health bar (type kWorldHealthBarType) moves down by
// kWorldHealthBarStep of 255 over kWorldHealthBarTicks ticks, from full again once it would reach
// 0 (SpriteWorld.h draws both).
constexpr std::int32_t kWorldNpcHitEvery = 4;
constexpr std::int32_t kWorldHitAmounts = 20;
constexpr std::int32_t kWorldHealthBarStep = 60;
constexpr std::int32_t kWorldHealthBarTicks = 10;
class WorldNpcWalk {
public:
    // Where NPC k (0 to kWorldNpcCount - 1) starts, in tiles from the local player's.
    static std::pair<std::int32_t, std::int32_t> StartOffset(std::int32_t k);
    // The next NPC update: the first brings the NPCs into view (new records, facing north, with
    // their visible level kWorldNpcLevel), each
    // later one moves every NPC a tile on along its loop (north, east, south, then west; NPC k is
    // k sides ahead on its loop, the last one as far as NPC 1), but for a resting NPC, which
    // stands where it is.
    std::vector<std::uint8_t> Next();
    // NPC kWorldRestingNpc rests through every other loop, from the first: it stands among walkers.
    static bool IsResting(std::int32_t k, std::int32_t step);
    std::int32_t GetSteps() const { return m_steps; }
    // The NPC (0 to kWorldNpcCount - 1) that takes a hit at the given step; -1: none.
    static std::int32_t HitAt(std::int32_t step);

private:
    bool m_inView = false;
    std::int32_t m_steps = 0;
};

// Right after the first NPC update of a world session (the NPCs have come into view) the server
// mounts the NPC tag interface in the lobby's tag layer (the game world's root, InterfaceWorld.h),
// bound to NPC kWorldFirstNpcIndex (message 116, mount type 1: it takes no input from the layers
// below).
constexpr std::int32_t kNpcMountMessage = 116;
std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> MakeNpcTagMessages();

// With them the server places effects on the NPCs: a hint (message 11, slot 1) over NPC
// kWorldFirstNpcIndex, without a companion, and a projectile of kWorldProjectileGraphic (message 179)
// from that NPC to the next one and one of kWorldStillProjectileGraphic back, launched from the
// local player's tile over kWorldNpcProjectileCycles client cycles (the zone base moved to that
// tile for them and back), and the spot animation
// kSpotAnimEffect (ModelWorld.h, message 151) in slot kWorldSpotAnimSlot of the local player,
// kWorldSpotAnimOffset fine units east of it. Last, the server sets head icon kWorldNpcOverrideEntry
// of NPC kWorldFirstNpcIndex (message 159) to the picture its definition gives there.
constexpr std::int32_t kWorldNpcOverrideEntry = 0;
constexpr std::int32_t kWorldNpcProjectileCycles = 1500;
constexpr std::int32_t kWorldSpotAnimSlot = 1;
constexpr std::int32_t kWorldSpotAnimOffset = 384;
// The projectile's graphic: an effect definition showing the items' box with the world's fire on
// it (kProjectileModel, ModelWorld.h).
constexpr std::int32_t kWorldProjectileGraphic = 81;
// The second projectile's graphic: an effect definition without a sequence, showing the same box
// with the world's fountain on it (kStillProjectileModel, ModelWorld.h).
constexpr std::int32_t kWorldStillProjectileGraphic = 82;
std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> MakeNpcEffectMessages();
// With the NPCs, a pile near the local player for the minimap's item dot: kWorldZoneOilAmount of
// the lantern oil on tile (kWorldNearPileTile, kWorldNearPileTile) of the zone kWorldNearPileStep
// zones on from the region's base, the zone base moved there for it and back.
constexpr std::int32_t kWorldNearPileStep = 15;
constexpr std::int32_t kWorldNearPileTile = 1;
std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> MakeNearPileMessages();

// Further messages of the world's start: the music track kWorldMusicTrack, and the camera moved to
// and turned over tile (kWorldCameraTile, kWorldCameraTile) of the region.
constexpr std::int32_t kWorldMusicTrack = 1;
constexpr std::int32_t kWorldCameraTile = 40;
// The player's backpack the game world sends after the zone update (message 2, the contents of
// inventory kWorldInventory): the lantern oil (kWorldZoneOilItem, 10) in slot 0, slot 1 empty and
// 100 coins in slot 2.
constexpr std::int32_t kWorldInventory = 93;
std::vector<std::uint8_t> MakeWorldInventoryBody();

// What the game world sends after a world login, in order (opcode, payload): the region (45), the
// environment override (171), the zone base (77), the label (130), the zone update (123), the
// inventory (2), the player
// update (30: the local player standing with its appearance, every other index out of view), the local player's
// appearance (156), the music (47), the sequence-group step (195; the loading screen hears that the
// server is ready), the camera's move and angle (33, 72), the hint (11) and the tile path (49).
std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> MakeWorldScriptMessages();

// The player group the game world puts the local player in (message 128, with names): kWorldGroupName
// and its members kWorldGroupMembers, of ranks kWorldGroupRanks (the local player the top member).
constexpr const char* kWorldGroupName = "Lantern Keepers";
constexpr const char* kWorldGroupMembers[] = {"Tester", "Visitor", "Scout"};
constexpr std::int32_t kWorldGroupRanks[] = {2, 1, 0};
std::vector<std::uint8_t> MakeWorldPlayerGroupBody();
// What follows the world script: the player group (128), then the lobby as the root interface of
// the game world (74, which opens with none) and the world panel (InterfaceWorld.h) mounted in its
// world frame (8), and last the game camera handed back from the script's camera move to the local
// player (118), so that the lobby's game view shows the world around the player.
std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> MakeWorldPanelMessages();

// The account the server knows.
inline constexpr const char* kTestAccountName = "tester";
// What a browser login hands back: the sign-in address it asks the client to open, and the
// resume value that later logins of the account may carry instead of its name.
inline constexpr const char* kBrowserSignInAddress = "http://127.0.0.1/sign-in";
inline constexpr std::int64_t kTestResumeValue = 0x1234ABCD;

// The server's console commands that a completion request may list.
inline constexpr const char* kConsoleCompletions[] = {"tele", "teleto", "tick"};
// A forwarded line "consoleaction <code>" is answered with that console action (message 166) in
// place of the echo, so that a person at the client can try the actions.
inline constexpr std::string_view kConsoleActionLine = "consoleaction ";
// A forwarded kScriptedMoveLine is answered with the run of client script kScriptedMoveScript
// (message 7, LoginScripts.h), whose movescripted asks the server to walk the local player; the
// server answers a scripted move (message 70) with a player update in which the local player walks
// one tile toward the asked tile.
inline constexpr std::string_view kScriptedMoveLine = "scriptedmove";
// A forwarded kImportantSceneryLine is answered with the run of client script
// kImportantSceneryScript (LoginScripts.h), which marks the humming box as important.
inline constexpr std::string_view kImportantSceneryLine = "importantscenery";

class LoginServer {
public:
    struct Answer {
        enum Kind { Accept, Code, Silence, Close };
        Kind kind = Accept;
        // Code: sent as they are in place of the answer (the code byte and what it carries).
        std::vector<std::uint8_t> bytes;
        // Silence at the opening message instead of after the login message.
        bool atOpening = false;
        // Code: sent after bytes, each raised by the next word of the key stream towards the
        // client (the texts of results 52 and 63); then tail as it is.
        std::vector<std::uint8_t> masked;
        std::vector<std::uint8_t> tail;
        // The tail waits for ReleaseHeld (a text that arrives ticks after its length).
        bool holdTail = false;
    };

    // What the server read of one login message.
    struct LoginRecord {
        bool world = false;
        bool reconnect = false;
        std::string userName;
        std::int64_t resumeValue = -1;  // sent in place of the name
        bool browserStart = false;      // message 29: the start of a browser login
        bool browserLogin = false;      // message 30: the login that follows it
        bool lobbySession = false;      // message 28: the lobby session's own key agreement
        bool passwordMatches = false;
        bool hasCredentials = false;
        bool hasPreviousKeys = false;
        std::uint8_t authenticatorKind = 0;
        std::array<std::uint8_t, 4> authenticatorBytes{};
        std::array<std::uint8_t, 24> uid{};
        std::uint32_t plainTail = 0;  // bytes after the last whole XTEA block
        std::array<std::uint32_t, 46> archiveWords{};
        // From the client information message: the memory, the renderer and the driver's year.
        std::uint32_t memoryMb = 0;
        std::string glRenderer;
        std::uint16_t driverYear = 0;
        // A token login's one-time token, and whether it was one issued and not used before.
        std::string oneTimeToken;
        bool tokenAccepted = false;
        std::string error;            // empty: every field as expected
    };

    LoginServer();
    ~LoginServer();
    LoginServer(const LoginServer&) = delete;
    LoginServer& operator=(const LoginServer&) = delete;

    // Listens on a bound socket (taken over) for game-world (world) or lobby logins.
    void Listen(int boundFd, bool world);
    // A connection accepted elsewhere, with the bytes already read from it (taken over).
    void TakeConnection(int fd, std::vector<std::uint8_t> received, bool world);

    // The answers of the next logins (or connections, for one at the opening), in order; after
    // them every login is accepted.
    void ScriptNext(Answer answer);
    // The remembered authenticator token the next accepted logins send back (none: no token).
    void SetRememberedToken(std::optional<std::uint32_t> token);
    // A one-time token the next token login may use, once (the web peer issues them).
    void IssueOneTimeToken(std::string token);
    // Whether stderr gets a line when a one-time token is used (never the token).
    void SetLogging(bool on) { m_logging = on; }
    // Sends every held tail.
    void ReleaseHeld();

    // The world the lobby reply suggests (number -1: none, the default).
    struct SuggestedWorld {
        std::int32_t number = -1;
        std::string host;
        std::uint16_t firstPort = 0;
        std::uint16_t secondPort = 0;
    };
    void SetSuggestedWorld(SuggestedWorld world);
    // How often a world session gets the zone refresh (kWorldZoneRefreshMs unless set).
    void SetZoneRefreshInterval(std::chrono::milliseconds interval);
    // How often a world session gets the next NPC update (kWorldNpcStepMs unless set).
    void SetNpcStepInterval(std::chrono::milliseconds interval);
    // The zone refreshes sent so far, over every session.
    std::int32_t GetZoneRefreshes() const { return m_zoneRefreshes.load(); }

    std::vector<LoginRecord> GetLogins() const;
    std::int32_t GetConnectionCount() const { return m_connections.load(); }
    std::int32_t GetWorldListRequests() const { return m_listRequests.load(); }
    std::int32_t GetAcknowledgements() const { return m_acks.load(); }
    // The bodies of the client's echo replies (message 9), in order.
    std::vector<std::vector<std::uint8_t>> GetEchoReplies() const;
    // The cutscenes the client said it ended (message 61): id and reason, in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> GetCutsceneEnds() const;
    // The camera angles the client reported (message 108): pitch and yaw in 2,048ths of a turn, in
    // order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> GetCameraReports() const;
    // The open chat the client sent (message 20): colour, effect and the decoded text, in order.
    struct OpenChat {
        std::int32_t colour = 0;
        std::int32_t effect = 0;
        std::string text;
        bool operator==(const OpenChat&) const = default;
    };
    std::vector<OpenChat> GetOpenChats() const;
    // The music tracks the client said ended (message 67), in order.
    std::vector<std::int32_t> GetMusicEnds() const;
    // The ground options the client chose (messages 72, 65, 53, 17, 82 and 95 for options 1 to 6):
    // the message, item id, tile x and z and whether the control key was down, in order.
    struct GroundOption {
        std::int32_t opcode = 0;
        std::int32_t itemId = 0;
        std::int32_t x = 0;
        std::int32_t z = 0;
        bool control = false;
        bool operator==(const GroundOption&) const = default;
    };
    std::vector<GroundOption> GetGroundOptions() const;
    // The NPC indexes the client examined (message 47, each answered with kNpcExamineScript run on
    // the index), in order.
    std::vector<std::int32_t> GetExaminedNpcs() const;
    // The console lines the client forwarded (message 50), in order. The server answers each with a
    // console line (message 140) that echoes it, or, for a completion request, with its matches
    // (message 168) among kConsoleCompletions; kConsoleActionLine sends an action instead.
    struct ConsoleLine {
        bool relayed = false;
        bool completion = false;
        std::string text;  // Windows-1252 bytes
        bool operator==(const ConsoleLine&) const = default;
    };
    std::vector<ConsoleLine> GetConsoleLines() const;
    // The scripted moves the client asked for (message 70): the tile and the speed.
    struct ScriptedMove {
        std::int32_t x = 0;
        std::int32_t z = 0;
        std::int32_t speed = 0;
        bool operator==(const ScriptedMove&) const = default;
    };
    std::vector<ScriptedMove> GetScriptedMoves() const;
    // Sends a console action (message 166, the code big-endian) on every keyed connection at its next
    // pass.
    void SendConsoleAction(std::uint16_t code);
    // The running count the last acknowledgement carried.
    std::uint32_t GetLastAcknowledged() const { return m_lastAcknowledged.load(); }
    std::int32_t GetContinueMessages() const { return m_continues.load(); }

    // The public half of the key the client needs: the modulus as hexadecimal digits.
    static const char* GetModulusHex();

private:
    struct Session;
    void Run();
    void Serve(Session& session);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_logging{false};
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::atomic<std::int32_t> m_connections{0};
    std::atomic<std::int32_t> m_listRequests{0};
    std::atomic<std::int32_t> m_acks{0};
    std::atomic<std::uint32_t> m_lastAcknowledged{0};
    std::atomic<std::int32_t> m_continues{0};
    std::atomic<std::int32_t> m_zoneRefreshes{0};

    mutable std::mutex m_mutex;  // everything below
    std::vector<std::vector<std::uint8_t>> m_echoReplies;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_cutsceneEnds;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_cameraReports;
    std::vector<OpenChat> m_openChats;
    std::vector<std::int32_t> m_musicEnds;
    std::vector<GroundOption> m_groundOptions;
    std::vector<ConsoleLine> m_consoleLines;
    std::vector<ScriptedMove> m_scriptedMoves;
    std::vector<std::int32_t> m_examinedNpcs;
    std::vector<std::uint16_t> m_consoleActions;
    std::vector<std::pair<int, bool>> m_listeners;
    std::vector<std::unique_ptr<Session>> m_sessions;
    std::deque<Answer> m_script;
    std::optional<std::uint32_t> m_token;
    std::set<std::string> m_oneTimeTokens;
    SuggestedWorld m_suggested;
    bool m_releaseHeld = false;
    std::chrono::milliseconds m_zoneRefreshInterval{kWorldZoneRefreshMs};
    std::chrono::milliseconds m_npcStepInterval{kWorldNpcStepMs};
    std::vector<LoginRecord> m_logins;
};

}  // namespace kor::testworld

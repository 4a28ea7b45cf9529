#pragma once

#include "core/SharedPtr.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kor::game {
class NpcList;
class PlayerList;
class SpriteSetCache;
}

namespace kor::graphics {
class GUIManager;
struct Font;
}  // namespace kor::graphics
namespace kor::hal {
class Clipboard;
class InputDevices;
}  // namespace kor::hal
namespace kor::render {
class RenderContext;
}

namespace kor {

class DevConsole;
class GamepadState;
class InputState;
class MouseState;

// A subsystem that reacts to the client's main state: told the old and the new state before the
// client stores the new one. Main thread.
class MainStateListener {
public:
    virtual ~MainStateListener() = default;
    virtual void OnMainStateChange(std::int32_t oldState, std::int32_t newState) = 0;
};

// One object the client owns until shutdown, made by the service that owns its kind. The client
// registers it as a main-state listener when its kind is one; destroying it releases it.
class GameSubsystem : public MainStateListener {
public:
    void OnMainStateChange(std::int32_t, std::int32_t) override {}
};

using SubsystemHandle = std::unique_ptr<GameSubsystem>;

// The narrow sides of the parts the client calls beyond their main-state notifications. A part of
// one of these kinds that does not implement its side (the null forms) is skipped. Main thread.

// Part Controller: the game side of every client tick once the game has started. tickNumber and
// frameNumber are the application base's tick and drawn-frame counters, passed on unchanged.
class ControllerPart : public GameSubsystem {
public:
    virtual void Tick(std::uint32_t tickNumber, std::uint32_t frameNumber, bool lastTickOfFrame) = 0;
    // The mouse and the keyboard the controller keeps and advances once a tick (null where there
    // are none); the interfaces read their input from them.
    virtual MouseState* GetMouseInput() { return nullptr; }
    virtual InputState* GetKeyInput() { return nullptr; }
    virtual GamepadState* GetPadInput() { return nullptr; }
};

// Part FrameView: the per-frame step that advances the scene and draws the interfaces and the game
// view. frameCount: the application's frame counter (1 on its first frame).
class FrameViewPart : public GameSubsystem {
public:
    virtual void UpdateFrame(double seconds, std::uint32_t frameCount) = 0;
};

// Part AutoConfig: the graphics auto-configuration; true while its benchmark run is going.
class AutoConfigPart : public GameSubsystem {
public:
    virtual bool IsRunning() const = 0;
    // Once per drawn frame, with the frame time in seconds.
    virtual void Step(double seconds) = 0;
    // How far the running measurement has come, 0 to 100.
    virtual float GetProgressPercent() const { return 0.0f; }
};

// Part SpotAnims: the spot animations; a graphics rebuild marks them to be rebuilt.
class SpotAnimListPart : public GameSubsystem {
public:
    virtual void MarkForRebuild() = 0;
};

// Part SceneManager: the client's scene manager; LoadWorld makes the world instance again and
// gives it its map data (the last step of a graphics rebuild before the after-reload hooks).
class SceneManagerPart : public GameSubsystem {
public:
    virtual void LoadWorld() = 0;
};

// Part SharedObjectCaches: the sprite-set cache, made at game start; the client lets it take the
// default ids on every frame.
class SharedObjectCachesPart : public GameSubsystem {
public:
    virtual void LoadDefaultIds() = 0;
    // Null while the sprite cache or the content are not there.
    virtual game::SpriteSetCache* GetSpriteSets() = 0;
};

// Part NpcMap: the client's NPC list, filled by the NPC update message.
class NpcListPart : public GameSubsystem {
public:
    virtual game::NpcList& GetNpcList() = 0;
    // The scene manager's per-tick step of the NPCs on the client cycle.
    virtual void TickNpcs(std::int32_t cycle);
};

// Part PlayerSlots: the client's player list, filled by the local player's start and the player
// update message.
class PlayerListPart : public GameSubsystem {
public:
    virtual game::PlayerList& GetPlayerList() = 0;
    // The scene manager's per-tick step of the players on the client cycle.
    virtual void TickPlayers(std::int32_t cycle, bool budget);
    // The frame update's player step (nowMs: the client's milliseconds).
    virtual void UpdatePlayersFrame(std::uint64_t nowMs);
};

// Part Console. Main thread.
class ConsolePart : public GameSubsystem {
public:
    // The developer console's step, called once per client tick after the game start with the
    // tick's length in seconds.
    virtual void Update(float seconds) = 0;
    // The console key: shows or hides the console window.
    virtual void Toggle() = 0;
    // Controller tick step 28: every console window's per-tick update, and the error-and-warning
    // notice step.
    virtual void StepWindows(std::uint64_t nowMs) = 0;
    virtual void StepNotices() = 0;
    // The developer console: the server's console messages reach it and the client registers its own
    // commands with it; null in the null form.
    virtual DevConsole* GetConsole() { return nullptr; }

    // What the console band draws with and listens to, from the frame's interface pass. The font and
    // the clipboard may be null (not there yet).
    struct WindowFrame {
        graphics::GUIManager* gui = nullptr;
        kor::shared_ptr<graphics::Font> font;
        hal::InputDevices* input = nullptr;
        hal::Clipboard* clipboard = nullptr;
    };
    // The console band is shown (the pointer keeps the default cursor then).
    virtual bool IsWindowOpen() const { return false; }
    // Draws the band over the interface; the first call makes it. Main thread.
    virtual void DrawWindow(const WindowFrame&) {}
    // Draws the developer overlays while they are shown (the font is theirs). Main thread.
    virtual void DrawOverlays(const WindowFrame&) {}
    // The game view's component places the overlays' top-right corner for the frame it draws in
    // (interface units); frames without a game view use the interface's top right.
    virtual void SetOverlayAnchor(std::int32_t x, std::int32_t y) { (void)x, (void)y; }
};

// Part DebugUI: the developers' debug interface, drawn once per drawn frame after the interfaces.
// Main thread.
class DebugUIPart : public GameSubsystem {
public:
    struct Frame {
        float seconds = 0.0f;
        float width = 0.0f;   // the window's client area in pixels
        float height = 0.0f;
        render::RenderContext* context = nullptr;  // null: nothing is drawn
        hal::InputDevices* input = nullptr;
        bool consoleOpen = false;  // the debug UI is shown while the console is
    };
    virtual void DrawFrame(const Frame& frame) = 0;
};

// Everything the client creates at start-up and releases at shutdown, with the service that makes
// it. Names (GetPartName) are what the recording fakes log.
enum class ClientPart : std::uint8_t {
    // Initialisation.
    EndpointSet,
    AssetWorkerPool,
    // Game start: content and definitions.
    ProductRecord,
    ArchiveDescriptors,
    ContentClient,
    PreloadProgress,
    DefinitionManager,
    DefinitionSupport,
    StartupRecord,
    // Graphics.
    TextureArchiveSource,
    RendererArchiveSet,
    Renderer,
    ShaderStore,
    TextSystem,
    FontLibrary,
    // World.
    WorldHolder,
    DefinitionOwnerList,
    RecordList,
    Preferences,
    // The subsystems in their creation order.
    InputReporter,
    Controller,
    FrameView,
    MiniMapMarks,
    SceneManager,
    WorldSpaceHud,
    ScriptCache,
    WorldMapHolder,
    AutoConfig,
    MiniMenu,
    ScriptRunner,
    InterfaceManager,
    ServerConnection,
    ChatHistory,
    WorldSwitchStatus,
    AccountPageRequests,
    LoginManager,
    PendingUpdateQueue,
    SocialLists,
    PlayerRelationLists,
    PlayerGroupState,
    PendingLocationChanges,
    DefinitionQueryList,
    PlayerStats,
    SharedObjectCaches,
    ChangeRings,
    StatusReporter,
    PlayerSlots,
    Projectiles,
    SpotAnims,
    MarkedEntities,
    NpcMap,
    FixedHolderA,
    FadingObjects,
    FixedHolderB,
    ItemIconCache,
    AchievementCache,
    ProcessList,
    TimedWorldTexts,
    DbCaches,
    ChatCodec,
    CameraPaths,
    TextList,
    // After the subsystems.
    AudioManager,
    CutscenePlayer,
    DebugUI,
    DebugOverlay,
    Console,
    NameFormatHolder,
    Count
};

constexpr std::size_t kClientPartCount = static_cast<std::size_t>(ClientPart::Count);

const char* GetPartName(ClientPart part);

}  // namespace kor

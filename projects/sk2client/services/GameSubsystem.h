#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kor {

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

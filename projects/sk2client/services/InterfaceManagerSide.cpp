#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/client/ClientFrame.h"
#include "sk2client/services/MessageCardService.h"

#include "core/Time.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "hal/input/GamepadState.h"
#include "hal/input/InputState.h"
#include "hal/render/state/StatePool.h"
#include "hal/input/MouseState.h"
#include "hal/input/PointerState.h"
#include "hal/input/TouchPair.h"
#include "hal/input/InterfaceScaler.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/UIScaler.h"
#include "sk2client/services/ClientSpotAnimServices.h"
#include "sk2client/services/CutscenePlayerSide.h"
#include "sk2client/services/InterfaceDrawingSide.h"
#include "sk2client/services/MiniMapClientSide.h"
#include "sk2client/services/GameViewProgramSide.h"
#include "sk2client/services/InterfaceInputFeeds.h"
#include "sk2client/services/ItemIconCache.h"
#include "sk2client/services/ItemIconCachePart.h"
#include "sk2client/services/LightProbeCaptureSide.h"
#include "graphics/view/Renderer.h"
#include "sk2client/services/ItemViewSide.h"
#include "sk2client/services/ProgramCursorSide.h"
#include "sk2client/services/ProgramImageSource.h"
#include "sk2client/services/ProgramOverlaySide.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ScriptHookRunner.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "sk2client/services/ShaderPreloadStep.h"
#include "sk2client/services/WorldMapClientSide.h"
#include "sk2client/services/StatusMessage.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/app/GraphicsApp.h"
#include "hal/window/Window.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/world/World.h"
#include "sk2client/services/WorldHolderSide.h"
#include "graphics/ui/text/TextSystem.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldMapClientResources.h"
#include "sk2client/login/ClientVarSync.h"
#include "sk2client/services/MiniMenuSide.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/HookRequest.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Arrangers.h"
#include "ui/drawing/RenderDeviceLink.h"
#include "ui/components/ColourPickers.h"
#include "ui/components/GameView.h"
#include "ui/components/Graphic.h"
#include "ui/components/GroupBox.h"
#include "ui/components/ItemViews.h"
#include "ui/components/MessageCardView.h"
#include "ui/components/MiniMapView.h"
#include "ui/components/PagedCarousel.h"
#include "ui/components/RadialProgressOverlay.h"
#include "ui/components/RadioGroup.h"
#include "ui/components/Shapes.h"
#include "ui/components/Slider.h"
#include "ui/components/Widgets.h"
#include "ui/components/WorldMapViews.h"
#include "ui/components/TextWidgets.h"
#include "ui/components/models/ModelComponent.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/AudioManagerSide.h"
#include "sk2client/services/AssetJobsPart.h"
#include "sk2client/services/ProgramModelBuilds.h"
#include "sk2client/services/ProgramModelSources.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

namespace kor {
namespace {

// The client settings record's file among the defaults files.
constexpr std::int32_t kClientSettingsFile = 1;

class ClientInterfaceSides final : public ui::InterfaceClient,
                                   public ui::InterfaceRecordSource,
                                   public ui::InputStateSide,
                                   public ui::InterfaceArchiveSide {
public:
    explicit ClientInterfaceSides(ShellHost& host) : m_host(host) {}
    void SetDrawing(const ClientInterfaceDrawing* drawing) { m_drawing = drawing; }

    // InterfaceClient.
    std::int32_t GetMainState() const override { return m_host.GetMainState(); }
    std::int32_t GetInterfaceLanguage() const override { return m_host.GetLanguageIndex(); }
    bool AreDefinitionsReady() const override
    {
        const DefinitionManagerPart* definitions = Definitions();
        return definitions && definitions->IsReady();
    }
    std::optional<ui::RootInterfaceIds> GetRootInterfaceIds() const override
    {
        config::DefinitionManager* manager = Manager();
        const auto* record = manager ? dynamic_cast<const config::DefaultsPairRecord*>(
                                           manager->GetDefaultsRecord(kClientSettingsFile))
                                     : nullptr;
        if (!record)
            return std::nullopt;
        return ui::RootInterfaceIds{record->first, record->second};
    }
    void ClearAwaitingFirstInterface() override {}
    // Leaving boot mode sets the 20-ms ticks and places the window.
    void UseInterfaceTickRate() override { m_host.LeaveBootMode(); }
    void ShowWindow() override {}
    void ReportReady() override { m_host.NotifyLauncherReady(); }
    bool HasWindow() const override { return m_host.GetWindowMode().has_value(); }
    ui::InterfaceSize GetWindowSizeInUnits() const override
    {
        // The drawing's scaler once it exists, so that layout and drawing agree on the units.
        if (const graphics::UIScaler* scaler = m_drawing ? m_drawing->GetScaler() : nullptr)
            return {ScreenWidthInUiUnits(*scaler), ScreenHeightInUiUnits(*scaler)};
        float width = static_cast<float>(m_host.GetBackBufferWidth());
        float height = static_cast<float>(m_host.GetBackBufferHeight());
        m_host.GetInterfaceScaler().ScreenToInterface(width, height, false);
        return {static_cast<std::int32_t>(std::lround(width)), static_cast<std::int32_t>(std::lround(height))};
    }
    // Margins of 0 converted by the drawing's scaler (none before it exists).
    ui::ContentMargins GetViewportMargins() const override
    {
        ui::ContentMargins margins;
        if (const graphics::UIScaler* scaler = m_drawing ? m_drawing->GetScaler() : nullptr)
            scaler->FlipRect(margins.left, margins.top, margins.right, margins.bottom);
        return margins;
    }
    void PostStatus(std::int32_t priority, std::string_view text) override
    {
        m_host.GetStatusMessage().Post(priority, text);
    }
    std::int32_t GetStatusPriority() const override { return m_host.GetStatusMessage().GetPriority(); }
    void StepConsoleFrame() override {}
    std::string GetServiceUrl() const override { return {}; }
    // No standing text renderer yet (the drawing makes one per text); the fonts once the text
    // system part has them; the 2-D renderer and scaler once the drawing made them.
    // The uniform-buffer cache of the resampling constants, aged by the render device's frames.
    std::unique_ptr<ui::InterfaceDeviceLink> CreateDeviceLink() override
    {
        return std::make_unique<ui::RenderDeviceLink>();
    }
    ui::FrameServices GetFrameServices() const override
    {
        ui::FrameServices services;
        if (ProgramFonts* fonts = GetProgramFonts())
            services.fonts = &fonts->fonts;
        if (m_drawing)
            m_drawing->AddFrameServices(services);
        services.inputDevices = &m_host.GetInputRouter();
        services.pointer = &hal::GlobalPointer();
        return services;
    }
    // Input: the controller's mouse and keyboard (advanced by the controller once a tick, after
    // the interfaces' Update): the oldest press not yet taken, else the cursor; the wheel's whole
    // notches; the queued keys and characters.
    ui::PointerSample TakePointerSample() override
    {
        ui::PointerSample sample;
        const MouseState* mouse = Mouse();
        if (!mouse)
            return sample;
        sample.x = mouse->GetInterfaceX();
        sample.y = mouse->GetInterfaceY();
        if (const std::optional<MouseEvent> press = mouse->GetPendingPress()) {
            sample.fromEvent = true;
            sample.button = press->button;
            sample.x = press->interfaceX;
            sample.y = press->interfaceY;
        }
        sample.leftHeld = mouse->IsButtonHeld(MouseState::kLeft);
        sample.anyHeld = sample.leftHeld || mouse->IsButtonHeld(MouseState::kMiddle) ||
                         mouse->IsButtonHeld(MouseState::kRight);
        return sample;
    }
    float GetWheel() const override
    {
        const MouseState* mouse = Mouse();
        return mouse ? mouse->GetWheel() : 0.0f;
    }
    // The manager keeps the fraction: the whole notches it took leave the mouse.
    void SetWheel(float) override
    {
        if (MouseState* mouse = Mouse())
            mouse->TakeWholeWheelNotches();
    }
    std::optional<ui::InterfaceKeyEvent> TakeKeyEvent() override
    {
        InputState* keys = Keys();
        return keys ? Converted(keys->TakeKeyEvent()) : std::nullopt;
    }
    std::optional<ui::InterfaceKeyEvent> TakeCharacterEvent() override
    {
        InputState* keys = Keys();
        return keys ? Converted(keys->TakeCharacterEvent()) : std::nullopt;
    }
    std::optional<ui::HookKeyRecord> TakeHookKeyRecord() override { return std::nullopt; }
    bool IsSceneCapturingInput() const override { return false; }
    std::int32_t GetTouchCount() const override { return m_host.GetInputHandler().GetTouchDownCount(); }
    bool IsAnyButtonHeld() const override
    {
        const MouseState* mouse = Mouse();
        return mouse && (mouse->IsButtonHeld(MouseState::kLeft) || mouse->IsButtonHeld(MouseState::kMiddle) ||
                         mouse->IsButtonHeld(MouseState::kRight));
    }

    // InputStateSide.
    bool IsKeyHeld(std::int32_t key) const override
    {
        const InputState* keys = Keys();
        return keys && keys->IsHeld(key);
    }
    std::int32_t GetHeldKeyCount() const override
    {
        const InputState* keys = Keys();
        return keys ? keys->GetHeldKeyCount() : 0;
    }
    std::uint32_t GetHeldModifiers() const override
    {
        const InputState* keys = Keys();
        return keys ? keys->GetModifiers() & 7u : 0;
    }
    std::optional<std::array<float, 2>> GetSingleTouchPoint() const override
    {
        const MouseState* mouse = Mouse();
        return mouse ? SingleTouchPoint(*mouse, GetTouchCount()) : std::nullopt;
    }

    // InterfaceRecordSource: the interface files of archive 3, one group per interface.
    void GetInterfaceRecords(std::int32_t id, std::vector<std::span<const std::uint8_t>>& out) override
    {
        config::DefinitionManager* manager = Manager();
        if (!manager || id < 0)
            return;
        const auto& files = manager->GetInterfaceFiles();
        if (static_cast<std::size_t>(id) >= files.size())
            return;
        for (const Kx5BufferRef& file : files[static_cast<std::size_t>(id)]) {
            if (file)
                out.push_back(file->Span());
            else
                out.emplace_back();
        }
    }

    // InterfaceArchiveSide: the definition manager's handlers (none while it is not there).
    void RegisterArchiveHandler(std::int32_t archive, bool ordered, FileHandler onFile,
                                std::function<void()> onFinished) override
    {
        config::DefinitionManager* manager = Manager();
        const config::ArchiveDescriptor* descriptor = config::GetArchiveGlobal(static_cast<std::uint32_t>(archive));
        if (!manager || !descriptor)
            return;
        config::ArchiveHandler handler;
        handler.ordered = ordered;
        handler.onGroup = [onFile = std::move(onFile)](std::int32_t, std::int32_t group, std::int32_t fileCount,
                                                       std::int32_t index, const Kx5BufferRef& data, const void*) {
            onFile(group, fileCount, index, data ? data->Span() : std::span<const std::uint8_t>());
        };
        handler.onFinished = std::move(onFinished);
        manager->RegisterArchiveHandler(*descriptor, std::move(handler));
    }
    void UnregisterArchiveHandler(std::int32_t archive) override
    {
        config::DefinitionManager* manager = Manager();
        const config::ArchiveDescriptor* descriptor = config::GetArchiveGlobal(static_cast<std::uint32_t>(archive));
        if (manager && descriptor && manager->GetArchiveHandler(*descriptor))
            manager->RegisterArchiveHandler(*descriptor, config::ArchiveHandler{});
    }

    // The controller's game pads and the change log, while their parts exist.
    GamepadState* Pads() const
    {
        ControllerPart* controller = Controller();
        return controller ? controller->GetPadInput() : nullptr;
    }
    const game::ChangeTracker* ChangeLog() const
    {
        const auto* rings = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
        return rings ? rings->GetChangeTracker() : nullptr;
    }

private:
    ControllerPart* Controller() const { return m_host.PartAs<ControllerPart>(ClientPart::Controller); }
    MouseState* Mouse() const
    {
        ControllerPart* controller = Controller();
        return controller ? controller->GetMouseInput() : nullptr;
    }
    InputState* Keys() const
    {
        ControllerPart* controller = Controller();
        return controller ? controller->GetKeyInput() : nullptr;
    }
    static std::optional<ui::InterfaceKeyEvent> Converted(const std::optional<KeyEvent>& event)
    {
        if (!event)
            return std::nullopt;
        return InterfaceKeyEventOf(*event);
    }

    DefinitionManagerPart* Definitions() const
    {
        return m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    }
    config::DefinitionManager* Manager() const
    {
        DefinitionManagerPart* definitions = Definitions();
        return definitions ? definitions->GetManager() : nullptr;
    }

    ShellHost& m_host;
    const ClientInterfaceDrawing* m_drawing = nullptr;
};

std::int64_t NowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

graphics::SpriteCache* ProgramSpriteCache()
{
    ProgramFonts* fonts = GetProgramFonts();
    return fonts ? &fonts->sprites : nullptr;
}

config::DefinitionManager* DefinitionManagerOf(ShellHost& host)
{
    auto* definitions = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    return definitions ? definitions->GetManager() : nullptr;
}

class InterfaceManagerHolder final : public InterfaceManagerPart {
public:
    explicit InterfaceManagerHolder(ShellHost& host)
        : m_host(host), m_sides(host), m_hooks(host), m_sequences(MakeProgramSequenceSource(host)),
          m_variables(
              [this]() -> game::ClientVarStore* {
                  auto* part = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
                  return part ? part->GetPlayerVarStore() : nullptr;
              },
              [this]() -> game::VarDomainStorage* {
                  auto* part = m_host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
                  return part ? part->GetVarSync() : nullptr;
              }),
          m_modelSources([this] { return DefinitionManagerOf(m_host); }, &m_modelBuilds.GetContext(), &m_variables,
                         &m_sequences),
          m_manager(m_sides, m_hooks, m_sides, nullptr, &NowNanoseconds, &m_sides)
    {
        m_modelSources.SetPlayers({[this] { return LocalPlayerIndexOf(m_host); }, [this] { return PlayerListOf(m_host); }});
        m_manager.SetInputState(&m_sides);
        ui::RegisterShapeClasses();
        ui::RegisterArrangerClasses();
        ui::RegisterGroupBoxClass();
        ui::RegisterColourPickerClasses();
        ui::RegisterItemViewClasses(&GetMenuMouseOverSource(), nullptr);  // no overlay yet
        ui::RegisterWidgetClasses(&m_itemViews);
        ui::RegisterGraphicClass();
        ui::RegisterImageGraphicClass(&GetProgramImageSource());
        ui::RegisterTextWidgetClasses();
        ui::RegisterRadialProgressOverlayClass();
        ui::RegisterRadioGroupClass();
        ui::RegisterSliderClass();
        ui::RegisterPagedLayerClasses();
        ui::RegisterPagedCarouselClass();
        ui::RegisterModelClasses(&m_modelSources, &m_drawing.GetModelSprites());
        // The game view draws the world through the scene manager, the minimap its surroundings
        // from above. (The cutscene layer comes with the cutscene player part.)
        ui::RegisterGameViewClass(&m_gameView);
        ui::RegisterMiniMapClass(m_miniMap.get());
        ui::RegisterWorldMapClasses(m_worldMap.get());
        m_manager.SetMapSides(m_worldMap.get(), m_miniMap.get());
        ui::RegisterMessageCardClass(&MessageCardService::Get());
        m_sides.SetDrawing(&m_drawing);
        m_manager.GetDrawing().context.items = &m_itemViews;
        m_manager.GetDrawing().cursors = m_cursors.get();
        m_manager.GetDrawing().overlays = m_overlays.get();
        // The main window's callback slot resets the margins; the window calls it on none of its
        // events.
        m_window = MainPlatformWindow();
        if (m_window) {
            m_window->SetCallback([this] { m_manager.ResetMargins(); });
            // The manager was made before the drawing's scaler reached the sides: the margins once
            // more, through the scaler, with no relayout asked for.
            m_manager.m_viewportOffset = m_sides.GetViewportMargins();
        }
    }
    ~InterfaceManagerHolder() override
    {
        // The window may outlive the manager: its slot must not reach a destroyed one.
        if (m_window && m_window == MainPlatformWindow())
            m_window->SetCallback({});
        ui::RegisterModelClasses(nullptr, nullptr);
        ui::RegisterGameViewClass(nullptr);
        ui::RegisterMiniMapClass(nullptr);
        ui::RegisterWorldMapClasses(nullptr);
        ui::RegisterWidgetClasses(nullptr);
        m_manager.GetDrawing() = {};
        m_sides.SetDrawing(nullptr);
        m_manager.RefreshFrameServices();
    }

    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_manager.OnMainStateChanged(oldState, newState);
    }
    // The application's main window on the window system; null in headless runs and tests.
    static hal::Window* MainPlatformWindow()
    {
        GraphicsApp* app = GetCurrentApp();
        AppWindow* window = app ? app->GetMainWindow() : nullptr;
        return window ? window->GetPlatformWindow() : nullptr;
    }
    void Update(bool lastTickOfFrame) override
    {
        const std::int32_t width = m_manager.m_windowWidth;
        const std::int32_t height = m_manager.m_windowHeight;
        const bool wasOpen = static_cast<bool>(m_manager.GetRootInterface());
        RefreshModelBuilds();
        m_drawing.Update();
        SetWidgetServices();
        FeedWalk();
        m_manager.Update(lastTickOfFrame);
        if (wasOpen && m_manager.GetRootInterface() &&
            (width != m_manager.m_windowWidth || height != m_manager.m_windowHeight)) {
            core::Logger::Get().Write("root interface " + std::to_string(m_manager.GetRootInterfaceId()) +
                                          " relaid out at " + std::to_string(m_manager.m_windowWidth) + "x" +
                                          std::to_string(m_manager.m_windowHeight),
                                      kLogInfo);
        }
    }
    bool HasTopInterface() const override { return static_cast<bool>(m_manager.GetRootInterface()); }
    void GetUnconsumedKeys(std::vector<UnconsumedKey>&) const override {}
    // The session reset's share: the top interface's models start their animations over and the
    // cutscene player stops (reason 2).
    void ResetSession() override
    {
        m_manager.ResetModelAnimations(m_manager.GetRootInterfaceId());
        if (auto* cutscenes = m_host.PartAs<ClientCutscenePlayerPart>(ClientPart::CutscenePlayer))
            cutscenes->GetPlayer().Stop(ui::Cutscene2DPlayer::kReplaced);
    }
    // A pair of touches (positions and their offsets) goes to the gesture; none ends it.
    void OnTwoFingerTouch(const hal::TouchPairRecord* record) override
    {
        ui::TouchPairInput pair;
        if (record) {
            pair.idA = record->firstStart.id;
            pair.ax = record->firstStart.x;
            pair.ay = record->firstStart.y;
            pair.offsetAx = record->firstOffset.x;
            pair.offsetAy = record->firstOffset.y;
            pair.idB = record->secondStart.id;
            pair.bx = record->secondStart.x;
            pair.by = record->secondStart.y;
            pair.offsetBx = record->secondOffset.x;
            pair.offsetBy = record->secondOffset.y;
        }
        m_manager.OnTouchPair(pair);
    }
    std::int32_t GetCursor() const override { return m_manager.m_cursor; }
    void SetCursor(std::int32_t cursor) override { m_manager.m_cursor = cursor; }
    void SetCursorScale(std::int32_t scale) override { m_manager.m_cursorScale = scale; }
    bool IsGameViewDrawn() const override { return false; }
    void Draw(float seconds) override
    {
        auto* rendererPart = m_host.PartAs<RendererPart>(ClientPart::Renderer);
        graphics::Renderer* renderer = rendererPart ? rendererPart->GetSceneRenderer() : nullptr;
        m_drawing.Draw(m_manager, seconds, renderer ? renderer->m_interface.get() : nullptr,
                       m_host.GetShaderManager());
        m_modelBuilds.UpdateFrame(seconds);
    }
    ui::InterfaceList* GetInterfaceList() override { return &m_manager.GetInterfaceList(); }
    ui::InterfaceManager* GetManager() override { return &m_manager; }
    ui::WorldMapHolder* GetWorldMapHolder() override { return m_worldMap ? &m_worldMap->GetHolder() : nullptr; }
    void ReleaseHeldObjects() override { m_manager.ReleaseHeldObjects(); }

private:
    // The text widgets' fonts (the text system's definitions) and the desktop clipboard, handed
    // over again each tick until the clipboard can be had.
    void SetWidgetServices()
    {
        if (m_widgetServicesSet)
            return;
        hal::Clipboard* clipboard = m_host.GetClipboard();
        m_widgetServicesSet = clipboard != nullptr;
        m_manager.SetWidgetServices(
            [](std::int32_t fontId) -> kor::shared_ptr<const graphics::FontMetrics> {
                ProgramFonts* fonts = GetProgramFonts();
                return fonts ? fonts->fonts.FindDefinition(fontId) : kor::shared_ptr<graphics::FontMetrics>{};
            },
            clipboard);
    }

    const config::ModelBuildContext* GetModelBuildContext() const override { return &m_modelBuilds.GetContext(); }
    ui::ModelSources* GetModelSources() override { return &m_modelSources; }

    // The model builds take the asset pool and the definitions' content client as they come and go.
    void RefreshModelBuilds()
    {
        auto* jobs = m_host.PartAs<AssetJobsPart>(ClientPart::AssetWorkerPool);
        config::DefinitionManager* definitions = DefinitionManagerOf(m_host);
        m_modelBuilds.Refresh(jobs ? &jobs->GetPool() : nullptr, definitions ? &definitions->GetContent() : nullptr);
        auto* rendererPart = m_host.PartAs<RendererPart>(ClientPart::Renderer);
        graphics::Renderer* renderer = rendererPart ? rendererPart->GetSceneRenderer() : nullptr;
        m_modelBuilds.SetMaterials(renderer ? &renderer->m_materials : nullptr);
        m_modelBuilds.SetTextures(renderer ? renderer->textureManager : std::function<graphics::TextureManager*()>());
    }

    // The pads of this tick and the change log, read by the walk.
    void FeedWalk()
    {
        if (GamepadState* pads = m_sides.Pads())
            CollectPadSnapshot(*pads, m_manager.m_pad);
        else
            m_manager.m_pad = {};
        const game::ChangeTracker* log = m_sides.ChangeLog();
        if (log)
            m_changeRecords.emplace(*log);
        else
            m_changeRecords.reset();
        m_manager.SetChangeRecords(log ? &*m_changeRecords : nullptr);
    }

    ShellHost& m_host;
    hal::Window* m_window = nullptr;  // whose callback slot holds the margins reset
    bool m_widgetServicesSet = false;
    ClientInterfaceSides m_sides;
    ScriptHookRunner m_hooks;
    std::optional<ChangeTrackerRecords> m_changeRecords;  // outlives the manager that reads it
    game::ContentSequenceSource m_sequences;              // outlives the model sources
    ProgramModelBuilds m_modelBuilds;                     // outlives the model sources
    // What NPC transforms in models read: the player and client variables.
    ClientStoreVariables m_variables;                     // outlives the model sources
    ProgramModelSources m_modelSources;                   // outlives the model components
    ProgramItemViews m_itemViews{[this] { return DefinitionManagerOf(m_host); },
                                 [this] { return m_host.GetLanguageIndex(); }, &ProgramSpriteCache,
                                 [this](std::uint64_t key) {
                                     auto* icons = m_host.PartAs<ItemIconCachePart>(ClientPart::ItemIconCache);
                                     if (ItemIconCache* cache = icons ? icons->GetCache() : nullptr)
                                         cache->Add(key);
                                 },
                                 &m_modelBuilds.GetContext(),
                                 [this] { return m_drawing.GetModelRenderOwner(m_host.GetShaderManager()); }};
    // The world map's side outlives the views (they keep its holder); its textures and texts go to
    // the interface drawing's 2-D renderer.
    GuiWorldMapCanvasBackend m_worldMapBackend{[this] { return m_drawing.GetGui(); }};
    std::unique_ptr<ProgramWorldMapSide> m_worldMap = MakeProgramWorldMapSide(m_host, &m_worldMapBackend);
    // The minimap's side outlives the views; its images go through the same 2-D renderer.
    std::unique_ptr<ui::MiniMapSide> m_miniMap =
        MakeProgramMiniMapSide(m_host, [this] { return dynamic_cast<graphics::GUIManager*>(m_drawing.GetGui()); });
    // Outlives the game views the manager holds.
    ProgramGameViewSide m_gameView{m_host, m_manager, [this] { return m_drawing.GetScaler(); },
                                   [this] { return dynamic_cast<graphics::GUIManager*>(m_drawing.GetGui()); }};
    ui::InterfaceManager m_manager;
    std::unique_ptr<ui::InterfaceCursorSide> m_cursors = MakeProgramCursorSide(m_host, m_manager);
    std::unique_ptr<ui::InterfaceOverlaySide> m_overlays = MakeProgramOverlaySide(m_host);
    ClientInterfaceDrawing m_drawing;
};

// What the developer free camera reads of the controller's keyboard, mouse and first pad: held keys
// through the game's key table (Ctrl and Alt from the modifiers), the middle button and the mouse's
// window position, the pad's sticks, triggers and buttons. Absent devices read as idle.
class ProgramFreeCameraInput final : public render::FreeCameraInput {
public:
    void SetDevices(const InputState* keys, const MouseState* mouse, const GamepadState* pads)
    {
        m_keys = keys;
        m_mouse = mouse;
        m_pads = pads;
    }
    bool IsKeyDown(std::int32_t virtualKey) const override
    {
        if (!m_keys)
            return false;
        if (virtualKey == kFreeCameraControlKey)
            return (m_keys->GetModifiers() & modifier::kCtrl) != 0;
        if (virtualKey == kFreeCameraAltKey)
            return (m_keys->GetModifiers() & modifier::kAlt) != 0;
        const std::int32_t code = GameKeyCode(virtualKey);
        return code != 0 && m_keys->IsHeld(code);
    }
    bool IsMiddleButtonDown() const override { return m_mouse && m_mouse->IsButtonHeld(MouseState::kMiddle); }
    float GetMouseX() const override { return m_mouse ? m_mouse->GetX() : 0.0f; }
    float GetMouseY() const override { return m_mouse ? m_mouse->GetY() : 0.0f; }
    render::FreeCameraPad GetPad() const override
    {
        render::FreeCameraPad pad;
        if (!m_pads)
            return pad;
        pad.leftX = m_pads->GetAxis(0);
        pad.leftY = m_pads->GetAxis(1);
        pad.rightX = m_pads->GetAxis(2);
        pad.rightY = m_pads->GetAxis(3);
        pad.leftTrigger = m_pads->GetTrigger(0);
        pad.rightTrigger = m_pads->GetTrigger(1);
        for (std::int32_t button = 0; button < GamepadState::kButtons; ++button)
            pad.buttons[button] = m_pads->IsButtonHeld(button) ? 1 : 0;
        return pad;
    }

private:
    static constexpr std::int32_t kFreeCameraControlKey = 0x11;
    static constexpr std::int32_t kFreeCameraAltKey = 0x12;

    const InputState* m_keys = nullptr;
    const MouseState* m_mouse = nullptr;
    const GamepadState* m_pads = nullptr;
};

// The client's frame update over the program's parts: the renderer's frame, the first frame's
// screen mode, the audio, the post-processing, the shared sprite-set ids, the shader preload (its
// list asked for once the loading screen has gone), the item-icon preload, the auto-configuration
// and the interfaces, the world-loading, shader, icon and auto-configuration texts, and the world's
// light probes. Steps whose subsystems the program does not have yet are skipped.
class ProgramFrameSides final : public ClientFrameSides {
public:
    explicit ProgramFrameSides(ShellHost& host) : m_host(host), m_shaderPreload(host) {}

    bool Has(FrameStep step) const override
    {
        switch (step) {
        case FrameStep::BeginFrame:
        case FrameStep::Particles:
        case FrameStep::PostProcess: return Renderer() != nullptr;
        case FrameStep::Audio: return m_host.PartAs<AudioManagerPart>(ClientPart::AudioManager) != nullptr;
        case FrameStep::DrawStates:
        case FrameStep::ShaderPreload:
        case FrameStep::Interfaces:
        case FrameStep::StatusTexts:
        case FrameStep::StatusOverlay:
        case FrameStep::WorldPreparation:
        case FrameStep::ReturnStates: return true;
        case FrameStep::FrameTime: return SceneRenderer() != nullptr;
        case FrameStep::FreeCamera: return Scene() != nullptr;
        case FrameStep::Players: return Players() != nullptr;
        case FrameStep::ItemIcons: return IconCachePart() != nullptr;
        case FrameStep::ScreenMode: return m_host.GetPreferences() != nullptr;
        case FrameStep::SharedSettings: return SharedCaches() != nullptr;
        default: return false;
        }
    }
    void BeginFrame(float seconds) override { Renderer()->BeginFrame(seconds); }
    // The status overlay's output state, on the default framebuffer (the render context keeps its
    // back buffer as no target of its own); its vertex-input and pipeline states are its own.
    void TakeDrawStates() override
    {
        if (!m_outputState)
            m_outputState = render::GetOutputStatePool().Allocate();
        if (m_outputState)
            m_outputState->SetRenderTarget(nullptr);
    }
    void StoreFrameTime(std::int64_t nanoseconds) override { SceneRenderer()->SetFrameTimeNs(nanoseconds); }
    void UpdateParticles(float seconds) override { Renderer()->UpdateParticles(seconds); }
    // "WindowMode": full screen on the main window's monitor, else the option set to 2 (not forced).
    std::int32_t GetScreenMode() const override { return m_host.GetPreferences()->graphics.windowMode.GetValue(); }
    bool EnterFullScreen() override { return m_host.GetPreferences()->graphics.windowMode.EnterFullscreen(); }
    void SetScreenMode(std::int32_t mode) override { m_host.GetPreferences()->graphics.windowMode.SetValue(mode); }
    // Polled while "debugcamera" has the free camera on and the console is closed.
    render::FreeCameraController* PollFreeCamera() override
    {
        ClientSceneManager& manager = Scene()->GetManager();
        if (!manager.IsFreeCamera())
            return nullptr;
        const auto* console = m_host.PartAs<ConsolePart>(ClientPart::Console);
        if (console && console->IsWindowOpen())
            return nullptr;
        auto* controller = m_host.PartAs<ControllerPart>(ClientPart::Controller);
        m_freeCameraInput.SetDevices(controller ? controller->GetKeyInput() : nullptr,
                                     controller ? controller->GetMouseInput() : nullptr,
                                     controller ? controller->GetPadInput() : nullptr);
        render::FreeCameraController& freeCamera = manager.GetFreeCameraController();
        freeCamera.SetInput(&m_freeCameraInput);
        freeCamera.Update();
        return &freeCamera;
    }
    // Positional sounds are heard from the local player's place and level once there is one.
    void UpdateAudio(float seconds) override
    {
        m_host.PartAs<AudioManagerPart>(ClientPart::AudioManager)->UpdateFrame(seconds);
        auto* audio = m_host.PartAs<ProgramAudioManagerPart>(ClientPart::AudioManager);
        const shared_ptr<game::Player> local = audio ? LocalPlayerEntityOf(m_host) : shared_ptr<game::Player>();
        if (!local)
            return;
        const game::CoordFine at = local->GetCurrentPosition();
        audio->GetManager().SetListener(static_cast<float>(at.x), static_cast<float>(at.z), at.level);
    }
    void UpdatePostProcess() override { Renderer()->RefreshPostProcess(); }
    void LoadSharedSettings() override { SharedCaches()->LoadDefaultIds(); }
    void PreloadShaderPrograms() override { m_shaderPreload.Run(); }
    void StepItemIcons() override { IconCachePart()->Step(m_host.NowMs()); }
    void UpdatePlayers(std::uint32_t) override { Players()->UpdatePlayersFrame(m_host.NowMs()); }
    void StepAutoConfig(float seconds) override
    {
        if (auto* autoConfig = m_host.PartAs<AutoConfigPart>(ClientPart::AutoConfig))
            autoConfig->Step(seconds);
    }
    void DrawInterfaces(float seconds) override
    {
        if (auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager))
            interfaces->Draw(seconds);
    }
    void DrawWorldTexts() override
    {
        if (ui::InterfaceManager* interfaces = Interfaces())
            interfaces->DrawWorldTextLayer();
    }
    FrameProgress GetProgress() const override
    {
        FrameProgress progress;
        if (auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager)) {
            const ClientSceneManager& manager = scene->GetManager();
            progress.worldLoading = manager.IsLoading();
            progress.worldPercent = manager.GetLoadedPercent();
            progress.worldStage = manager.GetLoadingStageName();
            progress.worldReady = !progress.worldLoading;
        }
        if (ItemIconCachePart* icons = IconCachePart()) {
            if (const ItemIconCache* cache = icons->GetCache()) {
                progress.iconsPresent = true;
                progress.iconsComplete = cache->IsComplete();
                progress.iconsPercent = static_cast<std::uint32_t>(cache->GetProgress());
            }
        }
        progress.shaderPercent = m_shaderPreload.GetShownPercent();
        if (const auto* autoConfig = m_host.PartAs<AutoConfigPart>(ClientPart::AutoConfig)) {
            progress.autoConfigRunning = autoConfig->IsRunning();
            progress.autoConfigPercent = autoConfig->GetProgressPercent();
        }
        return progress;
    }
    // The shader preload step asks for its list itself once the loading screen has gone.
    void RequestShaderPreloadList() override {}
    void DrawStatusOverlay() override
    {
        if (ui::InterfaceManager* interfaces = Interfaces())
            interfaces->DrawStatusLayer();
    }
    bool HasWorldInstance() const override { return CurrentWorld() != nullptr; }
    // The frames that prepare the world capture as many light-probe faces as read-back targets are
    // free and show the squares' lighting at once.
    void PrepareWorld(std::int32_t probeMode, std::uint32_t frameCount) override
    {
        game::World* world = CurrentWorld();
        // The probe faces draw through the game view's scene, ready before its first draw.
        if (world != nullptr && probeMode == 0)
            if (SceneManagerSide* scene = Scene())
                scene->AttachProbeFaces();
        if (world != nullptr)
            game::StepFrameLightProbes(*world, static_cast<std::int32_t>(frameCount),
                                       GetProgramLightProbes().GetFreeTargetCount(), probeMode != 2);
    }
    void ReturnDrawStates() override
    {
        if (m_outputState)
            render::GetOutputStatePool().Free(m_outputState);
        m_outputState = nullptr;
    }

private:
    RendererPart* Renderer() const { return m_host.PartAs<RendererPart>(ClientPart::Renderer); }
    ui::InterfaceManager* Interfaces() const
    {
        auto* part = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        return part ? part->GetManager() : nullptr;
    }
    graphics::Renderer* SceneRenderer() const
    {
        RendererPart* part = Renderer();
        return part ? part->GetSceneRenderer() : nullptr;
    }
    SceneManagerSide* Scene() const { return m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager); }
    PlayerListPart* Players() const { return m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots); }
    game::World* CurrentWorld() const
    {
        auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
        return side ? side->GetHolder().GetCurrentWorld() : nullptr;
    }
    SharedObjectCachesPart* SharedCaches() const
    {
        return m_host.PartAs<SharedObjectCachesPart>(ClientPart::SharedObjectCaches);
    }
    ItemIconCachePart* IconCachePart() const
    {
        auto* icons = m_host.PartAs<ItemIconCachePart>(ClientPart::ItemIconCache);
        return icons && icons->GetCache() ? icons : nullptr;
    }

    ShellHost& m_host;
    ShaderPreloadStep m_shaderPreload;
    ProgramFreeCameraInput m_freeCameraInput;
    render::OutputState* m_outputState = nullptr;  // taken at the frame's start, returned at its end
};

class ProgramFrameView final : public FrameViewPart {
public:
    explicit ProgramFrameView(ShellHost& host)
        : m_sides(host), m_frame(m_sides, host.GetStatusMessage(), [&host] { return host.GetLanguageIndex(); },
                                 &ClientFrame::MonotonicNanoseconds)
    {
    }
    void UpdateFrame(double seconds, std::uint32_t frameCount) override
    {
        m_frame.Update(static_cast<float>(seconds), frameCount);
    }
    void OnMainStateChange(std::int32_t from, std::int32_t to) override { m_frame.OnMainStateChange(from, to); }

private:
    ProgramFrameSides m_sides;
    ClientFrame m_frame;
};

}  // namespace

SubsystemHandle MakeInterfaceManagerPart(ShellHost& host) { return std::make_unique<InterfaceManagerHolder>(host); }

SubsystemHandle MakeFrameViewPart(ShellHost& host) { return std::make_unique<ProgramFrameView>(host); }

}  // namespace kor

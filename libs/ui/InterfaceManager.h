#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/requests/ScriptQueue.h"
#include "ui/ComponentEvents.h"
#include "ui/HookRequest.h"
#include "ui/InterfaceDeviceLink.h"
#include "ui/InterfaceDrawing.h"
#include "ui/InterfaceRegistry.h"
#include "ui/InterfaceSides.h"
#include "ui/InputWalk.h"
#include "ui/SubInterfaceMount.h"
#include "ui/components/ComponentEnums.h"
#include "ui/components/FrameContext.h"
#include "ui/components/InterfaceHost.h"
#include "ui/components/ScrollDragTracker.h"
#include "ui/components/TextInputTarget.h"

#include <array>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kor {
class ContentHashCache;
}

namespace kor::ui {

class AnimationManager;
class ChangeRecords;
class InterfaceAnimationManager;
class Component;
class LayerBase;
class MiniMapSide;
class PagedCarousel;
class WorldMapSide;

// A clip rectangle of the input walk: left, top, right, bottom (exclusive).
struct WalkClip {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Main states the interfaces follow.
enum ClientMainState : std::int32_t {
    kStateLoginScreen = 10,
    kStateLobby = 20,
    kStateGameWorld = 30,
    kStateConnectionLost = 35,
    kStateWaiting = 37,
    kStateLoading = 40,
};

// The runtime of the game's interfaces: the registry, the root interface, the layout pass and the
// hook-request queues. The client calls Update once per 20-ms tick and OnMainStateChanged on every
// main-state change; containers call back through InterfaceHost, the text widgets through WidgetHost
// (keyboard focus, fonts, clipboard), buttons and check boxes through WidgetInputSide (the choices
// held for their click). The client's device link (where there is a renderer) keeps the uniform-buffer
// cache, aged by the render device's presented frames. Everything runs on the main thread.
class InterfaceManager final : public InterfaceHost, public WidgetHost, public WidgetInputSide {
public:
    static constexpr std::int32_t kStatusPriority = 10;
    static constexpr std::uint8_t kHookTargetBegin = 15;
    static constexpr std::uint8_t kHookTargetEnd = 16;
    static constexpr std::uint8_t kHookSizeChanged = 43;
    // The content archives of the interface stylesheets and of the interface animations.
    static constexpr std::int32_t kStylesheetArchive = 60;
    static constexpr std::int32_t kAnimationArchive = 65;

    // client, hooks and records must outlive the manager; resources may be null. nanoClock gives
    // the time in nanoseconds (read at construction and each Update). The client's device link, if it
    // makes one, is kept until the manager is destroyed (unregistered first). With archives, the manager
    // registers the handlers of the stylesheet and animation archives (its own animation manager
    // and the global stylesheet registry take the files) and, when destroyed, leaves both archives
    // without a handler and empties the stylesheet registry.
    InterfaceManager(InterfaceClient& client, HookRunner& hooks, InterfaceRecordSource& records,
                     ComponentResourceSink* resources, std::function<std::int64_t()> nanoClock,
                     InterfaceArchiveSide* archives = nullptr);
    ~InterfaceManager() override;
    InterfaceManager(const InterfaceManager&) = delete;
    InterfaceManager& operator=(const InterfaceManager&) = delete;

    // Once per client tick; lastTick: the last tick of this frame.
    void Update(bool lastTick);
    // The cache of the resampling constants, kept by the device link: the frame side uploads
    // through it. Null without a link.
    kor::ContentHashCache* GetUniformCache() { return m_deviceLink ? &m_deviceLink->GetUniformCache() : nullptr; }
    InterfaceDeviceLink* GetDeviceLink() { return m_deviceLink.get(); }
    // Asks the client again for the services of the frame record (a service made or gone since).
    void RefreshFrameServices();
    // Follows the client's main state: the login and lobby roots, closing on leaving the world, the
    // status texts of states 35, 37 and 40.
    void OnMainStateChanged(std::int32_t oldState, std::int32_t newState);
    // The window's resize notification: the margins again and a forced relayout on the next Update.
    void OnWindowResized();
    // The margins back to none, converted to interface units by the client, and a forced relayout
    // on the next Update (the main window's callback).
    void ResetMargins();

    // The root interface: SetRootInterface names it (the next Update opens it once the definitions
    // are ready); CloseAll unloads it.
    void SetRootInterface(std::int32_t interfaceId);
    void OpenRootInterface();
    void CloseAll();
    // Update step 7: this tick's wheel steps, keys, characters and hook-key records.
    void CollectInput();

    // Targeting: hook 15 is queued on begin, hook 16 on end when the component still exists.
    void BeginTargeting(const kor::shared_ptr<Component>& component, const char* optionText);
    void EndTargeting();
    // The target text of component (empty unless its event mask has a bit of 0x3f800 and the text
    // is not blank).
    const std::string& GetTargetText(const Component& component) const;
    // The cursor of option (0-based) of component, -1 when the option has none or is not allowed.
    std::int32_t GetOptionCursor(const Component& component, std::int32_t option) const;
    // Whether the mini menu may react at (x, y) (screen pixels): inside m_inputRect (edges
    // included) when it is set.
    bool AcceptsMiniMenuAt(std::int32_t x, std::int32_t y) const;

    // The layout pass.
    void ResizeRoot();
    void LayoutChildren(const std::vector<ChildEntry>& list, std::int32_t width, std::int32_t height);
    void LayoutEntries(const std::vector<ChildEntry>& list, std::int32_t width, std::int32_t height, bool allowHook);
    void LayoutComponent(const kor::shared_ptr<Component>& component, bool allowHook, bool layoutSelf);
    void LayoutContainerContent(LayerBase& container, bool allowSizeHook) override;
    void LayoutSingle(const kor::shared_ptr<Component>& component, const kor::shared_ptr<Interface>& owner);

    // The hook-request queues and their drain (Update step 14).
    void RunHookRequests(std::vector<HookRequest>& queue);
    void RunHookRequest(HookRequest& request);
    void DrainHookRequests();

    // Server-set event records: the event-mask message (paramMode false) and the event-parameter
    // message (paramMode true) for sub-indices first..last (-1: the component itself); the record a
    // component answers with; the overrides of a closing interface dropped.
    void SetComponentEvents(std::int32_t packedId, std::int32_t first, std::int32_t last, std::int32_t mask,
                            std::int32_t param, bool paramMode);
    ComponentEvents FindComponentEvents(const Component& component) const;
    void ClearInterfaceEvents(std::int32_t interfaceId);

    // Sub-interface mounts, at most one per parent component (packed id). OpenSubInterface refuses
    // (false, one log line per interface id) a mount of the parent's own interface or of one the
    // parent is mounted under. Closing collects the parent ids it closes in closed; the callers
    // erase them from m_mounts after the whole close.
    bool OpenSubInterface(const kor::shared_ptr<SubInterfaceMount>& mount, bool fromScript);
    void CloseSubInterface(const kor::shared_ptr<SubInterfaceMount>& mount, bool unload, bool quiet);
    void CloseSubInterfaceTree(const kor::shared_ptr<SubInterfaceMount>& mount, bool unload, bool quiet,
                               std::vector<std::int32_t>& closed);
    // Sends message 58 through the message sink (unless sendMessage is false: the caller sends it on
    // its own connection) and closes every modal mount, quietly.
    void CloseModalSubInterfaces(bool sendMessage = true);
    // Moves mount under newParentId (refused like an opening that would cycle).
    void MoveSubInterface(const kor::shared_ptr<SubInterfaceMount>& mount, std::int32_t newParentId);
    // Runs hook 40 or 41 at once on every component of interface id (children and mounted
    // interfaces before their container); false when the interface does not exist.
    bool RaiseHookOnInterface(std::int32_t interfaceId, std::uint8_t hook);
    void RaiseHookOnComponents(const std::vector<ChildEntry>& entries, std::uint8_t hook);
    // Restarts the animation of every model component of interfaceId (their sounds stopped first)
    // while the interface is loaded; one that is not is left unbuilt.
    void ResetModelAnimations(std::int32_t interfaceId);
    // Objects the manager keeps alive for the session; the client reset releases every one.
    void HoldObject(std::shared_ptr<const void> object) { m_heldObjects.push_back(std::move(object)); }
    void ReleaseHeldObjects() { m_heldObjects.clear(); }
    std::size_t GetHeldObjectCount() const { return m_heldObjects.size(); }
    // The open mount under parentId, or null.
    const kor::shared_ptr<SubInterfaceMount>& FindMount(std::int32_t parentId) const;
    // Empties the drag record: the dragged component, its interface and layer, the dragging and
    // window-bounded flags (the frame count and the seen flags stay).
    void ClearDragRecord();

    // Client message 121 for a drop of the drag component on the drop target (nothing unless both
    // exist and a message sink is set).
    void SendDragDropMessage();

    // Drag-scrolling: a press on a component with a drag-scroll hook starts the tracker at (x, y)
    // relative to it; UpdateScrollDrag steps it once a tick (elapsed: ns since the last Update) while
    // held, then glides with momentum, or turns a tap into a press for the next walk; ScrollBy runs
    // hooks 45 (x) and 44 (y) at once.
    void StartScrollDrag(const kor::shared_ptr<Component>& target, std::int32_t x, std::int32_t y);
    void UpdateScrollDrag(std::int64_t elapsed);
    void ScrollBy(std::int32_t dx, std::int32_t dy);
    void SetMiniMenu(MiniMenuSide* menu) { m_miniMenu = menu; }
    MiniMenuSide* GetMiniMenu() const { return m_miniMenu; }
    // The client's world map and minimap: a hit on a component that is not mouse-transparent takes
    // the pointer from them (the world map's hovered flag cleared, the minimap's zoom back to its
    // value of the last Update), and Update's end keeps the minimap's zoom. Null: no such objects.
    void SetMapSides(WorldMapSide* worldMap, MiniMapSide* miniMap)
    {
        m_worldMap = worldMap;
        m_miniMap = miniMap;
    }
    bool m_syntheticPress = false;
    float m_syntheticPressPosition[2] = {0.0f, 0.0f};

    // Two-finger gestures: a touch pair from the touch input (a new pair, a move, or a touch ending:
    // hook 49 on an active gesture), and the per-tick pinch step (hooks 48 horizontal, 47 vertical,
    // run at once, at most 10 steps a tick each).
    void OnTouchPair(const TouchPairInput& pair);
    void UpdateGesture();

    // The input walk, once a tick before the queues drain; the drag step after the drain. Mouse-over
    // search, one pass over a child list, a container's content, a walked component's hooks.
    void ProcessInput(bool lastTickOfFrame);
    bool FindMouseOver(const std::vector<ChildEntry>& list, std::int32_t originX, std::int32_t originY,
                       const WalkClip& clip, float x, float y);
    void WalkComponents(const kor::shared_ptr<Interface>& owner, const std::vector<ChildEntry>& list,
                        std::int32_t originX, std::int32_t originY, const WalkClip& clip, float x, float y,
                        TextInputTarget* focus, bool lastTick, bool occluded);
    void WalkContainer(const kor::shared_ptr<Interface>& owner, const kor::shared_ptr<Component>& container,
                       std::int32_t originX, std::int32_t originY, const WalkClip& clip, float x, float y,
                       TextInputTarget* focus, bool lastTick);
    // The pages of a paged carousel that take input: the active one, with side input its neighbours.
    void WalkCarouselPages(const kor::shared_ptr<Interface>& owner, PagedCarousel& carousel, std::int32_t originX,
                           std::int32_t originY, const WalkClip& clip, float x, float y, TextInputTarget* focus,
                           bool lastTick);
    void RaiseComponentHooks(const kor::shared_ptr<Component>& component, std::int32_t absX, std::int32_t absY,
                             bool pressed, bool held, bool hovered);
    // The keyboard focus (WidgetHost): the focused target's component is held only weakly; a
    // target that refuses the focus does not get it.
    void SetKeyboardFocus(TextInputTarget& target) override;
    void ClearKeyboardFocus() override;
    TextInputTarget* GetKeyboardFocus() const override { return m_keyboardFocus.Get(); }
    // The text widgets' fonts by id and the desktop clipboard (null: no fonts, no clipboard).
    using WidgetFontSource = std::function<kor::shared_ptr<const graphics::FontMetrics>(std::int32_t fontId)>;
    void SetWidgetServices(WidgetFontSource fonts, hal::Clipboard* clipboard);
    kor::shared_ptr<const graphics::FontMetrics> GetFont(std::int32_t fontId) override;
    hal::Clipboard* GetClipboard() override { return m_clipboard; }
    void SetInputState(InputStateSide* input) { m_inputState = input; }
    // The client's change records the change hooks read (null: no change hooks).
    void SetChangeRecords(const ChangeRecords* changes) { m_changes = changes; }
    // Drags: the start on a press, the bounds the event mask asks for, a component's parent (through
    // the mount of its interface at the top), the drawn position and the per-tick step.
    void StartDrag(const kor::shared_ptr<Component>& target, std::int32_t x, std::int32_t y,
                   const kor::shared_ptr<Interface>& owner);
    kor::shared_ptr<Component> ResolveDragLayer(bool& windowBounded);
    kor::shared_ptr<Component> GetParentComponent(const Component& component, const Interface* owner);
    kor::shared_ptr<SubInterfaceMount> FindMountOfInterface(const Component& component, const Interface* owner);
    std::array<float, 2> GetDragPosition() const;
    void UpdateDrag();
    // Whether the walk takes entry into account this tick.
    bool TakesPart(const ChildEntry& entry, const Component* dragLayer) const;

    // Options and widget events: a choice (hook 38 at once, then the option message), the option
    // keys of a walked component, the widgets' events (hooks 50 to 53, value and card messages),
    // an input field's value sent, and the per-tick sweep of the waiting choices and submits.
    void ChooseOption(const kor::shared_ptr<Component>& component, std::int32_t packedId, std::int32_t subIndex,
                      std::int32_t option, std::string_view text, bool fromMenu);
    void CheckOptionKeys(const kor::shared_ptr<Component>& component);
    void DispatchWidgetEvents(const kor::shared_ptr<Component>& component);
    // Whether DispatchWidgetEvents has anything to look at in component: a value control of its own,
    // or the input field, radial overlay or card view kind. The walk asks once per component.
    static bool ReportsWidgetEvents(Component& component);
    void SubmitInput(PendingSubmit& record);
    void SweepInputLists();
    void ForgetDeferredOptions(const Component& component);
    // WidgetInputSide: forgets component's deferred choices; true when it had any.
    bool DropPending(Component& component) override;
    void SendOptionMessage(std::int32_t option, std::int32_t packedId, std::int32_t subIndex, std::int32_t graphicId);
    void SendOptionTextMessage(std::int32_t packedId, std::int32_t subIndex, std::int32_t option, std::string_view text,
                               std::int32_t param);
    void SendValueMessage(std::int32_t packedId, std::int32_t subIndex, std::int32_t value, std::int32_t flag);
    void SendInputTextMessage(std::int32_t packedId, std::int32_t subIndex, std::string_view text);
    void SendCardEventMessage(std::int32_t packedId, std::int32_t subIndex, const std::array<std::int32_t, 4>& values);
    void SendContinue();
    std::vector<DeferredOption> m_deferredOptions;
    std::vector<PendingSubmit> m_pendingSubmits;

    KeyboardFocusSlot m_keyboardFocus;
    kor::weak_ptr<Component> m_mouseOver;
    bool m_pressOutsideFocus = false;
    bool m_focusTaken = false;
    bool m_rightPressed = false;
    InterfaceKeyEvent m_declinedKey{-1, -1, 0, 0, -1};
    std::int32_t m_declinedKeyFrames = 0;
    PadSnapshot m_pad;
    PointerSample m_pointerSample;

    // Where the interfaces send their messages (null: nowhere).
    void SetMessageSink(InterfaceMessageSink* sink) { m_messages = sink; }

    // The delayed-script queue (ticked in Update unless the client is loading) and the scheduling
    // command's entry: the record's id, -1 when delay is not above 0.
    game::ScriptQueue& GetScriptQueue() { return m_scriptQueue; }
    std::int64_t ScheduleScript(const kor::shared_ptr<Component>& component, const game::ScriptReference& script,
                                std::int32_t delay);
    // The client tick number: counts Updates (each client tick runs one); between two Updates the
    // client is in tick GetTickNumber() + 1.
    std::uint32_t GetTickNumber() const { return m_tickNumber; }

    // The interface drawing, once per frame: the trees into the back buffer or an offscreen target
    // (resampled onto the back buffer), the overlays on top, the cursor and the swap interval.
    void Draw(float seconds);
    // The client's own layers, which its frame update draws after the interfaces: the world texts,
    // then (once the frame's status texts are set) the status box. Each goes onto the back buffer in
    // interface units, over everything the interface drawing made.
    void DrawWorldTextLayer();
    void DrawStatusLayer();
    void DrawMountedInterface(std::int32_t packedId, std::int32_t x, std::int32_t y, const Clip& clip,
                              float seconds) override;
    void DrawComponents(const std::vector<ChildEntry>& list, std::int32_t x, std::int32_t y, const Clip& clip,
                        float seconds) override;
    // The dragged component held back by DrawComponents, over everything else.
    void DrawDraggedComponent(std::int32_t clipWidth, std::int32_t clipHeight, float seconds);
    // Shows cursor definition id (-1: the system arrow) unless the pointer is outside the interface.
    void SetCursor(std::int32_t id);
    // Where the dragged component is drawn while it follows the pointer (interface units).
    void GetDragDrawPosition(float& x, float& y) const;
    // Where a list's walk draws the dragged component, met at (x, y) in the list and at (px, py) by
    // its layout: held back to be drawn over everything (once a frame), at the pointer, or there.
    struct DraggedPlace {
        bool heldBack = false;
        std::int32_t x = 0;
        std::int32_t y = 0;
    };
    DraggedPlace PlaceDraggedComponent(Component& component, std::int32_t x, std::int32_t y, std::int32_t px,
                                       std::int32_t py);
    // The sides and record of the drawing; the game-view component reports each frame it is drawn.
    InterfaceDrawing& GetDrawing() { return m_drawing; }
    void MarkGameViewDrawn() { m_drawing.gameViewDrawn = true; }
    // The animations each drawn frame advances: the manager's own (filled from the animation
    // archive) unless another is set (null: none; its owner keeps it alive).
    void SetAnimationManager(AnimationManager* animations) { m_animationManager = animations; }
    AnimationManager* GetAnimationManager() const { return m_animationManager; }
    InterfaceAnimationManager& GetOwnAnimations() { return *m_ownAnimations; }

    InterfaceRegistry& GetInterfaceList() { return m_interfaceList; }
    const kor::shared_ptr<Interface>& GetRootInterface() const { return m_rootInterface; }
    std::int32_t GetRootInterfaceId() const { return m_rootInterfaceId; }
    const FrameContext& GetFrameContext() const { return m_frameContext; }
    // The top-level list of an interface: its root draw order when it has one, else its roots.
    static const std::vector<ChildEntry>& TopLevelList(const Interface& loaded);

    // State the script commands and the walks reach.
    std::int32_t m_windowWidth = -1;
    std::int32_t m_windowHeight = -1;
    std::int32_t m_rootInterfaceId = -1;
    kor::shared_ptr<Interface> m_rootInterface;
    kor::shared_ptr<Component> m_pendingContinue;
    kor::shared_ptr<Component> m_gameView;
    bool m_sceneEnabled = true;
    // The server's minimap switch (off for the states that hide it).
    bool m_minimapEnabled = true;
    bool m_sceneShown = true;
    std::int32_t m_inputRect[4] = {0, 0, 0, 0};
    bool m_hoverHooksEnabled = true;
    std::vector<InterfaceKeyEvent> m_keyEvents;
    std::vector<InterfaceKeyEvent> m_charEvents;
    std::vector<HookKeyRecord> m_hookKeyEvents;
    std::vector<HookRequest> m_hookRequests;
    std::vector<HookRequest> m_hookRequestsFirst;
    std::vector<HookRequest> m_hookRequestsSecond;
    std::unordered_map<std::int32_t, kor::shared_ptr<SubInterfaceMount>> m_mounts;
    // The drag record, the drag-scroll tracker and the two-finger gesture.
    kor::weak_ptr<Component> m_dragComponent;
    kor::weak_ptr<Interface> m_dragInterface;
    kor::weak_ptr<Component> m_dragLayer;
    kor::weak_ptr<Component> m_dropTarget;
    std::int32_t m_dragBounds[4] = {0, 0, 0, 0};
    float m_grabOffset[2] = {0.0f, 0.0f};
    float m_dragOrigin[2] = {0.0f, 0.0f};
    std::int32_t m_dragFrames = 0;
    bool m_dragging = false;
    bool m_dragComponentSeen = false;
    bool m_dragLayerSeen = false;
    bool m_dragDeferred = false;
    float m_dragDrawOrigin[2] = {0.0f, 0.0f};
    bool m_dragInWindow = false;
    ScrollDragTracker m_scrollDrag;
    TouchGesture m_gesture;
    bool m_targeting = false;
    std::int32_t m_targetMask = 0;
    std::int32_t m_targetParam = -1;
    std::string m_targetText;
    std::string m_targetOptionText;
    std::int32_t m_targetCursor = -1;
    std::int32_t m_targetPackedId = -1;
    std::int32_t m_targetSubIndex = -1;
    std::int32_t m_targetGraphic = -1;
    std::int32_t m_defaultCursor = -1;
    // Given to the mini menu's game-view entries whose definition names no cursor.
    std::int32_t m_defaultEntryCursor = -1;
    // A pair scripts set and nothing here interprets.
    std::array<std::int32_t, 2> m_valuePair{-1, -1};
    std::int32_t m_cursor = -1;
    std::int32_t m_secondaryCursor = -1;
    std::int32_t m_shownCursor = -1;
    std::int32_t m_cursorScale = 1;
    std::int32_t m_touchCount = 0;
    std::int32_t m_previousTouchCount = 0;
    std::int64_t m_lastUpdateTime = 0;
    bool m_forceRelayout = false;
    ContentMargins m_viewportOffset;

private:
    std::vector<std::shared_ptr<const void>> m_heldObjects;
    void DrawClientLayer(
        const std::function<void(InterfaceOverlaySide&, const DrawContext&, const ContentMargins&)>& draw);
    void UpdateSteps(bool lastTick);
    // Appends a hook-43 request when component has the hook.
    void QueueSizeHook(const kor::shared_ptr<Component>& component);
    void LayoutList(const std::vector<ChildEntry>& list, std::int32_t width, std::int32_t height, bool allowHook);
    // LayoutComponent's part for a container (layout self false); its type code read once.
    void LayoutContainer(LayerBase& container, bool allowHook);
    void LayoutContent(LayerBase& container, std::uint8_t type, bool allowSizeHook);
    template <class Container>
    void LayoutContentOf(Container& container, std::uint8_t type, bool allowSizeHook);

    InterfaceClient& m_client;
    HookRunner& m_hooks;
    // Erases the closed parent ids whose mount is closed (a script may have mounted anew there).
    void EraseClosedMounts(const std::vector<std::int32_t>& closed);
    // Runs hook of component at once with event ints 1 and 2, the second component and the
    // mouse-event flag (the drag, drag-scroll and gesture hooks); false when it has no such hook.
    bool RunHookNow(const kor::shared_ptr<Component>& component, std::uint8_t hook, std::int32_t value1,
                    std::int32_t value2, const kor::shared_ptr<Component>& second = {});
    // CloseAll's part: every mount closed (unloaded, hook 41 while a root is open).
    void CloseAllMounts();
    // Whether mounting interfaceId under parentId would put an interface inside itself.
    bool MountWouldCycle(std::int32_t interfaceId, std::int32_t parentId) const;
    // MountWouldCycle, logged once per interface id.
    bool RefuseCyclicMount(std::int32_t interfaceId, std::int32_t parentId);

    InterfaceMessageSink* m_messages = nullptr;
    MiniMenuSide* m_miniMenu = nullptr;
    WorldMapSide* m_worldMap = nullptr;
    MiniMapSide* m_miniMap = nullptr;
    InputStateSide* m_inputState = nullptr;
    const ChangeRecords* m_changes = nullptr;
    // The lists the walk is inside, one level per depth: the list and the position in it, or, once
    // a hook ran at once, the copy of the list's rest (their room is kept between ticks).
    struct WalkLevel {
        const std::vector<ChildEntry>* list = nullptr;
        std::size_t index = 0;
        bool copied = false;
        std::vector<ChildEntry> copy;
    };
    std::deque<WalkLevel> m_walkLevels;
    // The input state's single touch point, read once a tick: the window's input stays as it is
    // through the walk.
    std::optional<std::array<float, 2>> m_walkTouchPoint;
    std::size_t m_walkDepth = 0;
    void SnapshotWalk();
    // Runs a hook at once; inside the walk the walked lists are copied first.
    void RunHookAtOnce(HookRequest& request, std::int32_t budget);
    // Keys and characters of this tick to the focused target, in stamp order, until it declines one.
    void DeliverFocusedKeys();
    // The pending press of this tick (a synthetic one first); false when there is none.
    bool PressPosition(float& x, float& y) const;
    // The mini menu is open and not in its scripted mode.
    bool MenuBlocksWalk() const;

    std::vector<std::int32_t> m_refusedMounts;
    ComponentEventTable m_componentEvents;
    game::ScriptQueue m_scriptQueue;
    std::uint32_t m_tickNumber = 0;
    bool m_inUpdate = false;
    InterfaceRegistry m_interfaceList;
    std::function<std::int64_t()> m_nanoClock;
    FrameContext m_frameContext;
    bool m_readyReported = false;
    InterfaceDrawing m_drawing;
    AnimationManager* m_animationManager = nullptr;
    WidgetFontSource m_widgetFonts;
    hal::Clipboard* m_clipboard = nullptr;
    InterfaceArchiveSide* m_archives = nullptr;
    std::unique_ptr<InterfaceDeviceLink> m_deviceLink;
    // Last, so it goes first: its players hold components, which may still call the host.
    std::unique_ptr<InterfaceAnimationManager> m_ownAnimations;
};

// The 16-byte body of message 121: dragged's sub-index (low byte + 128, high byte), the target's
// packed id (int32 little-endian), the target's sub-index (high byte, low byte + 128), dragged's packed
// id (bits 16-23, 24-31, 0-7, 8-15), the target's graphic id (u16 little-endian), dragged's graphic id
// (u16 big-endian).
std::array<std::uint8_t, 16> EncodeDragDropMessage(const Component& dragged, const Component& target);

// The client texts of the interface manager by interface language (0 English, 1 German, 2 French,
// 3 Portuguese, 6 Spanish; 4 and 5 empty); a language outside 0 to 6 reads entry 0.
std::string_view LoadingText(std::int32_t language);
std::string_view ReconnectText(std::int32_t language);
std::string_view WaitText(std::int32_t language);

}  // namespace kor::ui

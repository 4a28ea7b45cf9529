// The interface manager. Sections: client texts; construction; Update; main states and the root
// interface; input collection; targeting and the mini menu's questions. The layout pass is in
// InterfaceLayout.cpp, the hook-request queues in HookQueues.cpp.
#include "ui/InterfaceManager.h"

#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "ui/components/AnimationArchive.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Interface.h"
#include "ui/components/MiniMapView.h"
#include "ui/components/StylesheetArchive.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace kor::ui {
namespace {

using TextTable = std::array<std::string_view, 7>;

// Indexed by the client's interface language, 0 to 6. The three tables share this order, so a
// language must keep the same position in each of them.
constexpr TextTable kLoadingTexts = {
    "Loading - please wait.", "Ladevorgang - bitte warte.", "Chargement en cours. Veuillez patienter.",
    "Carregando. Aguarde.",   "",                           "",
    "Cargando. Por favor, espera.",
};
constexpr TextTable kReconnectTexts = {
    "Please wait - attempting to reestablish.",
    "Bitte warte - es wird versucht, die Verbindung wiederherzustellen.",
    "Veuillez patienter - tentative de r\xc3\xa9tablissement.",
    "Tentando reestabelecer conex\xc3\xa3o. Aguarde.",
    "",
    "",
    "Estamos intentando restablecer la conexi\xc3\xb3n. Por favor, espera.",
};
constexpr TextTable kWaitTexts = {
    "Please wait...", "Bitte warte...", "Veuillez attendre", "Aguarde...", "", "", "Por favor, espera...",
};

// A negative language is tested before the cast to size_t, which would turn it into a huge index.
// Languages 0 to 6 get their own entry as it stands; -1 or 7, for example, gets entry 0.
std::string_view FromTable(const TextTable& table, std::int32_t language)
{
    return language >= 0 && language < static_cast<std::int32_t>(table.size()) ? table[static_cast<std::size_t>(language)]
                                                                               : table[0];
}

bool IsBlankCharacter(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string_view LoadingText(std::int32_t language) { return FromTable(kLoadingTexts, language); }
std::string_view ReconnectText(std::int32_t language) { return FromTable(kReconnectTexts, language); }
std::string_view WaitText(std::int32_t language) { return FromTable(kWaitTexts, language); }

InterfaceManager::InterfaceManager(InterfaceClient& client, HookRunner& hooks, InterfaceRecordSource& records,
                                   ComponentResourceSink* resources, std::function<std::int64_t()> nanoClock,
                                   InterfaceArchiveSide* archives)
    : m_client(client),
      m_hooks(hooks),
      m_interfaceList(&records, resources, nullptr),
      m_nanoClock(std::move(nanoClock)),
      m_archives(archives),
      m_ownAnimations(std::make_unique<InterfaceAnimationManager>())
{
    // The list is constructed with a null factory and gets the real one here, because the callback
    // captures this manager and hands it to every component it creates as part of the environment.
    // The manager must therefore stay at the same address for as long as the list can build.
    m_interfaceList.SetFactory([this](std::uint8_t typeByte, std::int32_t contentKind) {
        return CreateComponent(ComponentEnvironment{this, nullptr}, typeByte, contentKind);
    });
    m_deviceLink = m_client.CreateDeviceLink();
    m_animationManager = m_ownAnimations.get();
    if (m_archives) {
        // Curves (group 0) before the definitions that name them: the groups in archive order.
        m_archives->RegisterArchiveHandler(
            kAnimationArchive, true,
            [animations = m_ownAnimations.get()](std::int32_t group, std::int32_t fileCount, std::int32_t index,
                                                 std::span<const std::uint8_t> bytes) {
                // The handler holds a plain pointer to the animation manager, not a share in it.
                // That works because the destructor unregisters both handlers in its body, before
                // the members are destroyed.
                io::ByteReader reader(bytes);
                animations->DecodeArchiveFile(group, fileCount, index, reader);
            },
            [animations = m_ownAnimations.get()] {
                // Entries of the two tables may be null, so the log counts the filled ones instead
                // of reporting the table sizes.
                const auto decoded = [](const auto& table) {
                    return std::count_if(table.begin(), table.end(), [](const auto& entry) { return entry != nullptr; });
                };
                core::Logger::Get().Write("interface animations loaded: " +
                                              std::to_string(decoded(animations->GetCurves())) + " curves, " +
                                              std::to_string(decoded(animations->GetDefinitions())) + " definitions",
                                          kLogInfo);
            });
    }
    m_keyEvents.reserve(10);
    m_charEvents.reserve(10);
    m_hookKeyEvents.reserve(16);
    m_hookRequests.reserve(16);
    m_hookRequestsFirst.reserve(192);
    m_hookRequestsSecond.reserve(16);
    // Gives the first update that reaches the scroll step a real starting time; from a zero start,
    // its elapsed time would be the whole clock value.
    m_lastUpdateTime = m_nanoClock();
    if (m_client.HasWindow())
        m_viewportOffset = m_client.GetViewportMargins();
    if (m_archives) {
        // Parents are linked once every stylesheet is in, whatever order the groups came in.
        m_archives->RegisterArchiveHandler(
            kStylesheetArchive, false,
            [](std::int32_t group, std::int32_t, std::int32_t, std::span<const std::uint8_t> bytes) {
                io::ByteReader reader(bytes);
                DecodeStylesheetFile(GetStylesheets(), group, reader);
            },
            [] {
                const int refused = LinkStylesheetParents(GetStylesheets());
                core::Logger::Get().Write("interface stylesheets loaded: " +
                                              std::to_string(GetStylesheets().m_entries.size()) + " (" +
                                              std::to_string(refused) + " parent links refused)",
                                          kLogInfo);
            });
    }
    m_frameContext.services = m_client.GetFrameServices();
    m_frameContext.host = this;
    m_frameContext.widgetSide = this;
    m_frameContext.loadingText = LoadingText(m_client.GetInterfaceLanguage());
}

InterfaceManager::~InterfaceManager()
{
    // Forgotten without a word: the focused widget goes with the interfaces below.
    m_keyboardFocus = {};
    if (m_archives) {
        // The handlers go first, so no file or completion call can arrive for the cleared
        // stylesheets or for the animation manager that is about to be destroyed. The stylesheets
        // are reached through GetStylesheets() and are not a member, so they have to be emptied
        // explicitly.
        m_archives->UnregisterArchiveHandler(kStylesheetArchive);
        m_archives->UnregisterArchiveHandler(kAnimationArchive);
        GetStylesheets().Clear();
    }
    // Before the cache goes: no frame of the device may age it afterwards.
    if (m_deviceLink) {
        m_deviceLink->Unregister();
        m_deviceLink.reset();
    }
}

void InterfaceManager::RefreshFrameServices() { m_frameContext.services = m_client.GetFrameServices(); }

void InterfaceManager::OnWindowResized() { ResetMargins(); }

void InterfaceManager::ResetMargins()
{
    m_viewportOffset = m_client.GetViewportMargins();
    // New margins can come with an unchanged window size, and the size comparison in UpdateSteps
    // would then see nothing to do. The flag makes the next update that has a root lay it out
    // anyway.
    m_forceRelayout = true;
}

void InterfaceManager::Update(bool lastTick)
{
    // Advanced before the steps run, so the script queue is passed the number of the update now in
    // progress.
    ++m_tickNumber;
    // A component a script notified the server of is pending until this update: the next one may go.
    m_pendingContinue = {};
    m_inUpdate = true;
    UpdateSteps(lastTick);
    m_inUpdate = false;
}

// Runs one update in a fixed order: pointer and texts, root interface, input, layout, due scripts,
// input processing, hook requests, then drags and gestures. It stops early in two cases. Without a
// root nothing after the input collection happens, and in the loading state the layout is still
// kept current but no script or hook request runs, so queued requests wait for a later update.
void InterfaceManager::UpdateSteps(bool lastTick)
{
    if (lastTick)
        m_frameContext.serviceUrl = m_client.GetServiceUrl();
    const PointerSample pointer = m_client.TakePointerSample();
    m_pointerSample = pointer;
    m_frameContext.pointerX = pointer.x;
    m_frameContext.pointerY = pointer.y;
    // A press needs a sample that came from an event with button 0. A button that is merely still
    // down shows in leftHeld and anyHeld instead.
    m_frameContext.pointerPressed = pointer.fromEvent && pointer.button == 0;
    m_frameContext.leftHeld = pointer.leftHeld;
    m_frameContext.anyHeld = pointer.anyHeld;
    m_frameContext.loadingText = LoadingText(m_client.GetInterfaceLanguage());
    SweepInputLists();
    m_client.StepConsoleFrame();
    // Tried again on each update while there is no root, since OpenRootInterface returns without
    // effect until the definitions are ready. For that reason the root is tested a second time
    // after the input has been collected.
    if (!m_rootInterface)
        OpenRootInterface();
    CollectInput();
    if (!m_rootInterface)
        return;
    const InterfaceSize units = m_client.GetWindowSizeInUnits();
    if (units.width != m_windowWidth || units.height != m_windowHeight || m_forceRelayout) {
        ResizeRoot();
        m_forceRelayout = false;
    }
    // Outside targeting the cursor is chosen afresh in each update. During targeting the one set
    // by BeginTargeting has to last until EndTargeting.
    if (!m_targeting)
        m_cursor = -1;
    if (m_client.GetMainState() == kStateLoading)
        return;
    // Due scripts become plain requests (hook number 0) of the main queue.
    m_scriptQueue.Pass(m_tickNumber, [this](game::ScriptQueue::Entry& entry, const kor::shared_ptr<Component>& component) {
        HookRequest& request = m_hookRequests.emplace_back();
        request.m_scriptId = entry.scriptId;
        request.m_arguments.clear();
        for (const auto& argument : entry.arguments)
            request.m_arguments.push_back(argument);
        request.m_requestValue = PackComponentKey(component->GetPackedId(), component->m_subIndex);
        request.m_component = component;
    });
    ProcessInput(lastTick);
    DrainHookRequests();
    // The old count must be saved before the new one is read. The pair is how the code below
    // notices that the last finger was lifted, for example 1 before and 0 now.
    m_previousTouchCount = m_touchCount;
    m_touchCount = m_client.GetTouchCount();
    const std::int64_t now = m_nanoClock();
    // Nanoseconds since the last update that came this far: the early returns above leave
    // m_lastUpdateTime alone, so the time they skipped is part of the next value.
    const std::int64_t elapsed = now - m_lastUpdateTime;
    m_lastUpdateTime = now;
    UpdateDrag();
    UpdateScrollDrag(elapsed);
    UpdateGesture();
    if (m_touchCount == 0 && m_previousTouchCount > 0)
        m_rightPressed = false;
    if (m_touchCount == 0 && !m_client.IsAnyButtonHeld()) {
        // With no finger down and no button held, a scroll may still be coasting. It is kept while
        // it has momentum and its component is alive; otherwise the record is reset along with the
        // gesture and the drag.
        if (!(m_scrollDrag.momentum && !m_scrollDrag.component.Expired()))
            m_scrollDrag.Reset();
        m_gesture.Reset();
        ClearDragRecord();
    }
    m_client.StepWorldOverlays();
    if (m_miniMap) {
        ClientMiniMap& miniMap = m_miniMap->GetClientMiniMap();
        // Stored at the end of the update, so that the next one can compare its zoom with the
        // value this one finished on.
        miniMap.previousZoom = miniMap.zoom;
    }
}

// Reacts to a change of the client's main state. The login screen and the lobby close everything
// and name a new root, which the next update opens. Entering the game world closes everything too,
// except after a lost connection.
void InterfaceManager::OnMainStateChanged(std::int32_t oldState, std::int32_t newState)
{
    if (newState == kStateLoginScreen || newState == kStateLobby) {
        m_sceneShown = false;
        CloseAll();
        // Must follow CloseAll, which sets the root id to -1 when a root is open and would wipe
        // out the new one.
        if (const std::optional<RootInterfaceIds> ids = m_client.GetRootInterfaceIds())
            SetRootInterface(newState == kStateLoginScreen ? ids->login : ids->lobby);
    } else if (newState == kStateGameWorld && oldState != kStateConnectionLost) {
        CloseAll();  // a reconnection keeps the interfaces
    }
    const std::int32_t language = m_client.GetInterfaceLanguage();
    if (newState == kStateLoading)
        m_client.PostStatus(kStatusPriority, LoadingText(language));
    else if (newState == kStateConnectionLost)
        m_client.PostStatus(kStatusPriority, ReconnectText(language));
    else if (newState == kStateWaiting)
        m_client.PostStatus(kStatusPriority, WaitText(language));
    if ((oldState == kStateLoading || oldState == kStateConnectionLost || oldState == kStateWaiting) &&
        m_client.GetStatusPriority() == kStatusPriority)
        m_client.PostStatus(-1, {});
    // Runs for every state change, so a target choice begun in one state cannot be completed in
    // the next.
    EndTargeting();
}

// Records the id and gives up the current root; nothing is opened here. The move leaves
// m_rootInterface empty, which is what makes UpdateSteps call OpenRootInterface. Unlike CloseAll,
// this does not unload the old interface from the list.
void InterfaceManager::SetRootInterface(std::int32_t interfaceId)
{
    m_rootInterfaceId = interfaceId;
    m_interfaceList.ReleaseInterface(std::move(m_rootInterface));
    m_gameView = {};
}

void InterfaceManager::OpenRootInterface()
{
    if (!m_client.AreDefinitionsReady() || m_rootInterfaceId == -1)
        return;
    m_rootInterface = m_interfaceList.GetInterface(m_rootInterfaceId, false);
    // These calls and the ready report come before the root is tested, so the window appears even
    // when the interface turns out to have no components.
    m_client.ClearAwaitingFirstInterface();
    m_client.UseInterfaceTickRate();
    m_client.ShowWindow();
    if (!m_readyReported) {
        m_readyReported = true;
        m_client.ReportReady();
    }
    if (!m_rootInterface) {
        char line[96];
        std::snprintf(line, sizeof line, "root interface %d has no components; forgotten", m_rootInterfaceId);
        core::Logger::Get().Write(line, kLogWarning);
        // Without this the update would ask for the same missing interface, and log the warning,
        // on each tick. A later SetRootInterface starts a new attempt.
        m_rootInterfaceId = -1;
        return;
    }
    ResizeRoot();
    char line[128];
    std::snprintf(line, sizeof line, "root interface %d opened: %zu components at %dx%d", m_rootInterfaceId,
                  m_rootInterface->m_components.size(), m_windowWidth, m_windowHeight);
    core::Logger::Get().Write(line, kLogInfo);
    // The load hooks run after ResizeRoot, so scripts that read sizes or positions find a finished
    // layout.
    m_hooks.RunInterfaceLoadHooks(m_rootInterface, HookRunner::kLoadHookBudget);
    // Four zeros mean no restriction in AcceptsMiniMenuAt, so a rectangle from the previous root
    // does not limit the new one.
    for (std::int32_t& value : m_inputRect)
        value = 0;
}

void InterfaceManager::CloseAll()
{
    if (m_rootInterface) {
        // Unload needs the id, so it comes before the reset to -1. It also gives up the list's own
        // handle first, which lets the release of m_rootInterface below be the last one and the
        // component table be reused. An id that was set but not opened yet is kept, because this
        // block is skipped without a root.
        m_interfaceList.Unload(m_rootInterfaceId);
        m_rootInterfaceId = -1;
        m_interfaceList.ReleaseInterface(std::move(m_rootInterface));
        m_gameView = {};
    }
    CloseAllMounts();
    m_pendingContinue = {};
}

void InterfaceManager::CollectInput()
{
    // The whole steps go to the interfaces (down is positive there), the fraction stays.
    const float wheel = m_client.GetWheel();
    // Truncation goes towards zero, so both directions behave alike. A wheel of 2.75 gives -2
    // steps and leaves 0.75; a wheel of -1.5 gives 1 step and leaves -0.5, so slow turning adds up
    // to a step over several updates.
    const float whole = std::trunc(wheel);
    m_client.SetWheel(wheel - whole);
    m_frameContext.wheelSteps = -static_cast<std::int32_t>(whole);

    m_keyEvents.clear();
    while (std::optional<InterfaceKeyEvent> event = m_client.TakeKeyEvent())
        m_keyEvents.push_back(*event);
    m_charEvents.clear();
    while (std::optional<InterfaceKeyEvent> event = m_client.TakeCharacterEvent())
        m_charEvents.push_back(*event);
    m_hookKeyEvents.clear();
    const bool captured = m_client.IsSceneCapturingInput();
    // Records are taken from the client even while the scene captures input, and then dropped.
    // Left in place, they would reach the hooks in a burst once the capture ends.
    while (std::optional<HookKeyRecord> record = m_client.TakeHookKeyRecord()) {
        if (!captured)
            m_hookKeyEvents.push_back(*record);
    }
}

// Starts choosing a target for the component. It copies what the choice needs, ids included, and
// keeps no handle, so the component may disappear meanwhile; EndTargeting looks it up again.
void InterfaceManager::BeginTargeting(const kor::shared_ptr<Component>& component, const char* optionText)
{
    if (!component)
        return;
    QueueHookRequest(m_hookRequests, kHookTargetBegin, component);
    m_targeting = true;
    m_targetPackedId = component->GetPackedId();
    // 0xffff marks a component without a sub-index. It becomes -1, which FindAny takes as a
    // request for the component itself and not for a dynamic child.
    m_targetSubIndex = component->m_subIndex == 0xffff ? -1 : component->m_subIndex;
    const ComponentEvents events = FindComponentEvents(*component);
    // Takes the seven bits 11 to 17 of the event mask, moved down to bit 0. A mask of 0x1800 gives
    // 3. The cast to unsigned keeps the sign bit out of the shift.
    m_targetMask = static_cast<std::int32_t>((static_cast<std::uint32_t>(events.mask) >> 11) & 0x7f);
    m_targetParam = events.param;
    m_targetGraphic = component->GetGraphicId();
    m_targetCursor = component->m_targetValue == 0xffff ? -1 : component->m_targetValue;
    const std::string& text = GetTargetText(*component);
    m_targetText = text.empty() ? "null" : text;
    // A null option text leaves the previous one in place.
    if (optionText)
        m_targetOptionText = optionText;
    m_cursor = component->m_targetPointerCursor == 0xffff ? -1 : component->m_targetPointerCursor;
}

void InterfaceManager::EndTargeting()
{
    if (m_targeting) {
        // The component may have been closed since BeginTargeting. Then no end request is queued,
        // but the targeting state is cleared all the same.
        const kor::shared_ptr<Component>& component = m_interfaceList.FindAny(m_targetPackedId, m_targetSubIndex);
        if (component)
            QueueHookRequest(m_hookRequests, kHookTargetEnd, component);
    }
    m_targetGraphic = -1;
    m_cursor = -1;
    m_targeting = false;
}

// Returns a reference, either to the component's own string or to a static empty one, so the
// caller must not keep it beyond the component. The text counts only when the event mask has a
// target bit and at least one character is not blank.
const std::string& InterfaceManager::GetTargetText(const Component& component) const
{
    static const std::string empty;
    if (!(static_cast<std::uint32_t>(FindComponentEvents(component).mask) & Component::kTargetEventMask))
        return empty;
    const std::string& text = component.m_data.m_targetText;
    for (char c : text) {
        if (!IsBlankCharacter(c))
            return text;
    }
    return empty;
}

std::int32_t InterfaceManager::GetOptionCursor(const Component& component, std::int32_t option) const
{
    if (option < 0)
        return -1;
    const auto mask = static_cast<std::uint32_t>(FindComponentEvents(component).mask);
    // Option n is governed by bit n + 1: option 0 by bit 1, option 30 by bit 31. The range test
    // comes first because shifting a 32-bit value by 32 or more is undefined.
    const bool maskAllows = option + 1 < 32 && ((mask >> (option + 1)) & 1);
    // The option is refused only when all three hold: the component has hooks, hook 38 is not
    // among them and the mask does not allow it. A component without hooks goes straight to its
    // cursor list, where a missing entry gives -1.
    if (component.m_hooks && !HasHook(component, 38) && !maskAllows)
        return -1;
    const std::vector<std::int32_t>& cursors = component.m_data.m_optionCursors;
    return static_cast<std::size_t>(option) < cursors.size() ? cursors[static_cast<std::size_t>(option)] : -1;
}

bool InterfaceManager::AcceptsMiniMenuAt(std::int32_t x, std::int32_t y) const
{
    const auto& r = m_inputRect;
    if (r[0] != 0 || r[1] != 0 || r[2] != 0 || r[3] != 0) {
        // The rectangle is x, y, width, height, and both far edges count as inside: x 10 with
        // width 20 accepts 10 to 30. The sums are made in 64 bits so that large values cannot
        // overflow.
        const std::int64_t right = std::int64_t{r[0]} + r[2];
        const std::int64_t bottom = std::int64_t{r[1]} + r[3];
        if (x < r[0] || x > right || y < r[1] || y > bottom)
            return false;
    }
    return true;
}

// Prefers the separate draw order and falls back to the plain root list while that is empty. The
// reference points into the interface and lasts no longer than it does.
const std::vector<ChildEntry>& InterfaceManager::TopLevelList(const Interface& loaded)
{
    return loaded.m_rootDrawOrder.empty() ? loaded.m_roots : loaded.m_rootDrawOrder;
}

}  // namespace kor::ui

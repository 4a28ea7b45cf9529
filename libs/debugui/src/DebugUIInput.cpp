// The input bridge: listeners on the input thread queue events; the main thread hands them to the
// library before each frame (the library is not thread-safe).
#include "debugui/DebugUI.h"

#include "hal/input/InputDevices.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <iterator>

namespace kor {
namespace {

// Events kept while the main thread does not draw frames fast enough; later ones are dropped.
constexpr std::size_t kMaxQueuedInput = 1024;
// The library's mouse buttons.
constexpr int kLibraryLeft = 0;
constexpr int kLibraryRight = 1;
constexpr int kLibraryMiddle = 2;
// Modifier flags among the library keys.
constexpr std::int32_t kModCtrl = 4096;
constexpr std::int32_t kModShift = 8192;
constexpr std::int32_t kModAlt = 16384;
// Library key values from here up map to KeysDown by subtracting this base: key 525 lands in slot
// 13. The three modifier flags lie above the slots, so they are kept as separate flags.
constexpr std::int32_t kFirstNamedKey = 512;
constexpr std::int32_t kKeySlots = 512;

// One run of consecutive key codes, both ends included, that maps to an equally long run of
// library keys starting at libraryFirst. A single key has first equal to last.
struct DebugUIKeyRange {
    std::int32_t first;
    std::int32_t last;
    std::int32_t libraryFirst;
};

// Program key codes (virtual-key codes and the console key 7331) to library keys.
constexpr DebugUIKeyRange kDebugUIKeyTable[] = {
    {8, 8, 523},       {9, 9, 512},       {13, 13, 525},     {27, 27, 526},     {32, 32, 524},
    {16, 16, kModShift}, {17, 17, kModCtrl}, {18, 18, kModAlt}, {19, 19, 611},  {20, 20, 607},
    {44, 44, 610},     {144, 144, 609},   {145, 145, 608},   {33, 33, 517},     {34, 34, 518},
    {35, 35, 520},     {36, 36, 519},     {37, 37, 513},     {38, 38, 515},     {39, 39, 514},
    {40, 40, 516},     {45, 45, 521},     {46, 46, 522},     {48, 57, 536},     {65, 90, 546},
    {91, 91, 530},     {92, 92, 534},     {93, 93, 535},     {96, 105, 612},    {106, 106, 624},
    {107, 107, 626},   {109, 109, 625},   {110, 110, 622},   {111, 111, 623},   {112, 123, 572},
    {186, 186, 601},   {187, 187, 602},   {188, 188, 597},   {189, 189, 598},   {190, 190, 599},
    {191, 191, 600},   {192, 192, 596},   {219, 219, 603},   {220, 220, 604},   {221, 221, 605},
    {7331, 7331, 606},
};

}  // namespace

// Scans the table for the run that holds the key and adds the key's distance from the start of
// that run. Key 57 falls in 48 to 57, which starts at 536, so it gives 536 + 9 = 545.
std::int32_t DebugUI::TranslateKey(std::int32_t key)
{
    for (const DebugUIKeyRange& range : kDebugUIKeyTable) {
        if (key >= range.first && key <= range.last)
            return range.libraryFirst + (key - range.first);
    }
    // Zero marks a key without a library counterpart. Such an event is still queued, but
    // ApplyInputEvent finds it neither a modifier nor in the slot range and changes nothing.
    return 0;
}

// Fills the listener members and hands their addresses to the handler. DisconnectListeners must
// later pass the same addresses, so the members have to stay where they are while connected.
void DebugUI::ConnectListeners()
{
    using Type = QueuedInput::Type;
    // Down and up alternate for each button, so an even index is a press and an odd one a release.
    // The order must match the event kinds that m_onButton[0] to [5] are added to below.
    const int buttons[6] = {kLibraryLeft, kLibraryLeft, kLibraryMiddle, kLibraryMiddle, kLibraryRight, kLibraryRight};
    for (int i = 0; i < 6; ++i) {
        const int button = buttons[i];
        const bool down = i % 2 == 0;
        // Button and direction are captured by value because both are locals of one loop pass,
        // while the listener is called long after it.
        m_onButton[i] = [this, button, down](float x, float y) {
            return QueueInput({Type::Button, down, button, x, y}, true);
        };
    }
    m_onMove = [this](float x, float y) { return QueueInput({Type::Move, false, 0, x, y}, true); };
    m_onWheel = [this](float x, float y, float horizontal, float vertical) {
        return QueueInput({Type::Wheel, false, 0, x, y, horizontal, vertical}, true);
    };
    // Keys are translated here, on the input thread, so the queue already holds library keys. This
    // needs no lock because TranslateKey reads a constant table.
    m_onKeyDown = [this](std::int32_t key) { return QueueInput({Type::Key, true, TranslateKey(key)}, false); };
    m_onKeyUp = [this](std::int32_t key) { return QueueInput({Type::Key, false, TranslateKey(key)}, false); };
    m_onCharacter = [this](std::int32_t code) { return QueueInput({Type::Character, false, code}, false); };

    using hal::InputEvent;
    m_inputHandler.List<InputEvent::LeftDown>().AddOnce(&m_onButton[0]);
    m_inputHandler.List<InputEvent::LeftUp>().AddOnce(&m_onButton[1]);
    m_inputHandler.List<InputEvent::MiddleDown>().AddOnce(&m_onButton[2]);
    m_inputHandler.List<InputEvent::MiddleUp>().AddOnce(&m_onButton[3]);
    m_inputHandler.List<InputEvent::RightDown>().AddOnce(&m_onButton[4]);
    m_inputHandler.List<InputEvent::RightUp>().AddOnce(&m_onButton[5]);
    m_inputHandler.List<InputEvent::PointerMove>().AddOnce(&m_onMove);
    m_inputHandler.List<InputEvent::Wheel>().AddOnce(&m_onWheel);
    m_inputHandler.List<InputEvent::KeyDown>().AddOnce(&m_onKeyDown);
    m_inputHandler.List<InputEvent::KeyUp>().AddOnce(&m_onKeyUp);
    m_inputHandler.List<InputEvent::Character>().AddOnce(&m_onCharacter);
}

// Mirrors ConnectListeners: each listener is taken from the list it was added to, found by its
// address.
void DebugUI::DisconnectListeners()
{
    using hal::InputEvent;
    m_inputHandler.List<InputEvent::LeftDown>().Remove(&m_onButton[0]);
    m_inputHandler.List<InputEvent::LeftUp>().Remove(&m_onButton[1]);
    m_inputHandler.List<InputEvent::MiddleDown>().Remove(&m_onButton[2]);
    m_inputHandler.List<InputEvent::MiddleUp>().Remove(&m_onButton[3]);
    m_inputHandler.List<InputEvent::RightDown>().Remove(&m_onButton[4]);
    m_inputHandler.List<InputEvent::RightUp>().Remove(&m_onButton[5]);
    m_inputHandler.List<InputEvent::PointerMove>().Remove(&m_onMove);
    m_inputHandler.RemoveWheelListener(&m_onWheel);
    m_inputHandler.List<InputEvent::KeyDown>().Remove(&m_onKeyDown);
    m_inputHandler.List<InputEvent::KeyUp>().Remove(&m_onKeyUp);
    m_inputHandler.List<InputEvent::Character>().Remove(&m_onCharacter);
}

// Moves the input handler from the current router to another one; null just detaches it. Passing
// the current router again changes nothing, so the handler is not registered twice.
void DebugUI::AttachInput(hal::InputDevices* router)
{
    if (m_inputRouter == router)
        return;
    // The old router lets go first, so that the handler is not registered with two routers at
    // once.
    if (m_inputRouter)
        m_inputRouter->UnregisterHandler(kInputHandlerName);
    m_inputRouter = router;
    if (router)
        router->RegisterHandler(kInputHandlerName, &m_inputHandler);
}

// Runs in the listeners and returns whether the library wants this kind of input, which the
// listeners pass on as their own result. The library itself is not touched here.
bool DebugUI::QueueInput(const QueuedInput& event, bool mouse)
{
    // Held over the visibility check and the queue change, since ApplyQueuedInput takes the queue
    // under the same lock.
    std::lock_guard lock(m_inputMutex);
    if (!IsVisible()) {
        // Hidden: only where the pointer is matters for the first frame shown again.
        if (event.type == QueuedInput::Type::Move) {
            // Everything older is thrown away, so moves made while hidden cannot pile up: the
            // queue holds the latest position alone.
            m_inputQueue.clear();
            m_inputQueue.push_back(event);
        }
        // A hidden UI consumes nothing, whatever the two flags say.
        return false;
    }
    // A full queue drops the new event, yet the answer below still follows the flags, so what the
    // caller is told does not depend on the queue's length.
    if (m_inputQueue.size() < kMaxQueuedInput)
        m_inputQueue.push_back(event);
    return (mouse ? m_wantsMouse : m_wantsKeyboard).load(std::memory_order_acquire);
}

// Feeds the queued events to the library in order and stops at the first one that has to wait for
// the next frame. Everything behind it waits too, so the order between buttons, keys and
// characters is kept.
void DebugUI::ApplyQueuedInput()
{
    std::vector<QueuedInput> events;
    {
        std::lock_guard lock(m_inputMutex);
        // Taking the whole queue with a swap keeps the lock short; the input thread can go on
        // queuing while the events are applied.
        events.swap(m_inputQueue);
    }
    MakeCurrent();
    ImGuiIO& io = ImGui::GetIO();
    // This library sees only the state at each frame: a press and release within one frame
    // would be lost, so the second change of a button or key waits for the next frame.
    bool buttonChanged[3] = {};
    // Keys already seen in this pass. Unlike buttons they are not compared with the current state,
    // so a repeated press of one key also waits for the next pass.
    std::vector<std::int32_t> keysChanged;
    std::size_t applied = 0;
    for (; applied < events.size(); ++applied) {
        const QueuedInput& event = events[applied];
        // Only a real change counts. A second press event for a button that is already down is
        // applied at once, as it cannot hide anything from the library.
        if (event.type == QueuedInput::Type::Button && io.MouseDown[event.value] != event.down) {
            if (buttonChanged[event.value])
                break;
            buttonChanged[event.value] = true;
        } else if (event.type == QueuedInput::Type::Key && event.value != 0) {
            if (std::find(keysChanged.begin(), keysChanged.end(), event.value) != keysChanged.end())
                break;
            keysChanged.push_back(event.value);
        }
        ApplyInputEvent(event);
    }
    // The rest goes to the front, because events queued in the meantime are newer. This insert
    // does not check the limit, so the queue may pass kMaxQueuedInput for a while; QueueInput then
    // adds nothing until it shrinks.
    if (applied < events.size()) {
        std::lock_guard lock(m_inputMutex);
        m_inputQueue.insert(m_inputQueue.begin(), std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(applied)),
                            std::make_move_iterator(events.end()));
    }
}

void DebugUI::ApplyInputEvent(const QueuedInput& event)
{
    ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
    case QueuedInput::Type::Move:
        io.MousePos = ImVec2(event.x, event.y);
        // With Scroll.y at 50, a pointer that moves 4 up gives 50 - 2 * (-4) = 58, so the contents
        // follow the pointer upwards.
        if (ImGuiWindow* window = m_scrollDragWindow) {
            // Dragging the contents like a touch scroll: twice the pointer's way, against it.
            window->ScrollTarget.x = window->Scroll.x - 2.0f * (event.x - m_lastMouseX);
            window->ScrollTarget.y = window->Scroll.y - 2.0f * (event.y - m_lastMouseY);
            // A ratio of zero puts the target at the top left of the view instead of its centre,
            // and a snap distance of zero keeps the library from pulling it to an edge.
            window->ScrollTargetCenterRatio = ImVec2(0.0f, 0.0f);
            window->ScrollTargetEdgeSnapDist = ImVec2(0.0f, 0.0f);
        }
        // Remembered without a drag as well, so that the first move of a new drag has a position
        // to measure from.
        m_lastMouseX = event.x;
        m_lastMouseY = event.y;
        break;
    case QueuedInput::Type::Button:
        io.MousePos = ImVec2(event.x, event.y);
        io.MouseDown[event.value] = event.down;
        if (event.value != kLibraryLeft)
            break;
        // Any left button event ends the current drag; a press may start a new one just below.
        m_scrollDragWindow = nullptr;
        if (event.down) {
            ImGuiWindow* hovered = m_context->HoveredWindow;
            // Both values come from the last frame the library built. A HoveredId of zero means no
            // item is under the pointer, so pressing a button or slider does not start a scroll.
            if (hovered && m_context->HoveredId == 0) {
                const ImRect& clip = hovered->InnerClipRect;
                // The maximum edges are excluded, and the title bar and scrollbars lie outside
                // this rectangle, so pressing them keeps its usual effect.
                if (event.x >= clip.Min.x && event.y >= clip.Min.y && event.x < clip.Max.x && event.y < clip.Max.y)
                    m_scrollDragWindow = hovered;
            }
        }
        break;
    case QueuedInput::Type::Wheel:
        io.MousePos = ImVec2(event.x, event.y);
        // Added up rather than set, because several wheel events may arrive before one frame.
        io.MouseWheelH += event.horizontal;
        io.MouseWheel += event.vertical;
        break;
    case QueuedInput::Type::Key:
        if (event.value == kModShift)
            io.KeyShift = event.down;
        else if (event.value == kModCtrl)
            io.KeyCtrl = event.down;
        else if (event.value == kModAlt)
            io.KeyAlt = event.down;
        else if (event.value >= kFirstNamedKey && event.value < kFirstNamedKey + kKeySlots)
            io.KeysDown[event.value - kFirstNamedKey] = event.down;
        break;
    case QueuedInput::Type::Character:
        // Zero and negative codes are dropped; the cast would turn a negative one into a huge
        // character code.
        if (event.value > 0)
            io.AddInputCharacter(static_cast<unsigned int>(event.value));
        break;
    }
}

// Releases that arrive while the UI is hidden are not queued, so a button or key held at that
// moment would otherwise stay down in the library. The queue is left as it is.
void DebugUI::ResetHeldInput()
{
    {
        std::lock_guard lock(m_inputMutex);
        m_wantsMouse.store(false);
        m_wantsKeyboard.store(false);
    }
    m_menuBarHeight.store(0, std::memory_order_release);
    // The drag ends here too, as the release that would end it may not arrive.
    m_scrollDragWindow = nullptr;
    MakeCurrent();
    ImGuiIO& io = ImGui::GetIO();
    std::fill(std::begin(io.MouseDown), std::end(io.MouseDown), false);
    std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
    io.KeyShift = io.KeyCtrl = io.KeyAlt = io.KeySuper = false;
}

}  // namespace kor

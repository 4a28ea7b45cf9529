#pragma once

#include "hal/input/InputHandler.h"
#include "hal/input/PointerState.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kor::hal {

class InputWindow;
class PadSource;
struct WindowInputEvent;

// The key that opens the developer console on a keyboard layout: the key left of 1. layout carries
// the language id in its high 16 bits (primary language in bits 16..25, sub-language in 26..31).
std::int32_t ConsoleKeyForLayout(std::uint32_t layout);

// The input router: every keyboard, mouse, pad, touch and device event of the process passes
// through here to the input handlers. Named handlers (the console as "2console", the debug UI) see
// chain events first, in name order, and stop them by consuming; then the current handler sees them.
// Events that reach the current handler alone skip the named ones.
//
// Threads: window events arrive on the input thread; pads and touch-observer ticks on the main thread.
// The chain and the named handlers are guarded by a recursive mutex, held while chain subscribers run
// so that they may re-enter the router; current-handler events take only their list's mutex. Lock
// order: a handler's touch mutex, the router's mutex, a list's mutex.
class InputDevices {
public:
    static constexpr const char* kConsoleHandlerName = "2console";

    InputDevices();
    InputDevices(const InputDevices&) = delete;
    InputDevices& operator=(const InputDevices&) = delete;
    virtual ~InputDevices();

    // Keyboard (overridden by the client for the console key). A key down runs the chain, then marks
    // the key held unless a named handler consumed it; a key up marks it released, then runs the chain.
    virtual void OnKeyDown(std::int32_t key);
    virtual void OnKeyUp(std::int32_t key);
    virtual void OnChar(std::int32_t code);

    // Buttons record the process-wide held flag and position (GlobalPointer) before they dispatch.
    void OnLeftDown(float x, float y);
    void OnLeftUp(float x, float y);
    void OnMiddleDown(float x, float y);
    void OnMiddleUp(float x, float y);
    void OnRightDown(float x, float y);
    void OnRightUp(float x, float y);
    // Stores the router's pointer position, runs the chain, and stores the process-wide position
    // unless a named handler consumed the move.
    void OnPointerMove(float x, float y);
    // Steps at the router's last pointer position.
    void OnWheel(float horizontalSteps, float verticalSteps);
    void OnTouchDown(std::uint64_t id, float x, float y);
    void OnTouchMove(std::uint64_t id, float x, float y);
    void OnTouchUp(std::uint64_t id, float x, float y);
    // Offers a touch press to every named handler and then to the current one, whatever they answer.
    void RaiseTouchPress(std::uint64_t id, float x, float y);
    void RaiseDeviceArrival();
    // The window's mouse hook: chain events; true when consumed.
    bool OnHookedMouseButton(std::int32_t x, std::int32_t y, std::uint32_t message, std::uint32_t flags);
    bool OnHookedMouseMove(std::int32_t x, std::int32_t y, std::uint32_t message, std::uint32_t flags);

    // Makes handler the default and the current one (the client's own handler); null clears both.
    void SetDefaultHandler(InputHandler* handler);
    InputHandler* GetDefaultHandler() const { return m_default.load(std::memory_order_acquire); }
    InputHandler* GetCurrentHandler() const { return m_current.load(std::memory_order_acquire); }
    // Enters handler under name, replacing an earlier handler of that name.
    void RegisterHandler(const std::string& name, InputHandler* handler);
    void RegisterConsoleListener(InputHandler* handler);
    // Removes the handler of that name; absent does nothing. Returns when no chain uses it any more
    // (a chain on this same thread skips it from then on).
    void UnregisterHandler(const std::string& name);
    // The console closed: the selection drops its last console entry and chooses the current handler
    // again (the default handler when nothing is selected).
    void ReleaseConsole();

    // Translates one window event into router events (input thread). True when the event is handled
    // and needs no further treatment. window may be null (no focus or capture requests then).
    bool HandleWindowMessage(const WindowInputEvent& event, InputWindow* window);
    // Focus loss: releases every held key in ascending order (through OnKeyUp), empties the held-key
    // table, then releases the left, middle and right buttons that are held at the last position.
    void ReleaseAllKeys();
    std::int32_t GetConsoleKey() const { return m_consoleKey.load(std::memory_order_acquire); }
    // Window events handed to HandleWindowMessage so far, any kind (the frame loop's sign that the
    // user did something). Any thread.
    std::uint64_t GetWindowEventCount() const { return m_windowEvents.load(std::memory_order_relaxed); }
    PointerPosition GetPointerPosition() const { return m_pointer.GetPosition(); }

    // The pads to poll; null (the start) means no pad interface. Main thread; source outlives its use.
    void SetPadSource(PadSource* source) { m_padSource = source; }
    // Main thread, once per pass of the frame loop after the touch observers ticked.
    void PollGamepads();
    void SetPadAxis(int pad, int axis, std::int16_t value);
    void SetPadTrigger(int pad, int trigger, std::uint8_t value);
    // Main thread, once per pass of the frame loop: ticks the current handler's touch observers.
    void TickTouchObservers();

protected:
    // Called at the end of ReleaseAllKeys, on the input thread.
    virtual void OnAllKeysReleased() {}

private:
    struct ChainResult {
        bool consumed = false;
        bool byNamed = false;
    };

    class ChainWalk;

    template <InputEvent E, class... A>
    ChainResult RaiseChain(A... args);
    template <InputEvent E, class... A>
    bool RaiseCurrent(A... args);
    void LeaveChain();
    void MakeCurrent(InputHandler* handler);

    std::atomic<InputHandler*> m_current{nullptr};
    std::atomic<InputHandler*> m_default{nullptr};
    std::recursive_mutex m_lock;
    // Guarded by m_lock. An unregistration during a chain walk leaves a null entry that the outermost
    // walk erases, so the walk's iterators stay valid.
    std::map<std::string, InputHandler*> m_named;
    std::vector<std::string> m_selection;
    int m_chainDepth = 0;
    bool m_namedHasHoles = false;

    PointerState m_pointer;  // only the position is used: the router's last pointer position
    std::atomic<std::int32_t> m_consoleKey;
    std::atomic<std::uint64_t> m_windowEvents{0};
    PadSource* m_padSource = nullptr;
};

}  // namespace kor::hal

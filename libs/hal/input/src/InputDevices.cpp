/*
 * Routes raw input events to input handlers and keeps the shared key and pointer state in step
 * with them. Keys, characters, the left button, moves, the wheel and hooked mouse events walk the
 * named handlers first and reach the current handler if none consumes them. Middle and right
 * buttons, touches and device arrival go straight to the current handler. Registration, selection
 * and the walks share one mutex, while the current handler is an atomic pointer that direct
 * dispatch reads without it.
 */
#include "hal/input/InputDevices.h"

#include "hal/input/HeldKeyTable.h"
#include "hal/input/KeyCodes.h"
#include "hal/input/src/InputDevicesDispatch.h"

#include <algorithm>

namespace kor::hal {

InputDevices::InputDevices() : m_consoleKey(kKeyOem8) {}

InputDevices::~InputDevices() = default;

void InputDevices::OnKeyDown(std::int32_t key)
{
    // Held across both the dispatch and the marking. RaiseChain locks the same mutex again, so it
    // has to be recursive.
    std::lock_guard lock(m_lock);
    ChainResult result = RaiseChain<InputEvent::KeyDown>(key);
    // A key that a named handler consumed is not marked held; one consumed by the current handler
    // still is.
    if (!result.byNamed)
        HeldKeys().MarkHeld(key);
}

void InputDevices::OnKeyUp(std::int32_t key)
{
    // Released before dispatch, and whoever consumes the event, so handlers already see the key as
    // up and no key stays held because a named handler took its release.
    HeldKeys().MarkReleased(key);
    RaiseChain<InputEvent::KeyUp>(key);
}

void InputDevices::OnChar(std::int32_t code) { RaiseChain<InputEvent::Character>(code); }

void InputDevices::OnLeftDown(float x, float y)
{
    // Position and button state are written before dispatch, so handlers that read the global
    // pointer see this event's values.
    GlobalPointer().SetPosition(x, y);
    GlobalPointer().SetHeld(PointerButton::Left, true);
    RaiseChain<InputEvent::LeftDown>(x, y);
}

void InputDevices::OnLeftUp(float x, float y)
{
    GlobalPointer().SetPosition(x, y);
    GlobalPointer().SetHeld(PointerButton::Left, false);
    RaiseChain<InputEvent::LeftUp>(x, y);
}

void InputDevices::OnMiddleDown(float x, float y)
{
    GlobalPointer().SetPosition(x, y);
    GlobalPointer().SetHeld(PointerButton::Middle, true);
    RaiseCurrent<InputEvent::MiddleDown>(x, y);
}

void InputDevices::OnMiddleUp(float x, float y)
{
    GlobalPointer().SetPosition(x, y);
    GlobalPointer().SetHeld(PointerButton::Middle, false);
    RaiseCurrent<InputEvent::MiddleUp>(x, y);
}

void InputDevices::OnRightDown(float x, float y)
{
    GlobalPointer().SetPosition(x, y);
    GlobalPointer().SetHeld(PointerButton::Right, true);
    RaiseCurrent<InputEvent::RightDown>(x, y);
}

void InputDevices::OnRightUp(float x, float y)
{
    GlobalPointer().SetPosition(x, y);
    GlobalPointer().SetHeld(PointerButton::Right, false);
    RaiseCurrent<InputEvent::RightUp>(x, y);
}

void InputDevices::OnPointerMove(float x, float y)
{
    // The router's own position follows every move, but the global one is left alone when a named
    // handler consumes the move. OnWheel reads the router's own, so wheel events carry the latest
    // position either way.
    m_pointer.SetPosition(x, y);
    ChainResult result = RaiseChain<InputEvent::PointerMove>(x, y);
    if (!result.byNamed)
        GlobalPointer().SetPosition(x, y);
}

void InputDevices::OnWheel(float horizontalSteps, float verticalSteps)
{
    PointerPosition at = m_pointer.GetPosition();
    RaiseChain<InputEvent::Wheel>(at.x, at.y, horizontalSteps, verticalSteps);
}

void InputDevices::OnTouchDown(std::uint64_t id, float x, float y)
{
    if (InputHandler* current = GetCurrentHandler())
        current->TouchDown(id, x, y);
}

void InputDevices::OnTouchMove(std::uint64_t id, float x, float y)
{
    if (InputHandler* current = GetCurrentHandler())
        current->TouchMove(id, x, y);
}

void InputDevices::OnTouchUp(std::uint64_t id, float x, float y)
{
    if (InputHandler* current = GetCurrentHandler())
        current->TouchUp(id, x, y);
}

void InputDevices::RaiseTouchPress(std::uint64_t id, float x, float y)
{
    std::lock_guard lock(m_lock);
    // While the walk is counted, UnregisterHandler empties entries instead of erasing them, so a
    // handler may unregister itself or another without invalidating this loop.
    ChainWalk walk(*this);
    // Results are ignored here: unlike RaiseChain, each named handler gets the press and so does
    // the current one.
    for (auto& [name, handler] : m_named) {
        if (handler)
            handler->Raise<InputEvent::TouchPress>(id, x, y);
    }
    if (InputHandler* current = GetCurrentHandler())
        current->Raise<InputEvent::TouchPress>(id, x, y);
}

void InputDevices::RaiseDeviceArrival() { RaiseCurrent<InputEvent::DeviceArrival>(); }

bool InputDevices::OnHookedMouseButton(std::int32_t x, std::int32_t y, std::uint32_t message, std::uint32_t flags)
{
    return RaiseChain<InputEvent::HookedMouseButton>(x, y, message, flags).consumed;
}

bool InputDevices::OnHookedMouseMove(std::int32_t x, std::int32_t y, std::uint32_t message, std::uint32_t flags)
{
    return RaiseChain<InputEvent::HookedMouseMove>(x, y, message, flags).consumed;
}

void InputDevices::SetDefaultHandler(InputHandler* handler)
{
    std::lock_guard lock(m_lock);
    m_default.store(handler, std::memory_order_release);
    MakeCurrent(handler);
}

void InputDevices::RegisterHandler(const std::string& name, InputHandler* handler)
{
    if (!handler)
        return;
    // The handler knows its router before a walk can find it in the map.
    handler->SetRouter(this);
    std::lock_guard lock(m_lock);
    // An existing entry of this name is replaced. During a walk this also refills an emptied
    // entry, which LeaveChain then keeps.
    m_named[name] = handler;
}

void InputDevices::RegisterConsoleListener(InputHandler* handler) { RegisterHandler(kConsoleHandlerName, handler); }

void InputDevices::UnregisterHandler(const std::string& name)
{
    std::lock_guard lock(m_lock);
    auto it = m_named.find(name);
    if (it == m_named.end())
        return;
    if (m_chainDepth > 0) {
        // A walk may be standing on this entry, so it is only emptied; LeaveChain erases it when
        // the outermost walk ends.
        it->second = nullptr;
        m_namedHasHoles = true;
    } else {
        m_named.erase(it);
    }
}

void InputDevices::ReleaseConsole()
{
    std::lock_guard lock(m_lock);
    auto last = std::find(m_selection.rbegin(), m_selection.rend(), kConsoleHandlerName);
    // Erases the console's latest selection only. With selections A, console, B, console, last
    // refers to index 3, next moves to index 2 and base() gives the forward iterator to index 3,
    // leaving A, console, B.
    if (last != m_selection.rend())
        m_selection.erase(std::next(last).base());
    // The default handler takes over when no selection remains or the newest one names a handler
    // that is no longer registered.
    InputHandler* next = GetDefaultHandler();
    if (!m_selection.empty()) {
        auto named = m_named.find(m_selection.back());
        if (named != m_named.end() && named->second)
            next = named->second;
    }
    MakeCurrent(next);
}

void InputDevices::LeaveChain()
{
    // Nested walks only lower the depth, since an outer loop still holds an iterator into the map.
    if (--m_chainDepth == 0 && m_namedHasHoles) {
        std::erase_if(m_named, [](const auto& entry) { return entry.second == nullptr; });
        m_namedHasHoles = false;
    }
}

void InputDevices::MakeCurrent(InputHandler* handler)
{
    // The router is set before the pointer is published, so a thread that loads the new current
    // handler finds it ready. Null is allowed and leaves no current handler.
    if (handler)
        handler->SetRouter(this);
    m_current.store(handler, std::memory_order_release);
}

void InputDevices::TickTouchObservers()
{
    if (InputHandler* current = GetCurrentHandler())
        current->TickTouchObservers();
}

}  // namespace kor::hal

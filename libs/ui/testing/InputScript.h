#pragma once

#include "ui/InterfaceManager.h"
#include "ui/testing/InterfaceFakes.h"

#include <cstdint>
#include <vector>

namespace kor::ui::testing {

// Scripted input for interface scenarios, fed to the fake client the way the client controller feeds
// the interface manager: a press is reported once, on the next tick, while its button stays held
// until released; wheel steps and keys (with their time stamps) are taken by the next tick. Tick
// steps one client tick and answers the hooks that ran in it, in order, with their event values.
class InputScript {
public:
    InputScript(InterfaceManager& manager, FakeInterfaceClient& client, RecordingHookRunner& hooks)
        : m_manager(manager), m_client(client), m_hooks(hooks)
    {
    }

    InputScript& Move(float x, float y)
    {
        m_client.m_pointer.x = x;
        m_client.m_pointer.y = y;
        return *this;
    }
    // A press of button (0 left, 1 middle, 2 right) at the pointer; the button stays held.
    InputScript& Press(std::int32_t button = 0)
    {
        m_client.m_pointer.fromEvent = true;
        m_client.m_pointer.button = button;
        m_client.m_pointer.anyHeld = true;
        if (button == 0)
            m_client.m_pointer.leftHeld = true;
        return *this;
    }
    InputScript& Release()
    {
        m_client.m_pointer.leftHeld = false;
        m_client.m_pointer.anyHeld = false;
        return *this;
    }
    // Wheel steps as the window reports them (the interfaces see them with the sign inverted).
    InputScript& Wheel(float steps)
    {
        m_client.m_wheel += steps;
        return *this;
    }
    InputScript& Key(std::int32_t key, std::uint64_t stamp, std::uint32_t modifiers = 0)
    {
        m_client.m_keys.push_back({key, 0, modifiers, stamp, key});
        return *this;
    }
    InputScript& Character(std::int32_t character, std::uint64_t stamp, std::uint32_t modifiers = 0)
    {
        m_client.m_characters.push_back({-1, character, modifiers, stamp, -1});
        return *this;
    }
    InputScript& Touches(std::int32_t count)
    {
        m_client.m_touches = count;
        return *this;
    }

    // One client tick (the last of its frame); the hooks run in it.
    std::vector<RecordingHookRunner::Run> Tick()
    {
        const std::size_t before = m_hooks.m_runs.size();
        m_manager.Update(true);
        m_client.m_pointer.fromEvent = false;  // the press ring moved on
        return {m_hooks.m_runs.begin() + static_cast<std::ptrdiff_t>(before), m_hooks.m_runs.end()};
    }
    // The hook numbers of one tick.
    std::vector<std::uint8_t> TickHooks()
    {
        std::vector<std::uint8_t> hooks;
        for (const RecordingHookRunner::Run& run : Tick())
            hooks.push_back(run.hook);
        return hooks;
    }

private:
    InterfaceManager& m_manager;
    FakeInterfaceClient& m_client;
    RecordingHookRunner& m_hooks;
};

}  // namespace kor::ui::testing

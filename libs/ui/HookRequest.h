#pragma once

#include "core/SharedPtr.h"
#include "ui/components/HookTable.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kor::ui {

class Component;

// One request to run a component's hook script, queued by the interface manager and handed to the
// script runner: the hook's script and arguments, the component's 64-bit key (packed id low, sub-index
// + 1 high), its handle and the event values the script's placeholders take. Main thread.
struct HookRequest {
    std::uint8_t hook = 0;  // the hook (event) number the request is for
    ScriptHook script;
    std::uint64_t key = 0;
    kor::shared_ptr<Component> component;
    kor::shared_ptr<Component> secondComponent;  // the drop target of a drag
    std::array<std::int32_t, 12> eventInts{};    // [n]: what placeholder 0x80000000 + n receives
    std::string optionText;                      // "event_opbase"
    std::string eventText;                       // "event_text"
    std::int32_t extra = 0;
    bool mouseEvent = false;
    bool cancelled = false;  // a cancelled request is dropped when it comes to run
};

// Appends the plain request (key and handle only) for hook of component to queue; false, with
// nothing queued, when the component is missing or has no such hook.
bool QueueHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook, const kor::shared_ptr<Component>& component);

// Whether component's hook record has a runnable hook.
bool HasHook(const Component& component, std::uint8_t hook);

}  // namespace kor::ui

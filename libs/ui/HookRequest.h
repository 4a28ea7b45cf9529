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
    std::int32_t depth = 0;  // how many hook scripts deep it was asked for (its script runs that deep)
};

// Appends the plain request (key and handle only) for hook of component to queue; false, with
// nothing queued, when the component is missing or has no such hook.
bool QueueHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook, const kor::shared_ptr<Component>& component);

// The builders of the walks. Each appends the request for hook of component with the given event
// values and answers it, or null (nothing queued) when the component is missing or lacks the hook.
// With components: event ints 1 and 2 and the mouse-event flag (the drag start cancels these).
HookRequest* QueueHookRequestWithComponents(std::vector<HookRequest>& queue, std::uint8_t hook,
                                            const kor::shared_ptr<Component>& component, std::int32_t value1,
                                            std::int32_t value2);
// Pointer: event ints 8 and 9.
HookRequest* QueueMouseHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                                   const kor::shared_ptr<Component>& component, std::int32_t x, std::int32_t y);
// Key: event ints 10 (key code) and 11 (character).
HookRequest* QueueKeyHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                                 const kor::shared_ptr<Component>& component, std::int32_t keyCode,
                                 std::int32_t character);
// The variant whose character is a 16-bit number.
HookRequest* QueueKeyHookRequest16(std::vector<HookRequest>& queue, std::uint8_t hook,
                                   const kor::shared_ptr<Component>& component, std::int32_t keyCode,
                                   std::uint16_t character);
// Character: event int 11.
HookRequest* QueueCharHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                                  const kor::shared_ptr<Component>& component, std::int32_t character);
// Text: event int 1 and the event text.
HookRequest* QueueTextHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                                  const kor::shared_ptr<Component>& component, std::int32_t value1,
                                  std::string text);

// Whether component's hook record has a runnable hook.
bool HasHook(const Component& component, std::uint8_t hook);

}  // namespace kor::ui

#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/requests/ScriptRequest.h"
#include "ui/components/HookTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::ui {

class Component;

// One request to run a component's hook script, queued by the interface manager and handed to the
// script runner as it stands: the runner's request (the hook's script and arguments, the
// component's 64-bit key as the subject, its handle and the event values the placeholders take)
// with the hook (event) number it was made for, which only the interfaces read. Main thread.
struct HookRequest : game::ScriptRequest {
    std::uint8_t hook = 0;
};

// Points request at hook's script: its id and a copy of its arguments.
void SetHookScript(HookRequest& request, const ScriptHook& hook);
// The hook's script as the request makers take it: its id and a copy of its arguments.
game::ScriptReference MakeScriptReference(const ScriptHook& hook);

// Appends the plain request (key and handle only) for hook of component to queue; false, with
// nothing queued, when the component is missing or has no such hook.
bool QueueHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook, const kor::shared_ptr<Component>& component);

// The builders of the walks. Each appends the request for hook of component with the given event
// values and answers it, or null (nothing queued) when the component is missing or lacks the hook.
// With components: event values 1 and 2 and the event flag (the drag start cancels those set).
HookRequest* QueueHookRequestWithComponents(std::vector<HookRequest>& queue, std::uint8_t hook,
                                            const kor::shared_ptr<Component>& component, std::int32_t value1,
                                            std::int32_t value2, bool eventFlag = true);
// Pointer: event values 3 and 4.
HookRequest* QueueMouseHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                                   const kor::shared_ptr<Component>& component, std::int32_t x, std::int32_t y);
// Key: event values 5 (key code) and 6 (character).
HookRequest* QueueKeyHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                                 const kor::shared_ptr<Component>& component, std::int32_t keyCode,
                                 std::int32_t character);
// The variant whose character is a 16-bit number.
HookRequest* QueueKeyHookRequest16(std::vector<HookRequest>& queue, std::uint8_t hook,
                                   const kor::shared_ptr<Component>& component, std::int32_t keyCode,
                                   std::uint16_t character);
// Character: event value 6.
HookRequest* QueueCharHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                                  const kor::shared_ptr<Component>& component, std::int32_t character);
// Text: event value 1 and the event text.
HookRequest* QueueTextHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                                  const kor::shared_ptr<Component>& component, std::int32_t value1,
                                  std::string text);

// Whether component's hook record has a runnable hook.
bool HasHook(const Component& component, std::uint8_t hook);

}  // namespace kor::ui

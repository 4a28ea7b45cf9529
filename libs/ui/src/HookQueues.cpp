/*
 * Builds script requests from component hooks, keeps them in queues and runs them in batches, and
 * adds delayed scripts to the script queue. The Queue functions share AppendHookRequest, which
 * finds the hook's script and adds an entry, and differ in the values they put in it.
 * DrainHookRequests empties the manager's three queues in a fixed order through RunHookRequests,
 * and RunHookRequest checks each entry once more before its script runs.
 */
#include "ui/HookRequest.h"
#include "ui/InterfaceManager.h"

#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"
#include "ui/components/LayerBase.h"

#include <limits>
#include <utility>

namespace kor::ui {

bool HasHook(const Component& component, std::uint8_t hook)
{
    return component.m_hooks && component.m_hooks->m_table.Find(hook) != nullptr;
}

// Replaces script and arguments and leaves the rest of the request alone; the old arguments are
// cleared first, or a reused request would pass both sets.
void SetHookScript(HookRequest& request, const ScriptHook& hook)
{
    request.m_scriptId = hook.scriptId;
    request.m_arguments.clear();
    for (const kor::Variant& argument : hook.arguments)
        request.m_arguments.push_back(argument);
}

game::ScriptReference MakeScriptReference(const ScriptHook& hook)
{
    game::ScriptReference reference;
    reference.scriptId = hook.scriptId;
    for (const kor::Variant& argument : hook.arguments)
        reference.arguments.push_back(argument);
    return reference;
}

namespace {

// Appends the request for hook of component that make builds from the hook's script, the
// component's 64-bit key and its handle; null when the component is missing or lacks the hook.
template <class Maker>
HookRequest* AppendHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                               const kor::shared_ptr<Component>& component, Maker make)
{
    // Both checks come before the append, so a missing component or hook leaves the queue as it
    // was.
    if (!component || !component->m_hooks)
        return nullptr;
    const ScriptHook* script = component->m_hooks->m_table.Find(hook);
    if (!script)
        return nullptr;
    HookRequest& request = queue.emplace_back();
    static_cast<game::ScriptRequest&>(request) =
        make(MakeScriptReference(*script), PackComponentKey(component->GetPackedId(), component->m_subIndex), component);
    request.hook = hook;
    // Points into the vector, so it holds only until the queue next grows or is emptied; further
    // fields must be set before that.
    return &request;
}

using Reference = const game::ScriptReference&;
using Handle = kor::shared_ptr<Component>;

}  // namespace

bool QueueHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook, const kor::shared_ptr<Component>& component)
{
    return AppendHookRequest(queue, hook, component, [](Reference reference, std::uint64_t key, Handle handle) {
               return game::ScriptRequest(reference, key, std::move(handle), 0);
           }) != nullptr;
}

HookRequest* QueueHookRequestWithComponents(std::vector<HookRequest>& queue, std::uint8_t hook,
                                            const kor::shared_ptr<Component>& component, std::int32_t value1,
                                            std::int32_t value2, bool eventFlag)
{
    return AppendHookRequest(queue, hook, component, [&](Reference reference, std::uint64_t key, Handle handle) {
        return game::ScriptRequest::WithValues1And2(reference, key, std::move(handle), value1, value2, eventFlag);
    });
}

HookRequest* QueueMouseHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                                   const kor::shared_ptr<Component>& component, std::int32_t x, std::int32_t y)
{
    return AppendHookRequest(queue, hook, component, [&](Reference reference, std::uint64_t key, Handle handle) {
        return game::ScriptRequest::WithValues3And4(reference, key, std::move(handle), x, y);
    });
}

HookRequest* QueueKeyHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                                 const kor::shared_ptr<Component>& component, std::int32_t keyCode,
                                 std::int32_t character)
{
    return AppendHookRequest(queue, hook, component, [&](Reference reference, std::uint64_t key, Handle handle) {
        // Character goes first, as value 6, then the key code, as value 5: the reverse of this
        // function's parameters.
        return game::ScriptRequest::WithValues6And5(reference, key, std::move(handle), character, keyCode);
    });
}

HookRequest* QueueKeyHookRequest16(std::vector<HookRequest>& queue, std::uint8_t hook,
                                   const kor::shared_ptr<Component>& component, std::int32_t keyCode,
                                   std::uint16_t character)
{
    // The 16-bit character widens without a sign: 0xffff arrives as 65535, not -1.
    return QueueKeyHookRequest(queue, hook, component, keyCode, character);
}

HookRequest* QueueCharHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                                  const kor::shared_ptr<Component>& component, std::int32_t character)
{
    return AppendHookRequest(queue, hook, component, [&](Reference reference, std::uint64_t key, Handle handle) {
        return game::ScriptRequest::WithValue6(reference, key, std::move(handle), character);
    });
}

HookRequest* QueueTextHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook,
                                  const kor::shared_ptr<Component>& component, std::int32_t value1,
                                  std::string text)
{
    return AppendHookRequest(queue, hook, component, [&](Reference reference, std::uint64_t key, Handle handle) {
        // The captured text can be moved out because make runs at most once per append; without
        // the hook the text is simply dropped.
        return game::ScriptRequest::WithValue1AndText(reference, key, std::move(handle), value1, std::move(text));
    });
}

void InterfaceManager::RunHookRequests(std::vector<HookRequest>& queue)
{
    // Moved out whole: the scripts may queue more, which run in a later batch.
    std::vector<HookRequest> batch;
    batch.reserve(queue.size());
    for (HookRequest& request : queue)
        batch.push_back(std::move(request));
    queue.clear();
    // The batch is local, so these references hold even when a script adds to queue and makes it
    // reallocate.
    for (HookRequest& request : batch)
        RunHookRequest(request);
}

void InterfaceManager::RunHookRequest(HookRequest& request)
{
    if (request.m_skip)
        return;
    const Component* component = request.m_component.Get();
    // Sub-index 0xffff marks a component that is no dynamic child; it needs no parent check.
    if (component && component->m_subIndex != 0xffff) {
        // A dynamic child runs only while its parent still holds this very child.
        kor::shared_ptr<Component> parent = component->m_parent.Lock();
        if (!parent)
            parent = m_interfaceList.FindComponent(PackComponentId(component->m_interfaceId, component->m_parentIndex));
        // The container test must come before the cast to LayerBase. Comparing addresses tells a
        // new child from the old one: if sub-index 3 was deleted and created again, the request
        // for the first child is dropped.
        if (!parent || !parent->IsContainer() ||
            static_cast<const LayerBase&>(*parent).FindDynamicChild(component->m_subIndex).Get() != component)
            return;
    }
    m_hooks.RunHookRequest(request, HookRunner::kHookBudget);
}

// Each queue is run until empty, since its scripts may add to it. What a later queue's scripts add
// to an earlier one waits for the next call.
void InterfaceManager::DrainHookRequests()
{
    while (!m_hookRequestsFirst.empty())
        RunHookRequests(m_hookRequestsFirst);
    while (!m_hookRequestsSecond.empty())
        RunHookRequests(m_hookRequestsSecond);
    while (!m_hookRequests.empty())
        RunHookRequests(m_hookRequests);
}

void InterfaceManager::SetComponentEvents(std::int32_t packedId, std::int32_t first, std::int32_t last,
                                          std::int32_t mask, std::int32_t param, bool paramMode)
{
    m_componentEvents.Set(m_interfaceList, packedId, first, last, mask, param, paramMode);
}

ComponentEvents InterfaceManager::FindComponentEvents(const Component& component) const
{
    return m_componentEvents.Find(component);
}

void InterfaceManager::ClearInterfaceEvents(std::int32_t interfaceId)
{
    m_componentEvents.ClearInterface(interfaceId);
}

// Returns the id of the new entry, or -1 for a delay of 0 or less, which takes no id.
std::int64_t InterfaceManager::ScheduleScript(const kor::shared_ptr<Component>& component,
                                              const game::ScriptReference& script, std::int32_t delay)
{
    if (delay <= 0)
        return -1;
    // Between Updates the client is already in the tick whose Update comes next; an entry added
    // before this tick's pass is counted down once more.
    const std::uint32_t now = m_inUpdate ? m_tickNumber : m_tickNumber + 1;
    // With delay 5 in tick 100 and the last pass in tick 99, 6 is stored and this tick's pass
    // takes it down to 5. Once the pass of tick 100 has run, 5 is stored as it is. The limit check
    // keeps the largest delay from overflowing.
    if (m_scriptQueue.m_lastPassTick < now && delay < std::numeric_limits<std::int32_t>::max())
        ++delay;
    const std::int64_t id = m_scriptQueue.TakeNextId();
    m_scriptQueue.Append(component, id, script, delay);
    return id;
}

}  // namespace kor::ui

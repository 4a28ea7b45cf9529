#include "ui/HookRequest.h"
#include "ui/InterfaceManager.h"

#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"
#include "ui/components/LayerBase.h"

namespace kor::ui {

bool HasHook(const Component& component, std::uint8_t hook)
{
    return component.m_hooks && component.m_hooks->m_table.Find(hook) != nullptr;
}

bool QueueHookRequest(std::vector<HookRequest>& queue, std::uint8_t hook, const kor::shared_ptr<Component>& component)
{
    if (!component || !component->m_hooks)
        return false;
    const ScriptHook* script = component->m_hooks->m_table.Find(hook);
    if (!script)
        return false;
    HookRequest& request = queue.emplace_back();
    request.hook = hook;
    request.script = *script;
    request.key = PackComponentKey(component->GetPackedId(), component->m_subIndex);
    request.component = component;
    return true;
}

void InterfaceManager::RunHookRequests(std::vector<HookRequest>& queue)
{
    // Moved out whole: the scripts may queue more, which run in a later batch.
    std::vector<HookRequest> batch;
    batch.reserve(queue.size());
    for (HookRequest& request : queue)
        batch.push_back(std::move(request));
    queue.clear();
    for (HookRequest& request : batch)
        RunHookRequest(request);
}

void InterfaceManager::RunHookRequest(HookRequest& request)
{
    if (request.cancelled)
        return;
    const Component* component = request.component.Get();
    if (component && component->m_subIndex != 0xffff) {
        // A dynamic child runs only while its parent still holds this very child.
        kor::shared_ptr<Component> parent = component->m_parent.Lock();
        if (!parent)
            parent = m_interfaceList.FindComponent(PackComponentId(component->m_interfaceId, component->m_parentIndex));
        if (!parent || !parent->IsContainer() ||
            static_cast<const LayerBase&>(*parent).FindDynamicChild(component->m_subIndex).Get() != component)
            return;
    }
    m_hooks.RunHookRequest(request, HookRunner::kHookBudget);
}

void InterfaceManager::DrainHookRequests()
{
    while (!m_hookRequestsFirst.empty())
        RunHookRequests(m_hookRequestsFirst);
    while (!m_hookRequestsSecond.empty())
        RunHookRequests(m_hookRequestsSecond);
    while (!m_hookRequests.empty())
        RunHookRequests(m_hookRequests);
}

}  // namespace kor::ui

/*
 * Holds component scripts back for a number of ticks. Add stores a record with a weak handle and a
 * delay, and Tick counts the records down and turns those that are due into hook requests in the
 * caller's list, without running them. A record whose component has died is dropped silently. The
 * lock flag makes it a fatal error to add or tick while a Tick is under way.
 */
#include "ui/ScriptQueue.h"

#include "heap/Assert.h"
#include "ui/components/Component.h"

#include <utility>

namespace kor::ui {

void ScriptQueue::Tick(std::uint32_t tickNumber, std::vector<HookRequest>& requests)
{
    if (m_queueLocked)
        core::FatalError("!m_queueLocked", "libs/game/forgeline5/script/ScriptQueue", 48, "%s", "!m_queueLocked");
    m_lastTick = tickNumber;
    m_queueLocked = true;
    // One pass: kept records move down over the removed ones, in order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        ScriptQueueRecord& record = m_records[i];
        bool keep = false;
        if (!record.component.Expired()) {
            // A delay of 1 is due in this call and a delay of 3 in the third one.
            if (--record.m_delay > 0) {
                keep = true;
            } else if (kor::shared_ptr<Component> component = record.component.Lock()) {
                HookRequest& request = requests.emplace_back();
                SetHookScript(request, record.script);
                request.m_requestValue = PackComponentKey(component->GetPackedId(), component->m_subIndex);
                request.m_component = std::move(component);
            }
        }
        if (keep) {
            // Skipped while nothing has been removed yet, as the record would be moved onto
            // itself.
            if (kept != i)
                m_records[kept] = std::move(record);
            ++kept;
        }
    }
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(kept), m_records.end());
    m_queueLocked = false;
}

// An out-of-range position is ignored. The returned position now names the record after the erased
// one, so a loop must not advance.
std::size_t ScriptQueue::Erase(std::size_t position)
{
    if (position < m_records.size())
        m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(position));
    return position;
}

std::int64_t ScriptQueue::Add(const kor::shared_ptr<Component>& component, const ScriptHook& script,
                              std::int32_t delay, std::uint32_t currentTick)
{
    if (m_queueLocked)
        core::FatalError("!m_queueLocked", "libs/game/forgeline5/script/ScriptQueue", 12, "%s", "!m_queueLocked");
    // Refused without using up an id; valid ids are 0 and above.
    if (delay <= 0)
        return -1;
    // Wraps instead of overflowing; a negative id starts the count again at 0.
    m_nextId = static_cast<std::int64_t>(static_cast<std::uint64_t>(m_nextId) + 1);
    std::int64_t id = m_nextId;
    if (id < 0) {
        m_nextId = 0;
        id = 0;
    }
    // If this tick's pass is still to come, it would use up one count at once. With delay 1, last
    // tick 9 and current tick 10, the stored 2 fires at tick 11. The largest delay is left alone
    // to avoid overflow.
    if (m_lastTick < currentTick && delay < INT32_MAX)
        ++delay;
    ScriptQueueRecord& record = m_records.emplace_back();
    record.component = component;
    record.id = id;
    record.script = script;
    record.m_delay = delay;
    return id;
}

}  // namespace kor::ui

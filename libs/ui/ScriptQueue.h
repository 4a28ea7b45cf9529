#pragma once

#include "core/SharedPtr.h"
#include "ui/HookRequest.h"
#include "ui/components/HookTable.h"

#include <cstdint>
#include <vector>

namespace kor::ui {

class Component;

// One script scheduled on a component some ticks ahead: the component (not kept alive), the id handed
// to the script that scheduled it, the script with its arguments and the ticks still to wait.
struct ScriptQueueRecord {
    kor::weak_ptr<Component> component;
    std::int64_t id = 0;
    ScriptHook script;
    std::int32_t m_delay = 0;
};

// The delayed-script queue of the interface manager: scripts scheduled on components count down once
// per client tick and, when due, become hook requests of the manager's main queue. Main thread;
// m_queueLocked guards against re-entrance while Tick runs.
class ScriptQueue {
public:
    // Counts every record down; records whose component is gone are dropped, due ones become plain
    // requests (hook number 0, the record's script) appended to requests. Order is kept.
    void Tick(std::uint32_t tickNumber, std::vector<HookRequest>& requests);
    // Removes the record at position (later ones move up in order); the same position.
    std::size_t Erase(std::size_t position);
    // Schedules script on component delay ticks ahead (delay above 0); currentTick: the client tick
    // now (a record added before this tick's Tick waits one more). The record's id, or -1 with
    // nothing added when delay is not above 0.
    std::int64_t Add(const kor::shared_ptr<Component>& component, const ScriptHook& script, std::int32_t delay,
                     std::uint32_t currentTick);

    const std::vector<ScriptQueueRecord>& Records() const { return m_records; }
    std::vector<ScriptQueueRecord>& Records() { return m_records; }
    std::uint32_t LastTick() const { return m_lastTick; }

private:
    std::vector<ScriptQueueRecord> m_records;
    std::int64_t m_nextId = 0;
    std::uint32_t m_lastTick = 0;
    bool m_queueLocked = false;
};

}  // namespace kor::ui

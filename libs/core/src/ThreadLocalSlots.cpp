#include "core/ThreadLocalSlots.h"

#include <cstdint>
#include <map>

namespace kor::hal {
namespace {

enum class SlotState : unsigned char { Active, TearingDown, Gone };

struct Entry {
    void* value;
    ThreadLocalSlots::Destructor destructor;
};

// Trivially destructible, so it stays readable while (and after) the map below is torn down.
thread_local SlotState t_state = SlotState::Active;

class SlotMap {
public:
    ~SlotMap()
    {
        t_state = SlotState::TearingDown;
        // One entry at a time, lowest key first: a destructor may still read the entries after it.
        while (!m_entries.empty()) {
            auto node = m_entries.extract(m_entries.begin());
            if (node.mapped().destructor)
                node.mapped().destructor(node.mapped().value);
        }
        t_state = SlotState::Gone;
    }

    std::map<std::uintptr_t, Entry> m_entries;
};

SlotMap& GetSlotMap()
{
    thread_local SlotMap map;
    return map;
}

std::uintptr_t KeyOf(const void* key) { return reinterpret_cast<std::uintptr_t>(key); }

}  // namespace

void* ThreadLocalSlots::Get(const void* key)
{
    if (t_state == SlotState::Gone)
        return nullptr;
    auto& entries = GetSlotMap().m_entries;
    auto it = entries.find(KeyOf(key));
    return it == entries.end() ? nullptr : it->second.value;
}

void ThreadLocalSlots::Set(const void* key, void* value, Destructor destructor)
{
    if (t_state != SlotState::Active) {
        // Nothing may be stored once the map is being torn down: the value would outlive its thread.
        if (value && destructor && value != Get(key))
            destructor(value);
        return;
    }
    auto& entries = GetSlotMap().m_entries;
    auto it = entries.find(KeyOf(key));
    if (it != entries.end()) {
        void* old = it->second.value;
        if (value)
            it->second = Entry{value, destructor};
        else
            entries.erase(it);
        // The map is settled before the destructor runs, which may use the slots itself. Storing
        // the present value again must not destroy what stays stored.
        if (destructor && old != value)
            destructor(old);
        return;
    }
    if (value)
        entries.emplace(KeyOf(key), Entry{value, destructor});
}

}  // namespace kor::hal

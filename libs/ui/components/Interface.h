#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "ui/components/ChildEntry.h"

#include <cstdint>
#include <vector>

namespace kor::ui {

// One loaded interface: its id, one entry per component index (empty where a record made no
// component), the roots with their draw order, and the flag it was created with. Filled by the
// interface builder; used on the main thread.
class Interface {
public:
    Interface(std::int32_t id, bool scriptFlag) : m_id(id), m_scriptFlag(scriptFlag) {}

    // The component at index, or the empty handle.
    kor::shared_ptr<Component> GetComponent(std::size_t index) const;

    std::int32_t m_id;
    std::vector<ChildEntry> m_components;
    std::vector<ChildEntry> m_roots;
    std::vector<ChildEntry> m_rootDrawOrder;
    bool m_scriptFlag;
};

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::Interface, 128, true);

namespace kor::ui {

// Interfaces live in slots of one process-wide pool (first block 128 slots, each new block as large
// as all earlier ones), taken and returned under the pool's mutex; the last handle returns the slot
// on whichever thread drops it.
struct InterfacePool {
    // A new empty interface; the empty handle only when no slot can be made.
    static kor::shared_ptr<Interface> Create(std::int32_t interfaceId, bool scriptFlag);
    static ObjectPool<Interface>& Get() { return ObjectPool<Interface>::GetBlockList(); }
};

}  // namespace kor::ui

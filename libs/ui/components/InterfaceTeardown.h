#pragma once

#include "core/ObjectPool.h"
#include "ui/components/Interface.h"
#include "ui/components/Layer.h"

#include <cstddef>

namespace kor::ui {
namespace teardown {

// How many components ahead the teardown asks for the memory it will touch. The components of a
// build lie scattered over their pool (the slots come back in teardown order, not address order),
// and taking one down reads and writes nearly every line of its slot: the counts, the handles and
// owned pointers of the component part and a container's lists behind it.
constexpr std::size_t kTeardownAhead = 6;
constexpr std::size_t kLayerSlotLines = (ObjectPool<Layer>::SlotBytes() + 63) / 64;

inline void PrefetchForTeardown(const ChildEntry& entry)
{
    const auto* first = reinterpret_cast<const char*>(entry.component.GetControlBlock());
    if (!first)
        return;
    // The lines of a layer's slot, the most common class (its block first); past a smaller class
    // they are a neighbour's and cost a fetch only.
    for (std::size_t line = 0; line < kLayerSlotLines; ++line)
        __builtin_prefetch(first + line * 64, 1);
}

}  // namespace teardown

// Releases what target holds in its members' own order: the draw order, the roots, then the
// components by index, each list from its first entry; so a component's destructor runs where it
// always did. The component table keeps its length with every entry empty. The interface's
// destructor, and whoever takes an interface down before dropping its last handle.
inline void ReleaseInterfaceComponents(Interface& target)
{
    target.m_rootDrawOrder.clear();
    target.m_roots.clear();
    std::vector<ChildEntry>& components = target.m_components;
    const std::size_t count = components.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + teardown::kTeardownAhead < count)
            teardown::PrefetchForTeardown(components[i + teardown::kTeardownAhead]);
        components[i].component.Reset();
    }
}

}  // namespace kor::ui

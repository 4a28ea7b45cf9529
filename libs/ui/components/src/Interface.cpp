#include "ui/components/Interface.h"

#include "ui/components/Component.h"
#include "ui/components/Layer.h"

namespace kor::ui {
namespace {

// How many components ahead the teardown asks for the memory it will touch. The components of a
// build lie scattered over their pool (the slots come back in teardown order, not address order),
// and taking one down reads and writes nearly every line of its slot: the counts, the handles and
// owned pointers of the component part and a container's lists behind it.
constexpr std::size_t kTeardownAhead = 6;
constexpr std::size_t kLayerSlotLines = (ObjectPool<Layer>::SlotBytes() + 63) / 64;

void PrefetchForTeardown(const ChildEntry& entry)
{
    const auto* first = reinterpret_cast<const char*>(entry.component.GetControlBlock());
    if (!first)
        return;
    // The lines of a layer's slot, the most common class (its block first); past a smaller class
    // they are a neighbour's and cost a fetch only.
    for (std::size_t line = 0; line < kLayerSlotLines; ++line)
        __builtin_prefetch(first + line * 64, 1);
}

}  // namespace

Interface::~Interface()
{
    // The members' own order: the draw order, the roots, then the components by index, each list
    // from its first entry; so a component's destructor runs where it always did.
    m_rootDrawOrder.clear();
    m_roots.clear();
    const std::size_t count = m_components.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kTeardownAhead < count)
            PrefetchForTeardown(m_components[i + kTeardownAhead]);
        m_components[i].component.Reset();
    }
}

kor::shared_ptr<Component> Interface::GetComponent(std::size_t index) const
{
    if (index >= m_components.size())
        return {};
    return m_components[index].component;
}

kor::shared_ptr<Interface> InterfacePool::Create(std::int32_t interfaceId, bool scriptFlag)
{
    return Get().Create(interfaceId, scriptFlag);
}

}  // namespace kor::ui

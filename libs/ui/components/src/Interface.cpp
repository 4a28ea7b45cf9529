#include "ui/components/Interface.h"

#include "ui/components/Component.h"
#include "ui/components/InterfaceTeardown.h"
#include "ui/components/Layer.h"

#include "heap/Assert.h"

#include <cstdlib>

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

// The C heap keeps the entries of the calling thread's last teardown for the next one (the memory
// layer's own allocations may come from pools, which a thread's end may have closed first), up to
// the size a build keeps its own tables at. Plain thread-locals, readable after the thread's
// destructors ran: a teardown run by a later one (an interface held by a thread-local) keeps nothing.
thread_local InterfaceTeardown::Entry* t_spareEntries = nullptr;
thread_local std::size_t t_spareCapacity = 0;
thread_local bool t_spareReleased = false;

// Built when the thread first keeps entries; frees them as the thread ends.
struct SpareEntriesRelease {
    bool armed = false;
    ~SpareEntriesRelease()
    {
        std::free(t_spareEntries);
        t_spareEntries = nullptr;
        t_spareCapacity = 0;
        t_spareReleased = true;
    }
};
thread_local SpareEntriesRelease t_spareRelease;

}  // namespace

InterfaceTeardown::InterfaceTeardown(std::vector<ChildEntry>& components)
    : m_components(components), m_count(components.size()), m_previous(s_current)
{
    if (t_spareEntries && t_spareCapacity >= m_count) {
        m_entries = t_spareEntries;
        m_capacity = t_spareCapacity;
        t_spareEntries = nullptr;
        t_spareCapacity = 0;
    } else {
        m_capacity = m_count == 0 ? 1 : m_count;
        m_entries = static_cast<Entry*>(std::malloc(m_capacity * sizeof(Entry)));
        KOR_ASSERT(m_entries, "interface teardown: no memory for %zu entries", m_capacity);
    }
    for (std::size_t i = 0; i < m_count; ++i)
        m_entries[i] = {components[i].component.GetControlBlock(), 0, 0};
    s_current = this;
}

InterfaceTeardown::~InterfaceTeardown()
{
    s_current = m_previous;
    if (!t_spareReleased && t_spareCapacity < m_capacity && m_capacity <= InterfaceBuildScratch::kKeptEntries) {
        t_spareRelease.armed = true;
        std::free(t_spareEntries);
        t_spareEntries = m_entries;
        t_spareCapacity = m_capacity;
    } else {
        std::free(m_entries);
    }
}

void InterfaceTeardown::Run()
{
    for (std::size_t i = 0; i < m_count; ++i) {
        if (i + kTeardownAhead < m_count)
            PrefetchForTeardown(m_components[i + kTeardownAhead]);
        m_turn = i;
        SharedControlBlock* block = m_components[i].component.Disown();
        if (block && block->ReleaseCountKeepingWeak(1 + m_entries[i].strong)) {
            // It died with other weak references left: with its children's links to
            // come, the strong handles' joint reference goes with them.
            if (m_linksToCome == i || m_entries[i].weak != 0)
                ++m_entries[i].weak;
            else
                block->ReleaseWeak();
        }
    }
    // Nothing dies from here on: the parents' blocks only go back.
    m_turn = m_count;
    for (std::size_t i = 0; i < m_count; ++i) {
        if (const std::uint32_t links = m_entries[i].weak)
            m_entries[i].block->ReleaseWeakCount(links);
    }
}

void ReleaseInterfaceComponents(Interface& target)
{
    target.m_rootDrawOrder.clear();
    target.m_roots.clear();
    if (target.m_components.empty())
        return;
    {
        InterfaceTeardown teardown(target.m_components);
        teardown.Run();
    }
    target.m_components.clear();
}

Interface::~Interface() { ReleaseInterfaceComponents(*this); }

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

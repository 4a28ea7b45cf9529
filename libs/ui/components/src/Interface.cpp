#include "ui/components/Interface.h"

#include "ui/components/Component.h"
#include "ui/components/InterfaceTeardown.h"

#include "heap/Assert.h"

#include <cstdlib>

namespace kor::ui {
namespace {

// The C heap keeps the entries of the calling thread's last teardown for the next one (the memory
// layer's own allocations may come from pools, which a thread's end may have closed first), up to
// the size a build keeps its own tables at.
struct SpareEntries {
    InterfaceTeardown::Entry* entries = nullptr;
    std::size_t capacity = 0;
    ~SpareEntries() { std::free(entries); }
};
thread_local SpareEntries t_spareEntries;

}  // namespace

InterfaceTeardown::InterfaceTeardown(std::vector<ChildEntry>& components)
    : m_components(components), m_count(components.size()), m_previous(s_current)
{
    SpareEntries& spare = t_spareEntries;
    if (spare.capacity >= m_count && spare.entries) {
        m_entries = spare.entries;
        m_capacity = spare.capacity;
        spare.entries = nullptr;
        spare.capacity = 0;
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
    SpareEntries& spare = t_spareEntries;
    if (spare.capacity < m_capacity && m_capacity <= InterfaceBuildScratch::kKeptEntries) {
        std::free(spare.entries);
        spare.entries = m_entries;
        spare.capacity = m_capacity;
    } else {
        std::free(m_entries);
    }
}

void InterfaceTeardown::Run()
{
    for (std::size_t i = 0; i < m_count; ++i) {
        if (i + teardown::kTeardownAhead < m_count)
            teardown::PrefetchForTeardown(m_components[i + teardown::kTeardownAhead]);
        m_turn = i;
        if (SharedControlBlock* block = m_components[i].component.Disown())
            block->ReleaseCount(1 + m_entries[i].strong);
    }
    // Nothing dies from here on: the parents' blocks only go back.
    m_turn = m_count;
    for (std::size_t i = 0; i < m_count; ++i) {
        if (const std::uint32_t links = m_entries[i].weak)
            m_entries[i].block->ReleaseWeakCount(links);
    }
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

#pragma once

#include "core/SharedPtr.h"
#include "ui/components/ChildEntry.h"
#include "ui/components/Component.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor::ui {

class Interface;

// Takes an interface's components down in index order (see ReleaseInterfaceComponents) with fewer
// count changes on their shared blocks. While it runs on a thread, a container of the interface that
// dies hands the strong references its static lists hold on components whose turn is still to come
// to those turns (each turn then drops them with its own in one count change), and a component that
// dies hands its parent link, when the parent is a component of the interface, to the end of the
// teardown, which drops each parent's gathered links in one count change. A container that dies at
// its turn with such links to come (children handed to later turns or links gathered as it went)
// hands the strong handles' joint weak reference to the end as well, to go in the same count change.
// Every object goes exactly when it went with the references dropped one by one (a turn holds the
// component either way); only the blocks of parents go back to their pools at the end, and links of
// components that outlive the interface stay as they are (a dead parent's link still reads expired).
class InterfaceTeardown {
public:
    explicit InterfaceTeardown(std::vector<ChildEntry>& components);
    InterfaceTeardown(const InterfaceTeardown&) = delete;
    InterfaceTeardown& operator=(const InterfaceTeardown&) = delete;
    ~InterfaceTeardown();

    // Drops the components' handles in index order, then the gathered parent links; the list's
    // entries are left empty.
    void Run();

    // The teardown running on the calling thread (the innermost when one runs inside another), or null.
    static InterfaceTeardown* OnThisThread() noexcept { return s_current; }

    // A dying container's static list (the container at ownerIndex): the entries whose component's
    // turn is still to come are emptied, their references now the teardown's. A child's turn comes
    // from the entry's table index where the table holds the child there, so that the children of
    // a build, whose lines their own turns fetch, are not read here; else from the child itself.
    void TakeLaterChildren(std::vector<ChildEntry>& list, std::uint16_t ownerIndex) noexcept
    {
        bool taken = false;
        for (ChildEntry& entry : list) {
            SharedControlBlock* block = entry.component.GetControlBlock();
            if (!block)
                continue;
            std::size_t index = entry.tableIndex;
            if (index >= m_count || m_entries[index].block != block) {
                index = entry.component->m_componentIndex;
                if (index >= m_count || m_entries[index].block != block)
                    continue;
            }
            if (index > m_turn) {
                entry.component.Disown();
                ++m_entries[index].strong;
                taken = true;
            }
        }
        // The container of this turn: its children's links come to the end.
        if (taken && ownerIndex == m_turn)
            m_linksToCome = m_turn;
    }

    // A dying component's parent link: taken when it leads to the component at parentIndex.
    void TakeParentLink(kor::weak_ptr<Component>& link, std::uint16_t parentIndex) noexcept
    {
        if (parentIndex < m_count && m_entries[parentIndex].block == link.GetControlBlock()) {
            link.Disown();
            ++m_entries[parentIndex].weak;
        }
    }

    struct Entry {
        SharedControlBlock* block;  // the component's at the start, null for an empty index
        std::uint32_t strong;       // references taken from lists for its turn
        std::uint32_t weak;         // parent links taken for the end, with its own joint reference when kept
    };

private:
    static inline thread_local InterfaceTeardown* s_current = nullptr;

    std::vector<ChildEntry>& m_components;
    Entry* m_entries;
    std::size_t m_count;
    std::size_t m_capacity;
    std::size_t m_turn = 0;
    std::size_t m_linksToCome = SIZE_MAX;  // the turn whose container handed later children
    InterfaceTeardown* m_previous;
};

// Releases what target holds in its members' own order: the draw order, the roots, then the
// components by index, each list from its first entry; so a component's destructor runs where it
// always did. The component table is left empty, its storage kept. The interface's destructor,
// and whoever takes an interface down before dropping its last handle.
void ReleaseInterfaceComponents(Interface& target);

}  // namespace kor::ui

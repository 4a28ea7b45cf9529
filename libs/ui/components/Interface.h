#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "ui/components/ChildEntry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kor::ui {

// One loaded interface: its id, one entry per component index (empty where a record made no
// component), the roots with their draw order, and the flag it was created with. Filled by the
// interface builder; used on the main thread.
class Interface {
public:
    Interface(std::int32_t id, bool scriptFlag) : m_id(id), m_scriptFlag(scriptFlag) {}
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    ~Interface();

    // The component at index, or the empty handle.
    kor::shared_ptr<Component> GetComponent(std::size_t index) const;

    // The hidden byte the lists record for component: a static one's entry in m_components; a
    // dynamic one's entry in its parent's dynamic children (the static ancestor's when the parent is
    // gone), true when no list has it.
    bool IsComponentHidden(const Component& component) const;
    // Sets the hidden byte in the parent's lists (while the parent lives), else in the roots and
    // root draw order; for a static component also in m_components.
    void SetComponentHidden(const Component& component, std::uint8_t hidden);
    // Appends the packed ids of the roots in order, each container root followed by its static
    // children.
    void CollectComponentIds(std::vector<std::int32_t>& out) const;

    std::int32_t m_id;
    std::vector<ChildEntry> m_components;
    std::vector<ChildEntry> m_roots;
    std::vector<ChildEntry> m_rootDrawOrder;
    bool m_scriptFlag;
};

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::Interface, 128, true);

namespace kor::ui {

// Makes a component for a record's type byte (bits 0 to 6) and content kind; the empty handle when
// the type byte names no class.
using ComponentFactoryCallback = std::function<kor::shared_ptr<Component>(std::uint8_t typeByte, std::int32_t contentKind)>;

// The buffers a build works in besides the interface's own, kept by the caller from one build to
// the next and cleared, not freed, by each build: an interface of thousands of components would
// otherwise allocate and free tables of tens of kilobytes per build (and the system allocator
// reorganises its free lists on each large request or release). A build of more than
// kKeptEntries records frees them when it ends, so what is kept stays under about 240 KiB, and the
// kept child lists (below) under about 260 KiB more.
class InterfaceBuildScratch {
public:
    static constexpr std::size_t kKeptEntries = 8192;

    // What the linking passes need of one component, taken while its record is decoded.
    struct Link {
        std::int32_t parentOf;
        std::uint32_t childCount;
        std::uint16_t parentIndex;
        std::uint8_t madeAs;
    };
    std::vector<Link> links;
    std::vector<std::size_t> linked;    // indexes of components linked to another
    std::vector<std::uint8_t> state;    // the cycle search's marks
    std::vector<std::size_t> chain;     // the cycle search's current chain

    // Frees what a build larger than kKeptEntries left, and the child lists the build did not take.
    void TrimAfterBuild();
    std::size_t GetKeptBytes() const
    {
        return links.capacity() * sizeof(Link) + (linked.capacity() + chain.capacity()) * sizeof(std::size_t) +
               state.capacity() + m_keptLists.capacity() * sizeof(KeptList) + m_keptListEntries * sizeof(ChildEntry);
    }

    // The storage of static child lists (about a thousand in a large interface, each allocated at
    // the build and freed at the teardown) is kept from containers taken down while a
    // ChildListKeeping of this scratch is open on their thread, and given to the next build's lists
    // of the same size. Lists of up to kKeptListCapacity entries, at most kKeptLists lists and
    // kKeptEntries entries in all (192 KiB).
    static constexpr std::size_t kKeptListCapacity = 64;
    static constexpr std::size_t kKeptLists = 2048;

    // While alive, the containers taken down on the calling thread give their emptied static
    // child lists to scratch. The owner of scratch, on the thread that builds with it.
    class ChildListKeeping {
    public:
        explicit ChildListKeeping(InterfaceBuildScratch& scratch) : m_previous(s_listKeeper) { s_listKeeper = &scratch; }
        ChildListKeeping(const ChildListKeeping&) = delete;
        ChildListKeeping& operator=(const ChildListKeeping&) = delete;
        ~ChildListKeeping() { s_listKeeper = m_previous; }

    private:
        InterfaceBuildScratch* m_previous;
    };
    // The scratch a ChildListKeeping opened on the calling thread, or null.
    static InterfaceBuildScratch* ChildListKeeperOnThisThread() noexcept { return s_listKeeper; }

    // Takes the storage of list, which must be empty, when it is within the bounds; list is left
    // as it was otherwise.
    void KeepChildList(std::vector<ChildEntry>& list);
    // Gives a new container's list (no storage yet) kept storage of exactly count entries; false
    // when none is kept.
    bool TakeKeptChildList(std::vector<ChildEntry>& list, std::size_t count);
    std::size_t GetKeptListEntries() const { return m_keptListEntries; }

private:
    struct KeptList {
        std::vector<ChildEntry> storage;  // empty once taken
        std::uint32_t next;               // the next kept list of the same capacity, 1-based (0: none)
    };

    static inline thread_local InterfaceBuildScratch* s_listKeeper = nullptr;

    std::vector<KeptList> m_keptLists;
    std::array<std::uint32_t, kKeptListCapacity + 1> m_firstKept{};  // by capacity, 1-based (0: none)
    std::size_t m_keptListEntries = 0;
};

// Builds target (new, empty; its component table may bring storage along) from its definition
// records, one per component index (an empty span: no component): makes and decodes each
// component, lists the roots, hands children to their static parents in index order and links
// linked components. A record that runs out or names no class leaves its index empty; a parent
// index that names no container of this interface, the component itself or closes a cycle leaves
// the component in the table attached to nothing. Each is logged once with interface id and index.
// Main thread.
void BuildInterface(Interface& target, std::span<const std::span<const std::uint8_t>> records,
                    const ComponentFactoryCallback& factory);
// The same in scratch's buffers.
void BuildInterface(Interface& target, std::span<const std::span<const std::uint8_t>> records,
                    const ComponentFactoryCallback& factory, InterfaceBuildScratch& scratch);

// Interfaces live in slots of one process-wide pool (first block 128 slots, each new block as large
// as all earlier ones), taken and returned under the pool's mutex; the last handle returns the slot
// on whichever thread drops it.
struct InterfacePool {
    // A new empty interface; the empty handle only when no slot can be made.
    static kor::shared_ptr<Interface> Create(std::int32_t interfaceId, bool scriptFlag);
    static ObjectPool<Interface>& Get() { return ObjectPool<Interface>::GetBlockList(); }
};

}  // namespace kor::ui

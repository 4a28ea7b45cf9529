/*
 * Builds one interface from its undecoded records: a table of components indexed by record number,
 * and a tree of containers below a list of roots. The build goes in passes over a compact link
 * table: decode, resolve parents and count children, cut cycles, size the child lists, append in
 * index order, and last tie components to the ones they name. A record that yields nothing leaves
 * an empty table entry, so the other indexes keep matching their records. Working vectors can be
 * shared between builds and are trimmed at the end. The remaining methods work on the finished
 * tree; the hidden byte they handle is copied into several lists, which must agree.
 */
#include "ui/components/Interface.h"

#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "ui/components/Component.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/ComponentHeader.h"
#include "ui/components/Layer.h"
#include "ui/components/LayerBase.h"

#include <cstdio>
#include <vector>

namespace kor::ui {
namespace {

void LogBuildProblem(std::int32_t interfaceId, std::size_t index, const char* what)
{
    // snprintf cuts a longer message at 191 characters plus the terminator, so a long reason is
    // shortened and never overruns the buffer.
    char line[192];
    std::snprintf(line, sizeof line, "interface %d component %zu: %s", interfaceId, index, what);
    core::Logger::Get().Write(line, kLogWarning);
}

// The component of one record, decoded, or the empty handle (logged).
// reader and prefix are the caller's, reused for every record.
kor::shared_ptr<Component> MakeFromRecord(std::int32_t interfaceId, std::size_t index,
                                          std::span<const std::uint8_t> record, const ComponentFactoryCallback& factory,
                                          io::ByteReader& reader, ComponentPrefix& prefix)
{
    // The prefix has to be read first: its type byte and content kind choose the class, and its
    // version steers how the rest is decoded. The same reader then carries on behind the prefix.
    reader.Reset(record.data(), record.size());
    if (!ReadComponentPrefix(reader, prefix)) {
        LogBuildProblem(interfaceId, index, "record ends inside its prefix; no component kept");
        return {};
    }
    // A factory that is not set counts as one that made nothing, so both cases end in the logged
    // branch below.
    kor::shared_ptr<Component> component = factory ? factory(prefix.typeByte, prefix.contentKind) : nullptr;
    if (!component) {
        char what[96];
        // The class table is asked only to word the message: a known type byte without a class
        // reads differently from an unknown byte. The name is printed with an explicit length, so
        // it needs no terminator.
        const ComponentClassInfo* row = FindComponentClass(prefix.typeByte);
        if (row)
            std::snprintf(what, sizeof what, "no %.*s class is registered; no component kept",
                          static_cast<int>(row->name.size()), row->name.data());
        else
            std::snprintf(what, sizeof what, "type byte %u names no class; no component kept", unsigned{prefix.typeByte});
        LogBuildProblem(interfaceId, index, what);
        return {};
    }
    // Only the low 16 bits of the interface id are kept. The index loses nothing, since
    // BuildInterface caps the record count at 0xffff.
    component->m_interfaceId = static_cast<std::uint16_t>(interfaceId);
    component->m_componentIndex = static_cast<std::uint16_t>(index);
    // A half-decoded component is dropped by returning the empty handle, so a record is kept whole
    // or not at all.
    if (!DecodeComponentHeader(*component, reader, prefix.version)) {
        LogBuildProblem(interfaceId, index, "record runs out; no component kept");
        return {};
    }
    return component;
}

}  // namespace

// Vectors within the limit keep their storage for the next build. Larger ones are swapped with an
// empty temporary, because clear() alone would hold on to the capacity. A build never gives state
// more entries than links, so the capacity of links decides for both.
void InterfaceBuildScratch::TrimAfterBuild()
{
    if (links.capacity() > kKeptEntries) {
        std::vector<Link>().swap(links);
        std::vector<std::uint8_t>().swap(state);
    }
    if (linked.capacity() > kKeptEntries)
        std::vector<std::size_t>().swap(linked);
    if (chain.capacity() > kKeptEntries)
        std::vector<std::size_t>().swap(chain);
    // These three are reset together: m_firstKept holds positions in m_keptLists, and one left
    // behind would point past the end of the emptied vector. Storage that no container took during
    // the build is freed here.
    m_keptLists.clear();
    m_firstKept.fill(0);
    m_keptListEntries = 0;
}

// Files the storage of an emptied list under its exact capacity. m_firstKept holds the position
// plus one of the newest list of that capacity, 0 meaning none, and next leads to the one before.
// For example, the first list of capacity 3 at position 0 sets m_firstKept[3] to 1 with next 0; a
// second at position 1 sets it to 2 with next 1.
void InterfaceBuildScratch::KeepChildList(std::vector<ChildEntry>& list)
{
    const std::size_t capacity = list.capacity();
    // A list that still has entries, has no storage, or would break one of the limits is refused
    // and left untouched with the caller.
    if (!list.empty() || capacity == 0 || capacity > kKeptListCapacity || m_keptLists.size() >= kKeptLists ||
        m_keptListEntries + capacity > kKeptEntries)
        return;
    m_keptLists.push_back(KeptList{std::move(list), m_firstKept[capacity]});
    m_firstKept[capacity] = static_cast<std::uint32_t>(m_keptLists.size());
    m_keptListEntries += capacity;
}

// Hands out storage whose capacity equals count exactly. The list must have no storage of its own,
// or the swap would leave that behind in the kept slot. On false nothing has changed and the
// caller has to reserve for itself.
bool InterfaceBuildScratch::TakeKeptChildList(std::vector<ChildEntry>& list, std::size_t count)
{
    if (count > kKeptListCapacity || list.capacity() != 0)
        return false;
    const std::uint32_t at = m_firstKept[count];
    if (at == 0)
        return false;
    KeptList& kept = m_keptLists[at - 1];
    m_firstKept[count] = kept.next;
    // The slot stays in m_keptLists with an empty vector until the trim, so positions held by
    // other chains remain valid. Only the entry count goes down.
    list.swap(kept.storage);
    m_keptListEntries -= count;
    return true;
}

// Builds with a scratch that lives for this one call, so no storage carries over to a later build.
void BuildInterface(Interface& target, std::span<const std::span<const std::uint8_t>> records,
                    const ComponentFactoryCallback& factory)
{
    InterfaceBuildScratch scratch;
    BuildInterface(target, records, factory, scratch);
}

void BuildInterface(Interface& target, std::span<const std::span<const std::uint8_t>> records,
                    const ComponentFactoryCallback& factory, InterfaceBuildScratch& scratch)
{
    // Component indexes are 16 bits; 0xffff names no component.
    const std::size_t count = std::min<std::size_t>(records.size(), 0xffff);
    target.m_components.assign(count, ChildEntry());
    // What the linking needs of each component, taken while its record is decoded: the passes
    // below read this table instead of every component again (an interface of thousands of
    // components does not stay in the cache between passes). parentOf is set below: -1 for a root
    // or a rejected link.
    constexpr std::uint8_t kMade = 1;
    constexpr std::uint8_t kContainer = 2;
    constexpr std::int32_t kNone = -1;
    std::vector<InterfaceBuildScratch::Link>& links = scratch.links;
    // A row starts without a resolved parent, without children and with madeAs 0, which makes the
    // later passes skip a record that produced no component.
    links.assign(count, InterfaceBuildScratch::Link{kNone, 0, 0xffff, 0});
    std::vector<std::size_t>& linked = scratch.linked;
    linked.clear();
    io::ByteReader reader;
    ComponentPrefix prefix;
    for (std::size_t i = 0; i < count; ++i) {
        if (records[i].empty())
            continue;
        kor::shared_ptr<Component> component = MakeFromRecord(target.m_id, i, records[i], factory, reader, prefix);
        if (!component)
            continue;
        const auto hidden = static_cast<std::uint8_t>((component->m_flags & Component::kFlagHidden) ? 1 : 0);
        links[i].madeAs = static_cast<std::uint8_t>(kMade | (component->IsContainerBase() ? kContainer : 0));
        links[i].parentIndex = component->m_parentIndex;
        // Links are only noted here, because the component named may have a higher index and not
        // be decoded yet.
        if (component->GetLinkedComponentIndex() != -1)
            linked.push_back(i);
        ChildEntry& entry = target.m_components[i];
        entry.hidden = hidden;
        entry.tableIndex = static_cast<std::uint16_t>(i);
        // Moved last, since the move empties the local handle that the lines above still read.
        entry.component = std::move(component);
    }

    // The parent of each component, -1 for a root or a rejected link; with it the count of each
    // container's children (its child list is sized once before they are appended in index order)
    // and of the roots.
    std::size_t rootCount = 0;
    bool anyLaterParent = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!(links[i].madeAs & kMade))
            continue;
        // 0xffff marks a root. It cannot clash with a real parent, as the largest possible index
        // is 0xfffe.
        if (links[i].parentIndex == 0xffff) {
            ++rootCount;
            continue;
        }
        const std::size_t p = links[i].parentIndex;
        const char* problem = nullptr;
        // The range test comes first because the later ones read links[p]. With 10 records, a
        // parent index of 12 stops here.
        if (p >= count)
            problem = "parent index beyond the records";
        else if (p == i)
            problem = "names itself as its parent";
        else if (!(links[p].madeAs & kMade))
            problem = "parent record made no component";
        else if (!(links[p].madeAs & kContainer))
            problem = "parent is no container";
        // A rejected component keeps its parentIndex but has no parentOf, so the append pass puts
        // it neither among the roots nor below a container. It can still be reached through
        // m_components.
        if (problem) {
            char what[128];
            std::snprintf(what, sizeof what, "%s (%zu); attached to nothing", problem, p);
            LogBuildProblem(target.m_id, i, what);
            continue;
        }
        links[i].parentOf = static_cast<std::int32_t>(p);
        ++links[p].childCount;
        // When each link goes to a lower index, the indexes along a chain keep falling, so it
        // cannot return to its start.
        anyLaterParent |= p > i;
    }

    // Every parent chain must end at a root: each cycle loses the link of its highest index. A
    // cycle needs a link to a later index; without one (the common case) there is nothing to look for.
    // State: 0 unvisited, 1 on the current chain, 2 done.
    if (anyLaterParent) {
        std::vector<std::uint8_t>& state = scratch.state;
        state.assign(count, 0);
        std::vector<std::size_t>& chain = scratch.chain;
        for (std::size_t start = 0; start < count; ++start) {
            chain.clear();
            std::size_t at = start;
            // The walk ends at a root, at a component finished from an earlier start, or at one
            // already on this chain.
            while (state[at] == 0) {
                state[at] = 1;
                chain.push_back(at);
                if (links[at].parentOf == kNone)
                    break;
                at = static_cast<std::size_t>(links[at].parentOf);
            }
            // A root also leaves the loop in state 1, hence the second test. Example: with links 2
            // to 5, 5 to 3 and 3 to 2, the walk from 2 returns to 2, the highest index is 5, and
            // its link to 3 is cut. That leaves 3 below 2 and 2 below 5.
            if (state[at] == 1 && links[at].parentOf != kNone) {
                // at is on the current chain and its links lead back to it.
                std::size_t highest = at;
                for (std::size_t node = static_cast<std::size_t>(links[at].parentOf); node != at;
                     node = static_cast<std::size_t>(links[node].parentOf))
                    highest = std::max(highest, node);
                LogBuildProblem(target.m_id, highest, "parent link closes a cycle; attached to nothing");
                // The count must drop before parentOf is cleared, because it is found through it.
                // It decides the size of the child list below.
                --links[static_cast<std::size_t>(links[highest].parentOf)].childCount;
                links[highest].parentOf = kNone;
            }
            // Components that merely lead into the cycle are marked done as well, so no later
            // start walks this chain again.
            for (std::size_t node : chain)
                state[node] = 2;
        }
    }

    target.m_roots.reserve(target.m_roots.size() + rootCount);
    for (std::size_t i = 0; i < count; ++i) {
        if (links[i].childCount == 0)
            continue;
        // Only a parent that passed the container test has a child count above 0, which is what
        // makes this cast valid.
        auto& container = static_cast<LayerBase&>(*target.m_components[i].component);
        if (!scratch.TakeKeptChildList(container.m_staticChildren, links[i].childCount))
            container.ReserveStaticChildren(links[i].childCount);
    }

    // Index order keeps each static child list sorted by component index.
    // LayerBase::MoveInDrawOrder relies on that for its binary search.
    for (std::size_t i = 0; i < count; ++i) {
        if (!(links[i].madeAs & kMade))
            continue;
        const ChildEntry& entry = target.m_components[i];
        if (links[i].parentIndex == 0xffff)
            target.m_roots.push_back(entry);
        else if (links[i].parentOf != kNone) {
            const kor::shared_ptr<Component>& parent = target.m_components[static_cast<std::size_t>(links[i].parentOf)].component;
            auto& container = static_cast<LayerBase&>(*parent);
            if (container.HasPlainLayout())  // a layer, whose append is final
                static_cast<Layer&>(container).AddStaticChild(entry);
            else
                container.AddStaticChild(entry);
            // The copy in the child list refers to the same component, so setting the parent
            // through the table entry is enough.
            entry.component->m_parent = parent;
        }
    }
    // A link to a negative index, one beyond the table or an empty entry is skipped without a
    // message.
    for (std::size_t i : linked) {
        const std::int32_t other = target.m_components[i].component->GetLinkedComponentIndex();
        if (other >= 0 && static_cast<std::size_t>(other) < count && target.m_components[static_cast<std::size_t>(other)].component)
            target.m_components[i].component->LinkComponent(target.m_components[static_cast<std::size_t>(other)].component);
    }
    scratch.TrimAfterBuild();
}

bool Interface::IsComponentHidden(const Component& component) const
{
    // Sub-index 0xffff marks a static component, whose state is in the table. An index beyond the
    // table reads as not hidden.
    if (component.m_subIndex == 0xffff) {
        return component.m_componentIndex < m_components.size() && m_components[component.m_componentIndex].hidden != 0;
    }
    // When the parent is gone or is no container, the container in the table under the child's own
    // component index is tried instead.
    kor::shared_ptr<Component> parent = component.m_parent.Lock();
    if (!parent || !parent->IsContainer())
        parent = GetComponent(component.m_componentIndex);
    if (!parent || !parent->IsContainer())
        return true;
    for (const ChildEntry& entry : static_cast<const LayerBase&>(*parent).GetDynamicChildren()) {
        if (entry.component && entry.component->m_subIndex == component.m_subIndex)
            return entry.hidden != 0;
    }
    // A dynamic child that its container does not list counts as hidden.
    return true;
}

// Entries are copies, so the byte has to be written everywhere it is held: in the parent's lists,
// or in the root lists when there is no parent, and for a static component in the table too.
void Interface::SetComponentHidden(const Component& component, std::uint8_t hidden)
{
    const bool isStatic = component.m_subIndex == 0xffff;
    if (kor::shared_ptr<Component> parent = component.m_parent.Lock()) {
        if (parent->IsContainer())
            static_cast<LayerBase&>(*parent).SetChildHidden(component, hidden);
    } else if (isStatic) {
        const auto setFirst = [&](std::vector<ChildEntry>& list) {
            for (ChildEntry& entry : list) {
                if (entry.component && entry.component->m_componentIndex == component.m_componentIndex) {
                    entry.hidden = hidden;
                    return;
                }
            }
        };
        // A component attached to nothing matches no root, so only its table entry changes.
        setFirst(m_roots);
        setFirst(m_rootDrawOrder);
    }
    if (isStatic && component.m_componentIndex < m_components.size())
        m_components[component.m_componentIndex].hidden = hidden;
}

// Appends to out without clearing it. Each root is followed by its static children; deeper levels
// and dynamic children are left out.
void Interface::CollectComponentIds(std::vector<std::int32_t>& out) const
{
    for (const ChildEntry& root : m_roots) {
        if (!root.component)
            continue;
        out.push_back(root.component->GetPackedId());
        if (root.component->IsContainer()) {
            for (const ChildEntry& child : static_cast<const LayerBase&>(*root.component).GetStaticChildren()) {
                if (child.component)
                    out.push_back(child.component->GetPackedId());
            }
        }
    }
}

}  // namespace kor::ui

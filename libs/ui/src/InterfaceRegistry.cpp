/*
 * Builds interfaces from their records on first use and keeps them in a cache indexed by interface
 * id. Component lookups split a packed id, fetch or build the interface and index its component
 * table; a miss yields a shared empty object, so results can be returned by reference. Unloading
 * drops the component resources and empties the cache slot. When the last handle is released here,
 * the component table and child lists are kept for the next build.
 */
#include "ui/InterfaceRegistry.h"

#include "ui/InterfaceSides.h"
#include "ui/components/Component.h"
#include "ui/components/InterfaceTeardown.h"
#include "ui/components/LayerBase.h"

namespace kor::ui {
namespace {

const kor::shared_ptr<Interface>& EmptyInterface()
{
    static const kor::shared_ptr<Interface> empty;
    return empty;
}

const ChildEntry& EmptyEntry()
{
    static const ChildEntry empty;
    return empty;
}

}  // namespace

InterfaceRegistry::InterfaceRegistry(InterfaceRecordSource* records, ComponentResourceSink* resources,
                                     ComponentFactoryCallback factory)
    : m_records(records), m_resources(resources), m_factory(std::move(factory))
{
}

// The reference points into the cache vector, so a later call that builds a higher id and grows
// the vector invalidates it; copy the handle to hold on to it. The script flag matters only when
// the interface is built here, not when it is already cached. A failed lookup is not remembered,
// so the next call asks the records again.
const kor::shared_ptr<Interface>& InterfaceRegistry::GetInterface(std::int32_t id, bool scriptFlag)
{
    if (id < 0)
        return EmptyInterface();
    const auto slot = static_cast<std::size_t>(id);
    if (slot < m_cache.size() && m_cache[slot])
        return m_cache[slot];
    m_recordScratch.clear();
    if (m_records)
        m_records->GetInterfaceRecords(id, m_recordScratch);
    if (m_recordScratch.empty())
        return EmptyInterface();
    kor::shared_ptr<Interface> made = CreateInterface(id, scriptFlag, m_recordScratch);
    if (!made)
        return EmptyInterface();
    if (m_cache.size() <= slot)
        m_cache.resize(slot + 1);
    m_cache[slot] = std::move(made);
    return m_cache[slot];
}

kor::shared_ptr<Interface> InterfaceRegistry::CreateInterface(std::int32_t id, bool scriptFlag,
                                                              std::span<const std::span<const std::uint8_t>> records)
{
    kor::shared_ptr<Interface> made = InterfacePool::Create(id, scriptFlag);
    if (!made)
        return made;
    // The kept table serves when it has room and no more than twice the room needed.
    const std::size_t room = m_keptTable.capacity();
    // For 100 records a kept capacity from 100 to 200 is used. A smaller one would have to grow,
    // and a much larger one would be tied up in a small interface.
    if (records.size() <= room && room <= 2 * records.size())
        made->m_components.swap(m_keptTable);
    BuildInterface(*made, records, m_factory, m_buildScratch);
    return made;
}

const ChildEntry& InterfaceRegistry::FindEntry(std::int32_t packedId)
{
    // Tested before the split, since -1 would otherwise read as interface 0xffff, component
    // 0xffff. For other values the upper 16 bits are the interface and the lower 16 the component:
    // 0x00050003 is component 3 of interface 5.
    if (packedId == -1)
        return EmptyEntry();
    const auto bits = static_cast<std::uint32_t>(packedId);
    const std::size_t id = bits >> 16;
    // A cached interface without the call; the rest builds on demand.
    const kor::shared_ptr<Interface>& loaded =
        id < m_cache.size() && m_cache[id] ? m_cache[id] : GetInterface(static_cast<std::int32_t>(id), false);
    if (!loaded)
        return EmptyEntry();
    const std::size_t index = bits & 0xffff;
    return index < loaded->m_components.size() ? loaded->m_components[index] : EmptyEntry();
}

const kor::shared_ptr<Component>& InterfaceRegistry::FindDynamicComponentBuilding(std::int32_t packedId,
                                                                         std::uint16_t subIndex)
{
    const kor::shared_ptr<Component>& container = FindComponent(packedId);
    if (!container || !container->IsContainer())
        return EmptyEntry().component;
    // The IsContainer test above is what makes this cast valid.
    return static_cast<const LayerBase&>(*container).FindDynamicChild(subIndex);
}

// Returns its own handle by value, which stays good when the cache grows or the interface is
// unloaded.
kor::shared_ptr<Component> InterfaceRegistry::GetComponent(std::int32_t packedId, std::uint16_t subIndex)
{
    return FindDynamicComponent(packedId, subIndex);
}

const kor::shared_ptr<Component>& InterfaceRegistry::FindAny(std::int32_t packedId, std::int32_t subIndex)
{
    // Sub-indexes 0 to 0xfffe name a dynamic child; -1 and 0xffff both mean the component itself.
    if (subIndex < 0 || subIndex >= 0xffff)
        return FindComponent(packedId);
    return FindDynamicComponent(packedId, static_cast<std::uint16_t>(subIndex));
}

void InterfaceRegistry::Unload(std::int32_t id)
{
    if (id < 0 || static_cast<std::size_t>(id) >= m_cache.size() || !m_cache[static_cast<std::size_t>(id)])
        return;
    kor::shared_ptr<Interface>& slot = m_cache[static_cast<std::size_t>(id)];
    // The ids are collected before the release, which may take the components down. Their
    // resources are dropped even if another handle keeps the interface alive.
    m_idScratch.clear();
    slot->CollectComponentIds(m_idScratch);
    if (m_resources) {
        for (std::int32_t packedId : m_idScratch)
            m_resources->DropComponentResources(packedId);
    }
    ReleaseInterface(std::move(slot));
}

void InterfaceRegistry::ReleaseInterface(kor::shared_ptr<Interface>&& handle)
{
    // Moving the handle out first empties the caller's variable, or the cache slot, before any
    // component is taken down.
    kor::shared_ptr<Interface> old = std::move(handle);
    // When this is the interface's only handle, strong or weak, nothing can reach it while its
    // components go: take them down here and keep the table's storage for the next build.
    if (old && old.UseCount() == 1 && old.GetControlBlock()->GetWeakCount() == 1) {
        {
            // Here, on the thread that builds, the containers' child lists can serve the next build.
            InterfaceBuildScratch::ChildListKeeping keeping(m_buildScratch);
            ReleaseInterfaceComponents(*old);
        }
        std::vector<ChildEntry>& table = old->m_components;
        if (table.capacity() <= kKeptTableEntries && table.capacity() > m_keptTable.capacity())
            m_keptTable.swap(table);
    }
}

}  // namespace kor::ui

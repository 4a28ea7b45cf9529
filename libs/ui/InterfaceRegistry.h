#pragma once

#include "core/SharedPtr.h"
#include "ui/components/ChildEntry.h"
#include "ui/components/Interface.h"
#include "ui/components/InterfaceList.h"
#include "ui/components/LayerBase.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kor::ui {

class ComponentResourceSink;
class InterfaceRecordSource;

// The loaded interfaces by id: an interface is built from the definition records the first time it
// is asked for and stays cached until Unload. Interfaces live in the shared interface pool. Main
// thread.
class InterfaceRegistry final : public InterfaceList {
public:
    // records: the interface table; resources: told which components an unloaded interface had
    // (may be null); factory: makes a component per record.
    InterfaceRegistry(InterfaceRecordSource* records, ComponentResourceSink* resources, ComponentFactoryCallback factory);

    // The cached interface, or a new one built from the records of id; the shared empty handle
    // when id has no records (nothing is cached then). scriptFlag is stored in a new interface only.
    const kor::shared_ptr<Interface>& GetInterface(std::int32_t id, bool scriptFlag);
    kor::shared_ptr<Interface> GetInterface(std::int32_t id) override { return GetInterface(id, false); }
    // The entry of a static component by packed id (-1: none); the shared empty entry when missing.
    const ChildEntry& FindEntry(std::int32_t packedId);
    const kor::shared_ptr<Component>& FindComponent(std::int32_t packedId) { return FindEntry(packedId).component; }
    // The dynamic child with subIndex of the container at packedId, or the shared empty handle.
    kor::shared_ptr<Component> GetComponent(std::int32_t packedId, std::uint16_t subIndex) override;
    const kor::shared_ptr<Component>& FindDynamicComponent(std::int32_t packedId, std::uint16_t subIndex)
    {
        // Inline, a container of a cached interface; anything else takes the full path. -1 needs no
        // test of its own: it names index 0xffff, which no interface has (builds stop at 65535).
        const auto bits = static_cast<std::uint32_t>(packedId);
        const std::size_t id = bits >> 16;
        if (IsIndexWithin(m_cache, id)) [[likely]] {
            if (const Interface* loaded = m_cache[id].Get()) [[likely]] {
                const std::size_t index = bits & 0xffff;
                if (IsIndexWithin(loaded->m_components, index)) [[likely]] {
                    const Component* container = loaded->m_components[index].component.Get();
                    if (container && container->IsContainerBase()) [[likely]]
                        return static_cast<const LayerBase&>(*container).FindDynamicChild(subIndex);
                }
            }
        }
        return FindDynamicComponentBuilding(packedId, subIndex);
    }
    // FindDynamicComponent through FindEntry, building the interface when needed.
    const kor::shared_ptr<Component>& FindDynamicComponentBuilding(std::int32_t packedId, std::uint16_t subIndex);
    // A static component (subIndex 0xffff or -1) or a dynamic one.
    const kor::shared_ptr<Component>& FindAny(std::int32_t packedId, std::int32_t subIndex);
    // Drops the cached interface of id after telling the renderer the ids of its roots and their
    // static children; holders of the old handle keep it.
    void Unload(std::int32_t id);
    // Empties handle (left empty before anything is released). When it was the interface's last
    // handle, strong or weak, its components are released here in the order its destructor uses
    // and the storage of its component table and of its containers' child lists is kept for a later
    // build.
    void ReleaseInterface(kor::shared_ptr<Interface>&& handle);

    std::size_t GetCacheSize() const { return m_cache.size(); }
    // The bytes of build storage kept for later builds.
    std::size_t GetKeptBuildBytes() const
    {
        return m_buildScratch.GetKeptBytes() + m_keptTable.capacity() * sizeof(ChildEntry);
    }
    // The cached interface of id, or null when it is not loaded (nothing is built): the script
    // commands' fast path before GetInterface.
    const kor::shared_ptr<Interface>* FindLoaded(std::int32_t id) const
    {
        const auto slot = static_cast<std::size_t>(id);
        return id >= 0 && slot < m_cache.size() && m_cache[slot] ? &m_cache[slot] : nullptr;
    }
    void SetFactory(ComponentFactoryCallback factory) { m_factory = std::move(factory); }
    const ComponentFactoryCallback& GetFactory() const { return m_factory; }

private:
    kor::shared_ptr<Interface> CreateInterface(std::int32_t id, bool scriptFlag,
                                               std::span<const std::span<const std::uint8_t>> records);

    InterfaceRecordSource* m_records;
    ComponentResourceSink* m_resources;
    ComponentFactoryCallback m_factory;
    std::vector<kor::shared_ptr<Interface>> m_cache;
    std::vector<std::span<const std::uint8_t>> m_recordScratch;
    std::vector<std::int32_t> m_idScratch;
    InterfaceBuildScratch m_buildScratch;
    // The storage of an unloaded interface's component table (no more than kKeptTableEntries
    // entries: 192 KiB), given to the next build it suits.
    static constexpr std::size_t kKeptTableEntries = InterfaceBuildScratch::kKeptEntries;
    std::vector<ChildEntry> m_keptTable;
};

}  // namespace kor::ui

/*
 * Exercises a registry that turns an interface's component records into a live interface on lookup
 * and caches it by id. The tests write records into a fake source, look interfaces up, then unload
 * them and check the cache, the ids handed to the resource sink or the storage kept for later
 * builds. A component is addressed by a packed id, interface id in the upper half and index in the
 * lower 16 bits, so index 2 of interface 3 is 196610. Handles decide much of the outcome: what an
 * unload frees or recycles depends on whether a test still holds the interface.
 */
#include "ui/InterfaceRegistry.h"

#include "ui/components/ComponentFactory.h"
#include "ui/components/Layer.h"
#include "ui/components/testing/InterfaceRecords.h"
#include "ui/components/testing/ToyComponents.h"
#include "ui/testing/InterfaceFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace kor::ui {
namespace {

using testing::LayerRecord;
using testing::ToyRecord;

class InterfaceRegistryTest : public ::testing::Test {
protected:
    InterfaceRegistryTest()
        : m_registry(&m_records, &m_resources, [](std::uint8_t typeByte, std::int32_t contentKind) {
              return CreateComponent(ComponentEnvironment{}, typeByte, contentKind);
          })
    {
    }
    // Fills the fake source only; nothing is built until a lookup. Containers 0 and 1 end up with
    // one static child each, component 2 sits two levels deep and component 3 is a root that is
    // not a container. Later tests rely on these indices.
    void AddInterface(std::int32_t id)
    {
        auto& records = m_records.m_interfaces[id];
        records.push_back(testing::WriteComponentRecord(LayerRecord()));       // 0 root
        records.push_back(testing::WriteComponentRecord(LayerRecord(0)));      // 1 child of 0
        records.push_back(testing::WriteComponentRecord(ToyRecord(4, 1)));     // 2 grandchild
        records.push_back(testing::WriteComponentRecord(ToyRecord(4)));        // 3 root
    }

    testing::ToyClassScope m_toys;
    testing::FakeRecordSource m_records;
    testing::RecordingResourceSink m_resources;
    // Declared last because it takes pointers to the two fakes above: it is constructed after them
    // and destroyed before them.
    InterfaceRegistry m_registry;
};

TEST_F(InterfaceRegistryTest, BuiltOnceAndCached)
{
    AddInterface(3);
    const kor::shared_ptr<Interface> first = m_registry.GetInterface(3, true);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->m_scriptFlag);
    EXPECT_EQ(m_registry.GetInterface(3, false), first);  // the flag of the first lookup stays
    EXPECT_TRUE(first->m_scriptFlag);
    EXPECT_EQ(m_records.m_lookups, 1);
    EXPECT_EQ(m_registry.FindComponent(3 << 16 | 2), first->GetComponent(2));
    // Index 9 is past the four components, and -1 names no interface; both give an empty handle.
    EXPECT_FALSE(m_registry.FindComponent(3 << 16 | 9));
    EXPECT_FALSE(m_registry.FindComponent(-1));
}

TEST_F(InterfaceRegistryTest, IdsWithoutRecordsAreNotCached)
{
    AddInterface(2);
    // A successful lookup first, so the size compared below is that of a cache in use. Id 40 lies
    // beyond it and would show up as growth if misses were stored.
    m_registry.GetInterface(2, false);
    const std::size_t size = m_registry.GetCacheSize();
    EXPECT_FALSE(m_registry.GetInterface(40, false));
    EXPECT_FALSE(m_registry.GetInterface(-5, false));
    EXPECT_EQ(m_registry.GetCacheSize(), size);
}

TEST_F(InterfaceRegistryTest, CacheGrowsToTheHighestId)
{
    // Out of order on purpose: 1 comes after the larger 5, and 9 forces growth again. The size is
    // the highest id plus one, hence 10.
    for (std::int32_t id : {5, 1, 9})
        AddInterface(id);
    for (std::int32_t id : {5, 1, 9})
        ASSERT_TRUE(m_registry.GetInterface(id, false));
    EXPECT_EQ(m_registry.GetCacheSize(), 10u);
}

TEST_F(InterfaceRegistryTest, UnloadTellsTheRendererAndTheNextLookupBuildsAnew)
{
    AddInterface(6);
    // Holding the old interface keeps its address occupied, so the inequality with the fresh one
    // below cannot fail through reuse of the same memory.
    const kor::shared_ptr<Interface> old = m_registry.GetInterface(6, false);
    m_registry.Unload(6);
    // Both roots and the nested layer are reported, in index order; component 2, the grandchild,
    // is not.
    EXPECT_EQ(m_resources.m_dropped, (std::vector<std::int32_t>{6 << 16, 6 << 16 | 1, 6 << 16 | 3}));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->m_components.size(), 4u);  // the holder keeps the old interface
    const kor::shared_ptr<Interface> fresh = m_registry.GetInterface(6, false);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, old);
    m_registry.Unload(6);
    m_registry.Unload(6);  // nothing left to unload
    m_registry.Unload(77);
    // Three ids from each of the two unloads that found an interface; the repeated one and id 77
    // add none.
    EXPECT_EQ(m_resources.m_dropped.size(), 6u);
}

TEST_F(InterfaceRegistryTest, DynamicComponentsBySubIndex)
{
    AddInterface(4);
    const kor::shared_ptr<Interface> loaded = m_registry.GetInterface(4, false);
    // The cast holds because record 1 is a layer record.
    auto& layer = static_cast<LayerBase&>(*loaded->GetComponent(1));
    auto child = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
    child->AttachToParent(loaded->GetComponent(1), 77);
    ASSERT_TRUE(layer.AddDynamicChild({0, child}, true));
    EXPECT_EQ(m_registry.GetComponent(4 << 16 | 1, 77), kor::shared_ptr<Component>(child));
    EXPECT_EQ(m_registry.FindAny(4 << 16 | 1, 77), kor::shared_ptr<Component>(child));
    // Sub-index -1 selects the static component itself rather than a dynamic child.
    EXPECT_EQ(m_registry.FindAny(4 << 16 | 1, -1), loaded->GetComponent(1));
    EXPECT_FALSE(m_registry.GetComponent(4 << 16 | 1, 78));
    for (std::uint16_t subIndex : {0, 77, 4096})
        EXPECT_FALSE(m_registry.GetComponent(4 << 16 | 3, subIndex));  // not a container
}

// An unloaded interface that nothing else holds gives its component table's storage to the next
// build that fits it; one still held keeps its components and its table.
TEST_F(InterfaceRegistryTest, UnloadedTablesServeLaterBuildsUnlessTheInterfaceIsHeld)
{
    for (std::int32_t id : {3, 4, 5})
        AddInterface(id);
    // The temporary handle is gone at the end of this statement, leaving the interface to the
    // registry. The pointer is kept for comparing addresses, not for reading.
    const ChildEntry* storage = m_registry.GetInterface(3, false)->m_components.data();
    m_registry.Unload(3);
    const kor::shared_ptr<Interface> next = m_registry.GetInterface(4, false);
    ASSERT_EQ(next->m_components.data(), storage);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(next->m_components[i].component);
        // Entries left from interface 3 would still carry 3 in the upper half.
        EXPECT_EQ(next->m_components[i].component->GetPackedId(), static_cast<std::int32_t>(4 << 16 | i));
    }
    EXPECT_EQ(static_cast<const LayerBase&>(*next->GetComponent(1)).GetStaticChildren().size(), 1u);
    EXPECT_EQ(next->GetComponent(2)->m_parent.Lock(), next->GetComponent(1));

    m_registry.Unload(4);  // still held by next
    for (const ChildEntry& entry : next->m_components)
        EXPECT_TRUE(entry.component);
    // This build has to find its table elsewhere, since the one from interface 3 is still in use
    // by the held interface.
    EXPECT_EQ(m_registry.GetInterface(5, false)->m_components.size(), 4u);
    EXPECT_EQ(next->m_components.data(), storage);
}

// Unloading an interface that nothing else holds leaves its containers' child lists to the next
// build, which fills them with its own children; an interface whose last handle goes on another
// thread leaves nothing to the registry's builds.
TEST_F(InterfaceRegistryTest, UnloadedChildListsServeTheNextBuildButNotFromAnotherThread)
{
    for (std::int32_t id : {3, 4, 5})
        AddInterface(id);
    const auto listOf = [](const Interface& loaded, std::size_t index) -> const std::vector<ChildEntry>& {
        return static_cast<const LayerBase&>(*loaded.GetComponent(index)).GetStaticChildren();
    };
    // A plain reference takes no share in ownership, so it is valid only until the unload below;
    // the list addresses are copied out before that.
    const Interface& first = *m_registry.GetInterface(3, false);
    const std::vector<const ChildEntry*> storage{listOf(first, 0).data(), listOf(first, 1).data()};
    m_registry.Unload(3);
    const kor::shared_ptr<Interface> next = m_registry.GetInterface(4, false);
    for (std::size_t index : {0, 1}) {
        const std::vector<ChildEntry>& list = listOf(*next, index);
        // Either recycled list may go to either container, so both addresses are accepted.
        EXPECT_NE(std::find(storage.begin(), storage.end(), list.data()), storage.end());
        ASSERT_EQ(list.size(), 1u);
        // Container 0 holds component 1 and container 1 holds component 2, hence index + 1.
        EXPECT_EQ(list[0].component->GetPackedId(), static_cast<std::int32_t>(4 << 16 | (index + 1)));
    }

    kor::shared_ptr<Interface> held = m_registry.GetInterface(5, false);
    m_registry.Unload(5);
    const std::size_t kept = m_registry.GetKeptBuildBytes();
    // With the cache entry already gone, this releases the last handle on the other thread. The
    // join makes sure that is over before the kept bytes are read again.
    std::thread([&held] { held = {}; }).join();
    EXPECT_EQ(m_registry.GetKeptBuildBytes(), kept);
}

// What is kept between builds stays bounded: an interface far larger than usual leaves nothing of
// its size behind.
TEST_F(InterfaceRegistryTest, BuildStorageKeptAfterAHugeInterfaceIsBounded)
{
    auto& records = m_records.m_interfaces[7];
    records.push_back(testing::WriteComponentRecord(LayerRecord()));
    // Adds 19999 toys under the one layer, so both the component table and that layer's child list
    // are huge.
    records.resize(20000, testing::WriteComponentRecord(ToyRecord(4, 0)));
    ASSERT_EQ(m_registry.GetInterface(7, false)->m_components.size(), 20000u);
    m_registry.Unload(7);
    EXPECT_LT(m_registry.GetKeptBuildBytes(), 20000 * sizeof(InterfaceBuildScratch::Link));  // neither table
    AddInterface(8);
    m_registry.GetInterface(8, false);
    m_registry.Unload(8);
    // An interface of ordinary size does leave storage behind, so the bound above is not met by
    // keeping nothing at all.
    EXPECT_GT(m_registry.GetKeptBuildBytes(), 0u);
}

}  // namespace
}  // namespace kor::ui

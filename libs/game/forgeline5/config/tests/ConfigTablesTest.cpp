/*
 * Exercises the fixed tables behind config definitions and the objects built from them: archive
 * registration, type descriptors, definition lists under each policy number, pool block sizes,
 * fetch status bytes and side caches. List tests build a synthetic archive with MakeConfigArchive,
 * add it to a FakeKx5Client and pass that along with an ArchiveDescriptor whose id matches, so the
 * list finds its groups in the fake content. Archive globals and object pools are shared by the
 * whole process, which is why the order and lifetime of registrations matter to the results.
 */
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/CreateDefinitionList.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionLists.h"
#include "game/forgeline5/config/DefinitionPolicies.h"
#include "game/forgeline5/config/FetchStatusBytes.h"
#include "game/forgeline5/config/TypeDescriptor.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using kor::config::ArchiveDescriptor;
using kor::config::CreateDefinitionList;
using kor::config::DefinitionList;
using kor::config::GetArchiveGlobal;
using kor::config::GetTypeDescriptor;
using kor::config::testing::FakeKx5Client;
namespace synthetic = kor::content::testing;

// Archive 2 with a few files in the groups of the given config types.
synthetic::SyntheticArchive MakeConfigArchive(std::initializer_list<std::uint32_t> types, std::uint32_t files = 3)
{
    // The id 2 has to agree with archive.id in the tests, because the list gets the content and
    // the descriptor separately.
    synthetic::ArchiveBuilder builder(2);
    for (std::uint32_t type : types) {
        // The group id is the config type itself, which matches how SplitDefinitionId places types
        // without id bits: type 36 lies in group 36.
        synthetic::GroupSpec group;
        group.id = type;
        // The default of three files is where the definition count of 3 expected for type 31 comes
        // from.
        for (std::uint32_t f = 0; f < files; ++f)
            group.files.push_back(synthetic::Bytes{0});
        builder.AddGroup(group);
    }
    return builder.Build();
}

TEST(ArchiveRegistrationTest, RegistersTheFortyArchives)
{
    // Fields follow the order of the braces below: {8, 2, 15, false, 0, false, 2} is id 8,
    // priority 2, limit 15, not translated, variant 0, not gated, storage class 2.
    struct Expected {
        std::uint32_t id;
        std::uint8_t priority;
        std::int32_t limit;
        bool translated;
        std::uint8_t variant;
        bool gated;
        std::uint8_t storageClass;
    };
    const Expected samples[] = {
        {1, 0, 99, false, 0, false, 1},  {2, 0, 16, true, 0, false, 1},  {3, 0, 11, true, 0, false, 1},
        {8, 2, 15, false, 0, false, 2},  {12, 0, 10, true, 0, false, 1}, {14, 3, 99, false, 0, false, 1},
        {23, 2, 99, true, 0, false, 1},  {28, 0, 14, false, 0, false, 1}, {40, 3, 99, false, 0, true, 1},
        {47, 1, 99, false, 0, false, 2}, {54, 2, 99, false, 3, false, 1}, {58, 0, 13, false, 0, false, 1},
        {61, 2, 99, false, 0, false, 1}, {66, 2, 99, false, 0, false, 1},
    };
    // The index is the archive id, so 67 bytes cover ids 0 to 66. Only 64 is cleared, and it
    // appears among the absent ids further down.
    const std::vector<std::uint8_t> clientFilter = [] {
        std::vector<std::uint8_t> filter(67, 1);
        filter[64] = 0;
        return filter;
    }();
    // The returned object owns the records that the globals point to, so it has to stay alive for
    // the GetArchiveGlobal checks in the loop.
    auto archives = kor::config::RegisterArchives(std::span<const std::uint8_t>(clientFilter), nullptr);
    EXPECT_EQ(archives->GetCount(), 40u);
    const auto& registry = archives->GetRegistry();
    EXPECT_EQ(registry.highestId, 66u);
    // One slot for each id from 0 to highestId, hence 66 + 1.
    EXPECT_EQ(registry.byId.size(), 67u);
    for (const Expected& e : samples) {
        SCOPED_TRACE(e.id);
        const ArchiveDescriptor* d = registry.Find(e.id);
        // A null here ends the whole test and not just this row, because the checks after it
        // dereference d.
        ASSERT_NE(d, nullptr);
        // Compares addresses: the global must be the registry's own record, not an equal copy.
        EXPECT_EQ(GetArchiveGlobal(e.id), d);
        EXPECT_EQ(d->priority, e.priority);
        EXPECT_EQ(kor::config::RequestPriority(*d), e.priority);
        EXPECT_EQ(d->limit, e.limit);
        EXPECT_EQ(d->translated, e.translated);
        EXPECT_EQ(d->variant, e.variant);
        EXPECT_EQ(d->gated, e.gated);
        EXPECT_FALSE(d->opened);
        EXPECT_EQ(d->storageClass, e.storageClass);
        EXPECT_TRUE(d->wanted);
        EXPECT_TRUE(d->prioritySet);
        EXPECT_TRUE(d->name.empty());
    }
    // Ids within the range of byId but without a record give null, not an empty descriptor.
    for (std::uint32_t absent : {0u, 4u, 15u, 25u, 43u, 63u, 64u})
        EXPECT_EQ(registry.Find(absent), nullptr) << absent;
    // Without a settings record, 52 and 55 take priority 3.
    EXPECT_EQ(registry.Find(52)->priority, 3);
    EXPECT_EQ(registry.Find(55)->priority, 3);
    EXPECT_EQ(registry.Find(52)->variant, 2);
    EXPECT_EQ(registry.Find(55)->variant, 4);

    struct FlagCase {
        bool flag52;
        bool flag55;
    };
    // Each flag lowers only its own archive from priority 3 to 2: {true, false} gives 2 for
    // archive 52 and leaves 55 at 3.
    for (const FlagCase& c : {FlagCase{true, false}, FlagCase{false, true}, FlagCase{true, true}}) {
        const kor::config::ArchivePriorityFlags flags{c.flag52, c.flag55};
        auto withSettings = kor::config::RegisterArchives(std::nullopt, &flags);
        EXPECT_EQ(withSettings->GetCount(), 40u);
        // The first registration is still alive, so these checks read this registration's own
        // registry and not the shared globals.
        EXPECT_EQ(withSettings->GetRegistry().Find(52)->priority, c.flag52 ? 2 : 3);
        EXPECT_EQ(withSettings->GetRegistry().Find(55)->priority, c.flag55 ? 2 : 3);
    }

    // A filter byte 0, or an archive beyond the filter, leaves the global null.
    std::vector<std::uint8_t> shortFilter(20, 1);
    // Twenty bytes cover ids 0 to 19. Archive 12 is inside the filter but cleared, 21 lies past
    // its end, and 19 is the last id it can let through.
    shortFilter[12] = 0;
    auto filtered = kor::config::RegisterArchives(std::span<const std::uint8_t>(shortFilter), nullptr);
    EXPECT_EQ(GetArchiveGlobal(12), nullptr);
    EXPECT_EQ(GetArchiveGlobal(21), nullptr);
    EXPECT_NE(GetArchiveGlobal(19), nullptr);
    EXPECT_EQ(filtered->GetCount(), 12u);  // 1, 2, 3, 5, 8, 10, 13, 14, 16, 17, 18, 19
    // The first registration is still alive and its filter admits archive 19, so the null
    // afterwards also shows that destroying a newer registration does not put an older record
    // back.
    filtered.reset();
    EXPECT_EQ(GetArchiveGlobal(19), nullptr);  // the globals do not outlive their records
}

TEST(TypeDescriptorTest, IdBitsTypesAndCounts)
{
    // Id bits are the number of low bits of a definition id that select the file; the bits above
    // them select the group. Types not listed here are expected to have 0.
    std::map<std::int32_t, std::int32_t> idBits = {{6, 8}, {8, 8}, {10, 8}, {13, 8}, {9, 7}, {12, 7}, {85, 7}, {26, 5}};
    // These 33 types and the 53 typed ones together make up types 0 to 85.
    const std::vector<std::int32_t> withoutType = {0,  14, 15, 16, 19, 20, 21, 22, 23, 24, 25, 37, 38, 39, 43, 44, 45,
                                                   50, 51, 53, 55, 56, 57, 58, 59, 71, 73, 74, 78, 79, 81, 82, 84};
    int typed = 0;
    for (std::int32_t type = 0; type < kor::config::kConfigTypeCount; ++type) {
        SCOPED_TRACE(type);
        const auto& descriptor = GetTypeDescriptor(type);
        const bool absent = std::find(withoutType.begin(), withoutType.end(), type) != withoutType.end();
        // A type without a definition still yields a descriptor that can be read; its typeId of -1
        // is what marks it as absent.
        EXPECT_EQ(descriptor.typeId, absent ? -1 : type);
        typed += absent ? 0 : 1;
        EXPECT_EQ(descriptor.idBits, idBits.count(type) ? idBits[type] : 0);
        EXPECT_EQ(descriptor.noCounts, type == 27 || type == 28 ? 1 : 0);
    }
    EXPECT_EQ(typed, 53);
    // Type 26 has 5 id bits, so id 100 splits into group 100 >> 5 = 3 and file 100 & 31 = 4.
    const auto split = kor::config::SplitDefinitionId(GetTypeDescriptor(26), 100);
    EXPECT_EQ(split.group, 3u);
    EXPECT_EQ(split.file, 4u);
    // With 0 id bits nothing is split off: the type is the group and the whole id is the file.
    const auto own = kor::config::SplitDefinitionId(GetTypeDescriptor(36), 100);
    EXPECT_EQ(own.group, 36u);
    EXPECT_EQ(own.file, 100u);

    // Types 27 and 28 read no counts: zero definitions and one group, whatever the table holds.
    FakeKx5Client content;
    // Types 27 and 28 get three files each as well, so a count of 0 cannot come from an empty
    // group.
    content.AddArchive(MakeConfigArchive({27, 28, 31}));
    ArchiveDescriptor archive;
    archive.id = 2;
    for (std::int32_t type : {27, 28}) {
        DefinitionList list(nullptr, nullptr, content, archive, GetTypeDescriptor(type));
        EXPECT_EQ(list.GetDefinitionCount(), 0);
        EXPECT_EQ(list.GetGroupCount(), 1);
    }
    // The control case: same archive and same number of files, but noCounts is 0, so the three
    // files are counted.
    DefinitionList counted(nullptr, nullptr, content, archive, GetTypeDescriptor(31));
    EXPECT_EQ(counted.GetDefinitionCount(), 3);
    EXPECT_EQ(counted.GetGroupCount(), 1);
}

TEST(DefinitionListCreatorTest, CapacitiesArchivesAndPolicies)
{
    // A capacity of 0 is still an entry: types 36 and 83 have a creator, while a type without one
    // reports -1.
    const std::map<std::int32_t, std::int32_t> capacities = {
        {1, 128}, {3, 32},  {4, 128}, {5, 32},   {6, 256}, {8, 128}, {9, 128}, {10, 368}, {11, 640}, {12, 256}, {13, 256}, {26, 128}, {29, 4},
        {31, 32}, {32, 64}, {33, 64}, {34, 256}, {35, 32}, {36, 0},   {40, 4},   {41, 128}, {46, 32},
        {60, 128}, {61, 128}, {62, 128}, {65, 128}, {66, 128}, {67, 128}, {80, 128}, {69, 512}, {72, 32},
        {76, 16}, {77, 64}, {83, 0},  {85, 256}};
    for (std::int32_t type = 0; type < kor::config::kConfigTypeCount; ++type) {
        SCOPED_TRACE(type);
        const auto it = capacities.find(type);
        EXPECT_EQ(kor::config::HasDefinitionListCreator(type), it != capacities.end());
        EXPECT_EQ(kor::config::GetPolicyOneCapacity(type), it != capacities.end() ? it->second : -1);
    }
    // The eight types with id bits each have an archive of their own, since their ids spread over
    // many groups. Type 60 has no id bits and gives 0.
    EXPECT_EQ(kor::config::GetDefinitionArchiveId(6), 16u);
    EXPECT_EQ(kor::config::GetDefinitionArchiveId(8), 17u);
    EXPECT_EQ(kor::config::GetDefinitionArchiveId(9), 18u);
    EXPECT_EQ(kor::config::GetDefinitionArchiveId(10), 19u);
    EXPECT_EQ(kor::config::GetDefinitionArchiveId(12), 20u);
    EXPECT_EQ(kor::config::GetDefinitionArchiveId(13), 21u);
    EXPECT_EQ(kor::config::GetDefinitionArchiveId(26), 22u);
    EXPECT_EQ(kor::config::GetDefinitionArchiveId(85), 57u);
    EXPECT_EQ(kor::config::GetDefinitionArchiveId(60), 0u);

    FakeKx5Client content;
    content.AddArchive(MakeConfigArchive({34}));
    ArchiveDescriptor archive;
    archive.id = 2;
    const auto& type34 = GetTypeDescriptor(34);
    // The second argument picks the policy: 1 is the bounded LRU cache, 2 the sparse table, 3 the
    // preloaded array, and 0 a list without a policy.
    auto bounded = CreateDefinitionList(34, 1, nullptr, nullptr, content, archive, type34);
    auto* lru = dynamic_cast<kor::config::LruDefinitionCache<kor::config::MapSceneType>*>(bounded->GetPolicy());
    ASSERT_NE(lru, nullptr);
    // The capacity comes from the table above, where type 34 has 256.
    EXPECT_EQ(lru->GetCache().GetCapacity(), 256);
    // A bounded list counts as loaded right after creation, without a LoadStep, even though its
    // progress is still 0.
    EXPECT_TRUE(bounded->IsLoaded());
    EXPECT_EQ(bounded->Progress(), 0);
    // The temporary list lives until the end of the full expression, so its policy is still there
    // for the dynamic_cast. Keeping the pointer beyond this statement would leave it dangling.
    EXPECT_NE(dynamic_cast<kor::config::SparseDefinitionTable<kor::config::MapSceneType>*>(
                  CreateDefinitionList(34, 2, nullptr, nullptr, content, archive, type34)->GetPolicy()),
              nullptr);
    EXPECT_NE(dynamic_cast<kor::config::PreloadedDefinitionArray<kor::config::MapSceneType>*>(
                  CreateDefinitionList(34, 3, nullptr, nullptr, content, archive, type34)->GetPolicy()),
              nullptr);
    EXPECT_EQ(CreateDefinitionList(34, 0, nullptr, nullptr, content, archive, type34)->GetPolicy(), nullptr);
    // Type 2 has a descriptor but no creator, so there is no list at all, unlike policy 0 above,
    // which gives a list whose policy is null.
    EXPECT_EQ(CreateDefinitionList(2, 2, nullptr, nullptr, content, archive, GetTypeDescriptor(2)), nullptr);
}

TEST(DefinitionListCreatorTest, VariableListsShareOneClassPoolAndEmptyHandle)
{
    FakeKx5Client content;
    content.AddArchive(MakeConfigArchive({60, 61, 62, 65, 66, 67, 80}));
    ArchiveDescriptor archive;
    archive.id = 2;
    const auto* domain = reinterpret_cast<const kor::config::VarDomain*>(&archive);  // only compared
    kor::config::DefinitionListExtras extras;
    extras.domain = domain;
    // Held by reference because its address is compared below: a policy must return this very
    // handle, not merely another empty one.
    const auto& emptyHandle = kor::config::EmptyDefinitionHandle<kor::config::VarType>();
    auto& pool = kor::ObjectPool<kor::config::VarType>::GetBlockList();
    for (std::int32_t type : {60, 61, 62, 65, 66, 67, 80}) {
        SCOPED_TRACE(type);
        // Policy 2 does not make a definition on request, so before any LoadStep a lookup falls
        // back to the shared empty handle.
        auto list = CreateDefinitionList(type, 2, nullptr, nullptr, content, archive, GetTypeDescriptor(type), extras);
        auto* policy = list->GetPolicyOf<kor::config::VarType>();
        ASSERT_NE(policy, nullptr);
        EXPECT_EQ(&policy->Get(0), &emptyHandle);  // before loading
        // Policy 1 makes the definition when it is asked for, so Get(1) gives a real object
        // without a load.
        auto bounded = CreateDefinitionList(type, 1, nullptr, nullptr, content, archive, GetTypeDescriptor(type), extras);
        // Plain auto keeps a handle of its own, so the definition stays alive while its address is
        // examined.
        const auto made = bounded->GetPolicyOf<kor::config::VarType>()->Get(1);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetDomain(), domain);
        // Declared after the lists and the handle, so the mutex is released before they are
        // destroyed and let go of their definitions.
        std::lock_guard lock(pool.GetMutex());
        const auto& block = pool.GetBlock(0);
        const auto* address = reinterpret_cast<const std::byte*>(made.Get());
        // Half-open range of the first block, whose end is capacity times slot size past storage.
        // All seven variable types must fall inside it, which shows that they draw on one VarType
        // pool.
        EXPECT_TRUE(address >= block.storage && address < block.storage + block.capacity * pool.GetSlotSize());
    }
}

// Capacity, in slots, of the first block in T's pool. No T is made here, so this relies on the
// pool having block 0 before its first object.
template <class T>
std::uint64_t FirstBlockOf()
{
    auto& pool = kor::ObjectPool<T>::GetBlockList();
    std::lock_guard lock(pool.GetMutex());
    return pool.GetBlock(0).capacity;
}

TEST(DefinitionPoolTest, FirstBlocksAndCounts)
{
    using namespace kor::config;
    // Each pair is the measured capacity and the expected one. The block size is separate from a
    // list's cache capacity: MapSceneType starts with a block of 32 slots, while the bounded list
    // for type 34 holds up to 256 definitions.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {FirstBlockOf<FloorUnderlayType>(), 128}, {FirstBlockOf<BodyKitType>(), 32},
        {FirstBlockOf<FloorOverlayType>(), 128},  {FirstBlockOf<InventoryType>(), 32},
        {FirstBlockOf<EnumType>(), 128},          {FirstBlockOf<ParamType>(), 640},
        {FirstBlockOf<EffectAnimType>(), 256},    {FirstBlockOf<ParamRecordType>(), 7168},
        {FirstBlockOf<Type29Definition>(), 16},   {FirstBlockOf<LightType>(), 32},
        {FirstBlockOf<MovementAnimType>(), 96},   {FirstBlockOf<CursorType>(), 64},
        {FirstBlockOf<MapSceneType>(), 32},   {FirstBlockOf<QuestType>(), 128},
        {FirstBlockOf<MapElementType>(), 512},    {FirstBlockOf<DbTableType>(), 4},
        {FirstBlockOf<DbRowType>(), 128},         {FirstBlockOf<OverheadMarkType>(), 32},
        {FirstBlockOf<VarType>(), 5504},          {FirstBlockOf<VarBitType>(), 2048},
        {FirstBlockOf<OverheadBarType>(), 32},   {FirstBlockOf<EnvironmentType>(), 16},
        {FirstBlockOf<AnimMaskType>(), 64},   {FirstBlockOf<kor::game::RegionChunkMap>(), 1024},
        {FirstBlockOf<AchievementType>(), 256},   {FirstBlockOf<MapElementRecord>(), 256},
    };
    // The row in a failure message counts pairs from 0, left to right and then down, so row 18 is
    // VarType with 5504.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].first, cases[i].second) << "row " << i;

    FakeKx5Client content;
    ArchiveDescriptor archive;
    archive.id = 2;
    content.AddArchive(MakeConfigArchive({40}));
    DefinitionList list(nullptr, nullptr, content, archive, GetTypeDescriptor(40));
    // The definition refers back to its list, so the list is declared first and is destroyed last.
    const auto made = MakeDefinition<DbTableType>(list, 3);
    EXPECT_EQ(made.UseCount(), 1);
    // The weak references set up along with the object do not count as owners: the use count stays
    // at 1, and SharedFromThis still leads to the same object.
    EXPECT_EQ(made.GetControlBlock()->GetWeakCount(), 2);
    EXPECT_EQ(made->SharedFromThis().Get(), made.Get());
    EXPECT_EQ(made->GetOwner(), &list);
    EXPECT_EQ(made->GetId(), 3);
}

TEST(FetchStatusBytesTest, StartsClearWithATenthOfTheTickRate)
{
    // The interval is a tenth of the tick rate but at least 2: 50 gives 5 and 30 gives 3, while 10
    // would give 1 and is raised to 2, as is 0.
    const std::pair<std::uint32_t, std::uint32_t> rates[] = {{50, 5}, {30, 3}, {10, 2}, {0, 2}};
    for (const auto& [ticksPerSecond, interval] : rates) {
        kor::config::FetchStatusBytes bytes(4, ticksPerSecond);
        EXPECT_EQ(bytes.GetRetryInterval(), interval) << ticksPerSecond;
        for (std::size_t i = 0; i < bytes.GetCount(); ++i)
            EXPECT_EQ(bytes[i], 0);
    }
    // State and countdown share one byte. The waiting state contributes 0x80 and the countdown
    // sits in the low bits, so a countdown of 5 makes 0x85.
    const std::uint8_t waiting = kor::config::FetchStatusBytes::Make(kor::config::FetchStatusBytes::kWaiting, 5);
    EXPECT_EQ(waiting, 0x85);
    EXPECT_EQ(kor::config::FetchStatusBytes::StateOf(waiting), kor::config::FetchStatusBytes::kWaiting);
    EXPECT_EQ(kor::config::FetchStatusBytes::CountdownOf(waiting), 5);
}

TEST(SideCacheListTest, ClearAndAgeKeepTheListUsable)
{
    FakeKx5Client content;
    content.AddArchive(MakeConfigArchive({34, 69}));
    ArchiveDescriptor archive;
    archive.id = 2;
    auto list = CreateDefinitionList(34, 1, nullptr, nullptr, content, archive, GetTypeDescriptor(34));
    auto* sided = dynamic_cast<kor::config::SideCacheList<kor::config::FixedTableSideCache>*>(list.get());
    ASSERT_NE(sided, nullptr);
    auto& cache = sided->GetSideCache();
    EXPECT_EQ(cache.GetCapacity(), 256);
    EXPECT_EQ(cache.GetBucketCount(), 257u);
    // This second handle to entry 1 is what sets it apart from entry 2, which only the cache
    // holds.
    const auto held = kor::MakeShared<kor::config::CachedObject>();
    cache.Insert(held, 1);
    cache.Insert(kor::MakeShared<kor::config::CachedObject>(), 2);
    auto* policy = list->GetPolicyOf<kor::config::MapSceneType>();
    const auto definition = policy->Get(0);
    // Ages the list by 10,000,000 in total, enough to drive out entry 2, which nothing else refers
    // to.
    for (int i = 0; i < 5000; ++i)
        list->Age(2000);
    EXPECT_EQ(cache.GetCount(), 1u);  // the entry held elsewhere stays
    EXPECT_EQ(cache.FindWithTouch(1)->handle.Get(), held.Get());
    // Unlike ageing, Clear also drops the entry that is held elsewhere, and all 256 places become
    // free again. The object itself lives on through held.
    list->Clear();
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_EQ(cache.GetFree(), 256);
    // Inserting after Clear checks that the cache was reset to a working state and not just
    // emptied.
    cache.Insert(kor::MakeShared<kor::config::CachedObject>(), 3);
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_TRUE(policy->Get(0));

    // A varbit list whose definitions carry no opcode-16 flag ends with an empty id vector.
    for (std::int32_t policyNumber : {2, 3}) {
        // Policies 2 and 3 fill up through LoadStep, so the list has to be stepped until it is
        // ready.
        auto varbits = CreateDefinitionList(69, policyNumber, nullptr, nullptr, content, archive, GetTypeDescriptor(69));
        int steps = 0;
        // The limit of 16 steps keeps a list that never becomes ready from hanging the test; the
        // IsLoaded check fails instead.
        while (!varbits->LoadStep().IsReady() && steps < 16)
            ++steps;
        EXPECT_TRUE(varbits->IsLoaded());
        // The cast is unchecked and relies on the creator for type 69 making a VarBitList under
        // both policies.
        EXPECT_TRUE(static_cast<kor::config::VarBitList&>(*varbits).GetFlaggedIds().empty());
    }
}

}  // namespace

#include "game/forgeline5/config/tests/LargeListFixture.h"

#include "game/forgeline5/config/SparseDefinitionTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kor::LoadResult;
using kor::config::EmptyDefinitionHandle;
using kor::config::SparseDefinitionTable;
using kor::config::large::LargeListFixture;
using kor::config::large::LargeToyType;
using kor::config::large::RecordingObjectCache;
using LargeHandle = kor::shared_ptr<LargeToyType>;

struct LargeLookupCase {
    std::int32_t policy;
    bool loaded;
    std::int32_t id;
    const char* status;
    std::int32_t a;  // -2: the empty handle; else the definition's a
};

// One-file group (256), several files (0, 7), sparse file ids (517, 712), a missing file (4),
// negative ids, an id past every group (5000).
const LargeLookupCase kLargeLookups[] = {
    {2, false, 0, "Pending", -2},
    {2, false, 256, "Pending", -2},
    {2, true, 0, "Ready", 42},
    {2, true, 7, "Ready", 9},
    {2, true, 256, "Ready", 256},
    {2, true, 517, "Ready", 17},
    {2, true, 712, "Ready", 200},
    {2, true, 4, "Failed", -2},
    {2, true, 5000, "Failed", -2},
    {2, true, -1, "Ready", -1},
    {2, true, -2, "Failed", -2},
    {1, false, 0, "Ready", 42},
    {1, false, 256, "Ready", 256},
    {1, false, 712, "Ready", 200},
    {1, false, 4, "Ready", -1},  // a default definition
    {1, false, -2, "Failed", -2},
    {3, false, 0, "Pending", -2},
    {3, false, -2, "Failed", -2},
    {3, true, 0, "Ready", 42},
    {3, true, 256, "Ready", 256},
    {3, true, 517, "Ready", 17},
    {3, true, 712, "Ready", 200},
    {3, true, 4, "Ready", -2},  // settled, no definition
    {3, true, -1, "Failed", -2},
    {3, true, -2, "Failed", -2},
    {3, true, 713, "Failed", -2},
};

TEST(LargeDefinitionListTest, LookupsOverThePoliciesAndGroupShapes)
{
    for (const LargeLookupCase& c : kLargeLookups) {
        SCOPED_TRACE("policy " + std::to_string(c.policy) + " id " + std::to_string(c.id) +
                     (c.loaded ? " loaded" : " not loaded"));
        LargeListFixture fixture(c.policy, /*followLinks=*/c.policy != 3);
        if (c.loaded) {
            ASSERT_GT(fixture.Load(), 0);
        }
        const LoadResult* status = nullptr;
        const LargeHandle& found = fixture.list->Get(c.id, &status);
        ASSERT_NE(status, nullptr);
        EXPECT_STREQ(status->GetName(), c.status);
        if (c.a == -2) {
            EXPECT_FALSE(found);
            if (c.policy != 3 || c.id < 0 || c.id >= 713 || !c.loaded) {
                EXPECT_EQ(&found, &EmptyDefinitionHandle<LargeToyType>());
            }
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->GetId(), c.id);
        EXPECT_EQ(found->a, c.a);
        // The same definition on the next lookup.
        const LargeHandle first = found;
        EXPECT_EQ(fixture.list->Get(c.id).Get(), first.Get());
    }
}

TEST(LargeDefinitionListTest, SparseTableDefaultsRepeatsAndPendingDecodes)
{
    LargeListFixture fixture(2);
    ASSERT_GT(fixture.Load(), 0);
    auto& table = dynamic_cast<SparseDefinitionTable<LargeToyType>&>(*fixture.list->GetTypedPolicy());

    // -1: one default element, neither decoded nor prepared.
    const LargeHandle standard = fixture.list->Get(-1);
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->GetId(), -1);
    EXPECT_FALSE(standard->decoded);
    EXPECT_FALSE(standard->prepared);
    EXPECT_EQ(fixture.list->Get(-1).Get(), standard.Get());
    EXPECT_EQ(fixture.list->prepares, 0);

    // Other negative ids store nothing (no page at a negative base).
    const LoadResult* status = nullptr;
    fixture.list->Get(-70000, &status);
    EXPECT_TRUE(status->IsFailed());
    EXPECT_EQ(table.GetPageCount(), 0u);
    LargeHandle fetched;
    EXPECT_FALSE(fixture.list->Fetch(fetched, -2));

    // A repeated id comes from the last hit without a page walk; another id walks.
    const LargeHandle first = fixture.list->Get(712);
    const std::uint64_t walks = table.GetPageWalkCount();
    for (int repeat = 0; repeat < 5; ++repeat)
        EXPECT_EQ(fixture.list->Get(712).Get(), first.Get());
    EXPECT_EQ(table.GetPageWalkCount(), walks);
    fixture.list->Get(0);
    EXPECT_EQ(table.GetPageWalkCount(), walks + 1);

    // A Pending decode is kept nowhere and decoded again on the next Get.
    LargeToyType::s_pendingDecodes = 1;
    const int decodes = LargeToyType::s_decodes;
    EXPECT_FALSE(fixture.list->Get(1, &status));
    EXPECT_TRUE(status->IsPending());
    EXPECT_TRUE(fixture.list->Get(1, &status));
    EXPECT_TRUE(status->IsReady());
    EXPECT_EQ(LargeToyType::s_decodes, decodes + 2);

    // Fetch decodes anew each time and keeps nothing.
    EXPECT_EQ(fixture.list->Fetch(fetched, 517)->a, 17);
    EXPECT_NE(fetched.Get(), fixture.list->Get(517).Get());
}

TEST(LargeDefinitionListTest, PreparationCyclesAndMissingLinksAnswerFailed)
{
    for (std::int32_t policy : {1, 2}) {
        SCOPED_TRACE("policy " + std::to_string(policy));
        LargeListFixture fixture(policy);
        ASSERT_GT(fixture.Load(), 0);
        const LoadResult* status = nullptr;
        // 2 links itself; 3 -> 5 -> 3.
        for (std::int32_t id : {2, 3, 5, 3}) {
            EXPECT_FALSE(fixture.list->Get(id, &status)) << id;
            EXPECT_TRUE(status->IsFailed()) << id;
        }
        EXPECT_FALSE(fixture.list->IsPreparing(3));
        // 6 links 4, which the archive lacks: Failed under the table, a default link under policy 1.
        fixture.list->Get(6, &status);
        EXPECT_STREQ(status->GetName(), policy == 2 ? "Failed" : "Ready");
        // Asked again: the same answer, not Pending.
        fixture.list->Get(2, &status);
        EXPECT_TRUE(status->IsFailed());
        // A link that exists is prepared first and kept.
        const LargeHandle linked = fixture.list->Get(7, &status);
        EXPECT_TRUE(status->IsReady());
        ASSERT_TRUE(linked);
        EXPECT_TRUE(linked->prepared);
        EXPECT_EQ(fixture.list->Get(0)->a, 42);
    }
}

TEST(LargeDefinitionListTest, ClearAndAgeReachThePolicyThenTheCaches)
{
    LargeListFixture fixture(2);
    ASSERT_GT(fixture.Load(), 0);
    auto& table = dynamic_cast<SparseDefinitionTable<LargeToyType>&>(*fixture.list->GetTypedPolicy());
    std::vector<std::string> log;
    const auto probe = [&table] { return "pages " + std::to_string(table.GetPageCount()); };
    fixture.list->AddObjectCache(std::make_unique<RecordingObjectCache>(log, "models", probe));
    fixture.list->AddObjectCache(std::make_unique<RecordingObjectCache>(log, "heads", probe));

    // Id 0 is held by the table alone: the first sweep releases it (and its block) before the caches
    // age.
    fixture.list->Get(0);
    const LargeHandle held = fixture.list->Get(256);
    kor::weak_ptr<LargeToyType> watched = fixture.list->Get(0);
    fixture.list->Age(2000);
    EXPECT_TRUE(watched.Expired());
    EXPECT_EQ(log, (std::vector<std::string>{"models age 2000 pages 1", "heads age 2000 pages 1"}));

    log.clear();
    fixture.list->Clear();
    EXPECT_EQ(log, (std::vector<std::string>{"models clear pages 0", "heads clear pages 0"}));
    EXPECT_TRUE(held);  // held elsewhere: lives on
    EXPECT_NE(fixture.list->Get(256).Get(), held.Get());
}

// A type used nowhere else, so that its pool starts empty here.
class PoolProbeType : public kor::config::Definition {
public:
    using Definition::Definition;
    const LoadResult& Decode(kor::io::ByteReader&, std::uint8_t) override { return LoadResult::Ready(); }
};

}  // namespace

KOR_LARGE_DEFINITION_POOL(PoolProbeType);

namespace {

kor::shared_ptr<PoolProbeType> MakeProbe(std::int32_t id)
{
    return kor::ObjectPool<PoolProbeType>::MakeShared(nullptr, id);
}

TEST(LargeDefinitionPoolTest, BlocksGrowBy96ThenTheSumOfTheOthers)
{
    auto& pool = kor::ObjectPool<PoolProbeType>::GetBlockList();
    std::vector<kor::shared_ptr<PoolProbeType>> held;
    const auto capacities = [&pool] {
        std::vector<std::uint64_t> result;
        for (std::size_t block = 0; block < pool.GetBlockCount(); ++block)
            result.push_back(pool.GetBlock(block).capacity);
        return result;
    };
    for (int made = 0; made < 96; ++made)
        held.push_back(MakeProbe(made));
    EXPECT_EQ(capacities(), (std::vector<std::uint64_t>{96}));
    held.push_back(MakeProbe(96));
    EXPECT_EQ(capacities(), (std::vector<std::uint64_t>{96, 96}));
    while (held.size() < 193)
        held.push_back(MakeProbe(0));
    EXPECT_EQ(capacities(), (std::vector<std::uint64_t>{96, 96, 192}));
    EXPECT_EQ(held[150]->GetId(), 0);
    // Released slots go back: the next ones fill the first block again.
    held.erase(held.begin(), held.begin() + 10);
    const auto* freed = &pool.GetBlock(0);
    EXPECT_EQ(freed->live, 86u);
    held.push_back(MakeProbe(1));
    EXPECT_EQ(pool.GetBlock(0).live, 87u);
    EXPECT_EQ(pool.GetBlockCount(), 3u);
}

}  // namespace

#include "game/forgeline5/config/tests/ToyFixture.h"

#include "core/testing/CapturedLog.h"
#include "game/forgeline5/config/SparseDefinitionTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kor::LoadResult;
using kor::config::EmptyDefinitionHandle;
using kor::config::SparseDefinitionTable;
using kor::config::testing::FakeKx5Client;
using kor::config::toy::kPagedToyType;
using kor::config::toy::MakePagedToyArchive;
using kor::config::toy::ToyDefinition;
using kor::config::toy::ToyFixture;
using PolicyHandle = kor::shared_ptr<ToyDefinition>;

std::vector<std::uint64_t> TicksOfFile(const FakeKx5Client& content, std::uint32_t file)
{
    std::vector<std::uint64_t> ticks;
    for (const auto& request : content.GetRequests()) {
        if (request.operation == "GetGroup" && request.file == file)
            ticks.push_back(request.tick);
    }
    return ticks;
}

// ---- Policy 2 ------------------------------------------------------------------------------------

TEST(SparseDefinitionTableTest, LoadsOnceEveryListedGroupIsHeldAndPrepared)
{
    ToyFixture fixture(2, 0, kPagedToyType, MakePagedToyArchive());
    auto& policy = fixture.Policy();
    EXPECT_EQ(fixture.list->GetGroupCount(), 513);
    EXPECT_EQ(fixture.list->GetDefinitionCount(), 4);

    fixture.content.SetPrepared(16, false);
    fixture.content.ScriptContent(16, 256, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 2);
    EXPECT_TRUE(fixture.list->LoadStep().IsPending());
    // The 510 absent groups settle at once; nothing is fetched before the archive is prepared.
    EXPECT_EQ(fixture.list->Progress(), 510);
    EXPECT_EQ(fixture.content.CountRequests("GetCachedGroup"), 0u);
    fixture.content.SetPrepared(16, true);
    EXPECT_TRUE(fixture.list->LoadStep().IsPending());  // group 256 still Pending
    EXPECT_TRUE(fixture.list->LoadStep().IsPending());
    EXPECT_FALSE(fixture.list->IsLoaded());
    EXPECT_TRUE(fixture.list->LoadStep().IsReady());
    EXPECT_TRUE(fixture.list->IsLoaded());
    EXPECT_EQ(fixture.list->Progress(), 513 + 4);
    EXPECT_EQ(fixture.list->loadedCalls, 1);
    EXPECT_EQ(fixture.content.CountRequests("GetCachedGroup"), 3u + 1u + 1u);
    EXPECT_TRUE(fixture.list->LoadStep().IsReady());
    EXPECT_EQ(fixture.list->loadedCalls, 1);

    const LoadResult* status = nullptr;
    EXPECT_EQ(policy.Get(1, &status)->a, 11);  // cut out of a two-file group
    EXPECT_EQ(policy.Get(65536)->a, 20);
    EXPECT_TRUE(policy.Get(2, &status) == nullptr);
    EXPECT_TRUE(status->IsFailed());
}

TEST(SparseDefinitionTableTest, PagesBlocksAndTheSweep)
{
    ToyFixture fixture(2, 0, kPagedToyType, MakePagedToyArchive());
    ASSERT_GT(fixture.Load(), 0);
    auto& table = static_cast<SparseDefinitionTable<ToyDefinition>&>(fixture.Policy());
    auto* pool = kor::memory::GetPageBlockPool();

    PolicyHandle held = table.Get(0);
    ASSERT_TRUE(held);
    EXPECT_EQ(table.GetPageCount(), 1u);
    EXPECT_EQ(table.GetPageRoom(), 1u);
    table.Get(65536);
    EXPECT_EQ(table.GetPageCount(), 2u);
    EXPECT_EQ(table.GetPageRoom(), 2u);
    table.Get(131072);
    EXPECT_EQ(table.GetPageRoom(), 4u);
    EXPECT_EQ(table.GetPage(1)->key, 65536);
    ASSERT_NE(table.GetPage(1)->blocks[0], nullptr);
    const std::uint64_t usedBefore = pool->GetUsed() + pool->GetOverflowCount();

    fixture.content.ClearRequests();
    const int made = ToyDefinition::s_made;
    // The page of 65536 holds one unheld entry at offset 0: the first sweep frees it and gives the
    // block back; the last-id shortcut (131072) goes the same way on its page.
    table.Age(2000);
    EXPECT_EQ(table.GetPage(1)->blocks[0], nullptr);
    EXPECT_EQ(table.GetPage(2)->blocks[0], nullptr);
    EXPECT_EQ(pool->GetUsed() + pool->GetOverflowCount(), usedBefore - 2);
    // Id 0 is held: it survives every sweep; id 1 (unheld) is gone within 4096 calls.
    PolicyHandle one = table.Get(1);
    const auto* oneAddress = one.Get();
    one = nullptr;
    for (int i = 0; i < 10000; ++i)
        table.Age(2000);
    EXPECT_EQ(table.Get(0).Get(), held.Get());
    const PolicyHandle again = table.Get(1);
    EXPECT_EQ(again->a, 11);
    EXPECT_EQ(ToyDefinition::s_made, made + 2);  // id 1 made twice, nothing else
    (void)oneAddress;
    // Decoded again from the held bytes: no content request.
    EXPECT_EQ(fixture.content.CountRequests("GetCachedGroup") + fixture.content.CountRequests("GetGroup"), 0u);

    // Fetch decodes a new object every call and stores nothing.
    PolicyHandle fetched;
    table.Fetch(fetched, 65536);
    PolicyHandle fetchedAgain;
    table.Fetch(fetchedAgain, 65536);
    ASSERT_TRUE(fetched && fetchedAgain);
    EXPECT_NE(fetched.Get(), fetchedAgain.Get());
    EXPECT_EQ(table.GetPage(1)->blocks[0], nullptr);

    // Clear keeps the policy loaded and its progress; the next Get decodes anew.
    const std::int32_t progress = table.Progress();
    table.Clear();
    EXPECT_TRUE(table.IsLoaded());
    EXPECT_EQ(table.Progress(), progress);
    EXPECT_EQ(table.GetPageCount(), 0u);
    EXPECT_NE(table.Get(0).Get(), nullptr);
    EXPECT_NE(table.Get(0).Get(), held.Get());
}

TEST(SparseDefinitionTableTest, FetchBeforeLoadingIsEmpty)
{
    ToyFixture fixture(2);
    PolicyHandle out = kor::MakeShared<ToyDefinition>(nullptr, 0);
    EXPECT_FALSE(fixture.Policy().Fetch(out, 0));
    EXPECT_EQ(fixture.content.CountRequests(), 0u);
}

TEST(SparseDefinitionTableTest, GetInsideAcceptDefinition)
{
    // An item-style list completes a definition from another of the same list through Get.
    ToyFixture fixture(2);
    ASSERT_GT(fixture.Load(), 0);
    auto& policy = fixture.Policy();
    const ToyDefinition* innerMade = nullptr;
    fixture.list->accept = [&policy, &innerMade](ToyDefinition& made) -> const LoadResult& {
        if (made.GetId() != 0)
            return LoadResult::Ready();
        const LoadResult* inner = nullptr;
        const PolicyHandle other = policy.Get(1, &inner);
        if (!inner->IsReady())
            return *inner;
        innerMade = other.Get();
        made.b = other->b;
        return LoadResult::Ready();
    };
    const LoadResult* status = nullptr;
    const PolicyHandle& first = policy.Get(0, &status);
    ASSERT_TRUE(status->IsReady());
    EXPECT_EQ(first->a, 42);  // the outer decode's bytes survived the inner one
    EXPECT_EQ(first->b, 256u);
    // What the inner Get stored in the same block is still there after the outer one stored.
    EXPECT_EQ(policy.Get(1).Get(), innerMade);
    ASSERT_TRUE(policy.Get(8));  // moves the last-id shortcut away from 0
    EXPECT_EQ(policy.Get(0).Get(), first.Get());
    EXPECT_EQ(ToyDefinition::s_made, 3);

    // A refusal stores nothing; the next Get makes it again.
    fixture.list->accept = [](ToyDefinition&) -> const LoadResult& { return LoadResult::Pending(); };
    EXPECT_FALSE(policy.Get(3, &status));
    EXPECT_TRUE(status->IsPending());
    fixture.list->accept = nullptr;
    EXPECT_EQ(policy.Get(3, &status)->a, 7);

    // A refusal with Failed (what the definition names cannot be had) answers Failed, keeps nothing
    // and is asked again next time.
    fixture.list->accept = [](ToyDefinition&) -> const LoadResult& { return LoadResult::Failed(); };
    EXPECT_FALSE(policy.Get(7, &status));
    EXPECT_TRUE(status->IsFailed());
    fixture.list->accept = nullptr;
    EXPECT_EQ(policy.Get(7, &status)->a, 9);
}

// A definition refused with Failed while preloading settles like a missing file: loading ends.
TEST(PreloadedDefinitionArrayTest, FailedAcceptanceSettlesTheId)
{
    ToyFixture fixture(3);
    fixture.list->accept = [](ToyDefinition& made) -> const LoadResult& {
        return made.GetId() == 0 ? LoadResult::Failed() : LoadResult::Ready();
    };
    ASSERT_GT(fixture.Load(), 0);
    const LoadResult* status = nullptr;
    EXPECT_FALSE(fixture.Policy().Get(0, &status));
    EXPECT_TRUE(status->IsReady());
    EXPECT_EQ(fixture.Policy().Get(1)->b, 256u);
}

// ---- Policy 3 ------------------------------------------------------------------------------------

TEST(PreloadedDefinitionArrayTest, WalksRetriesAndStops)
{
    {
        // The first walk asks for every listed id; a Pending file is asked again on the 7th step.
        ToyFixture fixture(3);
        fixture.content.ScriptContent(2, 1, 3, FakeKx5Client::Answer::Pending, 1);
        EXPECT_EQ(fixture.Load(), 7);
        for (std::uint32_t file : {0u, 1u, 2u, 5u, 7u, 8u})
            EXPECT_EQ(TicksOfFile(fixture.content, file), std::vector<std::uint64_t>{1}) << file;
        EXPECT_EQ(TicksOfFile(fixture.content, 3), (std::vector<std::uint64_t>{1, 7}));
        EXPECT_EQ(fixture.list->Progress(), 9);
        EXPECT_EQ(fixture.Policy().Get(3)->a, 7);
    }
    {
        // A Pending decode of id 7 ends the step before id 8; id 7 is asked again next step.
        ToyFixture fixture(3);
        fixture.content.ScriptContent(2, 1, 2, FakeKx5Client::Answer::Pending, 1);  // keep id 2 out of the way
        ToyDefinition::s_pendingDecodes = 1;
        fixture.content.SetTick(1);
        EXPECT_TRUE(fixture.list->LoadStep().IsPending());
        EXPECT_TRUE(TicksOfFile(fixture.content, 8).empty());
        const LoadResult* status = nullptr;
        EXPECT_FALSE(fixture.Policy().Get(0, &status) == nullptr);  // stored while loading
        EXPECT_TRUE(status->IsPending());
        fixture.content.SetTick(2);
        fixture.list->LoadStep();
        EXPECT_EQ(TicksOfFile(fixture.content, 7), (std::vector<std::uint64_t>{1, 2}));
        EXPECT_EQ(TicksOfFile(fixture.content, 8), std::vector<std::uint64_t>{2});
        EXPECT_EQ(fixture.Policy().Get(7)->a, 9);
    }
    {
        // No definitions: loaded on the first step, OnLoaded once.
        ToyFixture fixture(3, 0, {3, 0, 0});
        EXPECT_EQ(fixture.list->GetDefinitionCount(), 0);
        EXPECT_EQ(fixture.Load(), 1);
        EXPECT_TRUE(fixture.list->LoadStep().IsReady());
        EXPECT_EQ(fixture.list->loadedCalls, 1);
    }
}

TEST(PreloadedDefinitionArrayTest, ClearAndAgeChangeNothing)
{
    ToyFixture fixture(3);
    ASSERT_GT(fixture.Load(), 0);
    const PolicyHandle before = fixture.Policy().Get(1);
    fixture.list->Clear();
    for (int i = 0; i < 5000; ++i)
        fixture.list->Age(2000);
    const LoadResult* status = nullptr;
    EXPECT_EQ(fixture.Policy().Get(1, &status).Get(), before.Get());
    EXPECT_TRUE(status->IsReady());
    EXPECT_EQ(before.UseCount(), 2);
}

// ---- Every policy --------------------------------------------------------------------------------

TEST(DefinitionPolicyCommonTest, ExistsAndFetch)
{
    for (std::int32_t policyNumber : {1, 2, 3}) {
        SCOPED_TRACE(policyNumber);
        ToyFixture fixture(policyNumber);
        ASSERT_GT(fixture.Load(), 0);
        auto& policy = fixture.Policy();
        EXPECT_TRUE(policy.Exists(-1));
        EXPECT_TRUE(policy.Exists(0));
        EXPECT_FALSE(policy.Exists(4));  // a missing file id

        ToyFixture paged(policyNumber, 4, kPagedToyType, MakePagedToyArchive());
        EXPECT_TRUE(paged.Policy().Exists(65536));
        EXPECT_FALSE(paged.Policy().Exists(513 << 8));  // group beyond the table
        paged.content.ScriptIndex(16, FakeKx5Client::Answer::Pending);
        EXPECT_FALSE(paged.Policy().Exists(0));  // no table held
        EXPECT_TRUE(paged.Policy().Exists(-7));

        if (policyNumber != 2) {
            ASSERT_TRUE(policy.Get(0));
            PolicyHandle out = policy.Get(0);
            EXPECT_FALSE(policy.Fetch(out, 0));
            EXPECT_FALSE(policy.Fetch(out, -1));
        }
    }
}

TEST(DefinitionPolicyCommonTest, UnreadableFilesCountAsMissingAndAreLoggedOnce)
{
    // File 5 ends inside opcode 1's data; a corrupted group cannot be cut into files.
    {
        ToyFixture fixture(1);
        auto& log = kor::core::testing::CapturedLog::Start();
        const LoadResult* status = nullptr;
        const PolicyHandle made = fixture.Policy().Get(5, &status);
        EXPECT_TRUE(status->IsReady());
        ASSERT_TRUE(made);
        EXPECT_EQ(made->a, -1);  // the default, not the half-read value
        fixture.Policy().Get(5);
        fixture.Policy().Get(-1);
        EXPECT_EQ(fixture.content.CountRequests("GetGroup"), 2u);  // cached: 5 once, -1 once
        EXPECT_EQ(log.Take().size(), 1u);
    }
    {
        ToyFixture fixture(2);
        ASSERT_GT(fixture.Load(), 0);
        auto& log = kor::core::testing::CapturedLog::Start();
        const LoadResult* status = nullptr;
        EXPECT_FALSE(fixture.Policy().Get(5, &status));
        EXPECT_TRUE(status->IsFailed());
        EXPECT_EQ(log.Take().size(), 1u);

        ToyFixture broken(2);
        broken.content.SetGroupBytes(2, 1, {1, 0, 0, 0, 9, 0, 0, 0, 3});  // offsets past the end
        ASSERT_GT(broken.Load(), 0);
        auto& brokenLog = kor::core::testing::CapturedLog::Start();
        EXPECT_FALSE(broken.Policy().Get(0, &status));
        EXPECT_TRUE(status->IsFailed());
        EXPECT_FALSE(broken.Policy().Get(1, &status));
        EXPECT_EQ(brokenLog.Take().size(), 1u);
    }
    {
        ToyFixture fixture(3);
        ASSERT_GT(fixture.Load(), 0);
        const LoadResult* status = nullptr;
        EXPECT_FALSE(fixture.Policy().Get(5, &status));
        EXPECT_TRUE(status->IsReady());
        EXPECT_EQ(fixture.list->Progress(), 9);
    }
}

}  // namespace

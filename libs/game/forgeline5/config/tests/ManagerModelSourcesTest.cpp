/*
 * Checks the adapters that let model code read kits, NPCs, defaults, worn item models and sequence
 * data from a definition manager. The first test compares the answers before and after loading,
 * and the second follows sequence loaders into the manager's sequence list. Both then reset the
 * manager, because a reset discards its lists and whatever was attached to them must follow.
 */
#include "game/forgeline5/config/ManagerModelSources.h"

#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/config/BodyKitType.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/testing/FakeSequenceLoaders.h"
#include "game/forgeline5/config/tests/OwnTypesFixture.h"

#include <gtest/gtest.h>

namespace kor::config {
namespace {

class ManagerModelSourcesTest : public owntypes::OwnTypesFixture {
protected:
    // GetBakePool hands out the shared default pool, so it is destroyed after each test rather
    // than carried into the next.
    void TearDown() override { ThreadPool::DestroyDefault(); }

    // Asks until the answer is not Pending (the lists fetch on the content client's ticks).
    template <class Get>
    auto Settle(Get get, const LoadResult*& status)
    {
        // The first ask may already settle the answer, and then no tick is spent. Otherwise each
        // round sets the tick, updates the manager and asks again, for at most 20 rounds (500 to
        // 519). If it is still Pending after that, the last answer is returned and the caller's
        // IsReady check fails.
        auto found = get(status);
        for (std::uint64_t tick = 500; status->IsPending() && tick < 520; ++tick) {
            content.SetTick(tick);
            manager->Update();
            found = get(status);
        }
        return found;
    }

    std::int64_t now = 40;
};

TEST_F(ManagerModelSourcesTest, AppearancesReadTheLoadedListsAndDefaults)
{
    manager = std::make_unique<DefinitionManager>(content, nullptr, nullptr, 1, nullptr, owntypes::OwnTypesPolicies(),
                                                  true);
    ManagerAppearanceSources unloaded(*manager, nullptr, [this] { return now; });
    const LoadResult* status = nullptr;
    EXPECT_FALSE(unloaded.GetKit(0, status));
    EXPECT_TRUE(status->IsPending());
    EXPECT_FALSE(unloaded.GetNpc(0, status));
    EXPECT_TRUE(status->IsPending());
    EXPECT_TRUE(unloaded.GetLayout().slotKinds.empty());
    EXPECT_EQ(unloaded.GetPalettes(), nullptr);
    EXPECT_EQ(unloaded.GetItemModels(), nullptr);

    Load();
    ManagerAppearanceSources sources(*manager, nullptr, [this] { return now; });
    // Compared by address: the sources hand out the manager's own records, not copies.
    EXPECT_EQ(&sources.GetLayout(), manager->GetDefaultsRecord(6));
    EXPECT_EQ(sources.GetPalettes(), manager->GetDefaultsRecord(3));
    EXPECT_EQ(sources.NowMs(), 40);
    const auto kit = Settle([&](const LoadResult*& s) { return sources.GetKit(1, s); }, status);
    EXPECT_TRUE(status->IsReady());
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->GetId(), 1);
    const auto npc = Settle([&](const LoadResult*& s) { return sources.GetNpc(2, s); }, status);
    EXPECT_TRUE(status->IsReady());
    ASSERT_TRUE(npc);
    EXPECT_EQ(npc->GetId(), 2);

    // The worn models follow the item list the manager holds, also across a reset.
    WornItemModels* items = sources.GetItemModels();
    EXPECT_NE(items, nullptr);
    EXPECT_EQ(sources.GetItemModels(), items);
    manager->Reset();
    EXPECT_EQ(sources.GetItemModels(), nullptr);
}

TEST_F(ManagerModelSourcesTest, SequenceListsTakeTheLoadersAlsoWhenMadeAgain)
{
    kor::testing::FakeSequenceLoaders early;
    Load();
    auto* sequences = dynamic_cast<SeqTypeList*>(manager->GetList(12));
    ASSERT_NE(sequences, nullptr);
    EXPECT_EQ(sequences->GetResources().GetLoaders(), nullptr);

    std::vector<std::int32_t> asked;
    // Only the first of the three makers is filled in, and it logs each id it is asked for. It
    // captures asked and early by reference, so both are declared before loaders and outlive it.
    ProgramSequenceLoaders loaders([this] { return now; },
                                   {[&](std::int32_t id) {
                                        asked.push_back(id);
                                        return early.MakeFrameSet(id);
                                    },
                                    {},
                                    {}});
    // The list already exists at this point, so the call has to reach it as well as lists made
    // later.
    manager->SetSequenceLoaders(&loaders);
    EXPECT_EQ(sequences->GetResources().GetLoaders(), &loaders);
    EXPECT_TRUE(sequences->GetResources().GetFrameSet(7));  // the fake loads on its first poll
    EXPECT_EQ(asked, std::vector<std::int32_t>{7});
    // Without a maker the object never exists, so what needs it stays Pending.
    EXPECT_FALSE(sequences->GetResources().GetSkeletalClip(3));
    EXPECT_FALSE(loaders.MakeAnimation());
    EXPECT_EQ(&loaders.GetBakePool(), ThreadPool::Instance());

    // A reset makes the lists again: the new sequence list takes the loaders too.
    manager->Reset();
    for (std::uint64_t tick = 600; tick < 1000 && manager->GetState() != DefinitionManager::kLoaded; ++tick) {
        content.SetTick(tick);
        manager->Update();
    }
    // The earlier pointer belonged to the list that the reset discarded, so it must be fetched
    // again before use.
    sequences = dynamic_cast<SeqTypeList*>(manager->GetList(12));
    ASSERT_NE(sequences, nullptr);
    EXPECT_EQ(sequences->GetResources().GetLoaders(), &loaders);
    // Detaches the loaders while they still exist: they are local to this test, whereas the
    // manager is a fixture member and outlives them.
    manager->SetSequenceLoaders(nullptr);
    EXPECT_EQ(sequences->GetResources().GetLoaders(), nullptr);
}

}  // namespace
}  // namespace kor::config

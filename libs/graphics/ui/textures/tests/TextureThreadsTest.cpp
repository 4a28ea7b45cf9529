// The texture caches and material atlases from several threads (also run under ThreadSanitizer):
// one object per key, and atlas tables that keep their invariants while threads add materials and
// upload jobs run on worker contexts.
#include "graphics/ui/textures/MaterialAtlasSet.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/ui/textures/testing/FakeAtlasOwner.h"
#include "graphics/ui/textures/testing/FakeTextureStore.h"

#include "core/testing/WaitFor.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/ProgramTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kor::graphics {
namespace {

using kor::core::testing::WaitFor;

// Both threads ask for a key that is not cached yet. Whichever finishes second must get the object
// already stored, even while sweeps are removing idle entries.
TEST(TextureCacheThreads, TwoThreadsMissingOneKeyGetOneObject)
{
    testing::FakeTextureStore store;
    config::ArchiveDescriptor dds, ktx, raw, sprites;
    raw.id = 54;
    Kx5TextureDataProvider provider(store, dds, ktx, raw, sprites);
    kor::graphics::testing::FakeSpriteTextures spriteTextures;
    std::atomic<float> now{0.0f};
    // Every reading moves the clock on by 100 s, so two sweeps are enough to expire an entry that
    // nobody holds.
    TextureManager manager(spriteTextures, [&] { return now.fetch_add(100.0f); });
    // No material definitions are needed, as this test loads only texture data.
    manager.SetReferences(nullptr, &store, &provider);
    for (std::uint32_t id = 100; id < 140; ++id)
        store.SetGroup(54, id, testing::MakeRawGroup(1, 2, 2, std::vector<std::uint8_t>(16, 1)));
    // Sweeps run meanwhile (map mutex, then idle mutex), on a clock that makes every idle entry old.
    std::atomic<bool> stop{false};
    std::thread sweeper([&] {
        while (!stop)
            manager.ExpireCaches();
    });
    // A new id each round means that both threads start from a miss.
    for (std::uint32_t id = 100; id < 140; ++id) {
        // The handles live outside the threads, so the first result stays held after its thread
        // ends. Otherwise a sweep could drop the entry and the second thread would rightly get
        // another object.
        shared_ptr<TextureData> a, b;
        std::thread first([&] { a = manager.GetTextureData(TextureKind::Texture2D, id, 16); });
        std::thread second([&] { b = manager.GetTextureData(TextureKind::Texture2D, id, 16); });
        first.join();
        second.join();
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a.Get(), b.Get());
    }
    // The sweeper must end before the manager it uses goes out of scope.
    stop = true;
    sweeper.join();
}

TEST(TextureCacheThreads, RacingLoadersOfOneKeyShareTheFirstObject)
{
    struct Loaded {
        int value = 0;
    };
    // A race may not show in a single run, so it is repeated with an empty cache each time.
    for (int run = 0; run < 1000; ++run) {
        TextureCache<Loaded> cache;
        std::atomic<int> created{0};
        // Each thread writes its own slot, and the slots are read only after both joins.
        shared_ptr<Loaded> got[2];
        auto load = [&](int i) {
            auto built = MakeShared<Loaded>();  // built outside any lock
            // The losing thread also gets a handle, but to the winner's object; its own build is
            // not stored.
            auto result = cache.InsertOrGet(77, std::move(built));
            created += result.created ? 1 : 0;
            got[i] = std::move(result.handle);
        };
        std::thread first(load, 0);
        std::thread second(load, 1);
        first.join();
        second.join();
        ASSERT_EQ(created.load(), 1);
        ASSERT_EQ(got[0].Get(), got[1].Get());
        ASSERT_EQ(cache.Size(), 1u);
    }
}

class AtlasSetThreads : public render::ProgramTestFixture {};

TEST_F(AtlasSetThreads, FourThreadsAddingMaterialsKeepTheTablesWhole)
{
    ASSERT_TRUE(CreateContext(true));
    testing::FakeAtlasOwner owner;
    owner.m_budget = 4;
    for (std::int32_t id = 0; id < 400; ++id) {
        // 400 materials share 150 textures of 32, 48 or 64 texels. Because 150 is divisible by 3,
        // materials with the same texture also agree on its size: ids 5, 155 and 305 all use
        // texture 1005 at 64.
        owner.SetDefinition(id, 1000 + id % 150, 32 + 16 * (id % 3));
        owner.SetTextureAvailable(1000 + id % 150, 32 + 16 * (id % 3), 2, static_cast<std::uint8_t>(id));
    }
    {
        MaterialAtlasSet set(owner);
        // The first atlas is made here, where the textures can be created.
        auto first = MaterialAtlasSet::MakeSetHandle(set.AddToAtlases(0, {MaterialRequest{}}));
        ASSERT_EQ(set.CountAtlases(), 1);
        std::vector<std::thread> threads;
        // One list for each thread, created up front, so the threads can append without a lock.
        std::vector<std::vector<MaterialSetRef>> kept(4);
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (std::int32_t i = 0; i < 60; ++i) {
                    // The threads start 97 ids apart and step by 13, yet their lists overlap:
                    // thread 0 at i = 8 and thread 1 at i = 0 both ask for material 104.
                    const std::int32_t id = (t * 97 + i * 13) % 400;
                    std::vector<MaterialRequest> list;
                    for (std::int32_t k = 0; k < 3; ++k) {
                        // Ids 7 apart differ in their remainder by 3, so unless the list wraps at
                        // 400 it mixes all three sizes and the sort has work to do.
                        const std::int32_t m = (id + k * 7) % 400;
                        list.push_back(BuildDefaultMaterialRequest(m, owner.m_definitions.entries[m]));
                    }
                    SortMaterialRequestsBySize(list);
                    MaterialSetRef handle = MaterialAtlasSet::MakeSetHandle(set.AddToAtlases(0, list));
                    // Keeping every third handle, 20 for each thread, makes releases run alongside
                    // additions.
                    if (i % 3 == 0)
                        kept[t].push_back(std::move(handle));  // the others release at once
                }
            });
        }
        // Frames meanwhile, with awaited materials: slot mutex, then the manager's.
        for (int frame = 0; frame < 50; ++frame) {
            // The frame number doubles as the time in seconds.
            set.AwaitMaterials({frame % 400, (frame * 7) % 400}, static_cast<float>(frame));
            set.UpdateAwaited(static_cast<float>(frame));
            set.UpdateAtlases();
        }
        for (auto& thread : threads)
            thread.join();
        // All the additions must have fitted in the first atlas, without a second one being made.
        ASSERT_EQ(set.CountAtlases(), 1);
        set.ForEachAtlas([](MaterialAtlasRef& atlas) {
            EXPECT_EQ(atlas->CheckInvariants(), "");
            return true;
        });
        // Every kept set's materials load.
        EXPECT_TRUE(WaitFor([&] {
            // The wait keeps running atlas updates itself, since the frame loop above has ended.
            set.UpdateAtlases();
            for (auto& list : kept)
                for (auto& handle : list)
                    if (!handle->AreAllLoaded())
                        return false;
            return true;
        }));
        // With every handle gone, the tables are checked once more, this time after the releases
        // instead of the additions.
        kept.clear();
        first = {};
        set.UpdateAtlases();
        set.ForEachAtlas([](MaterialAtlasRef& atlas) {
            EXPECT_EQ(atlas->CheckInvariants(), "");
            return true;
        });
        set.ReleaseAtlases();
    }
}

}  // namespace
}  // namespace kor::graphics

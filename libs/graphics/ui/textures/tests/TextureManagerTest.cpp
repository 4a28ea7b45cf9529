// The texture manager's caches and counters without GL: keys, data caching, idle expiry on the
// injected clock, the awaited list and the upload peak.
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/ui/textures/testing/FakeTextureStore.h"

#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"

#include <gtest/gtest.h>


namespace kor::graphics {
namespace {

using testing::FakeTextureStore;

class TextureManagerCaches : public ::testing::Test {
protected:
    // The clock reads the fixture's now on each call, so a test moves time by changing that field
    // and nothing has to sleep.
    TextureManagerCaches() : provider(store, dds, ktx, raw, sprites), manager(spriteTextures, [this] { return now; })
    {
        dds.id = 52;
        ktx.id = 55;
        raw.id = 54;
        sprites.id = 8;
        manager.SetReferences(&definitions, &store, &provider);
        // One level of 2 x 2 texels at 4 bytes each, the smallest group that most tests here load.
        store.SetGroup(54, 5, testing::MakeRawGroup(1, 2, 2, std::vector<std::uint8_t>(16, 9)));
    }

    FakeTextureStore store;
    config::ArchiveDescriptor dds, ktx, raw, sprites;
    Kx5TextureDataProvider provider;
    kor::graphics::testing::FakeSpriteTextures spriteTextures;
    MaterialDefinitionList definitions;
    // Declared before the manager, whose clock reads it.
    float now = 100.0f;
    TextureManager manager;
};

// The id fills bits 0 to 31, the volume flag is bit 32, the kind starts at bit 33 and the flags
// start at bit 42.
TEST(TextureKeys, BitsOfKindIdFlagsAndVolume)
{
    EXPECT_EQ(MakeTextureKey(TextureKind::Texture2D, 7, 0, false), 7u);
    EXPECT_EQ(MakeTextureKey(TextureKind::Texture2D, 7, 0, true), (1ull << 32) | 7u);
    EXPECT_EQ(MakeTextureKey(TextureKind::CubeMap, 0xFFFFFFFFu, 0, false), (1ull << 33) | 0xFFFFFFFFull);
    // The flags 16 and 64 add up to 80, and kind 2 sits above the volume bit.
    EXPECT_EQ(MakeTextureKey(TextureKind::Interface, 1, 16 | 64, false), (80ull << 42) | (2ull << 33) | 1u);
    // Only the low 21 bits of the flags; bits 41 and 63 stay clear.
    const std::uint64_t key = MakeTextureKey(TextureKind::Texture2D, 0, 0xFFFFFFFFu, true);
    // 21 flag bits from bit 42 end at bit 62, so larger flag values are cut off and cannot spill
    // into other fields.
    EXPECT_EQ(key >> 42, 0x1FFFFFull);
    EXPECT_EQ((key >> 41) & 1, 0u);
    EXPECT_EQ(key >> 63, 0u);
}

TEST_F(TextureManagerCaches, DataAreCachedPerKeyAndTheSrgbPairLoadsTwice)
{
    const auto a = manager.GetTextureData(TextureKind::Texture2D, 5, 16);
    ASSERT_TRUE(a);
    EXPECT_EQ(manager.GetTextureData(TextureKind::Texture2D, 5, 16).Get(), a.Get());
    EXPECT_EQ(store.RequestCount(54, 5), 1);
    // Flag 64 changes the key, so the same group is requested and decoded a second time into a
    // separate object.
    const auto b = manager.GetTextureData(TextureKind::Texture2D, 5, 16 | 64);
    ASSERT_TRUE(b);
    EXPECT_NE(b.Get(), a.Get());
    EXPECT_EQ(store.RequestCount(54, 5), 2);
    EXPECT_EQ(manager.GetDataCache().Size(), 2u);
}

TEST_F(TextureManagerCaches, PendingAndFailedCacheNothing)
{
    store.SetAnswer(54, 5, FakeTextureStore::Answer::Pending);
    EXPECT_FALSE(manager.GetTextureData(TextureKind::Texture2D, 5, 16));
    EXPECT_FALSE(manager.GetTexture(TextureKind::Texture2D, 5, 16, false, false));
    // Group 99 is not in the store, so this is the failed case.
    EXPECT_FALSE(manager.GetTextureData(TextureKind::Texture2D, 99, 16));
    EXPECT_EQ(manager.GetDataCache().Size(), 0u);
    EXPECT_EQ(manager.GetTextureCache().Size(), 0u);
    // Since the pending answer left no entry behind, the same call succeeds once the content is
    // ready.
    store.SetAnswer(54, 5, FakeTextureStore::Answer::Ready);
    EXPECT_TRUE(manager.GetTextureData(TextureKind::Texture2D, 5, 16));
    EXPECT_EQ(manager.GetDataCache().Size(), 1u);
}

TEST_F(TextureManagerCaches, TextureArraysOfManyLayersAreNotMadeAndOneLayerAsksLikeGetTexture)
{
    // Two layers are refused before the store is asked.
    EXPECT_FALSE(manager.GetTextureArray(TextureKind::Texture2D, 5, 16, 2, false));
    EXPECT_EQ(store.TotalRequests(), 0);
    store.SetAnswer(54, 5, FakeTextureStore::Answer::Pending);
    // A layer count of 0 takes the single-texture path, which makes one request and caches nothing
    // while that is pending.
    EXPECT_FALSE(manager.GetTextureArray(TextureKind::Texture2D, 5, 16, 0, true));
    EXPECT_EQ(store.RequestCount(54, 5), 1);
    EXPECT_EQ(manager.GetTextureCache().Size(), 0u);
}

TEST_F(TextureManagerCaches, KindTwoFromDdsOrKtxFailsWithoutARequest)
{
    // Flags 2 and 4 steer away from the raw loader, the only one that accepts interface images.
    EXPECT_FALSE(manager.GetTextureData(TextureKind::Interface, 5, 2));
    EXPECT_FALSE(manager.GetTextureData(TextureKind::Interface, 5, 4));
    EXPECT_EQ(store.TotalRequests(), 0);
}

TEST_F(TextureManagerCaches, HeldEntriesNeverExpireAndIdleOnesGoThirtySecondsAfterTheFirstSweep)
{
    auto held = manager.GetTextureData(TextureKind::Texture2D, 5, 16);
    ASSERT_TRUE(held);
    // Five sweeps 100 s apart would remove an idle entry several times over; the handle in held
    // prevents it.
    for (int i = 0; i < 5; ++i) {
        now += 100.0f;
        manager.ExpireCaches();
    }
    EXPECT_EQ(manager.GetDataCache().Size(), 1u);

    held = {};
    // Expiry counts from the sweep that first finds the entry unheld, not from the release itself.
    manager.ExpireCaches();  // first sweep to find it alone: t = now
    const float first = now;
    now = first + 30.0f;
    manager.ExpireCaches();  // not later than t + 30
    EXPECT_EQ(manager.GetDataCache().Size(), 1u);
    // A hit restarts the idle time.
    EXPECT_TRUE(manager.GetTextureData(TextureKind::Texture2D, 5, 16));
    // The hit at first + 30 cleared the idle stamp, so this sweep sets a new one at first + 31. At
    // first + 61 exactly 30 s have passed, which is not yet enough; at first + 61.5 the entry
    // goes.
    now = first + 31.0f;
    manager.ExpireCaches();
    EXPECT_EQ(manager.GetDataCache().Size(), 1u);
    now = first + 61.0f;
    manager.ExpireCaches();
    EXPECT_EQ(manager.GetDataCache().Size(), 1u);
    now = first + 61.5f;
    manager.ExpireCaches();
    EXPECT_EQ(manager.GetDataCache().Size(), 0u);
    EXPECT_EQ(manager.GetDataCache().IdleCount(), 0u);
    // The later hit was served from the cache, so the group was requested once in all.
    EXPECT_EQ(store.RequestCount(54, 5), 1);
}

TEST_F(TextureManagerCaches, TheAwaitedListClearsTenSecondsAfterItsLastAddition)
{
    // The negative id is dropped, and a non-empty list raises the upload budget from 4 to 128.
    manager.AwaitMaterials({3, -1, 4});
    EXPECT_EQ(manager.GetAtlasSet().GetAwaited(), (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(manager.GetUploadBudget(), 128u);
    now += 6.0f;
    manager.AwaitMaterials({5});
    // The clock is now 15 s past the first addition but 9 s past the second, so all three ids
    // stay. Another 1.5 s makes it 10.5 and clears them together.
    now += 9.0f;
    manager.UpdateFrame();
    EXPECT_EQ(manager.GetAtlasSet().GetAwaited().size(), 3u);
    now += 1.5f;
    manager.UpdateFrame();
    EXPECT_TRUE(manager.GetAtlasSet().GetAwaited().empty());
    EXPECT_EQ(manager.GetUploadBudget(), 4u);
}

TEST_F(TextureManagerCaches, ThePeakFollowsLargerCountsAndEveryZero)
{
    MaterialAtlasSet& set = manager.GetAtlasSet();
    // 100 does not lower the peak of 300, but 0 resets it, after which 50 counts as a new peak.
    const std::uint32_t counts[] = {300, 100, 0, 50};
    const std::uint32_t peaks[] = {300, 300, 0, 50};
    for (int i = 0; i < 4; ++i) {
        set.RecordPendingUploads(counts[i]);
        EXPECT_EQ(set.GetPeakPendingUploads(), peaks[i]) << i;
    }
    // A large peak raises the budget even with no awaited materials, and a zero count brings it
    // back down.
    set.RecordPendingUploads(257);
    EXPECT_EQ(set.GetUploadBudget(), 128u);
    set.RecordPendingUploads(0);
    EXPECT_EQ(set.GetUploadBudget(), 4u);
}

}  // namespace
}  // namespace kor::graphics

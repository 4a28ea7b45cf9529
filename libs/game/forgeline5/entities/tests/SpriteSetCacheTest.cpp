#include "game/forgeline5/entities/SpriteSetCache.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "graphics/ui/text/InlineImages.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::game {
namespace {

using graphics::testing::FakeSpriteStore;
using graphics::testing::PaletteSprite;
using Answer = FakeSpriteStore::Answer;

// A palette set with one sprite per given size, each filled with palette entry 1.
std::vector<std::uint8_t> SpriteSetOfSizes(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& sizes)
{
    std::vector<PaletteSprite> sprites;
    for (const auto& [w, h] : sizes)
        sprites.push_back({0, 0, w, h, 0, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 1), {}});
    return graphics::testing::WritePaletteSet(8, 8, {0x405060}, sprites);
}

struct SpriteSetCacheTest : ::testing::Test {
    graphics::testing::FakeSpriteTextures textures;
    FakeSpriteStore store;
    config::ArchiveDescriptor archive{8};
    graphics::SpriteCache sprites{textures, [] { return std::int64_t{0}; }};
    int owner = 0;
    config::GameplayDefaults defaults;
    bool defaultsLoaded = true;
    SpriteSetCache cache{sprites, store, archive,
                         [this] { return defaultsLoaded ? &defaults : nullptr; }};

    SpriteSetCacheTest()
    {
        sprites.Init(reinterpret_cast<graphics::TextureManager*>(&owner), &store, &archive);
        // Field n holds 100 + n.
        for (int i = 0; i < 6; ++i)
            defaults.markerIds[i] = 100 + i;
        defaults.flagOffsetX = 106;
        defaults.flagOffsetY = 107;
        defaults.markerId = 108;
        for (int i = 0; i < 4; ++i)
            defaults.markerIds4[i] = 109 + i;
        defaults.markerIds2[0] = 113;
        defaults.markerIds2[1] = 114;
    }
    ~SpriteSetCacheTest() override { graphics::ReplaceInlineImageTable({}); }
};

TEST_F(SpriteSetCacheTest, GetBuildsSetsAndCachesOnlyWhatBuilt)
{
    EXPECT_FALSE(cache.Get(-1, true));
    EXPECT_FALSE(cache.Get(-1, false));
    EXPECT_EQ(store.TotalAsks(), 0);

    // Pending, missing and undecodable groups give nothing and are not kept.
    store.SetGroup(4, SpriteSetOfSizes({{2, 3}, {0, 0}, {4, 1}}));
    store.SetAnswer(4, Answer::Pending);
    EXPECT_FALSE(cache.Get(4, true));
    store.SetAnswer(5, Answer::Failed);
    EXPECT_FALSE(cache.Get(5, true));
    std::vector<std::uint8_t> cut = SpriteSetOfSizes({{4, 4}});
    cut.erase(cut.begin(), cut.begin() + 12);  // the sections no longer lie inside the data
    store.SetGroup(6, cut);
    EXPECT_FALSE(cache.Get(6, true));
    EXPECT_EQ(cache.GetCachedCount(), 0u);

    store.SetAnswer(4, Answer::Ready);
    const shared_ptr<SpriteSet> set = cache.Get(4, true);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->GetCount(), 3u);
    // A frame of no size keeps its place with no sprite.
    EXPECT_EQ(set->entries[0].width, 2);
    EXPECT_EQ(set->entries[0].height, 3);
    ASSERT_TRUE(set->entries[0].sprite);
    EXPECT_TRUE(set->entries[0].sprite->IsReady());
    EXPECT_FALSE(set->entries[1].sprite);
    EXPECT_EQ(set->entries[2].width, 4);
    EXPECT_TRUE(set->entries[2].sprite);

    // By the map the same set answers without asking; without it a new one is built.
    const std::int32_t asks = store.AskCount(4);
    EXPECT_EQ(cache.Get(4, true).Get(), set.Get());
    EXPECT_EQ(store.AskCount(4), asks);
    const shared_ptr<SpriteSet> fresh = cache.Get(4, false);
    EXPECT_NE(fresh.Get(), set.Get());
    EXPECT_EQ(store.AskCount(4), asks + 1);
    EXPECT_EQ(cache.GetCachedCount(), 1u);
}

TEST_F(SpriteSetCacheTest, DefaultIdsFillTheSlotsAndInstallTheInlineImagesOnce)
{
    store.SetGroup(100, SpriteSetOfSizes({{1, 1}}));
    store.SetGroup(110, SpriteSetOfSizes({{5, 6}, {0, 0}}));
    store.SetAnswer(110, Answer::Pending);

    // Nothing before the defaults are decoded.
    defaultsLoaded = false;
    EXPECT_FALSE(cache.LoadDefaultIds());
    EXPECT_EQ(cache.GetSlotId(0), -1);
    defaultsLoaded = true;

    // The inline-image set is still downloading: the ids are taken, but not ready, every frame.
    EXPECT_FALSE(cache.LoadDefaultIds());
    EXPECT_FALSE(cache.LoadDefaultIds());
    EXPECT_FALSE(cache.IsReady());
    EXPECT_EQ(store.AskCount(110), 2);
    const std::int32_t expected[SpriteSetCache::kSlotCount] = {100, 101, 102, 112, 105, 109, 113,
                                                               110, 103, 104, 114, 108, -1};
    for (std::size_t slot = 0; slot < SpriteSetCache::kSlotCount; ++slot)
        EXPECT_EQ(cache.GetSlotId(slot), expected[slot]) << slot;
    // A slot answers empty before the inline images are in, even when its set would load.
    EXPECT_FALSE(cache.GetSlot(0));
    EXPECT_EQ(store.AskCount(100), 0);

    store.SetAnswer(110, Answer::Ready);
    EXPECT_TRUE(cache.LoadDefaultIds());
    EXPECT_TRUE(cache.IsReady());
    const graphics::InlineImageTable& table = graphics::GetInlineImageTable();
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0].width, 5);
    EXPECT_EQ(table.entries[0].height, 6);
    ASSERT_TRUE(table.entries[0].sprite);
    EXPECT_TRUE(table.entries[0].sprite->HasPage());
    EXPECT_FALSE(table.entries[1].sprite);
    // Once ready nothing more is asked for.
    EXPECT_FALSE(cache.LoadDefaultIds());
    EXPECT_EQ(store.AskCount(110), 3);

    // The inline-image slot loads on its own first use; slots load once and keep what they got.
    ASSERT_TRUE(cache.GetSlot(SpriteSetCache::kInlineImageSlot));
    EXPECT_EQ(store.AskCount(110), 4);
    ASSERT_TRUE(cache.GetSlot(0));
    EXPECT_EQ(cache.GetSlot(0).Get(), cache.GetSlot(0).Get());
    EXPECT_EQ(store.AskCount(100), 1);
    EXPECT_FALSE(cache.GetSlot(12));
    EXPECT_FALSE(cache.GetSlot(SpriteSetCache::kSlotCount));
}

TEST_F(SpriteSetCacheTest, OverheadSourceAnswersFirstPicturesAndPendingSets)
{
    SpriteSetOverheadSource source(cache);
    shared_ptr<config::CachedObject> sprite;
    EXPECT_TRUE(source.Load(-1, sprite).IsFailed());
    store.SetGroup(9, SpriteSetOfSizes({{3, 3}}));
    store.SetAnswer(9, Answer::Pending);
    EXPECT_TRUE(source.Load(9, sprite).IsPending());
    EXPECT_FALSE(sprite);
    store.SetAnswer(9, Answer::Ready);
    ASSERT_TRUE(source.Load(9, sprite).IsReady());
    ASSERT_TRUE(sprite);
    EXPECT_TRUE(source.IsValid(*sprite));
    EXPECT_TRUE(SpriteSetOverheadSource::FirstSprite(*sprite));

    // A set whose first picture has no size has no sprite to show.
    store.SetGroup(10, SpriteSetOfSizes({{0, 0}, {2, 2}}));
    ASSERT_TRUE(source.Load(10, sprite).IsReady());
    EXPECT_FALSE(source.IsValid(*sprite));
}

}  // namespace
}  // namespace kor::game

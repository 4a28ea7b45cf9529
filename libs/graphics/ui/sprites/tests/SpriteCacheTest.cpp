/*
 * Tests how the sprite cache loads, shares, pins and gives up its records, using fake textures and
 * a fake store that counts requests. A test sets a group's bytes or answer, asks with GetSprite,
 * moves queued records on with RetryPendingLoads, and then checks the pending list, the pages and
 * the counts. Records live through the SpriteRefs a test holds or through pins, so where a ref is
 * reset decides what the next retry does. The clock stays at 0 throughout.
 */
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unordered_set>

namespace kor::graphics {
namespace {

using testing::FakeSpriteStore;
using testing::FakeSpriteTextures;
using testing::MemoryPageTexture;
using testing::PaletteSprite;
using testing::WritePaletteSet;

// A palette set of count sprites, the first width x height of palette entry 1 (0x102030).
std::vector<std::uint8_t> SetOf(std::uint16_t width, std::uint16_t height, int count = 1)
{
    std::vector<PaletteSprite> sprites;
    for (int i = 0; i < count; ++i) {
        const std::uint16_t w = i == 0 ? width : 3;
        const std::uint16_t h = i == 0 ? height : 5;
        // Palette indexes count from 1, so a plane full of 1 shows the first colour.
        sprites.push_back({0, 0, w, h, 0, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 1), {}});
    }
    return WritePaletteSet(width, height, {0x102030}, sprites);
}

// The cache uses textures and reads now through its callback, so it is declared after them and
// destroyed before them.
struct CacheFixture : ::testing::Test {
    FakeSpriteTextures textures;
    FakeSpriteStore store;
    config::ArchiveDescriptor archive{8};
    std::int64_t now = 0;
    SpriteCache cache{textures, [this] { return now; }};
    int owner = 0;

    // The address of owner serves only as a non-null manager pointer. No TextureManager lives
    // there, so nothing may be read through it.
    CacheFixture() { cache.Init(reinterpret_cast<TextureManager*>(&owner), &store, &archive); }
};

TEST_F(CacheFixture, SameKeySameRecordPendingOrPlaced)
{
    store.SetGroup(7, SetOf(4, 4));
    store.SetAnswer(7, FakeSpriteStore::Answer::Pending);
    const SpriteRef pending = cache.GetSprite(7, {}, 2);
    ASSERT_TRUE(pending);
    EXPECT_FALSE(pending->IsReady());
    // The 2 passed to GetSprite makes the store request a waiting one; a request made with 1 is
    // not.
    EXPECT_TRUE(store.LastWait());
    // A second request for a queued key, even with another last argument, gets the same record and
    // adds no queue entry.
    EXPECT_EQ(cache.GetSprite(7, {}, 1).Get(), pending.Get());
    EXPECT_EQ(cache.GetPending().size(), 1u);

    store.SetAnswer(7, FakeSpriteStore::Answer::Ready);
    cache.RetryPendingLoads();
    EXPECT_TRUE(pending->IsReady());
    EXPECT_TRUE(cache.GetPending().empty());
    EXPECT_EQ(cache.GetSprite(7, {}, 2).Get(), pending.Get());

    // Keys differing only in outline and shadow bits are separate records with the same picture.
    const SpriteRef outlined = cache.GetSprite(7 | 1ull << 19 | 0xABCDEFull << 21, {}, 2);
    // Only group 7 was given to the store. The load finds it from the low bits of the key and
    // passes over bit 19 and the colour in bits 21 to 44.
    ASSERT_TRUE(outlined->IsReady());
    EXPECT_NE(outlined.Get(), pending.Get());
    EXPECT_EQ(outlined->m_page->GetSlot(outlined->m_slot).m_contentWidth, 4);
}

TEST_F(CacheFixture, IconKeysAndNegativeKeysNeverLoad)
{
    // An icon key gets no record at all here, while the key kNoSprite below does get one.
    EXPECT_FALSE(cache.GetSprite(kIconSpriteBit | 5, {}, 2));
    EXPECT_TRUE(cache.GetPending().empty());

    const SpriteRef none = cache.GetSprite(kNoSprite, {}, 2);
    ASSERT_TRUE(none);
    for (int frame = 0; frame < 3; ++frame)
        cache.RetryPendingLoads();
    EXPECT_EQ(cache.GetSprite(kNoSprite, {}, 2).Get(), none.Get());
    EXPECT_FALSE(none->IsReady());
    // The record stays queued because none still holds it, yet three retries send the store no
    // request.
    EXPECT_EQ(cache.GetPending().size(), 1u);
    EXPECT_EQ(store.TotalAsks(), 0);
}

TEST_F(CacheFixture, PendingRecordsLeaveWhenNobodyHoldsThem)
{
    store.SetAnswer(9, FakeSpriteStore::Answer::Pending);
    SpriteRef sprite = cache.GetSprite(9, {}, 2);
    cache.RetryPendingLoads();
    EXPECT_EQ(cache.GetPending().size(), 1u);
    // One request came from GetSprite and one from the retry.
    EXPECT_EQ(store.AskCount(9), 2);
    sprite.Reset();
    // The retry drops an unheld record before asking for it, so the count stays at 2.
    cache.RetryPendingLoads();
    EXPECT_TRUE(cache.GetPending().empty());
    EXPECT_EQ(store.AskCount(9), 2);

    // Not while the render context is unusable: nothing is asked.
    textures.m_contextReady = false;
    store.SetGroup(10, SetOf(2, 2));
    const SpriteRef waiting = cache.GetSprite(10, {}, 1);
    EXPECT_EQ(store.AskCount(10), 0);
    textures.m_contextReady = true;
    cache.RetryPendingLoads();
    EXPECT_TRUE(waiting->IsReady());
    // The retry keeps the choice made by the queued request, which was 1 and so does not wait.
    EXPECT_FALSE(store.LastWait());
}

// A group the archive does not have is given up at the first answer: it is not asked for again,
// and the record says it will never be ready.
TEST_F(CacheFixture, AFailedGroupIsGivenUp)
{
    store.SetAnswer(9, FakeSpriteStore::Answer::Failed);
    const SpriteRef sprite = cache.GetSprite(9, {}, 2);
    for (int frame = 0; frame < 3; ++frame)
        cache.RetryPendingLoads();
    EXPECT_EQ(store.AskCount(9), 1);
    // This flag tells a record that was given up from one still waiting, as IsReady is false for
    // both.
    EXPECT_TRUE(sprite->m_refused);
    EXPECT_FALSE(sprite->IsReady());
    EXPECT_EQ(cache.GetSprite(9, {}, 2).Get(), sprite.Get());
}

TEST_F(CacheFixture, OnlyTheFirstImageIsPlacedWithARepeatedEdge)
{
    std::vector<PaletteSprite> sprites = {
        {0, 0, 2, 1, 0, {1, 2}, {}}, {0, 0, 9, 9, 0, std::vector<std::uint8_t>(81, 1), {}},
        {0, 0, 1, 1, 0, {2}, {}}};
    store.SetGroup(3, WritePaletteSet(2, 1, {0x102030, 0x405060}, sprites));
    const SpriteRef sprite = cache.GetSprite(3, {}, 2);
    ASSERT_TRUE(sprite->IsReady());
    const SpriteSlot& slot = sprite->m_page->GetSlot(sprite->m_slot);
    EXPECT_EQ(slot.m_contentWidth, 2);
    EXPECT_EQ(slot.m_contentHeight, 1);
    // The 2 x 1 picture gains a border of one pixel on each side: 2 + 2 = 4 wide and 1 + 2 = 3
    // high.
    EXPECT_EQ(slot.m_rect.width, 4);
    EXPECT_EQ(slot.m_rect.height, 3);
    ASSERT_EQ(sprite->m_page->GetSlotCount(), 256);
    // The page holds the picture with its edge repeated into the border.
    const auto* texture = static_cast<const MemoryPageTexture*>(sprite->m_page->GetTexture().Get());
    const std::uint8_t left[4] = {0x10, 0x20, 0x30, 0xFF};
    const std::uint8_t right[4] = {0x40, 0x50, 0x60, 0xFF};
    // Columns 0 and 1 are the left border and left pixel, and column 3 is the right border. All
    // three rows match because the single picture row is repeated above and below.
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(std::memcmp(texture->PixelAt(slot.m_rect.x, slot.m_rect.y + y), left, 4), 0);
        EXPECT_EQ(std::memcmp(texture->PixelAt(slot.m_rect.x + 1, slot.m_rect.y + y), left, 4), 0);
        EXPECT_EQ(std::memcmp(texture->PixelAt(slot.m_rect.x + 3, slot.m_rect.y + y), right, 4), 0);
    }
    EXPECT_EQ(texture->m_uploads, 1);
}

TEST_F(CacheFixture, UnplaceableSetsStayNotReadyAndAreNotRetried)
{
    // Three ways to fail: 4095 + 2 border pixels is one more than a 4096 page, a set with no
    // sprites, and three bytes where even an empty palette set needs 7.
    store.SetGroup(20, SetOf(4095, 1));
    store.SetGroup(21, WritePaletteSet(4, 4, {}, {}));
    store.SetGroup(22, {1, 2, 3});
    for (std::uint32_t group : {20u, 21u, 22u}) {
        SCOPED_TRACE(group);
        const SpriteRef sprite = cache.GetSprite(group, {}, 2);
        for (int frame = 0; frame < 3; ++frame)
            cache.RetryPendingLoads();
        EXPECT_FALSE(sprite->IsReady());
        // The store did answer, so asking again would bring the same bytes. One request has to be
        // enough.
        EXPECT_EQ(store.AskCount(group), 1);
        EXPECT_EQ(cache.GetSprite(group, {}, 2).Get(), sprite.Get());
    }
    // A set that cannot be placed must not leave an empty page behind.
    EXPECT_TRUE(cache.GetPages().empty());
    EXPECT_EQ(textures.m_created, 0);
}

TEST_F(CacheFixture, PinsCountPerGroup)
{
    store.SetAnswer(40, FakeSpriteStore::Answer::Pending);
    cache.PinSprite(1, 40, false);
    // The same group pinning the same key twice counts once: m_pinCount is the number of groups
    // that name the key.
    cache.PinSprite(1, 40, false);
    ASSERT_EQ(cache.GetPending().size(), 1u);
    EXPECT_EQ(cache.GetPending().front().m_sprite->m_pinCount, 1);
    cache.PinSprite(2, 40, false);
    EXPECT_EQ(cache.GetPending().front().m_sprite->m_pinCount, 2);
    // The flag goes to bit 18: another key.
    cache.PinSprite(2, 40, true);
    EXPECT_EQ(cache.FindSprite(40 | 1ull << 18, {})->m_pinCount, 1);
    // A pinned pending record stays though nobody holds it.
    cache.RetryPendingLoads();
    EXPECT_EQ(cache.GetPending().size(), 2u);
    // No pin was made under group 77, so this must change nothing.
    cache.UnpinGroup(77);
    cache.UnpinGroup(1);
    EXPECT_EQ(cache.FindSprite(40, {})->m_pinCount, 1);
    // Group 2 pinned both key 40 and its flagged twin. Releasing it leaves both records without
    // pin or holder, and the next retry drops them.
    cache.UnpinGroup(2);
    cache.RetryPendingLoads();
    EXPECT_TRUE(cache.GetPending().empty());

    // A new record counts the pins already naming its key; negative ids sign-extend.
    cache.PinSprite(3, -2, false);
    cache.PinSprite(4, -2, false);
    // The id -2 widens to 0xFFFFFFFFFFFFFFFE, which is ~0ull - 1.
    EXPECT_EQ(cache.FindSprite(~0ull - 1, {})->m_pinCount, 2);
}

TEST(SpriteKeyTest, GeneratedKeysNeverRepeatNorTakeReservedBits)
{
    EXPECT_EQ(MakeImageKey(1), 0xFF81FFFFu);
    EXPECT_EQ(MakeImageKey(2), 0xFF81FFFEu);
    std::unordered_set<std::uint64_t> seen;
    // The first two keys count down by one, and 131072 is the number of values 17 bits can hold.
    // The loop therefore runs past three points where the low 17 bits alone would have to repeat.
    for (std::uint64_t n = 1; n <= 3 * 131072 + 5; ++n) {
        const std::uint64_t key = MakeImageKey(n);
        ASSERT_TRUE(seen.insert(key).second) << n;
        // Sign-extended negative ids have bit 63 set, so keeping it clear keeps generated keys
        // apart from them.
        ASSERT_EQ(key & (kIconSpriteBit | kCutsceneSpriteBit | 1ull << 63), 0u) << n;
    }
}

TEST_F(CacheFixture, CreateFromImageKeysAndShutdownRequeuesLargestFirst)
{
    // 64 bytes cover the 4 x 4 picture; the 2 x 2 one reads the first 16.
    const std::uint8_t pixels[4 * 4 * 4] = {};
    const SpriteRef first = cache.CreateFromImage(pixels, 2, 2, 0, {}, {});
    const SpriteRef second = cache.CreateFromImage(pixels, 4, 4, 1, {1, 1, 1, 1}, {});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->m_key, 0xFF81FFFFu);
    EXPECT_EQ(second->m_key, 0xFF81FFFEu);
    EXPECT_TRUE(second->IsReady());

    store.SetGroup(11, SetOf(2, 2));
    store.SetGroup(12, SetOf(8, 8));
    store.SetGroup(13, SetOf(5, 5));
    const SpriteRef small = cache.GetSprite(11, {}, 2);
    const SpriteRef large = cache.GetSprite(12, {}, 2);
    const SpriteRef middle = cache.GetSprite(13, {}, 2);
    const SpriteRef icon = cache.GetSpriteRegion(kIconSpriteBit | 12, 6, 6);
    ASSERT_TRUE(small->IsReady() && large->IsReady() && middle->IsReady() && icon->IsReady());
    const std::int32_t asksBefore = store.TotalAsks();

    cache.Shutdown();
    EXPECT_TRUE(cache.GetPages().empty());
    // Only the three sprites that came from the store are queued again. The two made pictures and
    // the icon region have no group to load from.
    ASSERT_EQ(cache.GetPending().size(), 3u);
    // They were requested as 2 x 2, 8 x 8, 5 x 5, so this order comes from size and not from age.
    EXPECT_EQ(cache.GetPending()[0].m_sprite.Get(), large.Get());
    EXPECT_EQ(cache.GetPending()[1].m_sprite.Get(), middle.Get());
    EXPECT_EQ(cache.GetPending()[2].m_sprite.Get(), small.Get());
    EXPECT_TRUE(cache.GetPending()[0].m_wait);
    // The refs keep these records alive past Shutdown, so each must drop its page and slot rather
    // than point at one that is gone.
    for (const SpriteRef& sprite : {first, second, icon, small}) {
        EXPECT_FALSE(sprite->IsReady());
        EXPECT_EQ(sprite->m_pageIndex, -1);
        EXPECT_EQ(sprite->m_slot, -1);
    }
    EXPECT_FALSE(cache.CreateFromImage(pixels, 2, 2, 0, {}, {}));
    EXPECT_EQ(textures.m_live, 0);

    // Attached again, the queued records load into fresh pages; the made ones never ask the store.
    cache.Init(reinterpret_cast<TextureManager*>(&owner), &store, &archive);
    cache.RetryPendingLoads();
    EXPECT_TRUE(large->IsReady() && middle->IsReady() && small->IsReady());
    EXPECT_EQ(large->m_pageIndex, 0);
    // The largest is placed first and so gets the corner of the fresh page: 8 + 2 border pixels is
    // 10 each way.
    EXPECT_EQ(large->m_page->GetSlot(large->m_slot).m_rect, (AtlasRectPacker::Rect{0, 0, 10, 10}));
    EXPECT_EQ(store.TotalAsks(), asksBefore + 3);
    // 0xFFFF is the low 16 bits of the first made key, which must not be taken for a group number.
    EXPECT_EQ(store.AskCount(0xFFFF), 0);
    EXPECT_FALSE(first->IsReady());
    EXPECT_FALSE(icon->IsReady());
}

}  // namespace
}  // namespace kor::graphics

/*
 * Tests where sprites land and when they leave: page sizes, slot numbers, texture coordinates, the
 * page chosen for each kind of key, and expiry. One test drives SpritePage directly; the others go
 * through SpriteCache with no content store, taking space with CreateFromImage or GetSpriteRegion.
 * Time is a nanosecond count moved by hand. Moving it frees nothing by itself: ExpirePages has to
 * run once to start a countdown and again after it has passed.
 */
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::graphics {
namespace {

using testing::FakeSpriteTextures;

constexpr std::int64_t kSecond = 1'000'000'000;

// A cache with fake textures and a clock the test moves; Init without a content store.
struct PageFixture : ::testing::Test {
    FakeSpriteTextures textures;
    std::int64_t now = 1000 * kSecond;
    SpriteCache cache{textures, [this] { return now; }};
    int owner = 0;

    PageFixture() { cache.Init(reinterpret_cast<TextureManager*>(&owner), nullptr, nullptr); }

    // The pixels are a local buffer that dies on return, so CreateFromImage must be finished with
    // them by then.
    SpriteRef Picture(std::int32_t width, std::int32_t height, std::int32_t border = 0,
                      const SpritePageRef& hint = {})
    {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 0x7F);
        return cache.CreateFromImage(pixels.data(), width, height, border, {}, hint);
    }
};

TEST_F(PageFixture, FirstSpriteSlotRectangleAndCoordinates)
{
    const SpriteRef sprite = Picture(10, 10, 1);
    ASSERT_TRUE(sprite && sprite->IsReady());
    const SpritePage& page = *sprite->m_page;
    EXPECT_EQ(page.GetSize(), 4096);
    // A new page has 256 slots and hands out their numbers from the top down.
    EXPECT_EQ(sprite->m_slot, 255);
    const SpriteSlot& slot = page.GetSlot(sprite->m_slot);
    EXPECT_EQ(slot.m_allocationId, 0);
    // The rectangle includes the border, 10 + 2 * 1 = 12, while the coordinates below cover only
    // the content: they start one pixel in and span 10.
    EXPECT_EQ(slot.m_rect, (AtlasRectPacker::Rect{0, 0, 12, 12}));
    EXPECT_FLOAT_EQ(slot.m_u, 1.0f / 4096);
    EXPECT_FLOAT_EQ(slot.m_v, 1.0f / 4096);
    EXPECT_FLOAT_EQ(slot.m_du, 10.0f / 4096);
    EXPECT_FLOAT_EQ(slot.m_dv, 10.0f / 4096);
    EXPECT_EQ(slot.m_contentWidth, 10);
    EXPECT_EQ(slot.m_border, 1);
}

TEST(SpritePageTest, SlotsGrowWhenTheStackRunsDryAndFreedNumbersComeBackFirst)
{
    FakeSpriteTextures textures;
    SpritePage page(0, 1024, SpritePageKind::Default, 15000, textures);
    std::vector<std::int32_t> slots;
    std::vector<AtlasRectPacker::Rect> rects;
    // 255 sprites use up slots 255 down to 1. Slot 0 is not handed out, so the next request has to
    // grow the page.
    for (std::uint64_t key = 0; key < 255; ++key) {
        const auto placed = page.TryAdd(key, 2, 2);
        slots.push_back(placed.m_slot);
        rects.push_back(placed.m_rect);
        page.SetSlot(placed.m_allocationId, placed.m_rect, placed.m_slot, {}, 0, 2, 2);
    }
    EXPECT_EQ(slots.front(), 255);
    EXPECT_EQ(slots.back(), 1);
    EXPECT_EQ(page.GetSlotCount(), 256);
    const auto next = page.TryAdd(1000, 2, 2);
    ASSERT_TRUE(next.m_added);
    // Growth adds 255 slots, 256 + 255 = 511, and counting down starts again at the new top, 510.
    EXPECT_EQ(next.m_slot, 510);
    EXPECT_EQ(page.GetSlotCount(), 511);

    // A freed number is reused first and its rectangle goes back to the front of the free list.
    page.FreeSlot(slots[7]);
    EXPECT_EQ(page.GetPacker().GetFreeRects().front(), rects[7]);
    const auto reused = page.TryAdd(2000, 2, 2);
    // Lower new numbers such as 509 are still unused, but the slot freed last comes out before
    // them.
    EXPECT_EQ(reused.m_slot, slots[7]);
    EXPECT_EQ(reused.m_rect, rects[7]);
    // Keys matched loop indexes, so slots[7] was key 7's. The slot is live again, but under key
    // 2000.
    EXPECT_EQ(page.FindLiveSlot(7), -1);
    EXPECT_EQ(page.GetLiveEntries().back().m_key, 2000u);

    // One slot per key in a page, except the key -1.
    EXPECT_FALSE(page.TryAdd(3, 2, 2).m_added);
    EXPECT_TRUE(page.TryAdd(kNoSprite, 2, 2).m_added);
    EXPECT_TRUE(page.TryAdd(kNoSprite, 2, 2).m_added);
}

TEST(SpritePageSizeTest, PagesFollowTheDeviceLimits)
{
    struct Case {
        std::int32_t maxTexture;
        std::int32_t quality;
        std::uint64_t key;
        std::int32_t expected;
    };
    // Plain and cutscene pages are 4096 and icon pages 1536, each capped by the device limit, as
    // the 1024 rows show. Quality 0 halves the plain page to 2048 and leaves the icon page alone.
    const Case cases[] = {
        {16384, 1, 5, 4096},          {16384, 1, kIconSpriteBit, 1536}, {16384, 1, kCutsceneSpriteBit, 4096},
        {1024, 1, 5, 1024},           {1024, 1, kIconSpriteBit, 1024},  {16384, 0, 5, 2048},
        {16384, 0, kIconSpriteBit, 1536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.maxTexture << " quality " << c.quality << " key " << c.key);
        FakeSpriteTextures textures;
        textures.m_maxTextureSize = c.maxTexture;
        textures.m_qualityLevel = c.quality;
        // A new cache for each case, so the region below has to open the page being measured. Init
        // is not needed for that.
        SpriteCache cache(textures, [] { return std::int64_t{0}; });
        const SpriteRef sprite = cache.GetSpriteRegion(c.key, 8, 8);
        ASSERT_TRUE(sprite);
        EXPECT_EQ(sprite->m_page->GetSize(), c.expected);
    }
}

TEST_F(PageFixture, KindsKeepToTheirPagesUnlessHinted)
{
    const SpriteRef plain = cache.GetSpriteRegion(5, 4, 4);
    const SpriteRef icon = cache.GetSpriteRegion(5 | kIconSpriteBit, 4, 4);
    const SpriteRef cutscene = cache.GetSpriteRegion(5 | kCutsceneSpriteBit, 4, 4);
    // This is -8 as a signed id, so the icon and cutscene bits are set in it as well. It still
    // goes to the plain page, so the sign has to be tested before those bits.
    const SpriteRef negative = cache.GetSpriteRegion(~0ull - 7, 4, 4);
    EXPECT_EQ(cache.GetPages().size(), 3u);
    EXPECT_NE(plain->m_page.Get(), icon->m_page.Get());
    EXPECT_NE(plain->m_page.Get(), cutscene->m_page.Get());
    EXPECT_NE(icon->m_page.Get(), cutscene->m_page.Get());
    EXPECT_EQ(negative->m_page.Get(), plain->m_page.Get());
    EXPECT_EQ(icon->m_page->GetKind(), SpritePageKind::Icon);

    // A hint names the page whatever its kind; a key already live there goes to a fresh page.
    const SpriteRef hinted = Picture(3, 3, 0, icon->m_page);
    EXPECT_EQ(hinted->m_page.Get(), icon->m_page.Get());
    const SpriteRef again = cache.GetSpriteRegion(5, 4, 4);
    EXPECT_NE(again->m_page.Get(), plain->m_page.Get());
    // Key 5 is still live in the plain page and a page holds a key once, so a fourth page opens,
    // with index 3.
    EXPECT_EQ(again->m_page->GetIndex(), 3);
}

TEST_F(PageFixture, ReleasedSlotsLingerAndEmptyPagesGo)
{
    SpriteRef lingering = cache.GetSpriteRegion(1, 4, 4);
    SpriteRef quick = cache.GetSpriteRegion(2, 4, 4);
    SpriteRef held = cache.GetSpriteRegion(3, 4, 4);
    quick->m_noLinger = true;
    // Slot numbers are copied now because the refs are about to be emptied. The bare page pointer
    // stays good as long as held keeps a slot there.
    const std::int32_t slotA = lingering->m_slot;
    const std::int32_t slotB = quick->m_slot;
    const SpritePage* page = lingering->m_page.Get();
    lingering.Reset();
    quick.Reset();

    cache.ExpirePages();  // both countdowns start
    EXPECT_EQ(page->GetExpiry(slotA), now + 15 * kSecond);
    // Without lingering the countdown ends at once, but a slot goes only when the time is past its
    // expiry, so the clock has to move by 1 first.
    EXPECT_EQ(page->GetExpiry(slotB), now);
    EXPECT_EQ(page->GetLiveEntries().size(), 3u);
    now += 1;
    cache.ExpirePages();  // the no-linger slot goes on the pass after its start
    EXPECT_EQ(page->FindLiveSlot(2), -1);
    EXPECT_NE(page->FindLiveSlot(1), -1);

    // The earlier step of 1 is taken off, so the clock stands at exactly the start plus 15
    // seconds.
    now += 15 * kSecond - 1;
    cache.ExpirePages();  // exactly 15 s: not yet
    EXPECT_NE(page->FindLiveSlot(1), -1);
    // Held again before it passed: the countdown is cancelled and the rectangle kept.
    SpriteRef back = cache.FindSprite(1, {});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_slot, slotA);
    // This pass sees that the slot is held again and clears its expiry. The later release then
    // starts a full new 15 seconds.
    cache.ExpirePages();
    EXPECT_EQ(page->GetExpiry(slotA), SpritePage::kNoExpiry);
    back.Reset();
    cache.ExpirePages();
    now += 15 * kSecond + 1;
    cache.ExpirePages();
    EXPECT_EQ(page->FindLiveSlot(1), -1);
    // The page stays because held still has its slot there.
    EXPECT_EQ(cache.GetPages().size(), 1u);

    // Freeing the last slot drops the page and its texture on the same pass.
    held->m_pinCount = 1;
    const SpritePage* heldPage = held->m_page.Get();
    EXPECT_EQ(heldPage, page);
    held.Reset();
    // A pin keeps the slot without any ref, however long the wait, as no countdown starts for it.
    now += 100 * kSecond;
    cache.ExpirePages();
    ASSERT_EQ(cache.GetPages().size(), 1u);
    SpriteRef pinned = cache.FindSprite(3, {});
    pinned->m_pinCount = 0;
    pinned.Reset();
    // This pass has to come before the clock moves, as it only starts the countdown. The pass
    // after the 16 seconds then frees the slot.
    cache.ExpirePages();
    now += 16 * kSecond;
    EXPECT_EQ(textures.m_live, 1);
    cache.ExpirePages();
    EXPECT_TRUE(cache.GetPages().empty());
    EXPECT_EQ(textures.m_live, 0);
}

TEST_F(PageFixture, PicturesNoPageCanTakeGetNoPage)
{
    // 4095 + 2 border pixels is 4097, one more than the largest page. The 4094 below fills the
    // 4096 exactly.
    EXPECT_FALSE(Picture(4095, 1, 1));
    // A region with no width is refused, and no page is opened for it.
    EXPECT_FALSE(cache.GetSpriteRegion(9, 0, 4));
    EXPECT_TRUE(cache.GetPages().empty());
    EXPECT_EQ(textures.m_created, 0);
    EXPECT_TRUE(Picture(4094, 1, 1));
}

}  // namespace
}  // namespace kor::graphics

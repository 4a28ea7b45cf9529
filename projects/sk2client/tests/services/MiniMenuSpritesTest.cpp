#include "sk2client/services/MiniMenuSprites.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/SpritePage.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/MiniMenuSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "ui/InterfaceDrawing.h"
#include "ui/InterfaceManager.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace kor {
namespace {

using graphics::testing::FakeSpriteStore;
using ui::SpriteSample;
using CanvasCall = ui::testing::RecordingSpriteCanvas::Call;

// The interface drawing's requester over a sprite cache, with the asked keys and flags; the texture
// of a placed sprite is its page.
class MenuCacheRequester final : public ui::SpriteRequester {
public:
    explicit MenuCacheRequester(graphics::SpriteCache& cache) : m_cache(cache) {}
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t key, std::int32_t flags) override
    {
        asks.push_back({key, flags});
        return m_cache.GetSprite(key, {}, flags);
    }
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>& sprite) const override
    {
        return sprite && sprite->IsReady();
    }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>& sprite, ui::SpriteTexture& texture,
                        float (&rect)[4]) const override
    {
        if (!IsSpriteReady(sprite))
            return false;
        const graphics::SpriteSlot& slot = sprite->m_page->GetSlot(sprite->m_slot);
        texture = {sprite->m_page.Get(), 256, 256};
        rect[0] = slot.m_u;
        rect[1] = slot.m_v;
        rect[2] = slot.m_du;
        rect[3] = slot.m_dv;
        return true;
    }
    std::vector<std::pair<std::uint64_t, std::int32_t>> asks;

private:
    graphics::SpriteCache& m_cache;
};

// A sprite cache over sprite-set files: set 7 is a 6 x 5 picture at (2, 1) of a 12 x 9 canvas.
struct MenuSpriteCache : ::testing::Test {
    graphics::testing::FakeSpriteTextures textures;
    FakeSpriteStore store;
    config::ArchiveDescriptor archive;
    graphics::SpriteCache cache{textures, [] { return std::int64_t{0}; }};
    MenuCacheRequester requester{cache};
    int owner = 0;

    MenuSpriteCache()
    {
        archive.id = 8;
        textures.m_maxTextureSize = 256;
        cache.Init(reinterpret_cast<graphics::TextureManager*>(&owner), &store, &archive);
        const std::vector<graphics::testing::PaletteSprite> pictures{
            {2, 1, 6, 5, 0, std::vector<std::uint8_t>(30, 1), {}}};
        store.SetGroup(7, graphics::testing::WritePaletteSet(12, 9, {0x102030}, pictures));
    }
    // The texture rectangle (u, v, du, dv) of set 7's placed picture.
    std::array<float, 4> PlacedRect()
    {
        const graphics::SpriteRef sprite = cache.GetSprite(7, {}, 2);
        const graphics::SpriteSlot& slot = sprite->m_page->GetSlot(sprite->m_slot);
        return {slot.m_u, slot.m_v, slot.m_du, slot.m_dv};
    }
};

// A handle stays unloaded until the cache has placed the picture (asked with flags 2, at once or on
// the next refresh when there was no requester), then carries its size and its margins in the set,
// and is unloaded again while the cache has let the picture go; the same handle while it is kept,
// forgotten once the menu lets it go. Ids outside the sprite
// archive's groups are never asked, so they never show another group's picture.
TEST_F(MenuSpriteCache, HandlesLoadOncePlaced)
{
    MiniMenuSprites sprites;
    store.SetAnswer(7, FakeSpriteStore::Answer::Pending);
    kor::shared_ptr<ui::MenuSprite> handle = sprites.Request(7, nullptr);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->id, -1);
    EXPECT_TRUE(requester.asks.empty());
    sprites.Refresh(&requester);
    ASSERT_EQ(requester.asks.size(), 1u);
    EXPECT_EQ(requester.asks[0], (std::pair<std::uint64_t, std::int32_t>{7, 2}));
    EXPECT_EQ(handle->id, -1);

    store.SetAnswer(7, FakeSpriteStore::Answer::Ready);
    cache.RetryPendingLoads();
    sprites.Refresh(&requester);
    EXPECT_EQ(handle->id, 7);
    EXPECT_EQ(handle->width, 6);
    EXPECT_EQ(handle->height, 5);
    EXPECT_EQ(handle->offsetX, 2);
    EXPECT_EQ(handle->advance, 4);
    EXPECT_EQ(sprites.Request(7, &requester).Get(), handle.Get());
    EXPECT_EQ(requester.asks.size(), 1u);

    // The cache lets its pages go (as on a device reset): unloaded until the picture is placed again.
    cache.Shutdown();
    sprites.Refresh(&requester);
    EXPECT_EQ(handle->id, -1);
    EXPECT_EQ(handle->width, 0);
    cache.Init(reinterpret_cast<graphics::TextureManager*>(&owner), &store, &archive);
    cache.RetryPendingLoads();
    sprites.Refresh(&requester);
    EXPECT_EQ(handle->id, 7);

    for (const std::int32_t outside : {-1, 0x10007}) {
        SCOPED_TRACE(outside);
        const kor::shared_ptr<ui::MenuSprite> none = sprites.Request(outside, &requester);
        sprites.Refresh(&requester);
        EXPECT_EQ(none->id, -1);
    }
    EXPECT_EQ(requester.asks.size(), 1u);

    handle = {};
    sprites.Refresh(&requester);
    EXPECT_EQ(sprites.Request(7, &requester)->id, 7);
    EXPECT_EQ(requester.asks.size(), 2u);  // forgotten, asked again
}

// Each piece is the placed picture's texture rectangle (or its middle column or row, or mirrored)
// stretched white over the box; a sprite not loaded and a box without area draw nothing.
TEST_F(MenuSpriteCache, PiecesSampleThePicture)
{
    MiniMenuSprites sprites;
    const kor::shared_ptr<ui::MenuSprite> handle = sprites.Request(7, &requester);
    ASSERT_EQ(handle->id, 7);
    const std::array<float, 4> r = PlacedRect();
    const float right = r[0] + r[2];
    const float bottom = r[1] + r[3];
    const float midU = r[0] + r[2] / 2;
    const float midV = r[1] + r[3] / 2;
    struct Case {
        SpriteSample sample;
        float u0, v0, u1, v1;
    };
    const Case cases[] = {
        {SpriteSample::Whole, r[0], r[1], right, bottom},
        {SpriteSample::Mirrored, right, r[1], r[0], bottom},
        {SpriteSample::MiddleColumn, midU, r[1], midU, bottom},
        {SpriteSample::MiddleRow, r[0], midV, right, midV},
        {SpriteSample::MiddleRowMirrored, right, midV, r[0], midV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sample));
        ui::testing::RecordingSpriteCanvas canvas;
        sprites.Draw(7, c.sample, 10, 20, 40, 26, requester, canvas);
        ASSERT_EQ(canvas.calls.size(), 1u);
        const CanvasCall& call = canvas.calls[0];
        EXPECT_EQ(call.kind, ui::testing::RecordingSpriteCanvas::Kind::Stretched);
        EXPECT_EQ(call.x, 10);
        EXPECT_EQ(call.y, 20);
        EXPECT_EQ(call.width, 30);
        EXPECT_EQ(call.height, 6);
        EXPECT_EQ(call.colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(call.u0, c.u0);
        EXPECT_FLOAT_EQ(call.v0, c.v0);
        EXPECT_FLOAT_EQ(call.u1, c.u1);
        EXPECT_FLOAT_EQ(call.v1, c.v1);
        EXPECT_NE(call.texture, nullptr);
        EXPECT_EQ(call.rotation, 0);
    }

    ui::testing::RecordingSpriteCanvas canvas;
    sprites.Draw(8, SpriteSample::Whole, 10, 20, 40, 26, requester, canvas);  // never requested
    sprites.Draw(7, SpriteSample::Whole, 10, 20, 10, 26, requester, canvas);  // no width
    sprites.Draw(7, SpriteSample::Whole, 10, 20, 40, 19, requester, canvas);  // upside down
    EXPECT_TRUE(canvas.calls.empty());
}

// The texts' sprite tags: frame 0 of a placed set with its picture's size; a set on its way, other
// frames and ids outside the archive's groups give nothing.
TEST_F(MenuSpriteCache, TextTagsGetTheCachesPictures)
{
    graphics::ProvidedSprite out;
    store.SetAnswer(7, FakeSpriteStore::Answer::Pending);
    EXPECT_FALSE(ProvideCacheSprite(cache, 7, 0, out));
    store.SetAnswer(7, FakeSpriteStore::Answer::Ready);
    cache.RetryPendingLoads();
    ASSERT_TRUE(ProvideCacheSprite(cache, 7, 0, out));
    EXPECT_EQ(out.width, 6);
    EXPECT_EQ(out.height, 5);
    ASSERT_TRUE(out.sprite);
    EXPECT_TRUE(out.sprite->HasPage());
    EXPECT_EQ(out.sprite->SlotContentWidth(), 6);
    EXPECT_EQ(out.sprite->SlotLeftMargin(), 2);
    EXPECT_FALSE(ProvideCacheSprite(cache, 7, 1, out));
    EXPECT_FALSE(ProvideCacheSprite(cache, -1, 0, out));
    EXPECT_FALSE(ProvideCacheSprite(cache, 0x10007, 0, out));
}

// The program's menu asks its sprites through the interface drawing's requester and draws them on
// its canvas.
TEST_F(MenuSpriteCache, ProgramMenuDrawsThroughTheInterfaceDrawing)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    ui::InterfaceManager* manager = host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager).GetManager();
    ASSERT_NE(manager, nullptr);
    SubsystemHandle part = MakeMiniMenuPart(host);
    dynamic_cast<MiniMenuPart&>(*part).Update();
    auto& menuHost = dynamic_cast<ui::MiniMenuHost&>(*part);
    ui::testing::RecordingInterfaceCanvas canvas;
    ui::DrawContext& context = manager->GetDrawing().context;

    const kor::shared_ptr<ui::MenuSprite> unloaded = menuHost.RequestSprite(7);  // no requester yet
    EXPECT_EQ(unloaded->id, -1);
    context.sprites = &requester;
    context.canvas = &canvas;
    dynamic_cast<MiniMenuPart&>(*part).Update();
    EXPECT_EQ(unloaded->id, 7);
    menuHost.DrawSprite(7, SpriteSample::Mirrored, 3, 4, 9, 9);
    ASSERT_EQ(canvas.sprites.calls.size(), 1u);
    EXPECT_EQ(canvas.sprites.calls[0].width, 6);
    EXPECT_GT(canvas.sprites.calls[0].u0, canvas.sprites.calls[0].u1);
    context.sprites = nullptr;
    context.canvas = nullptr;
}

}  // namespace
}  // namespace kor

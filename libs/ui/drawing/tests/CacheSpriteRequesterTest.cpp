#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "ui/drawing/CacheSpriteRequester.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using graphics::testing::FakeSpriteStore;

// The size a script reads of a cached sprite: the picture's own size once placed, Pending while the
// group may still come, Failed once the cache gave the record up (a group the archive lacks, a
// picture no page takes) or for no record.
TEST(CacheSpriteRequesterTest, SpriteSizes)
{
    graphics::testing::FakeSpriteTextures textures;
    FakeSpriteStore store;
    config::ArchiveDescriptor archive{8};
    graphics::SpriteCache cache(textures, [] { return std::int64_t{0}; });
    int owner = 0;
    cache.Init(reinterpret_cast<graphics::TextureManager*>(&owner), &store, &archive);
    CacheSpriteRequester requester(cache);

    const std::vector<std::uint8_t> pixels(12, 1);
    store.SetGroup(7, graphics::testing::WritePaletteSet(4, 3, {0x102030}, {{0, 0, 4, 3, 0, pixels, {}}}));
    store.SetAnswer(8, FakeSpriteStore::Answer::Pending);
    store.SetAnswer(9, FakeSpriteStore::Answer::Failed);
    store.SetGroup(10, graphics::testing::WritePaletteSet(4, 4, {}, {}));

    struct Case {
        std::uint64_t key;
        SpriteLoad load;
        std::int32_t width, height;
    };
    for (const Case& c : {Case{7, SpriteLoad::Ready, 4, 3}, Case{8, SpriteLoad::Pending, -1, -1},
                          Case{9, SpriteLoad::Failed, -1, -1}, Case{10, SpriteLoad::Failed, -1, -1}}) {
        SCOPED_TRACE(c.key);
        const kor::shared_ptr<graphics::Sprite> sprite = requester.RequestSprite(c.key, 2);
        std::int32_t width = -1, height = -1;
        EXPECT_EQ(requester.GetSpriteSize(sprite, width, height), c.load);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    std::int32_t width = 0, height = 0;
    EXPECT_EQ(requester.GetSpriteSize({}, width, height), SpriteLoad::Failed);
}

}  // namespace
}  // namespace kor::ui

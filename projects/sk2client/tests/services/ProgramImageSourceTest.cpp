#include "sk2client/services/ProgramImageSource.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor {
namespace {

using graphics::testing::FakeSpriteStore;

// The image graphic's picture: the named group of the sprite archive without waiting, its first
// picture made a ready sprite; no id, a failed or undecodable group, or a missing service give none,
// a group on its way is pending.
TEST(ContentImageSourceTest, TheNamedGroupsFirstPictureBecomesASprite)
{
    FakeSpriteStore store;
    config::ArchiveDescriptor archive{8};
    graphics::testing::FakeSpriteTextures textures;
    graphics::SpriteCache cache{textures, [] { return std::int64_t{0}; }};
    int owner = 0;
    cache.Init(reinterpret_cast<graphics::TextureManager*>(&owner), nullptr, nullptr);
    bool haveCache = false;
    ContentImageSource source([&] { return &store; }, [&] { return &archive; },
                              [&] { return haveCache ? &cache : nullptr; });
    ui::ImageGraphic graphic(&source);

    ui::LoadedImage image;
    EXPECT_EQ(source.LoadFirstImage(image), ui::SpriteLoad::Failed);  // no image id
    EXPECT_EQ(store.TotalAsks(), 0);
    source.SetImageId(5);
    EXPECT_EQ(source.LoadFirstImage(image), ui::SpriteLoad::Failed);  // no sprite cache
    haveCache = true;
    EXPECT_EQ(source.LoadFirstImage(image), ui::SpriteLoad::Failed);  // no such group
    store.SetAnswer(5, FakeSpriteStore::Answer::Pending);
    EXPECT_EQ(source.LoadFirstImage(image), ui::SpriteLoad::Pending);
    EXPECT_FALSE(store.LastWait());
    store.SetAnswer(5, FakeSpriteStore::Answer::Ready);
    store.SetGroup(5, {1, 2, 3});
    EXPECT_EQ(source.LoadFirstImage(image), ui::SpriteLoad::Failed);  // not a sprite set
    graphic.UpdateInput();
    EXPECT_FALSE(graphic.HasImage());

    std::vector<graphics::testing::PaletteSprite> pictures{{0, 0, 4, 2, 0, {1, 1, 1, 1, 1, 1, 1, 1}, {}},
                                                           {0, 0, 1, 1, 0, {1}, {}}};
    store.SetGroup(5, graphics::testing::WritePaletteSet(6, 6, {0x102030}, pictures));
    ASSERT_EQ(source.LoadFirstImage(image), ui::SpriteLoad::Ready);
    ASSERT_TRUE(image.sprite);
    EXPECT_TRUE(image.sprite->IsReady());
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    graphic.UpdateInput();
    EXPECT_TRUE(graphic.HasImage());
}

}  // namespace
}  // namespace kor

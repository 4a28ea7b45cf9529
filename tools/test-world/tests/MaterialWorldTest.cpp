#include "test-world/MaterialWorld.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "graphics/view/MaterialList.h"
#include "graphics/view/TextureDefinitions.h"

#include <gtest/gtest.h>

namespace kor::testworld {
namespace {

// The world's definitions load through the renderer's loaders, every file decoded.
TEST(MaterialWorldTest, DefinitionsLoadThroughTheRenderersLoaders)
{
    config::testing::FakeKx5Client content;
    content.AddArchive(MakeMaterialArchive());
    content.AddArchive(MakeTextureDefinitionArchive());
    config::ArchiveDescriptor materials;
    materials.id = kMaterialArchiveId;
    config::ArchiveDescriptor textures;
    textures.id = kTextureDefinitionArchiveId;

    graphics::ContentMaterialLoader loader(
        graphics::ContentDefinitionFiles([&] { return &content; }, [&] { return &materials; }));
    graphics::MaterialList list;
    list.SetLoader(&loader);
    graphics::TextureDefinitionLoader textureLoader(
        graphics::ContentDefinitionFiles([&] { return &content; }, [&] { return &textures; }));
    graphics::TextureDefinitionTable table;
    for (std::uint64_t tick = 1; tick < 10 && (!list.IsReady() || table.GetCount() == 0); ++tick) {
        content.SetTick(tick);
        list.Update();
        table.BuildFrom(textureLoader);
    }
    ASSERT_TRUE(list.IsReady());
    EXPECT_EQ(list.GetConvertedCount(), 4u);
    EXPECT_EQ(list.Lookup(0).textureIds[0], 0);
    EXPECT_EQ(list.Lookup(0).textureSizes[0], 128);
    EXPECT_EQ(list.Lookup(0).extraByte6, 64);
    EXPECT_NE(list.Lookup(0).colour, 0u);
    EXPECT_EQ(list.Lookup(1).modeN, 1);
    EXPECT_EQ(list.Lookup(1).valueP, 128);
    EXPECT_EQ(list.Lookup(2).layout, 1);
    EXPECT_EQ(list.Lookup(2).layerTextures[0], 1);
    EXPECT_EQ(list.Lookup(3).textureIds[1], 1);
    EXPECT_FLOAT_EQ(list.Lookup(3).tiling[0], 2.0f);
    ASSERT_EQ(table.GetCount(), 2u);
    EXPECT_EQ(table.Find(0)->width, 128);
    EXPECT_EQ(table.Find(1)->id, 1);
    EXPECT_EQ(table.Find(1)->height, 256);
}

}  // namespace
}  // namespace kor::testworld

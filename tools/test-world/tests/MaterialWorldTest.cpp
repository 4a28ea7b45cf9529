/*
 * Feeds generated material and texture archives to a fake content client and checks that the
 * renderer's own loaders can read them. The first test builds the material list and the texture
 * table from the definition archives and compares chosen fields with the world's constants. The
 * other two fetch one DXT5 texture each through the texture data provider and check its size, its
 * mip levels and a few blocks. Loading takes several ticks, so each load advances the client's
 * tick and asks again, up to nine times.
 */
#include "test-world/MaterialWorld.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5Container.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "graphics/view/MaterialList.h"
#include "graphics/ui/textures/TextureDataProvider.h"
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

    // The lambdas capture the client and the descriptors by reference, so those locals have to
    // outlive the loader and the list that points to it.
    graphics::ContentMaterialLoader loader(
        graphics::ContentDefinitionFiles([&] { return &content; }, [&] { return &materials; }));
    graphics::MaterialList list;
    list.SetLoader(&loader);
    graphics::TextureDefinitionLoader textureLoader(
        graphics::ContentDefinitionFiles([&] { return &content; }, [&] { return &textures; }));
    graphics::TextureDefinitionTable table;
    // Both consumers are polled after each tick until the list is ready and the table has entries.
    // If nine ticks are not enough the loop simply ends, and the assertions below report it
    // instead of the test hanging.
    for (std::uint64_t tick = 1; tick < 10 && (!list.IsReady() || table.GetCount() == 0); ++tick) {
        content.SetTick(tick);
        list.Update();
        table.BuildFrom(textureLoader);
    }
    ASSERT_TRUE(list.IsReady());
    EXPECT_EQ(list.GetConvertedCount(), 7u);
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
    EXPECT_EQ(list.Lookup(kFireMaterial).textureIds[0], static_cast<std::int32_t>(kFlameTexture));
    EXPECT_EQ(list.Lookup(kFireMaterial).textureSizes[0], static_cast<std::int32_t>(kFlameTextureSide));
    EXPECT_EQ(list.Lookup(kCrateMaterial).textureIds[0], static_cast<std::int32_t>(kCrateTexture));
    EXPECT_EQ(list.Lookup(kCrateMaterial).textureSizes[0], static_cast<std::int32_t>(kCrateTextureSide));
    EXPECT_EQ(list.Lookup(kPavingMaterial).textureIds[0], static_cast<std::int32_t>(kPavingTexture));
    EXPECT_EQ(list.Lookup(kPavingMaterial).textureSizes[0], static_cast<std::int32_t>(kPavingTextureSide));
    // This has to stop the test on a wrong count, because the Find results below are dereferenced
    // without a null check.
    ASSERT_EQ(table.GetCount(), 4u);
    EXPECT_EQ(table.Find(0)->width, 128);
    EXPECT_EQ(table.Find(1)->id, 1);
    EXPECT_EQ(table.Find(1)->height, 256);
    EXPECT_EQ(table.Find(kWaterNormalEntry)->id, static_cast<std::int32_t>(kWaterNormalTexture));
    EXPECT_EQ(table.Find(kWaterFoamEntry)->id, static_cast<std::int32_t>(kWaterFoamTexture));
    EXPECT_EQ(table.Find(kWaterFoamEntry)->width, static_cast<std::int32_t>(kWaterTextureSide));
}

// The flame texture reads through the program's texture data provider from the DDS archive (DXT5,
// one byte per texel over six levels), and its image group converts as the content client converts
// it into raw RGBA8 (eight levels) that the raw decoder takes; both clear at the corner and opaque
// at the centre.
TEST(MaterialWorldTest, TheFlameTextureLoadsFromTheTextureArchives)
{
    config::testing::FakeKx5Client content;
    for (content::testing::SyntheticArchive& archive : MakeMaterialTextureArchives())
        content.AddArchive(std::move(archive));
    config::ArchiveDescriptor dds, ktx, raw, sprites;
    dds.id = 52;
    ktx.id = 55;
    raw.id = 54;
    sprites.id = 8;
    // The four descriptors share one type, so a swapped pair would still compile and only send a
    // lookup to the wrong archive.
    graphics::Kx5TextureDataProvider provider(content, dds, ktx, raw, sprites);
    // Returns true once the texture is ready, and false both for a failed load and for one still
    // pending after nine ticks.
    const auto load = [&](graphics::TextureData& data) {
        for (std::uint64_t tick = 1; tick < 10; ++tick) {
            content.SetTick(tick);
            const LoadResult& result = provider.LoadDds(data, graphics::TextureKind::Texture2D, kFlameTexture);
            if (!result.IsPending())
                return result.IsReady();
        }
        return false;
    };
    graphics::TextureData dxt;
    ASSERT_TRUE(load(dxt));
    EXPECT_EQ(dxt.width, kFlameTextureSide);
    EXPECT_EQ(dxt.height, kFlameTextureSide);
    EXPECT_EQ(dxt.levels, 6u);
    // DXT5 packs 4 x 4 texels into 16 bytes, hence one byte per texel. The chain stops at 4 x 4,
    // which is a single block, and adds up to 21840 bytes.
    EXPECT_EQ(dxt.size, 128u * 128 + 64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4);
    // A 128-texel row is 32 blocks wide, so texel (64, 64) starts block (16, 16), at byte (16 * 32
    // + 16) * 16 = 8448.
    const std::size_t centreBlock = (16 * 32 + 16) * 16;
    // A DXT5 block opens with its alpha end points, so byte 0 is the corner's alpha; the colour
    // end points begin at byte 8.
    EXPECT_EQ(dxt.pixels[0], 0);
    EXPECT_GT(dxt.pixels[centreBlock], 250);
    EXPECT_EQ(dxt.pixels[centreBlock + 8], 0xFF);
    const content::testing::Bytes group = MakeFlameImageGroup();
    ByteBuffer converted(group.data(), group.size());
    // The conversion rewrites the buffer in place, so Data and Size must be read after it.
    ASSERT_TRUE(Kx5::ConvertImageGroup(converted));
    graphics::TextureData rgba;
    ASSERT_TRUE(graphics::DecodeRawTexture(provider, rgba, graphics::TextureKind::Texture2D, converted.Data(),
                                           converted.Size())
                    .IsReady());
    EXPECT_EQ(rgba.levels, 8u);
    // Here the chain runs down to 1 x 1 at four bytes per texel: 4 * 21845 = 87380 bytes.
    EXPECT_EQ(rgba.size, 4u * (128 * 128 + 64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1));
    EXPECT_EQ(rgba.pixels[3], 0);
    // Alpha is the fourth byte of a texel, so the centre's is at (64 * 128 + 64) * 4 + 3 = 33027.
    EXPECT_EQ(rgba.pixels[(64 * 128 + 64) * 4 + 3], FlameTextureAlpha(64, 64));
    // Checks the generator itself, since the comparison above would also hold if both sides were
    // transparent.
    EXPECT_GT(FlameTextureAlpha(64, 64), 250);
    EXPECT_EQ(rgba.pixels[(64 * 128 + 64) * 4], 0xFF);
}

// The crate texture reads from both archives too: white planks, a dark seam at texel (2, 30) of
// the first level (its colour as 5-6-5 bits in the DXT5 block at 0, 7), opaque throughout.
TEST(MaterialWorldTest, TheCrateTextureLoadsFromTheTextureArchives)
{
    config::testing::FakeKx5Client content;
    for (content::testing::SyntheticArchive& archive : MakeMaterialTextureArchives())
        content.AddArchive(std::move(archive));
    config::ArchiveDescriptor dds, ktx, raw, sprites;
    dds.id = 52;
    ktx.id = 55;
    raw.id = 54;
    sprites.id = 8;
    graphics::Kx5TextureDataProvider provider(content, dds, ktx, raw, sprites);
    graphics::TextureData dxt;
    bool loaded = false;
    for (std::uint64_t tick = 1; tick < 10 && !loaded; ++tick) {
        content.SetTick(tick);
        const LoadResult& result = provider.LoadDds(dxt, graphics::TextureKind::Texture2D, kCrateTexture);
        // A failed load ends the test at once rather than being retried until the ticks run out.
        ASSERT_FALSE(result.IsFailed());
        loaded = result.IsReady();
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(dxt.width, kCrateTextureSide);
    EXPECT_EQ(dxt.levels, 6u);
    const std::array<std::uint8_t, 4> seam = CrateTextureTexel(2, 30);
    const std::array<std::uint8_t, 4> plank = CrateTextureTexel(30, 30);
    EXPECT_LT(seam[0], 64);
    EXPECT_EQ(plank, (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
    // Texel (2, 30) falls in block column 2 / 4 = 0 and row 30 / 4 = 7, which starts at byte 7 *
    // 32 * 16 = 3584.
    const std::size_t seamBlock = (7 * 32 + 0) * 16;
    EXPECT_EQ(dxt.pixels[seamBlock], 0xFF);
    // The first colour end point is stored low byte first. Red and blue lose three bits and green
    // two, so a channel value of 40 would be kept as 5 in red or blue and as 10 in green.
    EXPECT_EQ(dxt.pixels[seamBlock + 8] | (dxt.pixels[seamBlock + 9] << 8), ((seam[0] >> 3) << 11) | ((seam[1] >> 2) << 5) | (seam[2] >> 3));
    // Texel (30, 30) lies in block (7, 7), at byte (7 * 32 + 7) * 16 = 3696. White is 0xFFFF in
    // 5-6-5, so its low byte is 0xFF.
    const std::size_t plankBlock = (7 * 32 + 7) * 16;
    EXPECT_EQ(dxt.pixels[plankBlock + 8], 0xFF);
}

}  // namespace
}  // namespace kor::testworld

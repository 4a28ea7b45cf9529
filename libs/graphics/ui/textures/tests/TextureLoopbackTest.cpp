// The texture data provider over the content client, against the loopback content server serving
// synthetic archives: raw, DDS and KTX groups and a sprite set arrive through the real transport and
// are decoded as the in-memory tests decode them.
#include "graphics/ui/textures/TextureDataProvider.h"
#include "graphics/ui/textures/testing/FakeTextureStore.h"

#include "content/tests/kx5/ClientHarness.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kor::graphics {
namespace {

using content::testing::ArchiveBuilder;
using content::testing::Bytes;
using content::testing::ClientHarness;
using content::testing::ContentWorld;
using content::testing::GroupSpec;

// The bytes run 3, 4, 5 and so on, wrapping at 256; the first byte of a level is therefore 3,
// which the KTX check below uses.
Bytes Counting(std::size_t size)
{
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{3});
    return bytes;
}

// Adds a group holding a single file, stored with the given compression value. The file is moved
// into the spec, and the builder is returned so that calls can be chained.
ArchiveBuilder& AddFile(ArchiveBuilder& builder, std::uint32_t group, Bytes file, std::uint8_t compression)
{
    GroupSpec spec;
    spec.id = group;
    spec.files = {std::move(file)};
    spec.compression = compression;
    return builder.AddGroup(std::move(spec));
}

TEST(TextureLoopback, StoredFormatsArriveThroughTheContentClient)
{
    ContentWorld world;
    // The four groups use compression values 0, 1 and 2 between them, so the loaders must get the
    // same bytes whichever way a group was stored.
    ArchiveBuilder raw(54), dds(52), ktx(55), sprites(8);
    AddFile(raw, 7, testing::MakeRawGroup(3, 8, 8, Counting(336)), 2);
    AddFile(dds, 4, testing::MakeDdsGroup(256, 128, 9, Counting(1000)), 0);
    AddFile(ktx, 9, testing::MakeKtxGroup({testing::MakeKtxFile(4, 4, {Counting(16), Counting(4)})}), 1);
    AddFile(sprites, 3, kor::graphics::testing::WritePaletteSet(2, 1, {0x102030}, {{0, 0, 2, 1, 0, {1, 1}, {}}}), 0);
    world.Add(raw.Build());
    world.Add(dds.Build());
    world.Add(ktx.Build());
    world.Add(sprites.Build());
    world.Finish();

    ClientHarness h;
    // The server is given the world and the harness its description before the client starts; the
    // provider comes last, as it needs the running client and the descriptors.
    h.server.Serve(world);
    h.Describe(world);
    h.Start();
    // The descriptors go in as DDS, KTX, raw, sprites, which is not the order in which the
    // archives were built above.
    Kx5TextureDataProvider provider(*h.client, h.Of(52), h.Of(55), h.Of(54), h.Of(8));

    // Content arrives over several ticks, so the same loader is called again on each tick until
    // its answer is no longer Pending. The loader is a member pointer, which lets one helper serve
    // all formats.
    const auto load = [&](auto loader, TextureData& data, TextureKind kind, std::uint32_t id) {
        // Starting from the Pending result keeps the pointer valid before the first call.
        const LoadResult* result = &LoadResult::Pending();
        h.TickUntil([&] {
            result = &(provider.*loader)(data, kind, id);
            return !result->IsPending();
        });
        return result;
    };

    TextureData rawData, ddsData, ktxData, spriteData, missing;
    ASSERT_TRUE(load(&Kx5TextureDataProvider::LoadRaw, rawData, TextureKind::Texture2D, 7)->IsReady());
    EXPECT_EQ(rawData.size, 336u);
    EXPECT_EQ(rawData.levels, 3u);
    // Comparing all 336 bytes shows that transport and unpacking kept the three levels whole.
    EXPECT_EQ(0, std::memcmp(rawData.pixels, Counting(336).data(), 336));

    ASSERT_TRUE(load(&Kx5TextureDataProvider::LoadDds, ddsData, TextureKind::Texture2D, 4)->IsReady());
    EXPECT_EQ(ddsData.width, 256u);
    EXPECT_EQ(ddsData.height, 128u);
    EXPECT_EQ(ddsData.size, 1000u);

    ASSERT_TRUE(load(&Kx5TextureDataProvider::LoadKtxGroup, ktxData, TextureKind::Texture2D, 9)->IsReady());
    // Two levels of 16 and 4 bytes, with their size fields left out.
    EXPECT_EQ(ktxData.size, 20u);
    EXPECT_EQ(ktxData.levels, 2u);
    // Offset 16 is the start of the second level, whose own sequence begins at 3 again; a size
    // field left in the pixels would shift it.
    EXPECT_EQ(ktxData.pixels[16], 3);

    ASSERT_TRUE(load(&Kx5TextureDataProvider::LoadRaw, spriteData, TextureKind::Interface, 3)->IsReady());
    EXPECT_EQ(spriteData.width, 2u);
    // The red byte of 0x102030, so the colour is stored red first.
    EXPECT_EQ(spriteData.pixels[0], 0x10);

    // A group the reference table lacks is Failed.
    EXPECT_TRUE(load(&Kx5TextureDataProvider::LoadRaw, missing, TextureKind::Texture2D, 99)->IsFailed());
    EXPECT_EQ(missing.pixels, nullptr);
}

}  // namespace
}  // namespace kor::graphics

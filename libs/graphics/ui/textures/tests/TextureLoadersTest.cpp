/*
 * Checks how stored texture groups become a TextureData record of pixels, size, dimensions and
 * level count. A test builds a group's bytes, puts them in an in-memory store under an archive and
 * group id, and has the provider load them through the matching archive descriptor. Good groups
 * are compared by whole contents or by telling bytes, while pending, absent and malformed ones
 * must leave a new record without pixels. Request counts show whether the store was asked at all.
 */
#include "graphics/ui/textures/TextureDataProvider.h"
#include "graphics/ui/textures/testing/FakeTextureStore.h"

#include "graphics/ui/sprites/testing/SpriteSetWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace kor::graphics {
namespace {

using testing::FakeTextureStore;

// Byte i holds (start + i) modulo 256, so a shifted or misplaced copy shows up in a comparison.
std::vector<std::uint8_t> Sequence(std::size_t size, std::uint8_t start = 0)
{
    std::vector<std::uint8_t> out(size);
    std::iota(out.begin(), out.end(), start);
    return out;
}

class TextureLoaders : public ::testing::Test {
protected:
    // The ids are set after the provider has been built from the descriptors, so the tests rely on
    // it reading them at load time.
    TextureLoaders() : provider(store, dds, ktx, raw, sprites)
    {
        dds.id = 52;
        ktx.id = 55;
        raw.id = 54;
        sprites.id = 8;
    }

    // The store and the descriptors are declared before the provider because they are constructed
    // in this order and the provider is built from them.
    FakeTextureStore store;
    config::ArchiveDescriptor dds, ktx, raw, sprites;
    Kx5TextureDataProvider provider;
    // Tests with several loads reuse this record, so a later load must replace what an earlier one
    // left in it.
    TextureData data;
};

TEST_F(TextureLoaders, RawTexturesAndCubeMapsTakeTheirLevelSums)
{
    // L = 3, W = 8: 4 x (64 + 16 + 4) = 336 bytes; a cube map six times that.
    store.SetGroup(54, 1, testing::MakeRawGroup(3, 8, 8, Sequence(336, 7)));
    ASSERT_TRUE(provider.LoadRaw(data, TextureKind::Texture2D, 1).IsReady());
    EXPECT_EQ(data.size, 336u);
    EXPECT_EQ(data.levels, 3u);
    EXPECT_EQ(data.width, 8u);
    EXPECT_EQ(data.height, 8u);
    EXPECT_EQ(data.pixels[0], 7);
    // 7 + 335 = 342 wraps to 86 in a byte; this is the last texel byte, so the whole level chain
    // was copied.
    EXPECT_EQ(data.pixels[335], static_cast<std::uint8_t>(7 + 335));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data.pixels) % 16, 0u);

    store.SetGroup(54, 2, testing::MakeRawGroup(3, 8, 8, Sequence(2016)));
    ASSERT_TRUE(provider.LoadRaw(data, TextureKind::CubeMap, 2).IsReady());
    EXPECT_EQ(data.size, 2016u);
    // One load costs one request, even for six faces.
    EXPECT_EQ(store.RequestCount(54, 2), 1);
}

TEST_F(TextureLoaders, DdsRecordsTakeTheHeaderFieldsAndTheBytesAfterIt)
{
    // The group's length field N is 1128 here: the 128-byte header and 1000 bytes of texels.
    store.SetGroup(52, 4, testing::MakeDdsGroup(256, 128, 9, Sequence(1000)));
    ASSERT_TRUE(provider.LoadDds(data, TextureKind::Texture2D, 4).IsReady());
    EXPECT_EQ(data.width, 256u);
    EXPECT_EQ(data.height, 128u);
    EXPECT_EQ(data.levels, 9u);
    EXPECT_EQ(data.size, 1000u);  // N - 128
    EXPECT_EQ(0, std::memcmp(data.pixels, Sequence(1000).data(), 1000));
}

TEST_F(TextureLoaders, KtxGroupsAppendEveryImageLevelByLevel)
{
    // Six images of 1,000 bytes, 5 levels, no key/value data: 6 x (1000 - 20 - 64) = 5,496 bytes.
    const std::vector<std::vector<std::uint8_t>> levels = {Sequence(600, 1), Sequence(200, 2), Sequence(80, 3),
                                                           Sequence(20, 4), Sequence(16, 5)};
    std::vector<std::vector<std::uint8_t>> files;
    for (int face = 0; face < 6; ++face) {
        auto faceLevels = levels;
        // The first byte of each file differs, 100 to 105, so the offsets checked below prove
        // which face landed where.
        faceLevels[0][0] = static_cast<std::uint8_t>(100 + face);
        files.push_back(testing::MakeKtxFile(32, 32, faceLevels));
        // 64 header bytes, five 4-byte level sizes and 600 + 200 + 80 + 20 + 16 = 916 texel bytes
        // make 1000.
        ASSERT_EQ(files.back().size(), 1000u);
    }
    store.SetGroup(55, 9, testing::MakeKtxGroup(files));
    ASSERT_TRUE(provider.LoadKtxGroup(data, TextureKind::CubeMap, 9).IsReady());
    EXPECT_EQ(data.size, 5496u);
    EXPECT_EQ(data.levels, 5u);
    EXPECT_EQ(data.width, 32u);
    EXPECT_EQ(data.pixels[0], 100);
    EXPECT_EQ(data.pixels[916], 101);  // the second face starts after the first's 916 bytes
    EXPECT_EQ(data.pixels[5 * 916], 105);

    // Key/value data of the first file are skipped in every file.
    store.SetGroup(55, 10, testing::MakeKtxGroup({testing::MakeKtxFile(4, 4, {Sequence(16, 40)}, 12)}));
    ASSERT_TRUE(provider.LoadKtxGroup(data, TextureKind::Texture2D, 10).IsReady());
    EXPECT_EQ(data.size, 16u);
    EXPECT_EQ(data.pixels[0], 40);

    // A group that announces no images is Ready with an empty record, not Failed. The record still
    // holds the 4 x 4 image from the load above, so its fields have to be reset.
    store.SetGroup(55, 11, {0});
    ASSERT_TRUE(provider.LoadKtxGroup(data, TextureKind::Texture2D, 11).IsReady());
    EXPECT_EQ(data.pixels, nullptr);
    EXPECT_EQ(data.size + data.width + data.height + data.levels, 0u);
}

TEST_F(TextureLoaders, InterfaceImagesComeFromTheSpriteArchiveOnlyThroughTheRawLoader)
{
    // Both pixels have index 1, which selects the only colour given, 0x102030; it comes out opaque
    // in the expected bytes below.
    store.SetGroup(8, 3, kor::graphics::testing::WritePaletteSet(2, 1, {0x102030}, {{0, 0, 2, 1, 0, {1, 1}, {}}}));
    store.SetGroup(52, 3, testing::MakeDdsGroup(4, 4, 1, Sequence(16)));
    store.SetGroup(55, 3, testing::MakeKtxGroup({}));
    // Groups with id 3 exist in both archives, so the failure comes from the kind and not from
    // absent content, and it comes before the store is asked.
    EXPECT_TRUE(provider.LoadDds(data, TextureKind::Interface, 3).IsFailed());
    EXPECT_TRUE(provider.LoadKtxGroup(data, TextureKind::Interface, 3).IsFailed());
    EXPECT_EQ(store.TotalRequests(), 0);

    ASSERT_TRUE(provider.LoadRaw(data, TextureKind::Interface, 3).IsReady());
    EXPECT_EQ(store.RequestCount(8, 3), 1);
    EXPECT_EQ(data.width, 2u);
    EXPECT_EQ(data.height, 1u);
    EXPECT_EQ(data.size, 8u);
    EXPECT_EQ(data.levels, 1u);
    const std::uint8_t expected[8] = {0x10, 0x20, 0x30, 0xFF, 0x10, 0x20, 0x30, 0xFF};
    EXPECT_EQ(0, std::memcmp(data.pixels, expected, 8));

    // A sprite set without images is also Ready, with zero dimensions and no bytes.
    store.SetGroup(8, 4, kor::graphics::testing::WritePaletteSet(1, 1, {}, {}));
    ASSERT_TRUE(provider.LoadRaw(data, TextureKind::Interface, 4).IsReady());
    EXPECT_EQ(data.width + data.height + data.size, 0u);
}

TEST_F(TextureLoaders, PendingAndFailedContentFillNothing)
{
    store.SetGroup(54, 1, testing::MakeRawGroup(1, 1, 1, Sequence(4)));
    store.SetAnswer(54, 1, FakeTextureStore::Answer::Pending);
    EXPECT_TRUE(provider.LoadRaw(data, TextureKind::Texture2D, 1).IsPending());
    // Group 77 was never put in the store, so this is the failed case beside the pending one.
    EXPECT_TRUE(provider.LoadRaw(data, TextureKind::Texture2D, 77).IsFailed());
    EXPECT_EQ(data.pixels, nullptr);
    EXPECT_EQ(data.size, 0u);
}

// Groups shorter than their headers announce, or whose sizes overflow, are refused without reading
// past the group.
TEST_F(TextureLoaders, MalformedGroupsAreFailedWithoutReadingPastThem)
{
    // Laid out as a 64-byte header, then a 4-byte size and 16 bytes for each of two levels: 104
    // bytes in all.
    auto ktxFile = testing::MakeKtxFile(4, 4, {Sequence(16), Sequence(16)});
    auto ktxLongLevel = ktxFile;
    ktxLongLevel[64 + 4 + 16] = 200;  // second level's size past the image
    // The second image has one level where the first has two, so offsets taken from the first
    // would run past it.
    auto ktxShortImage = testing::MakeKtxGroup({ktxFile, testing::MakeKtxFile(4, 4, {Sequence(16)})});
    // Here the second image's level is 16 bytes against 8 in the first, so the images disagree on
    // level size.
    auto ktxBigSecond = testing::MakeKtxGroup({testing::MakeKtxFile(4, 4, {Sequence(8)}),
                                               testing::MakeKtxFile(4, 4, {Sequence(16)})});
    auto ktxHugeKeyValues = testing::MakeKtxGroup({ktxFile});
    // The image starts after the count byte and its 4-byte length, at offset 5; header byte 63 is
    // the top byte of the little-endian key/value length.
    ktxHugeKeyValues[5 + 63] = 0xFF;  // key/value length near 2^32
    auto ktxLongLength = testing::MakeKtxGroup({ktxFile});
    // The group's own length field is big-endian in bytes 1 to 4, so this raises it from 104 to
    // 105.
    ktxLongLength[4] += 1;  // M one byte past the group

    auto ddsShort = testing::MakeDdsGroup(4, 4, 1, Sequence(64));
    // N still counts the byte removed here.
    ddsShort.resize(ddsShort.size() - 1);
    auto ddsBelowHeader = testing::MakeDdsGroup(4, 4, 1, {});
    ddsBelowHeader[4] = 100;  // N = 100 < 128

    // Each case breaks one announced size. The raw cube, for example, has the 16 bytes of one 2 x
    // 2 face where six faces need 96, and the huge width makes the level sum overflow 32 bits.
    const struct {
        const char* name;
        std::uint32_t archive;
        TextureKind kind;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"raw header only", 54, TextureKind::Texture2D, {1, 0, 0}},
        {"raw short texels", 54, TextureKind::Texture2D, testing::MakeRawGroup(1, 2, 2, Sequence(15))},
        {"raw cube short", 54, TextureKind::CubeMap, testing::MakeRawGroup(1, 2, 2, Sequence(16))},
        {"raw huge width", 54, TextureKind::Texture2D, testing::MakeRawGroup(255, 0xFFFFFFFF, 1, Sequence(64))},
        {"dds short", 52, TextureKind::Texture2D, ddsShort},
        {"dds below header", 52, TextureKind::Texture2D, ddsBelowHeader},
        {"dds no length", 52, TextureKind::Texture2D, {0, 0, 0}},
        {"ktx level past image", 55, TextureKind::Texture2D, testing::MakeKtxGroup({ktxLongLevel})},
        {"ktx short second image", 55, TextureKind::CubeMap, ktxShortImage},
        {"ktx second image larger", 55, TextureKind::CubeMap, ktxBigSecond},
        {"ktx key/value overflow", 55, TextureKind::Texture2D, ktxHugeKeyValues},
        {"ktx length past group", 55, TextureKind::Texture2D, ktxLongLength},
        {"ktx truncated header", 55, TextureKind::Texture2D, {1, 0, 0, 0, 80, 0, 0}},
    };
    std::uint32_t group = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.SetGroup(c.archive, group, c.bytes);
        // A new record for each case, so a null pixel pointer cannot be left over from an earlier
        // load.
        TextureData record;
        // The archive id picks the loader: 54 raw, 52 DDS, otherwise KTX.
        const LoadResult& result = c.archive == 54   ? provider.LoadRaw(record, c.kind, group)
                                   : c.archive == 52 ? provider.LoadDds(record, c.kind, group)
                                                     : provider.LoadKtxGroup(record, c.kind, group);
        EXPECT_TRUE(result.IsFailed()) << result.GetName();
        EXPECT_EQ(record.pixels, nullptr);
        ++group;
    }
}

}  // namespace
}  // namespace kor::graphics

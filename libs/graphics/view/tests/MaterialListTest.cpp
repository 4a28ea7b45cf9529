/*
 * Feeds hand-written bytes to the material and texture definition decoders and follows the results
 * up to the tables built from them. A material file is decoded into a record, the record is
 * converted into a RenderMaterial, and MaterialList drives both steps for a whole group through
 * its loader. Texture definitions go from a loader into a TextureDefinitionTable in a similar way.
 * The loader and the content client are scripted here, so a test can hold back a group, withhold
 * one file or add files between two updates.
 */
#include "graphics/view/MaterialList.h"
#include "graphics/view/TextureDefinitions.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "core/math/Colour.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <vector>

namespace kor::graphics {
namespace {

// Big-endian bytes of a definition file.
struct MaterialFileBytes {
    std::vector<std::uint8_t> bytes;
    // Keeps the low eight bits of its argument, which lets the wider writers pass shifted values
    // without masking: U16(0x1234) appends 0x12 and then 0x34. Returning the object lets a file be
    // written as one chain in field order.
    MaterialFileBytes& U8(std::uint32_t v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    MaterialFileBytes& U16(std::uint32_t v) { return U8(v >> 8).U8(v); }
    MaterialFileBytes& U32(std::uint32_t v) { return U16(v >> 16).U16(v); }
    // Writes the bit pattern of the float, so 1.0f becomes the bytes 3F 80 00 00.
    MaterialFileBytes& F32(float v) { return U32(std::bit_cast<std::uint32_t>(v)); }
};

// A single-layout file with every optional field present.
MaterialFileBytes FullSingleMaterial()
{
    // The finished file has 93 bytes. Fields are found by position alone, so one missing or
    // additional byte shifts the meaning of what follows.
    MaterialFileBytes f;
    // Layout 0, then size code 2, which decodes to 256. The codes 0, 1, 2 and 4 used in these
    // tests fit 64 << code (64, 128, 256, 1024), while code 5 decodes to 0.
    f.U8(0).U8(2).U8(0x55);
    f.U32(0b11011);  // A0, A1, A3, A4
    f.U32(1234).U32(5678);
    // Two fields share this byte: 5 in the low three bits and 3 above them, which makes 29.
    f.U8(5 | (3 << 3));
    f.U32(1 | (1 << 1) | (1 << 3) | (1 << 4) | (1 << 11) | (1 << 18) | (1 << 19) | (1 << 20));
    f.U32(77);                                       // E
    // The first two tiling numbers come back as reciprocals, 2 as 0.5 and 4 as 0.25, while the
    // last two are kept as written.
    f.U32(88).F32(2).F32(4).F32(0.5f).F32(0.25f);  // F, tiling
    f.F32(0.75f).F32(1.5f);                          // G, D
    f.F32(3.0f);                                     // H
    f.U8(1).U8(9).U8(1).U8(200);                     // S, M, N, P
    f.F32(0.1f).F32(2.0f).F32(0.3f);                 // K1..K3
    // The cast turns -32767 into 0x8001, which the decoder has to read as signed. A raw speed v
    // becomes v * 127 / 32767 / 64, so full scale gives 127 / 64 = 1.984375.
    f.U8(3).U16(32767).U16(static_cast<std::uint16_t>(-32767));
    // 0xFE is read as a signed byte and yields -2. The closing 0x1234 is an index into the colour
    // palette, not a colour.
    f.U8(1).U8(0xFE).U8(3).U32(0xDEADBEEF).U8(11).U8(1).U8(6).U8(1).U8(0).U8(21).U8(22).U16(0x1234);
    return f;
}

TEST(MaterialDefinitionDecode, SingleLayoutFieldsLandInPlace)
{
    const MaterialFileBytes f = FullSingleMaterial();
    MaterialDefinitionRecord r;
    // The index is not part of the file: the caller sets it first, and the decoder leaves it alone
    // whether it succeeds or fails.
    r.index = 7;
    ASSERT_TRUE(DecodeMaterialDefinition(f.bytes, r));
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(r.index, 7);
    EXPECT_EQ(r.layout, 0);
    EXPECT_EQ(r.textureSize, 256);
    EXPECT_TRUE(r.flagsA[0] && r.flagsA[1] && !r.flagsA[2] && r.flagsA[3] && r.flagsA[4]);
    EXPECT_EQ(r.textureA, 1234);
    EXPECT_EQ(r.textureB, 5678);
    EXPECT_EQ(r.fieldQ1, 5);
    EXPECT_EQ(r.fieldQ2, 3);
    EXPECT_TRUE(r.flagC0 && r.flagB1 && !r.flagC2 && r.flagC3 && r.flagC20 && !r.flagC21);
    EXPECT_EQ(r.valueE, 77u);
    EXPECT_EQ(r.valueF, 88u);
    EXPECT_FLOAT_EQ(r.tiling[0], 0.5f);
    EXPECT_FLOAT_EQ(r.tiling[1], 0.25f);
    EXPECT_FLOAT_EQ(r.tiling[2], 0.5f);
    EXPECT_FLOAT_EQ(r.tiling[3], 0.25f);
    EXPECT_FLOAT_EQ(r.valueG, 0.75f);
    EXPECT_FLOAT_EQ(r.valueD, 1.5f);
    EXPECT_FLOAT_EQ(r.valueH, 3.0f);
    EXPECT_TRUE(r.flagS);
    EXPECT_EQ(r.byteM, 9);
    EXPECT_EQ(r.modeN, 1);
    EXPECT_EQ(r.valueP, 200);
    EXPECT_FLOAT_EQ(r.valueK[0], 0.1f);
    EXPECT_FLOAT_EQ(r.valueK[1], 2.0f);
    EXPECT_FLOAT_EQ(r.valueK[2], 0.3f);
    EXPECT_FLOAT_EQ(r.speedU, 127.0f / 64.0f);
    EXPECT_FLOAT_EQ(r.speedV, -127.0f / 64.0f);
    EXPECT_TRUE(r.extraPresent);
    EXPECT_EQ(r.extraX, -2);
    EXPECT_EQ(r.extraY, 3);
    EXPECT_EQ(r.extraValue, 0xDEADBEEFu);
    EXPECT_EQ(r.extraByte1, 11);
    EXPECT_TRUE(r.extraFlag1);
    EXPECT_EQ(r.extraByte2, 6);
    EXPECT_TRUE(r.extraFlag3);
    EXPECT_FALSE(r.extraFlag4);
    EXPECT_EQ(r.extraByte5, 21);
    EXPECT_EQ(r.extraByte6, 22);
    EXPECT_EQ(r.colour, 0x1234);

    RenderMaterial m;
    // Conversion looks the colour index up in the palette, so the render material holds the
    // palette entry instead of the index. Textures A and B become slots 0 and 1.
    ConvertMaterialDefinition(r, 7, math::BuildColourPaletteHsl(), m);
    EXPECT_TRUE(m.present);
    EXPECT_EQ(m.index, 7);
    EXPECT_TRUE(m.flagE6);
    EXPECT_FALSE(m.flagE1);
    EXPECT_TRUE(m.flagT);  // extra flag 4 clear
    EXPECT_EQ(m.byteL, 1);  // extra flag 3 set
    EXPECT_EQ(m.extraByte6, 22);
    EXPECT_EQ(m.textureIds[0], 1234);
    EXPECT_EQ(m.textureIds[1], 5678);
    EXPECT_EQ(m.textureSizes[1], 256);
    EXPECT_EQ(m.colour, math::BuildColourPaletteHsl()[0x1234]);
    EXPECT_EQ(m.fieldQ1, 5);
    // Layered fields keep their empty values.
    EXPECT_EQ(m.layerTextures[0], -1);
    EXPECT_FLOAT_EQ(m.layerValue6, 1.0f);
}

TEST(MaterialDefinitionDecode, SingleLayoutTexturesFollowTheirFlags)
{
    // A texture of -1 means that the file leaves the field out, and it is also the default the
    // record must then keep. In the same way 1.0 is the default of value H.
    struct Case {
        std::uint32_t flagsA;
        std::int32_t textureA;
        std::int32_t textureB;
        float valueH;
    };
    // A4 alone reads texture A; A1 alone reads texture B and value H; A3 alone texture B only.
    for (const Case& c : {Case{1u << 4, 40, -1, 1.0f}, Case{1u << 1, -1, 41, 6.0f}, Case{1u << 3, -1, 41, 1.0f}}) {
        MaterialFileBytes f;
        f.U8(0).U8(5).U8(0).U32(c.flagsA);
        if (c.textureA != -1)
            f.U32(40);
        if (c.textureB != -1)
            f.U32(41);
        f.U8(0).U32(0);
        // Mask 2 is flag A1. Writing the float without that flag would leave four unread bytes,
        // and a file with bytes left over is refused.
        if (c.flagsA & 2)
            f.F32(6.0f);
        f.U8(0).U8(1).U8(0).U8(0).U8(0);
        MaterialDefinitionRecord r;
        ASSERT_TRUE(DecodeMaterialDefinition(f.bytes, r)) << c.flagsA;
        EXPECT_EQ(r.textureSize, 0);  // size code 5
        EXPECT_EQ(r.textureA, c.textureA);
        EXPECT_EQ(r.textureB, c.textureB);
        EXPECT_FLOAT_EQ(r.valueH, c.valueH);
        EXPECT_FALSE(r.extraPresent);
        EXPECT_EQ(r.colour, 0);
    }
}

TEST(MaterialDefinitionDecode, LayeredLayoutFieldsLandInPlace)
{
    MaterialFileBytes f;
    // Sets bits 0 to 21 except 1 and 4, which gives 0x3FFFED.
    const std::uint32_t flags = 0x3FFFFF & ~(1u << 1) & ~(1u << 4);
    f.U8(2).U32(flags);
    // Each layer is a size code followed by a texture id, so codes 0, 1 and 4 give the three
    // layers sizes of 64, 128 and 1024.
    f.U8(0).U32(100).U8(1).U32(101).U8(4).U32(102);
    f.U32(5).U32(6).F32(0).F32(2).F32(3).F32(4);  // zero a is taken as 1
    f.F32(0.5f).F32(0.6f).F32(0.7f).U32(15).F32(6.5f);
    f.F32(0.1f).F32(0.2f).F32(0.3f).F32(16.5f).F32(17.5f);
    // Raw speeds use the same scale as in the single layout, so 100 decodes to about 0.00606.
    f.U16(100).U16(200);
    f.U8(2 | (6 << 3)).U8(4).U8(8).U8(1).U8(99).U16(0x0203).U8(0);
    MaterialDefinitionRecord r;
    ASSERT_TRUE(DecodeMaterialDefinition(f.bytes, r));
    EXPECT_EQ(r.layout, 2);
    EXPECT_TRUE(r.flagC0 && r.flagC2 && r.flagC3 && r.layeredFlag10 && r.flagC20 && r.flagC21);
    EXPECT_EQ(r.layerTextures[0], 100);
    EXPECT_EQ(r.layerTextures[2], 102);
    EXPECT_EQ(r.layerSizes[0], 64);
    EXPECT_EQ(r.layerSizes[1], 128);
    EXPECT_EQ(r.layerSizes[2], 1024);
    EXPECT_EQ(r.valueE, 5u);
    EXPECT_EQ(r.valueF, 6u);
    EXPECT_FLOAT_EQ(r.tiling[0], 1.0f);
    EXPECT_FLOAT_EQ(r.tiling[1], 0.5f);
    EXPECT_FLOAT_EQ(r.valueG, 0.5f);
    EXPECT_FLOAT_EQ(r.valueH, 0.6f);
    EXPECT_FLOAT_EQ(r.layerValue14, 0.7f);
    EXPECT_EQ(r.layerValue15, 15u);
    EXPECT_FLOAT_EQ(r.layerValue6, 6.5f);
    EXPECT_FLOAT_EQ(r.valueK[2], 0.3f);
    EXPECT_FLOAT_EQ(r.layerValue16, 16.5f);
    EXPECT_FLOAT_EQ(r.layerValue17, 17.5f);
    EXPECT_FLOAT_EQ(r.speedU, 100.0f * 127.0f / 32767.0f / 64.0f);
    EXPECT_EQ(r.fieldQ1, 2);
    EXPECT_EQ(r.fieldQ2, 6);
    EXPECT_EQ(r.byteM, 4);
    EXPECT_EQ(r.byteL, 8);
    EXPECT_EQ(r.modeN, 1);
    EXPECT_EQ(r.valueP, 99);
    EXPECT_EQ(r.colour, 0x0203);

    RenderMaterial m;
    // A null palette is accepted and leaves the colour at 0. The layer textures also fill the
    // general texture slots, so slot 2 holds 102.
    ConvertMaterialDefinition(r, 3, nullptr, m);
    EXPECT_TRUE(m.extended);
    EXPECT_TRUE(m.flagT);
    EXPECT_EQ(m.layerTextures[1], 101);
    EXPECT_EQ(m.textureIds[2], 102);
    EXPECT_EQ(m.byteL, 8);
    EXPECT_EQ(m.colour, 0u);  // no palette
    EXPECT_EQ(m.textureA, 0);  // single-layout fields keep their empty values
}

TEST(MaterialDefinitionDecode, ShortOrOverlongFileStaysAtDefaults)
{
    const MaterialFileBytes full = FullSingleMaterial();
    // The cuts leave nothing, the layout byte alone, three of the four bytes of texture A, and
    // everything but the last byte of the colour. At cut 10 the size code for 256 is already
    // present, so the expected 64 shows that a failed decode discards the values read so far.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{10}, full.bytes.size() - 1}) {
        std::vector<std::uint8_t> bytes(full.bytes.begin(), full.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        MaterialDefinitionRecord r;
        r.index = 4;
        EXPECT_FALSE(DecodeMaterialDefinition(bytes, r)) << cut;
        EXPECT_FALSE(r.loaded);
        EXPECT_EQ(r.index, 4);
        EXPECT_EQ(r.textureA, -1);
        EXPECT_EQ(r.textureSize, 64);
    }
    std::vector<std::uint8_t> longer = full.bytes;
    // One spare byte is enough for a refusal: decoding has to end exactly at the end of the file.
    longer.push_back(0);
    MaterialDefinitionRecord r;
    EXPECT_FALSE(DecodeMaterialDefinition(longer, r));
    EXPECT_EQ(r.textureA, -1);
}

// Files by id; an id missing from the map is not Ready.
class ScriptedMaterialLoader final : public MaterialLoader {
public:
    bool ready = false;
    std::int32_t count = -1;
    std::map<std::int32_t, std::vector<std::uint8_t>> files;
    int loads = 0;

    bool IsReady() override { return ready; }
    std::int32_t GetCount() override { return count; }
    // Returns true whenever the file exists, even if it does not decode; that failure shows only
    // in the record's loaded flag. Attempts for missing files are counted in loads as well.
    bool Load(MaterialDefinitionRecord& definition, std::int32_t id) override
    {
        ++loads;
        const auto it = files.find(id);
        if (it == files.end())
            return false;
        definition.index = id;
        DecodeMaterialDefinition(it->second, definition);
        return true;
    }
};

TEST(MaterialListUpdate, WaitsForTheGroupThenConvertsOnce)
{
    ScriptedMaterialLoader loader;
    loader.count = 3;
    loader.files[0] = FullSingleMaterial().bytes;
    loader.files[2] = {1, 2, 3};  // truncated: no render material
    MaterialList list;
    list.SetLoader(&loader);
    list.Update();  // group pending
    EXPECT_FALSE(list.IsReady());
    EXPECT_EQ(loader.loads, 0);
    loader.ready = true;
    list.Update();
    ASSERT_TRUE(list.IsReady());
    EXPECT_EQ(loader.loads, 3);
    // Files 0 and 2 were delivered, so two count as loaded, but file 2 does not decode and a
    // single material is converted. The table still has three slots, so an id remains a direct
    // position.
    EXPECT_EQ(list.GetTotalLoaded(), 2u);
    EXPECT_EQ(list.GetRenderMaterialCount(), 3u);
    EXPECT_EQ(list.GetConvertedCount(), 1u);
    EXPECT_EQ(list.GetDefinitionCount(), 0u);  // definitions freed
    EXPECT_EQ(list.Lookup(0).textureA, 1234);
    // Not Ready at its turn and bad files stay without a render material for good.
    loader.files[1] = FullSingleMaterial().bytes;
    // The list is already ready, so this update does not go back to the loader, and the file that
    // has arrived since is ignored.
    list.Update();
    EXPECT_EQ(loader.loads, 3);
    EXPECT_EQ(&list.Lookup(1), &list.GetDefault());
    EXPECT_EQ(&list.Lookup(2), &list.GetDefault());
    EXPECT_EQ(&list.Lookup(-1), &list.GetDefault());
    EXPECT_EQ(&list.Lookup(5000), &list.GetDefault());
    // The default is converted from a fresh definition.
    EXPECT_TRUE(list.GetDefault().present);
    EXPECT_EQ(list.GetDefault().index, -1);
    EXPECT_EQ(list.GetDefault().byteM, 1);
}

TEST(MaterialListUpdate, EmptyGroupRetriesEveryFrame)
{
    ScriptedMaterialLoader loader;
    loader.ready = true;
    // With no known file count the list must stay not ready. Settling on zero materials would be
    // final, since a ready list does not load again.
    loader.count = -1;
    MaterialList list;
    list.SetLoader(&loader);
    for (int frame = 0; frame < 3; ++frame) {
        list.Update();
        EXPECT_FALSE(list.IsReady());
        EXPECT_EQ(list.GetRenderMaterialCount(), 0u);
    }
    loader.count = 1;
    loader.files[0] = FullSingleMaterial().bytes;
    list.Update();
    EXPECT_TRUE(list.IsReady());
}

TEST(TextureDefinitionDecode, Opcodes)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool loaded;
        std::int32_t id;
        std::int32_t width;
        std::int32_t height;
    };
    // Opcode 1 takes a 16-bit id, where 0xFFFF stands for -1. Opcode 2 takes width and height,
    // each stored less one, so 63 and 127 give 64 by 128. Opcode 0 ends the file and is required.
    // Unlike a material record, a failed texture record keeps what was read before the error, such
    // as id 5.
    const Case cases[] = {
        {{0}, true, -1, 64, 64},
        {{2, 0, 63, 0, 127, 0}, true, -1, 64, 128},
        {{1, 0x12, 0x34, 3, 9, 0}, true, 0x1234, 64, 64},
        {{1, 0xFF, 0xFF, 0}, true, -1, 64, 64},
        {{1, 0, 5, 8, 0}, false, 5, 64, 64},  // unknown opcode
        {{1, 0, 5}, false, 5, 64, 64},        // no end
        {{2, 0, 1}, false, -1, 64, 64},       // ends inside a value
    };
    for (const Case& c : cases) {
        TextureDefinition record;
        EXPECT_EQ(DecodeTextureDefinition(c.bytes, record), c.loaded);
        EXPECT_EQ(record.loaded, c.loaded);
        EXPECT_EQ(record.id, c.id);
        EXPECT_EQ(record.width, c.width);
        EXPECT_EQ(record.height, c.height);
    }
    TextureDefinition record;
    // Opcodes 4 and 5 take one byte, 6 and 7 take none. The first 7 is therefore an operand and
    // the second an opcode.
    ASSERT_TRUE(DecodeTextureDefinition(std::vector<std::uint8_t>{4, 7, 5, 8, 6, 7, 0}, record));
    EXPECT_EQ(record.byteW, 7);
    EXPECT_EQ(record.byteX, 8);
    EXPECT_TRUE(record.flagY && record.flagZ);
}

// A content client serving one group 0 of files; every other ask answers Failed.
class DefinitionFilesClient final : public Kx5Client {
public:
    // Held by pointer so that a test can switch the group from pending to ready between two calls.
    const LoadResult* group = &LoadResult::Pending();
    std::vector<std::vector<std::uint8_t>> files;
    // An entry here decides the answer for its file, even when the bytes are present in files.
    std::map<std::uint32_t, const LoadResult*> fileAnswers;
    Kx5ArchiveIndex index;

    const LoadResult& IsArchiveReady(const config::ArchiveDescriptor&) override { return LoadResult::Ready(); }
    const LoadResult& GetArchiveIndex(const Kx5ArchiveIndex*& out, const config::ArchiveDescriptor&) override
    {
        // Built anew on each call from the current number of files, so tests may add files later.
        // The caller receives a pointer into this client, and the next call overwrites what it
        // points to.
        index = Kx5ArchiveIndex::SingleEntry(0, 1, static_cast<std::uint32_t>(files.size()));
        out = &index;
        return LoadResult::Ready();
    }
    const Kx5ArchiveIndex* FindLoadedIndex(const config::ArchiveDescriptor&) override { return nullptr; }
    const LoadResult& GetMasterIndex(const Kx5MasterIndex*& out) override
    {
        out = nullptr;
        return LoadResult::Pending();
    }
    const LoadResult& RequestFile(const config::ArchiveDescriptor&, std::uint32_t, std::uint32_t, std::uint8_t,
                                  std::uint8_t) override
    {
        return LoadResult::Failed();
    }
    const LoadResult& GetCacheState(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, bool&) override
    {
        return LoadResult::Failed();
    }
    bool PrepareArchive(const config::ArchiveDescriptor&) override { return true; }
    const LoadResult& GetGroup(Kx5BufferRef& out, const config::ArchiveDescriptor&, std::uint32_t, std::uint32_t file,
                               std::uint8_t, std::uint8_t, bool, bool) override
    {
        const auto it = fileAnswers.find(file);
        if (it != fileAnswers.end())
            return *it->second;
        // An id past the end answers Failed, which also keeps the access below within the vector.
        if (file >= files.size())
            return LoadResult::Failed();
        out = MakeKx5Buffer(files[file]);
        return LoadResult::Ready();
    }
    const LoadResult& EnsureGroup(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t) override
    {
        return *group;
    }
    const LoadResult& GetCachedGroup(Kx5BufferRef&, const config::ArchiveDescriptor&, std::uint32_t, bool) override
    {
        return LoadResult::Failed();
    }
    bool IsRequestPending(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, std::uint8_t) override
    {
        return false;
    }
    void QueueRequest(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, std::uint8_t) override {}
    void ResetMasterIndex() override {}
};

TEST(TextureDefinitionTableBuild, BuildsOnceTheGroupIsHeld)
{
    DefinitionFilesClient client;
    config::ArchiveDescriptor archive;
    archive.id = 29;
    // File 0 sets id 9, file 1 sets a flag, and file 2 stores 31 and 15, which decode to 32 by 16.
    client.files = {{1, 0, 9, 0}, {7, 0}, {2, 0, 31, 0, 15, 0}};
    client.fileAnswers[1] = &LoadResult::Pending();  // not Ready at its turn: stays empty
    // Both lambdas capture locals by reference, so the client and the archive must outlive the
    // loader.
    TextureDefinitionLoader loader(ContentDefinitionFiles([&] { return &client; }, [&] { return &archive; }));
    TextureDefinitionTable table;
    table.BuildFrom(loader);
    EXPECT_EQ(table.GetCount(), 0u);
    client.group = &LoadResult::Ready();
    table.BuildFrom(loader);
    // The pending file does not hold the table back. Its slot exists with default values and
    // present false, so the ids after it keep their positions.
    ASSERT_EQ(table.GetCount(), 3u);
    EXPECT_EQ(loader.GetRecordCount(), 0u);  // records freed
    EXPECT_TRUE(table.Find(0)->present);
    EXPECT_EQ(table.Find(0)->id, 9);
    EXPECT_FALSE(table.Find(1)->present);
    EXPECT_EQ(table.Find(1)->width, 64);
    EXPECT_EQ(table.Find(2)->width, 32);
    EXPECT_EQ(table.Find(2)->height, 16);
    EXPECT_EQ(table.Find(2)->index, 2);
    EXPECT_EQ(table.Find(3), nullptr);
}

TEST(TextureDefinitionTableBuild, EmptyGroupLoadsAgainNextFrame)
{
    DefinitionFilesClient client;
    client.group = &LoadResult::Ready();
    config::ArchiveDescriptor archive;
    TextureDefinitionLoader loader(ContentDefinitionFiles([&] { return &client; }, [&] { return &archive; }));
    TextureDefinitionTable table;
    table.BuildFrom(loader);
    EXPECT_EQ(table.GetCount(), 0u);
    // A lone end opcode is a valid definition made of defaults, which is enough for a table of
    // one.
    client.files = {{0}};
    table.BuildFrom(loader);
    EXPECT_EQ(table.GetCount(), 1u);
    // Without a client nothing loads.
    TextureDefinitionLoader orphan(ContentDefinitionFiles([] { return nullptr; }, [&] { return &archive; }));
    EXPECT_FALSE(orphan.Load());
}

TEST(ContentMaterialLoaderFiles, CountsAndFetchesGroupZero)
{
    DefinitionFilesClient client;
    config::ArchiveDescriptor archive;
    archive.id = 26;
    ContentMaterialLoader loader(ContentDefinitionFiles([&] { return &client; }, [&] { return &archive; }));
    EXPECT_FALSE(loader.IsReady());
    client.group = &LoadResult::Ready();
    EXPECT_TRUE(loader.IsReady());
    // Zero files are reported as -1, the same count with which MaterialList tries again on its
    // next update.
    EXPECT_EQ(loader.GetCount(), -1);  // no files
    client.files = {FullSingleMaterial().bytes, {}};
    // The second file counts towards the total but cannot be fetched. The list still becomes
    // ready, and id 1 falls back to the default material.
    client.fileAnswers[1] = &LoadResult::Failed();
    EXPECT_EQ(loader.GetCount(), 2);
    MaterialList list;
    list.SetLoader(&loader);
    list.Update();
    ASSERT_TRUE(list.IsReady());
    EXPECT_EQ(list.GetTotalLoaded(), 1u);
    EXPECT_EQ(list.Lookup(0).textureB, 5678);
    EXPECT_EQ(&list.Lookup(1), &list.GetDefault());
}

}  // namespace
}  // namespace kor::graphics

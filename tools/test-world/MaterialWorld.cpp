/*
 * Builds in memory the material definitions, the texture definitions and the texture pictures of
 * the test world. Definition records are written field by field through a big-endian writer, and
 * their place in group 0 has to match the header's constants. Pictures come from functions that
 * work out a texel from its coordinates alone. The level functions sample these for the smaller
 * levels, and DdsGroup and ImageGroup encode the result as DXT5 blocks and as PNGs, so both
 * texture archives show the same patterns.
 */
#include "test-world/MaterialWorld.h"

#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace kor::testworld {

namespace {

// Big-endian fields of a definition file.
struct DefinitionBytes {
    content::testing::Bytes bytes;
    DefinitionBytes& Byte(std::uint32_t v)
    {
        // Keeps the low 8 bits only, which Short and Word rely on when they pass a value down
        // unmasked: Short(0x1C40) writes 1C, then 40.
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    DefinitionBytes& Short(std::uint32_t v) { return Byte(v >> 8).Byte(v); }
    DefinitionBytes& Word(std::uint32_t v) { return Short(v >> 16).Short(v); }
    DefinitionBytes& Float(float v) { return Word(std::bit_cast<std::uint32_t>(v)); }
};

// A single-layout material: size code, flags A, textures, flags C with their fields, then the
// common tail (S, M, mode N, speeds, extra block).
DefinitionBytes SingleMaterial(std::uint32_t flagsA, std::uint32_t textureA, std::uint32_t textureB,
                               std::uint32_t flagsC, std::uint8_t modeN, bool extra, std::uint16_t colour)
{
    // The flags decide which fields follow and nothing marks one left out, so a reader has to test
    // the same bits in the same order. With flagsA 0, modeN 1 and no extra block the record is 18
    // bytes.
    DefinitionBytes f;
    f.Byte(0).Byte(1).Byte(0).Word(flagsA);
    // The flag bit, not the id, says whether there is a texture: material 0 uses texture 0, while
    // material 1 also passes 0 and writes none.
    if (flagsA & 0x11)
        f.Word(textureA);
    if (flagsA & 0x0A)
        f.Word(textureB);
    f.Byte(0).Word(flagsC);
    if (flagsC & (1u << 19))
        f.Word(0xFFFFFFFFu).Float(0.5f).Float(0.5f).Float(0.0f).Float(0.0f);
    if (flagsA & 0x02)
        f.Float(1.0f);
    f.Byte(0).Byte(1).Byte(modeN);
    if (modeN == 1)
        f.Byte(128);
    const bool scrolls = (flagsC & (1u << 19)) != 0;
    f.Byte(scrolls ? 1 : 0);
    if (scrolls)
        f.Short(4096);
    f.Byte(extra ? 1 : 0);
    if (extra)
        f.Byte(0).Byte(0).Word(0).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Byte(16).Byte(64).Short(colour);
    return f;
}

}  // namespace

content::testing::SyntheticArchive MakeMaterialArchive()
{
    content::testing::GroupSpec materials;
    materials.id = 0;
    const std::uint32_t shadows = (1u << 2) | (1u << 3);
    // The order of the files gives the material ids, so a new material goes at the end; one put
    // earlier would shift kFireMaterial, kCrateMaterial and kPavingMaterial.
    materials.files.push_back(SingleMaterial(1u << 0, 0, 0, shadows, 0, true, 0x2A5F).bytes);
    materials.files.push_back(SingleMaterial(0, 0, 0, shadows, 1, false, 0).bytes);
    DefinitionBytes layered;
    // The leading 1 marks the layered layout where SingleMaterial writes 0, and other fields
    // follow it, so this record is written out by hand.
    layered.Byte(1).Word((1u << 2) | (1u << 3) | (1u << 5)).Byte(0).Word(1);
    layered.Byte(0).Byte(1).Byte(0).Byte(0).Short(0x1C40).Byte(0);
    materials.files.push_back(std::move(layered.bytes));
    materials.files.push_back(SingleMaterial(1u << 3, 0, 1, shadows | (1u << 19), 0, false, 0).bytes);
    materials.files.push_back(SingleMaterial(1u << 0, kFlameTexture, 0, 0, 0, false, 0).bytes);
    // The crates' outline shows where a hovered one stands (flag C 21).
    materials.files.push_back(SingleMaterial(1u << 0, kCrateTexture, 0, shadows | (1u << 21), 0, false, 0).bytes);
    materials.files.push_back(SingleMaterial(1u << 0, kPavingTexture, 0, 0, 0, false, 0).bytes);
    content::testing::ArchiveBuilder archive(kMaterialArchiveId);
    archive.Revision(1);
    archive.AddGroup(std::move(materials));
    return archive.Build();
}

content::testing::SyntheticArchive MakeTextureDefinitionArchive()
{
    content::testing::GroupSpec textures;
    textures.id = 0;
    DefinitionBytes first;
    first.Byte(1).Short(0).Byte(2).Short(127).Short(127).Byte(4).Byte(2).Byte(0);
    DefinitionBytes second;
    second.Byte(1).Short(1).Byte(2).Short(63).Short(255).Byte(6).Byte(0);
    textures.files.push_back(std::move(first.bytes));
    textures.files.push_back(std::move(second.bytes));
    // The lake's normal map and foam.
    for (const std::uint32_t id : {kWaterNormalTexture, kWaterFoamTexture}) {
        DefinitionBytes water;
        // The record carries the texture's id, 5 or 6, while kWaterNormalEntry and kWaterFoamEntry
        // name its place in the group, 2 or 3; the loop's order has to keep to them. Sides are
        // stored less one.
        water.Byte(1).Short(id).Byte(2).Short(kWaterTextureSide - 1).Short(kWaterTextureSide - 1).Byte(0);
        textures.files.push_back(std::move(water.bytes));
    }
    content::testing::ArchiveBuilder archive(kTextureDefinitionArchiveId);
    archive.Revision(1);
    archive.AddGroup(std::move(textures));
    return archive.Build();
}

std::uint8_t FlameTextureAlpha(std::uint32_t x, std::uint32_t y)
{
    const float half = kFlameTextureSide / 2.0f;
    const float dx = (static_cast<float>(x) + 0.5f - half) / half;
    const float dy = (static_cast<float>(y) + 0.5f - half) / half;
    const float r = std::sqrt(dx * dx + dy * dy);
    // Past radius 1 the formula turns negative and would leave the byte's range, hence the 0.
    // Texel (96, 64) has r * r of about 0.258 and gets alpha 189.
    const float alpha = r >= 1.0f ? 0.0f : 1.0f - r * r;
    return static_cast<std::uint8_t>(alpha * 255.0f + 0.5f);
}

namespace {

void PutLittle32(content::testing::Bytes& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A texel (r, g, b, a) of a texture's level.
using LevelTexel = std::array<std::uint8_t, 4> (*)(std::uint32_t level, std::uint32_t x, std::uint32_t y);

// The alpha of a level's texel: the level-0 texel at its centre.
std::uint8_t FlameLevelAlpha(std::uint32_t level, std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t scale = 1u << level;
    return FlameTextureAlpha(x * scale + scale / 2, y * scale + scale / 2);
}

std::array<std::uint8_t, 4> FlameLevelTexel(std::uint32_t level, std::uint32_t x, std::uint32_t y)
{
    return {0xFF, 0xFF, 0xFF, FlameLevelAlpha(level, x, y)};
}

// A level's texel of a level-0 pattern: the level-0 texel at its centre.
template <std::array<std::uint8_t, 4> (*Texel)(std::uint32_t x, std::uint32_t y)>
std::array<std::uint8_t, 4> CentreLevelTexel(std::uint32_t level, std::uint32_t x, std::uint32_t y)
{
    // Nothing is averaged, so thin lines can drop out of small levels: the crate's 8-texel seam
    // shows on level 3, where texel 0 samples 4, but not on level 4, where it samples 8.
    const std::uint32_t scale = 1u << level;
    return Texel(x * scale + scale / 2, y * scale + scale / 2);
}

constexpr LevelTexel CrateLevelTexel = CentreLevelTexel<CrateTextureTexel>;
constexpr LevelTexel PavingLevelTexel = CentreLevelTexel<PavingTextureTexel>;
constexpr LevelTexel WaterNormalLevelTexel = CentreLevelTexel<WaterNormalTexel>;
constexpr LevelTexel WaterFoamLevelTexel = CentreLevelTexel<WaterFoamTexel>;

// 5-6-5 bits of a colour.
std::uint16_t PackColour565(const std::array<std::uint8_t, 4>& texel)
{
    // The low bits are dropped and alpha is ignored: the crate's seam (48, 32, 24) becomes 6, 8
    // and 3, packed as 0x3103.
    return static_cast<std::uint16_t>(((texel[0] >> 3) << 11) | ((texel[1] >> 2) << 5) | (texel[2] >> 3));
}

// DXT5: per 4 x 4 block the colour and alpha of its centre (both endpoints, every index 0).
content::testing::Bytes DdsGroup(std::uint32_t side, std::uint32_t levels, LevelTexel texelOf)
{
    content::testing::Bytes file(128, 0);
    file[0] = 'D';
    file[1] = 'D';
    file[2] = 'S';
    file[3] = ' ';
    PutLittle32(file, 4, 124);
    PutLittle32(file, 12, side);
    PutLittle32(file, 16, side);
    PutLittle32(file, 28, levels);
    for (std::uint32_t level = 0; level < levels; ++level) {
        // levels has to stop at the 4 x 4 level, since a smaller side gives no blocks: a side of
        // 128 allows six levels (32 blocks across down to 1) and 64 allows five.
        const std::uint32_t blocks = (side >> level) / 4;
        for (std::uint32_t by = 0; by < blocks; ++by)
            for (std::uint32_t bx = 0; bx < blocks; ++bx) {
                // A block covers the area of one texel two levels down, so level + 2 samples the
                // block's centre: block 1 of level 0 reads texel 6.
                const std::array<std::uint8_t, 4> texel = texelOf(level + 2, bx, by);
                const std::uint16_t colour = PackColour565(texel);
                const auto low = static_cast<std::uint8_t>(colour & 0xFF);
                const auto high = static_cast<std::uint8_t>(colour >> 8);
                const std::uint8_t block[16] = {texel[3], texel[3], 0, 0, 0, 0, 0, 0, low, high, low, high, 0, 0, 0, 0};
                file.insert(file.end(), block, block + 16);
            }
    }
    content::testing::Bytes group;
    group.push_back(0);
    // The size goes out high byte first, unlike the fields inside the DDS file. A side of 128 with
    // six levels makes 1,365 blocks of 16 bytes, 21,968 bytes with the header, written as 00 00 55
    // D0.
    const std::uint32_t n = static_cast<std::uint32_t>(file.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        group.push_back(static_cast<std::uint8_t>(n >> shift));
    group.insert(group.end(), file.begin(), file.end());
    return group;
}

// Raw: an image group as the content server holds it (one face, then per level four skipped bytes
// and a PNG of the level), which the client converts to RGBA8 level after level.
content::testing::Bytes ImageGroup(std::uint32_t side, std::uint32_t levels, LevelTexel texelOf)
{
    content::testing::Bytes group{1, static_cast<std::uint8_t>(levels)};
    for (std::uint32_t level = 0; level < levels; ++level) {
        // levels may not go past the 1 x 1 level, as levelSide would become 0: eight fit a side of
        // 128 and seven a side of 64.
        const std::uint32_t levelSide = side >> level;
        std::vector<std::uint8_t> rgba;
        rgba.reserve(std::size_t{levelSide} * levelSide * 4);
        for (std::uint32_t y = 0; y < levelSide; ++y)
            for (std::uint32_t x = 0; x < levelSide; ++x) {
                const std::array<std::uint8_t, 4> texel = texelOf(level, x, y);
                rgba.insert(rgba.end(), texel.begin(), texel.end());
            }
        group.insert(group.end(), 4, 0);
        const content::testing::Bytes png = content::testing::EncodePng(levelSide, levelSide, rgba);
        group.insert(group.end(), png.begin(), png.end());
    }
    return group;
}

}  // namespace

content::testing::Bytes MakeFlameImageGroup() { return ImageGroup(kFlameTextureSide, 8, FlameLevelTexel); }

std::array<std::uint8_t, 4> CrateTextureTexel(std::uint32_t x, std::uint32_t y)
{
    // Texel (70, 20) is seam because 70 % 64 is 6, and (72, 20) is plank. The side is a multiple
    // of 64, so the pattern carries on across the edge when repeated.
    const bool seam = x % 64 < 8 || y % 64 < 8;
    return seam ? std::array<std::uint8_t, 4>{48, 32, 24, 0xFF} : std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF};
}

std::array<std::uint8_t, 4> PavingTextureTexel(std::uint32_t x, std::uint32_t y)
{
    const bool joint = x % 64 < 6 || y % 64 < 6;
    return joint ? std::array<std::uint8_t, 4>{40, 36, 60, 0xFF} : std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF};
}

std::array<std::uint8_t, 4> WaterNormalTexel(std::uint32_t x, std::uint32_t y)
{
    // Ripples across x and along z: a tilted normal, (0, 0, 1) on the crests' middle.
    const double tau = 6.283185307179586;
    const double side = static_cast<double>(kWaterTextureSide);
    // Maps -1..1 to 0..255. Zero gives 127.5, which lround takes up to 128, so the flat normal at
    // texel (0, 0) is stored as (128, 128, 255).
    const auto channel = [](double v) { return static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * v)); };
    // Whole waves per side, two across and three down, let the ripples tile. The amplitudes keep
    // nx * nx + nz * nz at 0.25 or less, so the square root below has a positive argument.
    const double nx = 0.4 * std::sin(tau * 2.0 * x / side);
    const double nz = 0.3 * std::sin(tau * 3.0 * y / side);
    const double ny = std::sqrt(1.0 - nx * nx - nz * nz);
    return {channel(nx), channel(nz), channel(ny), 0xFF};
}

std::array<std::uint8_t, 4> WaterFoamTexel(std::uint32_t x, std::uint32_t y)
{
    // 7 and 11 share no factor, so 3 of every 11 texels along a row are flecks: in row 0 these are
    // x = 0, 5 and 8, then 11.
    const bool fleck = (x * 7 + y * 13) % 11 < 3;
    return fleck ? std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF} : std::array<std::uint8_t, 4>{0x80, 0x80, 0x80, 0xFF};
}

namespace {

// One group per texture, its id the texture's.
content::testing::SyntheticArchive TextureArchive(std::uint32_t id,
                                                 std::vector<std::pair<std::uint32_t, content::testing::Bytes>> groups)
{
    content::testing::ArchiveBuilder archive(id);
    archive.Revision(1);
    for (auto& [texture, bytes] : groups) {
        content::testing::GroupSpec spec;
        spec.id = texture;
        spec.version = 1;
        spec.files.push_back(std::move(bytes));
        archive.AddGroup(std::move(spec));
    }
    return archive.Build();
}

}  // namespace

std::vector<content::testing::SyntheticArchive> MakeMaterialTextureArchives()
{
    std::vector<content::testing::SyntheticArchive> archives;
    // The level counts follow from the sides: DDS ends at 4 x 4 (six levels for 128, five for 64),
    // the image groups at 1 x 1 (eight and seven). Changing a texture's side means changing both.
    archives.push_back(TextureArchive(52, {{kFlameTexture, DdsGroup(kFlameTextureSide, 6, FlameLevelTexel)},
                                           {kCrateTexture, DdsGroup(kCrateTextureSide, 6, CrateLevelTexel)},
                                           {kPavingTexture, DdsGroup(kPavingTextureSide, 6, PavingLevelTexel)},
                                           {kWaterNormalTexture, DdsGroup(kWaterTextureSide, 5, WaterNormalLevelTexel)},
                                           {kWaterFoamTexture, DdsGroup(kWaterTextureSide, 5, WaterFoamLevelTexel)}}));
    archives.push_back(TextureArchive(54, {{kFlameTexture, MakeFlameImageGroup()},
                                           {kCrateTexture, ImageGroup(kCrateTextureSide, 8, CrateLevelTexel)},
                                           {kPavingTexture, ImageGroup(kPavingTextureSide, 8, PavingLevelTexel)},
                                           {kWaterNormalTexture, ImageGroup(kWaterTextureSide, 7, WaterNormalLevelTexel)},
                                           {kWaterFoamTexture, ImageGroup(kWaterTextureSide, 7, WaterFoamLevelTexel)}}));
    return archives;
}

}  // namespace kor::testworld

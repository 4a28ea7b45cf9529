/*
 * Packs material definitions into 48-byte settings blocks and compares the result with known
 * codes, then checks which atlas tier a device gets. Most packing tests go through Pack, which
 * fills a definition's block, and Half, which reads a 16-bit code back from it. They start from a
 * default definition and change a few fields, so the other bytes keep their default codes. The
 * tests share no state and need no GPU context.
 */
#include "graphics/ui/textures/AtlasLayouts.h"
#include "graphics/ui/textures/MaterialSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kor::graphics {
namespace {

// Codes are stored high byte first whatever the host's byte order. Word 4, half 1 is bytes 18 and
// 19.
std::uint32_t Half(const MaterialSettingsBlock& block, int word, int half)
{
    const int at = word * 4 + half * 2;
    return (std::uint32_t{block.bytes[at]} << 8) | block.bytes[at + 1];
}

MaterialSettingsBlock Pack(const MaterialDefinition& definition)
{
    MaterialSettingsBlock block;
    // The filler is neither 0 nor a default code, so a byte the packer leaves unwritten fails the
    // checks that expect zeros or a whole block.
    block.bytes.fill(0xEE);
    EXPECT_TRUE(PackMaterialSettings(block, definition));
    return block;
}

TEST(MaterialSettings, OffsetCodesOfTheUvWords)
{
    MaterialDefinition definition;
    EXPECT_EQ(Half(Pack(definition), 3, 0), 0x7FFFu);
    EXPECT_EQ(Half(Pack(definition), 3, 1), 0x7FFFu);
    definition.uvAnimation[0] = 1;
    definition.uvAnimation[1] = -1;
    definition.viewportMapUVScale[0] = 2;
    definition.viewportMapUVAnimation[1] = -2;
    const MaterialSettingsBlock block = Pack(definition);
    // The codes match (value + 2) / 4 x 65535, truncated: 1 gives 49151.25, so 49151, and -1 gives
    // 16383.75, so 16383. The range -2 to 2 thus fills all 16 bits, and 0 lands on 0x7FFF.
    EXPECT_EQ(Half(block, 3, 0), 49151u);
    EXPECT_EQ(Half(block, 3, 1), 16383u);
    EXPECT_EQ(Half(block, 8, 0), 65535u);
    EXPECT_EQ(Half(block, 9, 1), 0u);
}

TEST(MaterialSettings, OutOfRangeValuesStickAtTheEndsInsteadOfWrapping)
{
    // Past 2 the plain formula passes 65535 and wraps modulo 2^16 to a small value.
    const struct {
        float value;
        std::uint16_t code;
    } offsets[] = {{2.5f, 65535}, {100.0f, 65535}, {-3.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 65535}};
    // 2.5 would give 73726, which wraps to 8190. NaN has no defined integer conversion, so its
    // code is pinned to the upper end.
    for (const auto& c : offsets) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(OffsetCode(c.value), c.code);
    }
    MaterialDefinition definition;
    definition.normalScale = 20.0f;  // (20 + 8) x 2550 = 71400 does not fit 16 bits
    EXPECT_EQ(Half(Pack(definition), 4, 1), 65535u);
    definition.normalScale = -9.0f;
    EXPECT_EQ(Half(Pack(definition), 4, 1), 0u);
    definition.normalScale = 17.0f;
    // (17 + 8) x 2550 = 63750 still fits, so the limit must not cut in early.
    EXPECT_EQ(Half(Pack(definition), 4, 1), 63750u);
}

TEST(MaterialSettings, RefractionAndSpecularCodes)
{
    MaterialDefinition basic;
    basic.refraction = 1.5f;
    basic.specular = 2.0f;
    MaterialSettingsBlock block = Pack(basic);
    EXPECT_EQ(block.bytes[24], 255);
    EXPECT_EQ(block.bytes[25], 63);
    EXPECT_EQ(Half(block, 6, 1), 9830u);
    EXPECT_EQ(Half(block, 4, 0), 1275u);
    basic.specular = 40.0f;
    // Not proportional to the input: 2 gives 1275 (5 x 255), while 40 gives 8160 (32 x 255).
    EXPECT_EQ(Half(Pack(basic), 4, 0), 8160u);
    EXPECT_EQ(Pack(basic).extended, 0);

    MaterialDefinition extended;
    extended.extended = 1;
    const struct {
        float scale;
        std::uint32_t code;
    } scales[] = {{8192.0f, 65535}, {1.0f, 7}, {0.0f, 0}};
    // An extended definition puts specularScale in the half that holds specular in a basic one.
    // 8192 is full scale, so 1 gives 65535 / 8192 = 7.99, truncated to 7.
    for (const auto& c : scales) {
        SCOPED_TRACE(c.scale);
        extended.specularScale = c.scale;
        EXPECT_EQ(Half(Pack(extended), 4, 0), c.code);
    }
    EXPECT_EQ(Pack(extended).extended, 1);
}

TEST(MaterialSettings, EmissiveColourAndWrappingBytes)
{
    MaterialDefinition extended;
    extended.extended = 1;
    MaterialSettingsBlock block = Pack(extended);
    for (int i = 20; i < 24; ++i)
        EXPECT_EQ(block.bytes[i], 0) << i;
    // Red, green and blue go to bytes 20 to 22 in that order. Byte 23, zero until now, becomes 255
    // along with them.
    extended.emissiveColour = 0xFF8000;
    block = Pack(extended);
    EXPECT_EQ(block.bytes[20], 255);
    EXPECT_EQ(block.bytes[21], 128);
    EXPECT_EQ(block.bytes[22], 0);
    EXPECT_EQ(block.bytes[23], 255);

    // A basic definition leaves words 1, 5 and 7 zero whatever its extended fields say.
    MaterialDefinition basic = extended;
    // The copy still carries the emissive colour, so word 5 is zero only if the packer obeys this
    // flag.
    basic.extended = 0;
    basic.nonMetalSpecular = 1;
    block = Pack(basic);
    for (int word : {1, 5, 7})
        EXPECT_EQ(Half(block, word, 0) | Half(block, word, 1), 0u) << word;

    const struct {
        std::uint8_t u, v, bits;
    } wraps[] = {{1, 2, 4}, {0, 3, 3}, {1, 1, 12}, {2, 2, 0}, {255, 1, 0}, {0, 255, 0}};
    // The two axes cannot be coded apart. (255, 1) gives 0, so V = 1 has no bits of its own and
    // the 12 of (1, 1) would be U's alone, yet (1, 2) gives 4.
    for (const auto& c : wraps) {
        SCOPED_TRACE(::testing::Message() << int(c.u) << "," << int(c.v));
        basic.wrapU = c.u;
        basic.wrapV = c.v;
        EXPECT_EQ(Pack(basic).bytes[11], c.bits);
    }
}

TEST(MaterialSettings, DefaultDefinitionsGiveTheDefaultBlocks)
{
    const std::uint8_t basicBlock[48] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
                                         0x7f, 0xff, 0x7f, 0xff, 0x04, 0xfb, 0x59, 0xa6, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7f, 0xff, 0x7f, 0xff,
                                         0x7f, 0xff, 0x7f, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    MaterialDefinition definition;
    definition.present = 1;
    MaterialSettingsBlock block = Pack(definition);
    EXPECT_EQ(0, std::memcmp(block.bytes.data(), basicBlock, 48));
    definition.extended = 1;
    block = Pack(definition);
    std::uint8_t extendedBlock[48];
    std::memcpy(extendedBlock, basicBlock, 48);
    // Only two halves differ from the basic block: the second of word 1, and the first of word 4,
    // where 7 is the code of a specularScale of 1.
    extendedBlock[6] = 0x07;
    extendedBlock[7] = 0xff;
    extendedBlock[16] = 0x00;
    extendedBlock[17] = 0x07;
    EXPECT_EQ(0, std::memcmp(block.bytes.data(), extendedBlock, 48));
}

TEST(AtlasLayouts, TierChoiceFollowsTheDevice)
{
    using render::GpuVendor;
    const struct {
        AtlasDeviceFacts facts;
        std::int32_t tierA, tierB;
    } cases[] = {
        {{1, GpuVendor::NVIDIA, true, false, 8192}, 3, 2},
        {{1, GpuVendor::NVIDIA, true, false, 4096}, 2, 2},
        {{0, GpuVendor::AMD, false, false, 16}, 0, 0},  // tier 0 is never size-tested
        {{2, GpuVendor::Intel, true, true, 2048}, 1, 1},
        {{2, GpuVendor::ARM, false, true, 16384}, 2, 2},
        {{0, GpuVendor::Unknown, false, true, 2048}, 1, 1},
        {{0, GpuVendor::Unknown, true, false, 1024}, 0, 0},
    };
    // The first two rows differ only in the size limit: at 4096 the 8192 side of tier 3 no longer
    // fits, so tierA drops to 2 while tierB stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.facts.performanceTier << " " << c.facts.maxTextureSize);
        const AtlasLayoutTable table = ChooseAtlasLayouts(c.facts);
        EXPECT_EQ(table.tierA, c.tierA);
        EXPECT_EQ(table.tierB, c.tierB);
        EXPECT_EQ(table.layoutA, table.tiers[c.tierA]);
        EXPECT_EQ(table.layoutB, table.tiers[c.tierB]);
    }
    const auto tiers = MakeAtlasLayoutTiers();
    const std::uint32_t sides[] = {1024, 2048, 4096, 8192};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tiers[i].AtlasSide(), sides[i]);
    // Stops the build when AtlasLayout is no longer exactly 36 bytes, for example after a field is
    // added.
    static_assert(sizeof(AtlasLayout) == 9 * 4);
}

}  // namespace
}  // namespace kor::graphics

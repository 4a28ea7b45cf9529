/*
 * Checks how a binary override body decodes into optional fields and what applying them does to a
 * settings record. A body has a 64-bit mask, the fields its bits announce and a transition time in
 * milliseconds. WriteOverrideBody builds bodies from a map of bit to bytes, DecodeBody decodes one
 * and expects it to be used up, and Applied puts the result on a default record. Truncated and
 * random bodies go to the decoder directly, since it may reject those.
 */
#include "game/forgeline5/world/EnvironmentOverride.h"
#include "game/forgeline5/world/EnvironmentSettings.h"
#include "game/forgeline5/world/testing/EnvironmentRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

namespace kor::game {
namespace {

using testing::BigEndian16;
using testing::BigEndian32;
using testing::BigEndianFloats;
using testing::WriteOverrideBody;
using Fields = std::map<unsigned, std::vector<std::uint8_t>>;

// For bodies that must be valid and be read to their last byte. The expectations do not stop the
// test, so a failed decode returns an empty override instead of reading an empty optional.
EnvironmentOverride DecodeBody(const std::vector<std::uint8_t>& body)
{
    io::ByteReader reader(body.data(), body.size());
    std::optional<EnvironmentOverride> decoded = DecodeEnvironmentOverride(reader);
    EXPECT_TRUE(decoded.has_value());
    EXPECT_EQ(reader.Remaining(), 0u);
    return decoded.value_or(EnvironmentOverride());
}

// The area record after the override of one body.
EnvironmentSettings Applied(const Fields& fields)
{
    EnvironmentSettings record;
    record.ApplyOverrides(DecodeBody(WriteOverrideBody(fields, 0)));
    return record;
}

// Joins the parts of a field that mixes types, such as a 16-bit id with a float weight.
std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(EnvironmentOverrideTest, EveryBitReadsItsFieldInTableOrder)
{
    // Each bit alone, followed by bit 47 so that a wrong width shows in the next field too.
    struct Row {
        unsigned bit;
        std::vector<std::uint8_t> bytes;
        std::function<bool(const EnvironmentSettings&)> check;
    };
    // Rows are grouped by setting rather than by bit, so 45 and 46 follow 5. A colour is a 32-bit
    // word whose top byte is dropped and whose alpha becomes FF at the low end: AB102030 gives
    // 102030FF. The flags at bits 20 and 27 use 2 for off. Bits 22 to 26 reach slots 0, 1, 2, 4
    // and 5, so no row sets slot 3. At bit 16 eight more bytes follow the id. Bits 43 and 44 scale
    // colour bytes to 0 to 1, with z from the lowest byte.
    const std::vector<Row> rows = {
        {0, BigEndian32(0xAB102030), [](const EnvironmentSettings& r) { return r.sun.colour == 0x102030FFu; }},
        {1, BigEndianFloats({2.0f}), [](const EnvironmentSettings& r) { return r.sun.ambientIntensity == 2.0f; }},
        {2, BigEndianFloats({3.0f}), [](const EnvironmentSettings& r) { return r.sun.sunIntensity == 3.0f; }},
        {3, BigEndianFloats({4.0f}), [](const EnvironmentSettings& r) { return r.sun.thirdIntensity == 4.0f; }},
        {4, BigEndianFloats({1.0f, 2.0f, 3.0f}),
         [](const EnvironmentSettings& r) {
             // The direction is stored negated: 1, 2, 3 in the body become -1, -2, -3.
             // ApplyToEffects negates it again for the light.
             return r.sun.direction.x == -1.0f && r.sun.direction.y == -2.0f && r.sun.direction.z == -3.0f;
         }},
        {5, BigEndianFloats({0.5f}), [](const EnvironmentSettings& r) { return r.sun.shadowStrength == 0.5f; }},
        {45, BigEndianFloats({5.0f}), [](const EnvironmentSettings& r) { return r.sun.environmentMapA == 5.0f; }},
        {46, BigEndianFloats({6.0f}), [](const EnvironmentSettings& r) { return r.sun.environmentMapB == 6.0f; }},
        {6, BigEndian32(0x00405060), [](const EnvironmentSettings& r) { return r.fog.colour == 0x405060FFu; }},
        {7, BigEndian16(1234), [](const EnvironmentSettings& r) { return r.fog.densityCode == 1234u; }},
        {8, BigEndianFloats({900.0f}), [](const EnvironmentSettings& r) { return r.fog.farCap == 900.0f; }},
        {9, BigEndianFloats({1.0f}), [](const EnvironmentSettings& r) { return r.fog.scalars[0] == 1.0f; }},
        {10, BigEndianFloats({2.0f}), [](const EnvironmentSettings& r) { return r.fog.scalars[1] == 2.0f; }},
        {11, BigEndianFloats({3.0f}), [](const EnvironmentSettings& r) { return r.fog.scalars[2] == 3.0f; }},
        {12, BigEndianFloats({0.7f}), [](const EnvironmentSettings& r) { return r.postProcessVector.y == 0.7f; }},
        {13, BigEndianFloats({0.8f}), [](const EnvironmentSettings& r) { return r.postProcessVector.z == 0.8f; }},
        {14, BigEndianFloats({0.9f}), [](const EnvironmentSettings& r) { return r.postProcessVector.x == 0.9f; }},
        {15, BigEndian16(0xFFFF), [](const EnvironmentSettings& r) { return r.environmentMapId == 65535; }},
        {16, Concat(BigEndian16(0xFFFF), std::vector<std::uint8_t>(8, 0xEE)),
         [](const EnvironmentSettings& r) { return r.skyBoxId == 65535; }},
        {17, Concat(BigEndian16(5), BigEndianFloats({0.25f})),
         [](const EnvironmentSettings& r) { return r.colourRemap.ids[0] == 5u && r.colourRemap.weights[0] == 0.25f; }},
        {18, Concat(BigEndian16(6), BigEndianFloats({0.5f})),
         [](const EnvironmentSettings& r) { return r.colourRemap.ids[1] == 6u && r.colourRemap.weights[1] == 0.5f; }},
        {19, Concat(BigEndian16(0xFFFF), BigEndianFloats({0.75f})),
         [](const EnvironmentSettings& r) {
             // The id FFFF reads as 65535 and not as -1, here and for the ids of bits 15 and 16.
             return r.colourRemap.ids[2] == 65535u && r.colourRemap.weights[2] == 0.75f;
         }},
        {20, BigEndian32(2), [](const EnvironmentSettings& r) { return !r.postProcess.enabled; }},
        {21, BigEndian32(7), [](const EnvironmentSettings& r) { return r.postProcess.mode == 7; }},
        {22, BigEndianFloats({9.0f}), [](const EnvironmentSettings& r) { return r.postProcess.slots[0].endValue == 9.0f; }},
        {23, BigEndianFloats({9.0f}), [](const EnvironmentSettings& r) { return r.postProcess.slots[1].endValue == 9.0f; }},
        {24, BigEndianFloats({9.0f}), [](const EnvironmentSettings& r) { return r.postProcess.slots[2].endValue == 9.0f; }},
        {25, BigEndianFloats({9.0f}), [](const EnvironmentSettings& r) { return r.postProcess.slots[4].endValue == 9.0f; }},
        {26, BigEndianFloats({9.0f}), [](const EnvironmentSettings& r) { return r.postProcess.slots[5].endValue == 9.0f; }},
        {27, BigEndian32(2),
         [](const EnvironmentSettings& r) { return !r.scattering.enabled && r.scattering.vector1.x == 0.0f; }},
        {28, BigEndianFloats({0.5f}), [](const EnvironmentSettings& r) { return r.scattering.scalars[0] == 0.5f; }},
        {29, BigEndianFloats({0.5f}), [](const EnvironmentSettings& r) { return r.scattering.scalars[1] == 0.5f; }},
        {30, BigEndianFloats({0.5f}), [](const EnvironmentSettings& r) { return r.scattering.scalars[2] == 0.5f; }},
        {31, BigEndianFloats({0.5f}), [](const EnvironmentSettings& r) { return r.scattering.scalars[3] == 0.5f; }},
        {32, BigEndianFloats({1.0f, 2.0f, 3.0f}), [](const EnvironmentSettings& r) { return r.scattering.vector3.z == 3.0f; }},
        {33, BigEndianFloats({1.0f, 2.0f, 3.0f}), [](const EnvironmentSettings& r) { return r.scattering.vector1.y == 2.0f; }},
        {34, BigEndianFloats({1.0f, 2.0f, 3.0f}), [](const EnvironmentSettings& r) { return r.scattering.vector2.x == 1.0f; }},
        {35, BigEndianFloats({9.0f}), [](const EnvironmentSettings& r) { return r.volumetric.scalars[0] == 9.0f; }},
        {36, BigEndianFloats({9.0f}), [](const EnvironmentSettings& r) { return r.volumetric.scalars[1] == 9.0f; }},
        {37, BigEndianFloats({9.0f}), [](const EnvironmentSettings& r) { return r.volumetric.scalars[2] == 9.0f; }},
        {38, BigEndianFloats({9.0f}), [](const EnvironmentSettings& r) { return r.volumetric.scalars[3] == 9.0f; }},
        {39, BigEndianFloats({9.0f}), [](const EnvironmentSettings& r) { return r.volumetric.scalars[4] == 9.0f; }},
        {40, BigEndianFloats({9.0f}), [](const EnvironmentSettings& r) { return r.volumetric.scalars[5] == 9.0f; }},
        {41, BigEndianFloats({9.0f}), [](const EnvironmentSettings& r) { return r.volumetric.scalars[6] == 9.0f; }},
        {42, BigEndianFloats({9.0f}),
         [](const EnvironmentSettings& r) {
             // Bit 42 takes four bytes but changes nothing: with the probe brightness set on both
             // sides, the record equals the defaults, and scalar 7 keeps 40 rather than 9.
             EnvironmentSettings defaults;
             defaults.probeSkyBrightness = 0.5f;  // bit 47 of the row
             return r.Equals(defaults) && r.volumetric.scalars[7] == 40.0f;
         }},
        {43, BigEndian32(0x00FF0000), [](const EnvironmentSettings& r) { return r.volumetric.colour1.x == 1.0f; }},
        {44, BigEndian32(0x000000FF), [](const EnvironmentSettings& r) { return r.volumetric.colour2.z == 1.0f; }},
    };
    for (const Row& row : rows) {
        // Bit 47 comes last, so its 0.5 sits directly behind the row's bytes. A wrong width shifts
        // that read, and DecodeBody also reports bytes left over or missing.
        Fields fields{{row.bit, row.bytes}, {47, BigEndianFloats({0.5f})}};
        const EnvironmentSettings record = Applied(fields);
        EXPECT_TRUE(row.check(record)) << "bit " << row.bit;
        EXPECT_EQ(record.probeSkyBrightness, 0.5f) << "bit " << row.bit << " read a wrong width";
    }
}

TEST(EnvironmentOverrideTest, FlagsIdsAndTheTransitionDecodeAsSpecified)
{
    const EnvironmentOverride flags =
        DecodeBody(WriteOverrideBody({{20, BigEndian32(1)}, {27, BigEndian32(2)}}, 250));
    // A flag word of 1 reads as true and 2 as false. Each is an optional, so an explicit false
    // differs from a flag that was not sent.
    EXPECT_EQ(flags.postProcess.enabled, std::optional<bool>(true));
    EXPECT_EQ(flags.scattering.enabled, std::optional<bool>(false));
    EXPECT_TRUE(flags.postProcess.present);
    EXPECT_TRUE(flags.scattering.present);
    EXPECT_FALSE(flags.sun.present);
    EXPECT_TRUE(flags.anyPresent);
    EXPECT_EQ(flags.transitionMs, 250u);

    // The sky-box id takes ten bytes; the next field starts at the eleventh.
    const EnvironmentOverride sky = DecodeBody(WriteOverrideBody(
        {{16, Concat(BigEndian16(12), std::vector<std::uint8_t>(8, 0x41))}, {17, Concat(BigEndian16(3), BigEndianFloats({1.0f}))}},
        0));
    EXPECT_EQ(sky.skyBoxId, std::optional<std::int32_t>(12));
    // The id is 3 only if the eight 0x41 bytes were passed over; read as the next field they would
    // give 0x4141.
    EXPECT_EQ(sky.colourRemap.ids[0], std::optional<std::uint32_t>(3));
    EXPECT_EQ(sky.colourRemap.weights[0], std::optional<float>(1.0f));

    // Eight zero bytes and 03 E8: nothing present, over 1,000 ms.
    const std::vector<std::uint8_t> clear = {0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xE8};
    const EnvironmentOverride cleared = DecodeBody(clear);
    EXPECT_FALSE(cleared.anyPresent);
    EXPECT_EQ(cleared.transitionMs, 1000u);
    EnvironmentSettings record;
    record.ApplyOverrides(cleared);
    EXPECT_TRUE(record.Equals(EnvironmentSettings()));

    // Bits 48 to 63 carry nothing.
    std::vector<std::uint8_t> high = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x00, 0x10};
    // The first two bytes are bits 63 to 48. If one of them announced a field, ten bytes would be
    // too few, so reading 00 10 as 16 ms shows that they take no space.
    EXPECT_EQ(DecodeBody(high).transitionMs, 16u);
}

TEST(EnvironmentOverrideTest, ABodyShorterThanItsMaskIsDroppedWithoutReadingPastIt)
{
    // Eight mask bytes, two fields of twelve and two bytes of transition make 34, so every prefix
    // from 0 to 33 bytes is cut inside one of these parts or between them.
    const std::vector<std::uint8_t> whole =
        WriteOverrideBody({{4, BigEndianFloats({1.0f, 2.0f, 3.0f})}, {32, BigEndianFloats({1.0f, 1.0f, 1.0f})}}, 500);
    for (std::size_t size = 0; size < whole.size(); ++size) {
        // Each prefix gets a block of its own, one byte longer than the reader is told, so that
        // size 0 has storage too. Reading from whole would find the remaining valid bytes behind
        // the cut.
        auto bytes = std::make_unique<std::uint8_t[]>(size + 1);
        std::copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size), bytes.get());
        io::ByteReader reader(bytes.get(), size);
        EXPECT_FALSE(DecodeEnvironmentOverride(reader).has_value()) << size << " bytes";
    }
    // The uncut body decodes, so the rejections above come from the length alone.
    io::ByteReader reader(whole.data(), whole.size());
    EXPECT_TRUE(DecodeEnvironmentOverride(reader).has_value());
}

TEST(EnvironmentOverrideTest, RandomBodiesDecodeOrDropWithoutFault)
{
    // A fixed seed gives the same 2,000 bodies on each run. Lengths lie between 0 and 95 bytes, a
    // range that starts below the size of the mask.
    std::mt19937 random(171);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> body(random() % 96);
        for (std::uint8_t& byte : body)
            byte = static_cast<std::uint8_t>(random());
        auto bytes = std::make_unique<std::uint8_t[]>(body.size() + 1);
        std::copy(body.begin(), body.end(), bytes.get());
        io::ByteReader reader(bytes.get(), body.size());
        // Both outcomes are accepted. A decoded body must not have moved the reader past its end,
        // and its values, whatever they are, must apply to a record without a fault.
        if (std::optional<EnvironmentOverride> decoded = DecodeEnvironmentOverride(reader)) {
            EXPECT_LE(reader.Position(), body.size());
            EnvironmentSettings record;
            record.ApplyOverrides(*decoded);
        }
    }
}

}  // namespace
}  // namespace kor::game

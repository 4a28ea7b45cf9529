/*
 * Decodes environment records from literal bytes and checks the defaults, the encoding of each
 * tested opcode, the mapping of light opcodes and the copy into an EnvironmentSettings record. The
 * first tests build an EnvironmentType directly through DecodedEnvironment and read either its
 * values or the result of CopyTo. The last test takes the longer route: it serves configuration
 * groups, loads them and fetches movement, cursor and environment definitions through their lists.
 */
#include "game/forgeline5/config/EnvironmentType.h"

#include "game/forgeline5/config/CursorType.h"
#include "game/forgeline5/config/MovementAnimType.h"

#include "game/forgeline5/config/tests/OwnTypesFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>

namespace kor::config {
namespace {

using owntypes::Bytes;
using owntypes::StreamWriter;

// Returns the environment even when decoding fails, so callers that care must ask for the result.
// That result is passed out by address and read after the reader, and in one test the environment
// too, is gone, so it must not live in either of them. The fixed id 12 is what CopyTo later
// reports as environmentId.
std::unique_ptr<EnvironmentType> DecodedEnvironment(const Bytes& bytes, const LoadResult** result = nullptr)
{
    auto environment = std::make_unique<EnvironmentType>(nullptr, 12);
    io::ByteReader reader(bytes.data(), bytes.size());
    const LoadResult& decoded = environment->DecodeAll(reader);
    if (result)
        *result = &decoded;
    return environment;
}

// Compares floats by representation, which tells 0.0 from -0.0 where == does not.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST(EnvironmentTypeTest, DefaultsCopyIntoASettingsRecord)
{
    // A fresh settings record has defaults of its own, some of them different from the decoded
    // ones. They are recorded first so that the effect of CopyTo can be seen.
    const EnvironmentSettings untouched;
    EXPECT_EQ(untouched.environmentId, -1);
    EXPECT_EQ(untouched.colour98[0], 0.616f);
    EXPECT_EQ(untouched.value92, 0);

    const auto environment = DecodedEnvironment({0});
    const EnvironmentType::Values& v = environment->GetValues();
    EXPECT_EQ(v.colour89, 0u);
    EXPECT_EQ(v.value92, 0);
    EXPECT_EQ(v.value15, -253);
    EXPECT_EQ(v.lightsB[2].a, 0.33f);
    EXPECT_EQ(v.lightsB[1].d[1], 2.0f);
    EXPECT_EQ(v.lightsA[2].f, -90.0f);

    EnvironmentSettings settings;
    // Set before the copy, to values that CopyTo must leave alone.
    settings.wordC = 7;
    settings.quad = {1.0f, 2.0f, 3.0f, 4.0f};
    environment->CopyTo(settings);
    EXPECT_EQ(settings.environmentId, 12);
    EXPECT_EQ(settings.value14, 32);
    EXPECT_EQ(settings.value9, -1);
    EXPECT_EQ(settings.value10, 1.0f);
    EXPECT_EQ(settings.value82, 0.25f);
    // 157 / 255 is about 0.6157, near but not equal to the 0.616 of an untouched record, so the
    // exact comparison proves that the copy wrote it.
    for (float component : settings.colour98)
        EXPECT_EQ(component, 157.0f / 255.0f);
    EXPECT_EQ(settings.value97, (std::array<float, 3>{45.0f, 75.0f, 300.0f}));
    EXPECT_EQ(settings.lightsA[0].b, 1.1f);
    EXPECT_EQ(settings.lightsA[0].d, (std::array<float, 2>{-0.87f, -1.2f}));
    EXPECT_EQ(settings.lightsB[2].g, 20.0f);
    EXPECT_EQ(settings.value12, 0x5168ccddu);
    EXPECT_EQ(settings.value27, 800);
    EXPECT_EQ(settings.value87, 6.0f);
    // The users' own fields stay.
    EXPECT_EQ(settings.wordC, 7);
    EXPECT_EQ(settings.quad[3], 4.0f);
}

// The payload leaves out the opcode byte, which the loop writes itself.
struct EnvironmentCase {
    std::uint8_t opcode;
    Bytes payload;
    std::function<void(const EnvironmentType::Values&)> check;
};

TEST(EnvironmentTypeTest, OpcodesReadTheirEncodings)
{
    // Numbers are big-endian and scaled per opcode. For 24, 50 hundredths give 0.5; for 18, 16 /
    // 32 gives 0.5; for 2, 0x0180 is 384, and 384 / 256 gives 1.5. The same bytes FF FF are -1 for
    // opcode 28, which is signed, and 65535 for opcode 14, which is not. Opcodes such as 82 and 97
    // carry IEEE floats, so 3F C0 00 00 is 1.5. Opcode 84 consumes four bytes while value83 stays
    // 0, and opcode 200 has no payload and changes nothing that is checked.
    const std::vector<EnvironmentCase> cases = {
        {6, {0x12, 0x34, 0x56}, [](const auto& v) { EXPECT_EQ(v.colour6, 0x123456); }},
        {24, {50}, [](const auto& v) { EXPECT_EQ(v.value24, 0.5f); }},
        {18, {16}, [](const auto& v) { EXPECT_EQ(v.value18, 0.5f); }},
        {19, {255}, [](const auto& v) { EXPECT_EQ(v.value19, 255.0f / 32.0f); }},
        {2, {0x01, 0x80}, [](const auto& v) { EXPECT_EQ(v.value2, 1.5f); }},
        {28, {0xFF, 0xFF}, [](const auto& v) { EXPECT_EQ(v.value28, -1); }},
        {14, {0xFF, 0xFF}, [](const auto& v) { EXPECT_EQ(v.value14, 65535); }},
        {84, {1, 2, 3, 4}, [](const auto& v) { EXPECT_EQ(v.value83, 0u); }},
        {7, {0, 1, 0xFF, 0xFE}, [](const auto& v) { EXPECT_EQ(v.value7, (std::array<std::int32_t, 2>{1, 65534})); }},
        {12, {0xDE, 0xAD, 0xBE, 0xEF}, [](const auto& v) { EXPECT_EQ(v.value12, 0xDEADBEEFu); }},
        {15, {0xFF, 0xFF, 0xFF, 0x03}, [](const auto& v) { EXPECT_EQ(v.value15, -253); }},
        {23, {0x01, 0x02}, [](const auto& v) { EXPECT_EQ(v.value23, 258.0f); }},
        {26, {0x01, 0x00, 0x00, 0x80, 0xFF, 0xFF},
         [](const auto& v) { EXPECT_EQ(v.value26, (std::array<float, 3>{1.0f, 0.5f, 65535.0f / 256.0f})); }},
        {82, {0x3F, 0xC0, 0x00, 0x00}, [](const auto& v) { EXPECT_EQ(v.value82, 1.5f); }},
        {88, {0x40, 0x00, 0x00, 0x00, 0xBF, 0x80, 0x00, 0x00},
         [](const auto& v) { EXPECT_EQ(v.value88, (std::array<float, 2>{2.0f, -1.0f})); }},
        {89, {0x33, 0x66, 0x99, 0xFF}, [](const auto& v) { EXPECT_EQ(v.colour89, 0x336699FFu); }},
        {92, {200}, [](const auto& v) { EXPECT_EQ(v.value92, 200); }},
        {97, {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0},
         [](const auto& v) { EXPECT_EQ(v.value97, (std::array<float, 3>{1.0f, 2.0f, 3.0f})); }},
        {103, {0x41, 0x20, 0, 0}, [](const auto& v) { EXPECT_EQ(v.value103, 10.0f); }},
        {108, {0, 0, 0, 9}, [](const auto& v) { EXPECT_EQ(v.value108, 9u); }},
        // Lights: 33 enabled of A[0], 41 enabled of A[1], 57 enabled of B[0], 80 g of B[2];
        // 37 the two floats of d of A[0], 54 c of B[0].
        {33, {0}, [](const auto& v) { EXPECT_FALSE(v.lightsA[0].enabled); }},
        {41, {0}, [](const auto& v) { EXPECT_FALSE(v.lightsA[1].enabled); EXPECT_TRUE(v.lightsA[0].enabled); }},
        {57, {0}, [](const auto& v) { EXPECT_FALSE(v.lightsB[0].enabled); }},
        {80, {0x40, 0x00, 0x00, 0x00}, [](const auto& v) { EXPECT_EQ(v.lightsB[2].g, 2.0f); }},
        {37, {0x40, 0, 0, 0, 0x40, 0x40, 0, 0},
         [](const auto& v) { EXPECT_EQ(v.lightsA[0].d, (std::array<float, 2>{2.0f, 3.0f})); }},
        {60, {0x3F, 0x80, 0, 0}, [](const auto& v) { EXPECT_EQ(v.lightsB[0].c, 1.0f); }},
        {200, {}, [](const auto&) {}},
    };
    for (const EnvironmentCase& c : cases) {
        // Cast because an 8-bit integer would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.opcode));
        // Sentinels: 85 before, 96 after.
        StreamWriter w;
        w.U8(85).U8(1).U8(c.opcode).Raw(c.payload).U8(96).U8(7);
        const LoadResult* result = nullptr;
        const auto environment = DecodedEnvironment(w.Finished(), &result);
        EXPECT_TRUE(result->IsReady());
        c.check(environment->GetValues());
        EXPECT_TRUE(environment->GetValues().useFlag);
        // If the tested opcode read one byte too few or too many, the reader would miss opcode 96
        // and this value would not be 7.
        EXPECT_EQ(environment->GetValues().value96, 7);
    }

    // A payload cut short is unreadable.
    const LoadResult* result = nullptr;
    // Opcode 97 needs twelve bytes for its three floats and gets only five.
    DecodedEnvironment(Bytes{97, 0x3F, 0x80, 0, 0, 0x40}, &result);
    EXPECT_TRUE(result->IsFailed());
}

TEST(EnvironmentTypeTest, LightOpcodeMapAndColourCopy)
{
    struct Slot {
        std::int32_t opcode, field, set, index;
    };
    // Opcodes 33 to 80 cover two sets of three lights with eight fields each. Counting from 33,
    // opcode 56 is 23: 23 / 8 gives light 2 and the remainder 7 gives field 8, still in set 1
    // (lightsA). Opcode 80 is 47, the sixth group of eight, so it is field 8 of light 2 in set 2
    // (lightsB). 32 and 81 lie just outside the range.
    for (const Slot& s : {Slot{33, 1, 1, 0}, Slot{41, 1, 1, 1}, Slot{56, 8, 1, 2}, Slot{57, 1, 2, 0},
                          Slot{80, 8, 2, 2}, Slot{32, 0, 0, 0}, Slot{81, 0, 0, 0}}) {
        const EnvironmentLightSlot slot = EnvironmentType::MapLightOpcode(s.opcode);
        EXPECT_EQ(slot.field, s.field) << s.opcode;
        // Field 0 means that the opcode belongs to no light, so set and index carry no meaning and
        // are not compared.
        if (s.field != 0) {
            EXPECT_EQ(slot.set, s.set) << s.opcode;
            EXPECT_EQ(slot.index, s.index) << s.opcode;
        }
    }

    StreamWriter w;
    w.U8(89).U32(0x336699FF).U8(98).U32(0xFF000080).U8(35).F32(-4.5f);
    const auto environment = DecodedEnvironment(w.Finished());
    EnvironmentSettings settings;
    environment->CopyTo(settings);
    EXPECT_EQ(settings.colour89, (std::array<float, 3>{0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f}));
    // From 0xFF000080 the top three bytes become the components; the low byte 0x80 does not appear
    // in the copy.
    EXPECT_EQ(settings.colour98, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Bits(settings.lightsA[0].b), Bits(-4.5f));
}

// The manager's lists of types 32, 33 and 76 make and decode these classes.
class OwnTypesListsTest : public owntypes::OwnTypesFixture {};

TEST_F(OwnTypesListsTest, ListsOfTheConfigurationArchiveDecodeTheseTypes)
{
    owntypes::OwnTypesContent served;
    // Groups are indexed by type number, and a record's position in its group is its id.
    served.configGroups[32] = {StreamWriter().U8(1).SmartId(808).SmartId(819).Finished()};
    // The first cursor record is only a terminator, which puts the tested one at id 1. The byte
    // 0xFE is read as signed and gives the hot spot -2.
    served.configGroups[33] = {Bytes{0}, StreamWriter().U8(1).SmartId(12).U8(2).U8(0xFE).U8(5).Finished()};
    served.configGroups[76] = {StreamWriter().U8(14).U16(0xFFFF).Finished()};
    // The content has to be in place before Load, which reads from it.
    Serve(served);
    Load();
    const shared_ptr<MovementAnimType> movement = Fetch<MovementAnimType>(32, 0);
    ASSERT_TRUE(movement);
    EXPECT_EQ(movement->GetWalkForward(), 819);
    const shared_ptr<CursorType> cursor = Fetch<CursorType>(33, 1);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->GetSpriteId(), 12);
    EXPECT_EQ(cursor->GetHotSpotX(), -2);
    const shared_ptr<EnvironmentType> environment = Fetch<EnvironmentType>(76, 0);
    ASSERT_TRUE(environment);
    EnvironmentSettings settings;
    environment->CopyTo(settings);
    // Here the id is the record's position in the list, 0, not the fixed 12 of the helper above.
    EXPECT_EQ(settings.environmentId, 0);
    EXPECT_EQ(settings.value14, 65535);
}

}  // namespace
}  // namespace kor::config

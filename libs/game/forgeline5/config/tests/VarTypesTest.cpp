/*
 * Pins down with exact bytes, counts and defaults how script variables are described, encoded,
 * defaulted and stored. Definitions are decoded from short opcode lists, and a fresh store asked
 * for such a variable answers its default, so the decoder, the type table and the domain rules are
 * checked along one path. The handler, type and domain tables are process-wide, so the fixture
 * builds them before each of its tests and frees them afterwards. Bit runs, packed references and
 * the store's growth need none of those tables and run without the fixture.
 */
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "game/forgeline5/config/CompareOperator.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/VarDomainStorage.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace kor::config {
namespace {

using game::ScriptValue;

// The process-wide objects the definition manager owns, made for one test.
class VarTypesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Handlers come first because script types hand them out through GetBase; TearDown frees
        // in the reverse order, so nothing outlives what it refers to.
        MakeValueTypeHandlers();
        MakeScriptVarTypes();
        MakeVarDomains();
    }
    void TearDown() override
    {
        FreeVarDomains();
        FreeScriptVarTypes();
        FreeValueTypeHandlers();
    }

    // A definition of the domain decoded from its opcode bytes (0 appended).
    static shared_ptr<VarType> MakeVariable(std::int32_t domain, std::int32_t id, std::vector<std::uint8_t> opcodes)
    {
        // The domain is looked up in the table SetUp built, so this helper works only inside a
        // fixture test.
        auto variable = MakeShared<VarType>(nullptr, id, VarDomain::ById(domain));
        opcodes.push_back(0);
        io::ByteReader reader(opcodes);
        EXPECT_TRUE(variable->DecodeAll(reader).IsReady());
        return variable;
    }
};

std::vector<std::uint8_t> Encode(const ValueTypeHandler& handler, const ScriptValue& value)
{
    // 64 bytes is ample here, the longest form being a coordinate's 13; only the written part is
    // returned, so comparisons also check the length.
    io::ByteWriter writer(ByteBuffer(64));
    handler.Write(writer, value);
    const auto written = writer.Written();
    return {written.begin(), written.end()};
}

TEST_F(VarTypesTest, DescriptorsWriteTheContentFormAndReadItBack)
{
    const ValueTypeHandler* text = GetValueTypeHandler(2);
    const ValueTypeHandler* coordinate = GetValueTypeHandler(3);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(coordinate, nullptr);

    const ScriptValue abc(std::string_view("abc"));
    // One leading zero byte, three characters and the terminator make 5.
    EXPECT_EQ(text->EncodedSize(abc), 5u);
    const std::vector<std::uint8_t> abcBytes = Encode(*text, abc);
    EXPECT_EQ(abcBytes, (std::vector<std::uint8_t>{0x00, 0x61, 0x62, 0x63, 0x00}));
    // The read form has no leading byte.
    const std::vector<std::uint8_t> readForm{0x61, 0x62, 0x63, 0x00};
    io::ByteReader abcReader(readForm);
    EXPECT_EQ(text->Read(abcReader).GetString(), "abc");
    // Position 4 shows that the terminator is consumed too, leaving the reader at whatever follows
    // the string.
    EXPECT_EQ(abcReader.Position(), 4u);

    // The written form is a level byte and three big-endian 32-bit integers, 1 + 3 * 4 = 13 bytes.
    // Fractions are cut toward zero: 3200.7 becomes 3200 (0x0C80), -1.5 becomes -1 (all FF) and
    // 6400.2 becomes 6400 (0x1900). Reading back therefore gives whole numbers, not the original
    // floats.
    const ScriptValue place(Variant::Coordinate{2, 3200.7f, -1.5f, 6400.2f});
    EXPECT_EQ(coordinate->EncodedSize(place), 13u);
    const std::vector<std::uint8_t> placeBytes = Encode(*coordinate, place);
    EXPECT_EQ(placeBytes, (std::vector<std::uint8_t>{0x02, 0x00, 0x00, 0x0C, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                                     0x00, 0x19, 0x00}));
    io::ByteReader placeReader(placeBytes);
    const Variant::Coordinate back = coordinate->Read(placeReader).GetCoordinate();
    EXPECT_EQ(back.level, 2);
    EXPECT_EQ(back.x, 3200.0f);
    EXPECT_EQ(back.y, -1.0f);
    EXPECT_EQ(back.z, 6400.0f);

    // Int and long: sizes, and the descriptor by a value's tag.
    EXPECT_EQ(GetValueTypeHandler(0)->EncodedSize(ScriptValue(std::int32_t{5})), 4u);
    EXPECT_EQ(GetValueTypeHandler(1)->EncodedSize(ScriptValue(std::int64_t{5})), 8u);
    EXPECT_EQ(game::GetBaseVarType(ScriptValue(std::int64_t{5})), GetValueTypeHandler(1));
    EXPECT_EQ(game::GetBaseVarType(abc), text);
    // An empty value has no handler, so callers must expect null.
    EXPECT_EQ(game::GetBaseVarType(ScriptValue()), nullptr);
}

TEST_F(VarTypesTest, TableHasItsEntriesCodesAndDefaults)
{
    // The two lookups differ in size by one, so neither count can stand in for the other.
    EXPECT_EQ(ScriptVarType::CountById(), 109u);
    EXPECT_EQ(ScriptVarType::CountByCode(), 108u);
    EXPECT_EQ(ScriptVarType::ByCode(63)->GetId(), 126);
    for (std::int32_t id : {2, 13, 15, 75, 88, 139, 208, 212, 1000})
        EXPECT_EQ(ScriptVarType::ById(id), nullptr) << id;
    EXPECT_EQ(ScriptVarType::ByCode(0), nullptr);
    EXPECT_EQ(ScriptVarType::ById(209)->GetCode(), 45);

    const ScriptVarType* coordinate = ScriptVarType::ById(50);
    // An assertion rather than an expectation: the lines below read the value as a coordinate,
    // which makes sense only if it is one.
    ASSERT_EQ(coordinate->GetDefaultValue().GetType(), Variant::Type::Coordinate);
    EXPECT_EQ(coordinate->GetDefaultValue().GetCoordinate().level, -1);
    EXPECT_EQ(coordinate->GetDefaultValue().GetCoordinate().x, 0.0f);
    EXPECT_EQ(coordinate->GetBase(), GetValueTypeHandler(3));
    EXPECT_EQ(ScriptVarType::ById(36)->GetDefaultValue().GetString(), "");
    // Types 110 and 49 both hold a 64-bit value yet default to 0 and -1, so the default belongs to
    // the type and cannot be derived from its handler.
    EXPECT_EQ(ScriptVarType::ById(110)->GetDefaultValue(), ScriptValue(std::int64_t{0}));
    EXPECT_EQ(ScriptVarType::ById(49)->GetDefaultValue(), ScriptValue(std::int64_t{-1}));
    for (std::int32_t id : {0, 1, 126})
        EXPECT_EQ(ScriptVarType::ById(id)->GetDefaultValue(), ScriptValue(std::int32_t{0})) << id;
    for (std::int32_t id : {3, 68, 127, 211})
        EXPECT_EQ(ScriptVarType::ById(id)->GetDefaultValue(), ScriptValue(std::int32_t{-1})) << id;

    // Freeing empties the lookups; making again restores them.
    FreeScriptVarTypes();
    EXPECT_EQ(ScriptVarType::ById(0), nullptr);
    // Rebuilding also leaves the tables as TearDown expects to find them.
    MakeScriptVarTypes();
    EXPECT_EQ(ScriptVarType::CountById(), 109u);
}

TEST_F(VarTypesTest, DomainsAnswerTheirDefaults)
{
    std::set<std::int32_t> ids;
    for (std::int32_t id : {0, 1, 2, 5, 6, 7, 9}) {
        ASSERT_NE(VarDomain::ById(id), nullptr) << id;
        ids.insert(VarDomain::ById(id)->GetConfigType().typeId);
    }
    // A set drops duplicates, so matching seven values from seven domains also proves that no two
    // domains share a config type.
    EXPECT_EQ(ids, (std::set<std::int32_t>{60, 61, 62, 65, 66, 67, 80}));
    EXPECT_EQ(VarDomain::ById(3), nullptr);
    EXPECT_TRUE(VarDomain::ById(0)->Reports());
    EXPECT_TRUE(VarDomain::ById(2)->Reports());
    EXPECT_FALSE(VarDomain::ById(1)->Reports());

    struct Case {
        std::int32_t domain;
        std::vector<std::uint8_t> opcodes;
        ScriptValue expected;
    };
    // In each list opcode 3 takes the next byte as the type id, so the 110 in the last case is a
    // type and not an opcode. Type 0 shows the domain's part: domain 0 answers 0 where domain 2
    // answers -1, until opcode 7 brings back the type's own 0.
    const Case cases[] = {
        {0, {3, 1}, ScriptValue(std::int32_t{-1})},     // flagged type 1: unset
        {0, {3, 1, 7}, ScriptValue(std::int32_t{0})},   // flag cleared: the type's default
        {0, {3, 0}, ScriptValue(std::int32_t{0})},      // entity domains unset only type 1
        {2, {3, 0}, ScriptValue(std::int32_t{-1})},
        {2, {3, 0, 7}, ScriptValue(std::int32_t{0})},
        {6, {3, 1}, ScriptValue(std::int32_t{0})},      // typed default only
        {6, {3, 36}, ScriptValue(std::string_view())},
        {1, {3, 110}, ScriptValue(std::int64_t{0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "domain " << c.domain << " opcodes " << c.opcodes.size());
        // A new store for each case holds nothing, so GetValue has to fall back to the variable's
        // default.
        game::PlainVarStore store;
        EXPECT_EQ(store.GetValue(MakeVariable(c.domain, 4, c.opcodes)), c.expected);
    }
    // A type id without an entry leaves the type empty: the default is an empty value.
    auto untyped = MakeVariable(6, 4, {3, 2});
    EXPECT_EQ(untyped->GetScriptType(), nullptr);
    EXPECT_TRUE(game::PlainVarStore().GetValue(untyped).IsEmpty());
}

TEST_F(VarTypesTest, VariableDefinitionReadsItsOpcodes)
{
    // Read as 3→36, 4→1, 5→2, 8 alone, 110→two bytes, 99 alone. The two bytes are big-endian,
    // giving 0x0102 = 258. No opcode 7 appears, so the unset default stays on.
    auto variable = MakeVariable(2, 9, {3, 36, 4, 1, 5, 2, 8, 110, 0x01, 0x02, 99});
    EXPECT_EQ(variable->GetScriptType(), ScriptVarType::ById(36));
    EXPECT_EQ(variable->GetLifetime(), 1);
    EXPECT_EQ(variable->GetSecondByte(), 2);
    EXPECT_TRUE(variable->IsReported());
    EXPECT_TRUE(variable->HasUnsetDefault());
    EXPECT_EQ(variable->GetClientCode(), 0x0102);
}

TEST(VarbitBitsTest, BitRuleReadsAndWritesTheRun)
{
    bool fitted = false;
    // Both ends of the run are inclusive: bits 3 to 5 hold three bits, at most 7, and 7 << 3 = 56.
    EXPECT_EQ(WriteVarbitBits(0, 3, 5, 7, fitted), 56);
    EXPECT_TRUE(fitted);
    // 8 needs a fourth bit and -1 below is negative, so neither fits; in both cases the result
    // equals the word passed in, and only the flag tells the caller.
    EXPECT_EQ(WriteVarbitBits(0, 3, 5, 8, fitted), 0);
    EXPECT_FALSE(fitted);
    EXPECT_EQ(WriteVarbitBits(56, 3, 5, -1, fitted), 56);
    EXPECT_FALSE(fitted);
    EXPECT_EQ(ReadVarbitBits(-1, 3, 5), 7);
    EXPECT_EQ(ReadVarbitBits(56, 3, 5), 7);
    // A run of all 32 bits and one at the top bit: no shift by 32 and the sign bit stays a bit.
    EXPECT_EQ(ReadVarbitBits(-5, 0, 31), -5);
    EXPECT_EQ(WriteVarbitBits(0, 0, 31, 0x7FFFFFFF, fitted), 0x7FFFFFFF);
    EXPECT_TRUE(fitted);
    // The answer is 1 and not -1: the top bit must not be smeared downward by a signed shift.
    EXPECT_EQ(ReadVarbitBits(std::int32_t(0x80000000u), 31, 31), 1);
    EXPECT_EQ(WriteVarbitBits(0, 31, 31, 1, fitted), std::int32_t(0x80000000u));
    EXPECT_TRUE(fitted);
}

TEST(VarReferenceTest, DecodesTheThreeForms)
{
    // The domain sits above bit 16 and the id below it, so 2 * 65536 + 5 = 131077 is variable 5 of
    // domain 2. Bit 24 marks a varbit instead.
    const auto variable = game::VarReference::Decode((2 << 16) | 5);
    EXPECT_EQ(variable.kind, game::VarReference::Kind::Variable);
    EXPECT_EQ(variable.domain, 2u);
    EXPECT_EQ(variable.id, 5);
    const auto varbit = game::VarReference::Decode((1 << 24) | 5);
    EXPECT_EQ(varbit.kind, game::VarReference::Kind::Varbit);
    EXPECT_EQ(varbit.id, 5);
    // Minus one has bit 24 set as well, so it must be recognised before the varbit form is
    // considered.
    EXPECT_EQ(game::VarReference::Decode(-1).kind, game::VarReference::Kind::None);
}

TEST_F(VarTypesTest, PlainStoreInsertsAndReplacesAnyKind)
{
    game::PlainVarStore store;
    auto variable = MakeVariable(6, 3, {3, 0});
    // Find answers null for an id never set, whereas GetValue would answer the default.
    EXPECT_EQ(store.Find(3), nullptr);
    store.SetValue(variable, ScriptValue(std::int32_t{12}));
    EXPECT_EQ(store.GetValue(variable), ScriptValue(std::int32_t{12}));
    // The variable is typed as an integer, yet the store takes text: it does not hold values to
    // the declared type.
    store.SetValue(variable, ScriptValue(std::string_view("text")));
    EXPECT_EQ(store.GetValue(variable).GetString(), "text");
    EXPECT_EQ(store.GetSize(), 1u);
}

// Ids spread over the whole range and packed runs, inserted and replaced in a random order through
// the table's growth: every id answers its latest value and an id never set answers nothing.
TEST(PlainVarStoreTableTest, KeepsEveryIdThroughGrowth)
{
    // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    std::mt19937 rng(7614);
    std::vector<std::int32_t> ids = {0, -1, 1, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t i = 2; i < 600; ++i)
        ids.push_back(i);
    for (std::int32_t i = 1; i < 200; ++i)
        ids.push_back(i << 16);  // ids whose low bits agree
    for (int i = 0; i < 200; ++i)
        ids.push_back(static_cast<std::int32_t>(rng()));
    game::PlainVarStore store;
    std::map<std::int32_t, std::int32_t> model;
    // About 1000 ids share 4000 draws, roughly four each: most are replaced several times, while a
    // few are likely never drawn and exercise the null branch below.
    for (int step = 0; step < 4000; ++step) {
        const std::int32_t id = ids[rng() % ids.size()];
        const auto value = static_cast<std::int32_t>(rng());
        store.SetById(id, ScriptValue(value));
        model[id] = value;
    }
    // The sizes agree only if replacing a value never adds a second entry for its id.
    EXPECT_EQ(store.GetSize(), model.size());
    for (const std::int32_t id : ids) {
        SCOPED_TRACE(id);
        const ScriptValue* found = store.Find(id);
        const auto expected = model.find(id);
        if (expected == model.end()) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, ScriptValue(expected->second));
        }
    }
    EXPECT_EQ(store.Find(12345678), nullptr);
}

TEST(CompareOperatorTest, FiveOperatorsLiveUntilFreed)
{
    // Without the fixture, this test must make and free the operators itself.
    MakeCompareOperators();
    for (std::int32_t id = 1; id <= 5; ++id)
        EXPECT_EQ(CompareOperator::ById(id)->GetId(), id);
    EXPECT_EQ(CompareOperator::ById(6), nullptr);
    FreeCompareOperators();
    EXPECT_EQ(CompareOperator::ById(1), nullptr);
}

}  // namespace
}  // namespace kor::config

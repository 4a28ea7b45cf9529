/*
 * Decodes enum records written byte by byte and checks lookups in both directions, from key to
 * value and from value to keys. Records store their entries either as pairs with 32-bit keys
 * (opcodes 5 and 6) or as an array with a declared size and 16-bit keys (opcodes 7 and 8). The
 * first test takes the opcodes one at a time, and the other two cover the array bounds, repeated
 * keys and the order of reverse results.
 */
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/ValueTablesScope.h"

#include <gtest/gtest.h>

namespace kor::config {
namespace {

using testing::DecodeRecord;
using testing::RecordWriter;

// Adds nothing to the base fixture; it only gives these tests their own suite name.
class EnumTypeTest : public testing::ValueTablesTest {};

TEST_F(EnumTypeTest, OpcodesSetTypesDefaultsAndEntries)
{
    // A lone 0 ends the record at once, so the fields keep their defaults. An undeclared input
    // type is null, not some default type.
    auto defaults = DecodeRecord<EnumType>({0});
    EXPECT_EQ(defaults->GetInputType(), nullptr);
    EXPECT_EQ(defaults->GetDefaultInt().GetInt32(), 0);
    EXPECT_EQ(defaults->GetDefaultString().GetString(), "");
    EXPECT_EQ(defaults->GetCount(), 0);

    // The check wants 2 from the second payload, not 1 from the first. The reader must therefore
    // still be in step with the stream when it reaches the second one.
    const testing::SentinelOpcode<EnumType> sentinel{
        4, RecordWriter().I32(1).Take(), RecordWriter().I32(2).Take(),
        [](const EnumType& e) { EXPECT_EQ(e.GetDefaultInt().GetInt32(), 2); }};
    // Turns a miss into an empty value, so whatever Lookup returns for an absent key cannot pass
    // for an entry.
    auto found = [](const EnumType& e, std::int32_t key) {
        bool hit = false;
        const Variant& value = e.Lookup(hit, key);
        return hit ? value : Variant();
    };
    // The last row has neither a payload nor a check of its own, so an unknown opcode is judged by
    // the sentinel alone.
    testing::RunOpcodeTable<EnumType>(
        sentinel,
        {
            {"1", 1, RecordWriter().U8('i').Take(),
             [](const EnumType& e) { EXPECT_EQ(e.GetInputType(), ScriptVarType::ById(kIntType)); }},
            {"2", 2, RecordWriter().U8('s').Take(),
             [](const EnumType& e) { EXPECT_EQ(e.GetOutputType(), ScriptVarType::ById(kStringType)); }},
            {"3", 3, RecordWriter().String("def").Take(),
             [](const EnumType& e) { EXPECT_EQ(e.GetDefaultString().GetString(), "def"); }},
            {"5", 5, RecordWriter().U16(2).I32(-4).String("a").I32(9).String("b").Take(),
             [&](const EnumType& e) {
                 // The leading 2 is the number of pairs. Keys are signed 32-bit values, so -4 is a
                 // valid key here, unlike in the array form.
                 EXPECT_EQ(e.GetCount(), 2);
                 EXPECT_EQ(found(e, -4).GetString(), "a");
                 EXPECT_EQ(found(e, 9).GetString(), "b");
             }},
            {"6", 6, RecordWriter().U16(1).I32(3).I32(30).Take(),
             [&](const EnumType& e) { EXPECT_EQ(found(e, 3).GetInt32(), 30); }},
            {"7", 7, RecordWriter().U16(4).U16(1).U16(3).String("z").Take(),
             [&](const EnumType& e) {
                 // The payload starts with size 4, then the number of entries, 1. The size stays 4
                 // with one slot filled, and key 3 is the last index that fits.
                 EXPECT_EQ(e.GetDenseSize(), 4u);
                 EXPECT_EQ(found(e, 3).GetString(), "z");
             }},
            {"8", 8, RecordWriter().U16(2).U16(1).U16(0).I32(-1).Take(),
             [&](const EnumType& e) { EXPECT_EQ(found(e, 0).GetInt32(), -1); }},
            {"101", 101, RecordWriter().SmartNumber(kLongType).Take(),
             [](const EnumType& e) { EXPECT_EQ(e.GetInputType(), ScriptVarType::ById(kLongType)); }},
            {"102", 102, RecordWriter().SmartNumber(kIntType).Take(),
             [](const EnumType& e) { EXPECT_EQ(e.GetOutputType(), ScriptVarType::ById(kIntType)); }},
            {"unknown 9", 9, {}, nullptr},
        });
}

TEST_F(EnumTypeTest, DenseLookupsStayInsideTheArray)
{
    // Size 10, keys 2 and 5; key 12 lies past the size and is dropped.
    auto e = DecodeRecord<EnumType>(RecordWriter().U8(8).U16(10).U16(3).U16(2).I32(20).U16(5).I32(50).U16(12).I32(7).End().Take());
    bool found = false;
    EXPECT_EQ(e->Lookup(found, 5).GetInt32(), 50);
    EXPECT_TRUE(found);
    // Each key misses for its own reason: 3 is an unfilled slot, -1 lies below the array, 10 is
    // the first index past it and 12 was dropped while decoding. The flag is still true from key
    // 5, so Lookup has to write false on a miss.
    for (std::int32_t key : {3, -1, 10, 12}) {
        EXPECT_TRUE(e->Lookup(found, key).IsEmpty()) << key;
        EXPECT_FALSE(found) << key;
    }
}

TEST_F(EnumTypeTest, ReverseKeysComeInAscendingOrder)
{
    auto dense = DecodeRecord<EnumType>(
        RecordWriter().U8(8).U16(10).U16(3).U16(7).I32(1).U16(2).I32(1).U16(4).I32(9).End().Take());
    // Value 1 was written for key 7 first and then for key 2, so the result {2, 7} follows key
    // order, not record order.
    const std::vector<std::int32_t>* keys = dense->FindKeys(Variant(std::int32_t{1}));
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(*keys, (std::vector<std::int32_t>{2, 7}));
    // 2 is a key in this record but not a value, and a value without keys gives null rather than
    // an empty list.
    EXPECT_EQ(dense->FindKeys(Variant(std::int32_t{2})), nullptr);

    // Keyed: a repeated key ends with its later value; reverse keys ascend.
    auto keyed = DecodeRecord<EnumType>(RecordWriter()
                                            .U8(5)
                                            .U16(4)
                                            .I32(40)
                                            .String("x")
                                            .I32(-3)
                                            .String("x")
                                            .I32(8)
                                            .String("y")
                                            .I32(8)
                                            .String("x")
                                            .End()
                                            .Take());
    bool found = false;
    EXPECT_EQ(keyed->Lookup(found, 8).GetString(), "x");
    keys = keyed->FindKeys(Variant(std::string_view("x")));
    ASSERT_NE(keys, nullptr);
    // Signed order puts -3 first, although 40 was the first key written.
    EXPECT_EQ(*keys, (std::vector<std::int32_t>{-3, 8, 40}));
    // Key 8 held "y" only until its second entry replaced it with "x". The reverse lookup must
    // reflect the final values and keep no trace of the first.
    EXPECT_EQ(keyed->FindKeys(Variant(std::string_view("y"))), nullptr);

    // No declared entries: never found.
    auto none = DecodeRecord<EnumType>({0});
    // 0 is also the default integer, so this shows that a default does not count as an entry.
    EXPECT_EQ(none->FindKeys(Variant(std::int32_t{0})), nullptr);
}

}  // namespace
}  // namespace kor::config

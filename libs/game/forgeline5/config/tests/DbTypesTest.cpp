/*
 * Feeds hand-built bytes to DbIndex, DbTableType and DbRowType and checks what they decode, what
 * they reject and which rows the compare operators pick from a decoded index. RecordWriter
 * produces the bytes; index files go through DbIndex::Decode, while table and row records go
 * through DecodeRecord, or straight through DecodeAll where a failure is expected. The fixture
 * supplies one small sorted index that the operator tests query and the rejection tests damage
 * byte by byte.
 */
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/DbTypes.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/ValueTablesScope.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kor::config {
namespace {

using testing::DecodeRecord;
using testing::RecordWriter;

class DbTypesTest : public testing::ValueTablesTest {
protected:
    // Sorted index version 2 of one int column: values 10, 20, 30 with rows 7, 8, 9.
    static std::vector<std::uint8_t> TenTwentyThirty(std::uint8_t flags = 0)
    {
        RecordWriter w;
        // A leading 255 announces a version byte; without it the file is read as a value map
        // alone.
        w.U8(255).U8(2);
        w.Varint(1).U8(0).Varint(0);  // value map: one int column, no entries
        // After the flags come one column of base type 0, then the number of values and the total
        // number of rows, both 3 because each value has one row.
        w.U8(flags).Varint(1).U8(0).Varint(3).Varint(3);
        w.I32(10).I32(20).I32(30);
        w.Varint(7).Varint(8).Varint(9);
        // Rows per value, which must add up to the total of 3. The last of them is also the last
        // byte of the file, which the rejection tests rely on.
        w.Varint(1).Varint(1).Varint(1);
        return w.Take();
    }

    // Sorts the rows so that comparisons do not depend on the iteration order of the set.
    static std::vector<std::int32_t> Sorted(const DbRowSet& rows)
    {
        std::vector<std::int32_t> out(rows.begin(), rows.end());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(DbTypesTest, OperatorsSelectRowsFromTheSortedIndex)
{
    DbIndex index;
    ASSERT_TRUE(index.Decode(TenTwentyThirty()));
    struct Case {
        std::int32_t op;
        std::int32_t value;
        std::vector<std::int32_t> rows;
    };
    // Operators 1 to 5 are <, <=, =, >= and >. The value 25 is not stored, so it tests the gap: <=
    // takes 10 and 20, giving rows 7 and 8, = takes nothing, and >= takes only 30, giving row 9.
    const Case cases[] = {
        {1, 20, {7}},       {2, 25, {7, 8}}, {3, 25, {}},       {4, 25, {9}},
        {5, 30, {}},        {1, 10, {}},     {4, 5, {7, 8, 9}}, {3, 20, {8}},
        {5, 5, {7, 8, 9}},  {2, 30, {7, 8, 9}},
    };
    for (const Case& c : cases) {
        const CompareOperator* op = CompareOperator::ById(c.op);
        ASSERT_NE(op, nullptr);
        DbRowSet rows;
        op->Filter(rows, index, Variant(c.value));
        EXPECT_EQ(Sorted(rows), c.rows) << op->GetName() << " " << c.value;
    }
    // A hit returns the position, and 20 is at 1. A miss returns -(insertion point) - 1: 25 would
    // go in at 2, which gives -3.
    EXPECT_EQ(index.Search(0, Variant(std::int32_t{20})), 1);
    EXPECT_EQ(index.Search(0, Variant(std::int32_t{25})), -3);
    EXPECT_EQ(index.AllRows(0), (std::vector<std::int32_t>{7, 8, 9}));
    // Flag bit 0: no master index.
    DbIndex noMaster;
    // The file still decodes with the flag set; only the list of all rows is left empty.
    ASSERT_TRUE(noMaster.Decode(TenTwentyThirty(1)));
    EXPECT_TRUE(noMaster.AllRows(0).empty());
}

TEST_F(DbTypesTest, OperatorsAreNamedRegisteredOnceAndCompareByKind)
{
    // Both arrays are in id order, and ids start at 1, hence the id - 1 below.
    const char* names[] = {"LESS_THAN", "LESS_THAN_OR_EQUAL_TO", "EQUAL_TO", "GREATER_THAN_OR_EQUAL_TO", "GREATER_THAN"};
    const char* labels[] = {"Less Than", "Less Than or Equal To", "Equal To", "Greater Than or Equal To", "Greater Than"};
    for (std::int32_t id = 1; id <= 5; ++id) {
        const CompareOperator* op = CompareOperator::ById(id);
        ASSERT_NE(op, nullptr);
        EXPECT_STREQ(op->GetName(), names[id - 1]);
        EXPECT_STREQ(op->GetLabel(), labels[id - 1]);
        EXPECT_EQ(op->GetId(), id);
    }
    // A second registration under a present id is ignored.
    const CompareOperator* first = CompareOperator::ById(3);
    EXPECT_FALSE(CompareOperator::Register(CompareOperator::ById(3)));
    EXPECT_EQ(CompareOperator::ById(3), first);

    // Different kinds compare as 0 (kept as the operators define it).
    const Variant number(std::int32_t{1});
    const Variant text(std::string_view("1"));
    EXPECT_TRUE(CompareOperator::ById(3)->Test(number, text));
    EXPECT_FALSE(CompareOperator::ById(1)->Test(number, text));
    EXPECT_FALSE(LessValues(number, text));
    // Strings compare by bytes, the shorter first.
    EXPECT_LT(CompareValues(Variant(std::string_view("B")), Variant(std::string_view("a"))), 0);
    EXPECT_GT(CompareValues(Variant(std::string_view("ab")), Variant(std::string_view("a"))), 0);
    // Both operands are 64-bit here, and the comparison is signed: -5 sorts before 2.
    EXPECT_TRUE(LessValues(Variant(std::int64_t{-5}), Variant(std::int64_t{2})));
    EXPECT_EQ(CompareValues(Variant(), Variant()), 0);
}

TEST_F(DbTypesTest, ValueMapsAndVersionsDecode)
{
    // No 255: the file is a value map alone; entries sorted by value, a repeated value replaced.
    RecordWriter w;
    // One column of strings with three entries. Each entry is a value, its number of rows and then
    // the rows, so the first one maps pear to row 4.
    w.Varint(1).U8(2).Varint(3);
    w.String("pear").Varint(1).Varint(4);
    w.String("apple").Varint(2).Varint(1).Varint(2);
    w.String("pear").Varint(1).Varint(5);
    DbIndex index;
    ASSERT_TRUE(index.Decode(w.Bytes()));
    EXPECT_EQ(index.GetVersion(), 0);
    // Three entries were written but two remain: the second pear takes over from the first, so
    // looking it up gives row 5 and not 4.
    ASSERT_EQ(index.GetValueMap()[0].size(), 2u);
    // Written second but stored first, because entries are ordered by value.
    EXPECT_EQ(index.GetValueMap()[0][0].value.GetString(), "apple");
    EXPECT_EQ(index.FindRows(Variant(std::string_view("pear")), 0), (std::vector<std::int32_t>{5}));
    EXPECT_TRUE(index.FindRows(Variant(std::string_view("plum")), 0).empty());
    // Column 3 does not exist in this file; the lookup gives an empty result instead of failing.
    EXPECT_TRUE(index.FindRows(Variant(std::int32_t{1}), 3).empty());
    EXPECT_TRUE(index.GetSorted().empty());

    // Version 1 carries no sorted index.
    RecordWriter one;
    // Version 1 with one int column and one entry, which maps the value 3 to row 11.
    one.U8(255).U8(1).Varint(1).U8(0).Varint(1).I32(3).Varint(1).Varint(11);
    // Reuses the index decoded above, so the new contents must replace the old: column 0 changes
    // from strings to ints.
    ASSERT_TRUE(index.Decode(one.Bytes()));
    EXPECT_EQ(index.FindRows(Variant(std::int32_t{3}), 0), (std::vector<std::int32_t>{11}));
}

TEST_F(DbTypesTest, MalformedIndexFilesAreRejected)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    auto base = TenTwentyThirty();
    std::vector<std::uint8_t> badKind = base;
    // Offset 3 follows the 255, the version and the one-byte column count.
    badKind[2 + 1] = 4;  // value map column's base type
    std::vector<std::uint8_t> longSizes = base;
    longSizes[longSizes.size() - 1] = 2;  // sizes 1, 1, 2 past the total 3
    // Only the last row count is missing, so the failure comes at the very last read, after the
    // values and rows have been read.
    std::vector<std::uint8_t> cut(base.begin(), base.end() - 1);
    // The last case announces 1,000,000 columns with a single byte left, so the count has to be
    // rejected against the remaining input.
    const Case cases[] = {
        {"kind 4", badKind},
        {"sizes past the total", longSizes},
        {"cut", cut},
        // A column count of 1 spread over six bytes, then a whole column.
        {"six-byte varint", {0x81, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00, 0x00}},
        {"count beyond the bytes", RecordWriter().Varint(1000000).U8(0).Take()},
    };
    for (const Case& c : cases) {
        DbIndex index;
        EXPECT_FALSE(index.Decode(c.bytes)) << c.name;
        // A failed decode must not leave part of the index behind, even when the fault is in the
        // final byte.
        EXPECT_TRUE(index.GetSorted().empty()) << c.name;
        EXPECT_TRUE(index.AllRows(0).empty()) << c.name;
    }
}

TEST_F(DbTypesTest, VarintsRoundTrip)
{
    // Seven bits per byte, lowest first, with the high bit set while more bytes follow: 0x65 +
    // 0x0E * 128 + 0x26 * 16384 = 624485.
    const auto bytes = RecordWriter().Varint(624485).Take();
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xE5, 0x8E, 0x26}));
    io::ByteReader reader(bytes);
    EXPECT_EQ(ReadVarint(reader), 624485u);
    const auto max = RecordWriter().Varint(0xFFFFFFFFu).Take();
    // Four bytes carry 28 bits, so a full 32-bit value needs a fifth byte for the top four.
    EXPECT_EQ(max.size(), 5u);
    io::ByteReader maxReader(max);
    EXPECT_EQ(ReadVarint(maxReader), 0xFFFFFFFFu);
    EXPECT_FALSE(maxReader.HasFailed());
}

TEST_F(DbTypesTest, TablesAndRowsDecodeTheirColumns)
{
    // Table: name, 2 columns; column 1 has types int and string, two default rows, a label and an
    // unknown sub-opcode 9 (nothing consumed).
    const auto table = DecodeRecord<DbTableType>(RecordWriter()
                                                     .U8(1)
                                                     .String("shops")
                                                     .U8(2)
                                                     .U32(0)
                                                     .U8(2)
                                                     .U8(1)
                                                     .U8(1)
                                                     .U8(2)
                                                     .SmartNumber(kIntType)
                                                     .SmartNumber(kStringType)
                                                     .U8(9)
                                                     .U8(2)
                                                     .SmartNumber(2)
                                                     .I32(4)
                                                     .String("four")
                                                     .I32(5)
                                                     .String("five")
                                                     .U8(3)
                                                     .String("Stock")
                                                     .U8(0)
                                                     .U8(255)
                                                     .End()
                                                     .Take());
    EXPECT_EQ(table->name.GetString(), "shops");
    ASSERT_EQ(table->columns.size(), 2u);
    // Column 0 is within the count of 2 but the record never describes it, so it has a slot that
    // is marked as not present.
    EXPECT_FALSE(table->columns[0].present);
    const DbColumn& column = table->columns[1];
    EXPECT_EQ(column.label, "Stock");
    // Two default rows of two types are stored flat, row after row: 4, four, 5, five. Index 2 is
    // therefore the first value of the second row.
    ASSERT_EQ(column.values.size(), 4u);
    EXPECT_EQ(column.values[1].GetString(), "four");
    EXPECT_EQ(column.values[2].GetInt32(), 5);

    // A row's column gives its types, the number of value rows and the values directly, without
    // the sub-opcodes a table column uses.
    const auto row = DecodeRecord<DbRowType>(RecordWriter()
                                                 .U8(4)
                                                 .Varint(300)
                                                 .U8(3)
                                                 .U8(1)
                                                 .U8(0)
                                                 .U8(1)
                                                 .SmartNumber(kLongType)
                                                 .SmartNumber(1)
                                                 .I64(-9)
                                                 .U8(255)
                                                 .End()
                                                 .Take());
    EXPECT_EQ(row->tableId, 300);
    // at throws if column 0 is missing, which fails the test before the plain indexing below is
    // reached.
    ASSERT_EQ(row->columns.at(0).values.size(), 1u);
    EXPECT_EQ(row->columns[0].values[0].GetInt64(), -9);
}

TEST_F(DbTypesTest, ColumnsOutsideTheCountOrWithoutTypesFailTheRecord)
{
    const std::vector<std::vector<std::uint8_t>> tables = {
        // Column 2 of 2.
        RecordWriter().U8(2).U32(0).U8(2).U8(2).U8(0).U8(255).End().Take(),
        // Values of an unknown type id.
        RecordWriter().U8(2).U32(0).U8(1).U8(0).U8(1).U8(1).SmartNumber(2).SmartNumber(1).I32(1).U8(0).U8(255).End().Take(),
    };
    for (const auto& bytes : tables) {
        // Decodes by hand instead of through DecodeRecord, because the result of DecodeAll is what
        // is being checked.
        DbTableType table(nullptr, 1);
        io::ByteReader reader(bytes);
        EXPECT_TRUE(table.DecodeAll(reader).IsFailed());
    }
    DbRowType row(nullptr, 1);
    // A count of 1 allows only column 0, but the record names column 5 and gives it no types.
    const auto rowBytes = RecordWriter().U8(3).U8(1).U8(5).U8(0).SmartNumber(0).U8(255).End().Take();
    io::ByteReader reader(rowBytes);
    EXPECT_TRUE(row.DecodeAll(reader).IsFailed());
}

}  // namespace
}  // namespace kor::config

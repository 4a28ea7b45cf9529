/*
 * Turns lists of vertex indices into a primitive's two lists and checks them: the selection, which
 * holds each distinct table index once in order of first use, and the local indices, which give
 * each entry's position in that selection. The 16-bit call gets small lists and the largest one,
 * and the 32-bit call gets lists to refuse and records read back through the reader. In the
 * accepted cases selection[localIndices[j]] has to equal the index the list named at j.
 */
#include "graphics/models/ModelParts.h"
#include "graphics/models/ModelRecordReader.h"
#include "graphics/models/VertexTable.h"
#include "graphics/models/testing/ModelRecordBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {
using kor::Int32Array;
using kor::UInt16Array;
using kor::graphics::PrimitiveData;

std::vector<std::int32_t> Values(const Int32Array& array) { return {array.begin(), array.end()}; }

UInt16Array List16(std::initializer_list<std::uint16_t> values)
{
    return UInt16Array(std::span<const std::uint16_t>(values.begin(), values.size()));
}

TEST(VertexSelectionTest, FirstUseOrderAndLocalNumbers)
{
    struct Case {
        const char* name;
        std::vector<std::uint16_t> indices;
        std::vector<std::int32_t> selection;
        std::vector<std::uint16_t> local;
    };
    // In the first case 5 becomes local 0 and 3 becomes 1, the second 5 reuses 0, 7 becomes 2, the
    // second 3 reuses 1 and 9 becomes 3. An empty list is accepted and gives two empty lists.
    const Case cases[] = {
        {"shared corners", {5, 3, 5, 7, 3, 9}, {5, 3, 7, 9}, {0, 1, 0, 2, 1, 3}},
        {"one vertex", {0, 0, 0}, {0}, {0, 0, 0}},
        {"empty", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrimitiveData primitive;
        Int32Array selection;
        ASSERT_TRUE(primitive.SelectVertices(selection, UInt16Array(std::span<const std::uint16_t>(c.indices)), 10));
        EXPECT_EQ(Values(selection), c.selection);
        EXPECT_EQ(primitive.localIndices, c.local);
    }
}

TEST(VertexSelectionTest, LargestListsKeepSixteenBitLocalNumbers)
{
    // 65,535 distinct vertices, the most a primitive holds (in reverse, so local order shows).
    std::vector<std::uint16_t> indices(65535);
    // Entry i names vertex 65534 - i but must get local number i, so passing the indices through
    // unchanged would fail. The length also meets the whole-triangle rule, as 65,535 is 3 x
    // 21,845.
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<std::uint16_t>(65534 - i);
    PrimitiveData primitive;
    Int32Array selection;
    ASSERT_TRUE(primitive.SelectVertices(selection, UInt16Array(std::span<const std::uint16_t>(indices)), 65535));
    ASSERT_EQ(selection.Size(), 65535u);
    EXPECT_EQ(selection[0], 65534);
    EXPECT_EQ(primitive.localIndices[65534], 65534);
    std::vector<std::uint16_t> expected(65535);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(primitive.localIndices, expected);
}

TEST(VertexSelectionTest, BadIndexListsRefuseThePrimitive)
{
    struct Case {
        const char* name;
        std::vector<std::int32_t> indices;
    };
    // The table has 8 vertices, so 0 to 7 are valid. The last case holds only valid indices and is
    // refused for its length of 4 alone.
    const Case cases[] = {
        {"index at the table's count", {0, 1, 8}},
        {"index far beyond", {0, 1, 0x7FFFFFFF}},
        {"negative index", {0, -1, 2}},
        {"not whole triangles", {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrimitiveData primitive;
        // Stale values, so that the check below shows a refusal clears the local indices.
        primitive.localIndices = {7, 7, 7};
        Int32Array selection;
        EXPECT_FALSE(primitive.SelectVertices32(selection, Int32Array(std::span<const std::int32_t>(c.indices)), 8));
        EXPECT_TRUE(selection.IsEmpty());
        EXPECT_TRUE(primitive.localIndices.empty());
    }
    PrimitiveData primitive;
    Int32Array selection;
    EXPECT_FALSE(primitive.SelectVertices(selection, List16({0, 1, 8}), 8));
    EXPECT_FALSE(primitive.SelectVertices(selection, List16({0, 1}), 8));
    // A selection that already holds values could not be resized: refused, not left stale.
    Int32Array used(3);
    // The list names three distinct vertices, exactly as many as the array already holds, so even
    // a matching size is refused.
    EXPECT_FALSE(primitive.SelectVertices(used, List16({0, 1, 2, 0, 1, 2}), 8));
}

TEST(VertexSelectionTest, ThirtyTwoBitRecordOfSeventyThousandVertices)
{
    // Three primitives over a table above 65,535 vertices: their lists are 32-bit big-endian.
    kor::graphics::VertexTable table;
    ASSERT_TRUE(table.SetSize(70000));
    const std::vector<std::vector<std::int32_t>> primitives = {
        {69999, 65536, 12, 12, 65536, 70000 - 2},
        {0, 1, 2},
        {65535, 69000, 65535},
    };
    kor::graphics::testing::ModelRecordBuilder builder;
    for (const auto& list : primitives)
        builder.IndexList32(list);

    kor::graphics::ModelRecordReader reader(builder.Bytes().data(), builder.Bytes().size());
    for (const auto& list : primitives) {
        // Each list starts with a 16-bit count, and the array has to have that size before the
        // reader fills it.
        std::uint16_t count = 0;
        ASSERT_TRUE(reader.ReadUInt16(count));
        Int32Array indices(count);
        ASSERT_TRUE(reader.ReadInt32ArrayBigEndian(indices.Data(), count));
        PrimitiveData primitive;
        Int32Array selection;
        ASSERT_TRUE(primitive.SelectVertices32(selection, indices, table.Count()));

        // Every local index below 65,536, numbered in first-use order, and pointing back at the
        // vertex the record named.
        std::uint16_t next = 0;
        // A local number is either one already given or exactly next. For the first list the
        // numbers are 0, 1, 2, 2, 1, 3, so next ends at 4, the size of the selection.
        for (std::size_t j = 0; j < list.size(); ++j) {
            const std::uint16_t local = primitive.localIndices[j];
            EXPECT_LE(local, next);
            if (local == next)
                ++next;
            EXPECT_EQ(selection[local], list[j]);
        }
        EXPECT_EQ(selection.Size(), next);
    }
    EXPECT_EQ(reader.GetRemaining(), 0u);
}

}  // namespace

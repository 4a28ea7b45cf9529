/*
 * Exercises the storage that model decoding works in: the vertex table with its skin-bone lists,
 * the bounded record reader and the staging allocator. A CountingHeap counts the allocations and
 * frees made after it is constructed, which shows whether a call touched the heap. Where it is
 * declared therefore matters: it comes after any set-up whose allocations must not count.
 */
#include "graphics/models/ModelRecordReader.h"
#include "graphics/models/StagingAllocator.h"
#include "graphics/models/VertexTable.h"
#include "graphics/models/testing/CountingHeap.h"
#include "graphics/models/testing/ModelRecordBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {
using kor::graphics::DecodedVertex;
using kor::graphics::ModelRecordReader;
using kor::graphics::VertexTable;
using kor::graphics::testing::CountingHeap;

// The state of a fresh or reset record, with one element checked for each array. The checked
// fields are zero or empty except faceColour, which starts at 0xFFFF.
void ExpectDefaults(const DecodedVertex& vertex)
{
    EXPECT_EQ(vertex.position[0], 0.0f);
    EXPECT_EQ(vertex.normal[2], 0.0f);
    EXPECT_EQ(vertex.colour[3], 0);
    EXPECT_EQ(vertex.texCoords[1], 0);
    EXPECT_EQ(vertex.boneLabel, 0);
    EXPECT_TRUE(vertex.skinBones.empty());
    EXPECT_TRUE(vertex.skinBones.IsInline());
    EXPECT_TRUE(vertex.skinWeights.empty());
    EXPECT_EQ(vertex.faceColour, 0xFFFF);
    EXPECT_EQ(vertex.faceAlpha, 0);
    EXPECT_EQ(vertex.secondFaceValue, 0);
}

// SetSize decides by the current and the requested count: zero empties the table, an empty table
// takes the new size, an equal size resets the records and a different one is refused. Going from
// 3 records to 7 therefore needs SetSize(0) in between.
TEST(VertexTableTest, SizingFollowsTheFourCases)
{
    VertexTable table;
    {
        CountingHeap heap;
        EXPECT_TRUE(table.SetSize(0));
        EXPECT_EQ(heap.allocations, 0);
        EXPECT_EQ(table.Records(), nullptr);
    }

    ASSERT_TRUE(table.SetSize(3));
    for (std::uint64_t i = 0; i < 3; ++i)
        ExpectDefaults(table[i]);
    table[1].faceColour = 0x1234;
    table[1].position[0] = 5.0f;
    // Five bones exceed the four that fit inline, so the reset further down also has to bring a
    // spilled list back to inline storage.
    for (std::uint16_t bone : {1, 2, 3, 4, 5})
        table[2].skinBones.push_back(bone);
    const DecodedVertex* block = table.Records();

    // A sized table asked for another size refuses and keeps its records.
    EXPECT_FALSE(table.SetSize(7));
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_EQ(table[1].faceColour, 0x1234);

    // The same size resets every record in place.
    {
        CountingHeap heap;
        EXPECT_TRUE(table.SetSize(3));
        EXPECT_EQ(heap.allocations, 0);
    }
    EXPECT_EQ(table.Records(), block);
    for (std::uint64_t i = 0; i < 3; ++i)
        ExpectDefaults(table[i]);

    EXPECT_TRUE(table.SetSize(0));
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Records(), nullptr);
    EXPECT_TRUE(table.SetSize(7));
    EXPECT_EQ(table.Count(), 7u);
}

TEST(VertexTableTest, FiveBonesSpillAndClearReturnsThem)
{
    VertexTable table;
    ASSERT_TRUE(table.SetSize(2));
    for (std::uint16_t bone : {4, 3, 2, 1})
        table[0].skinBones.push_back(bone);
    EXPECT_TRUE(table[0].skinBones.IsInline());
    {
        // Counting starts after SetSize, so the single allocation is the spill of the fifth bone,
        // while the two frees include the record block allocated earlier.
        CountingHeap heap;
        table[0].skinBones.push_back(9);
        EXPECT_FALSE(table[0].skinBones.IsInline());
        EXPECT_EQ(heap.allocations, 1);
        table.Clear();
        EXPECT_EQ(heap.frees, 2);  // the spilled list, then the record block
    }
    EXPECT_EQ(table.Count(), 0u);
}

TEST(ModelRecordReaderTest, ByteOrderAndBoundedReads)
{
    // Three bytes hold one 16-bit value and leave one over for the short reads. The first two read
    // as 0x0201 in little-endian order and as 0x0102 in big-endian order.
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03};
    std::uint16_t value = 0;
    ModelRecordReader little(bytes, sizeof bytes);
    ASSERT_TRUE(little.ReadUInt16Array(&value, 1));
    EXPECT_EQ(value, 0x0201);
    EXPECT_EQ(little.GetPosition(), 2u);

    ModelRecordReader big(bytes, sizeof bytes);
    ASSERT_TRUE(big.ReadUInt16ArrayBigEndian(&value, 1));
    EXPECT_EQ(value, 0x0102);
    EXPECT_EQ(big.GetPosition(), 2u);

    // One byte left: a short array fails and reads nothing.
    value = 0xBEEF;
    EXPECT_FALSE(big.ReadUInt16Array(&value, 1));
    EXPECT_FALSE(big.ReadUInt16ArrayBigEndian(&value, 1));
    EXPECT_EQ(value, 0xBEEF);
    EXPECT_EQ(big.GetPosition(), 2u);

    // A count whose byte size overflows fails instead of wrapping.
    ModelRecordReader huge(bytes, sizeof bytes);
    // With a 64-bit size_t this is 2^63 elements of 2 bytes. The product wraps to 0, which a plain
    // comparison with the remaining bytes would let through.
    EXPECT_FALSE(huge.ReadUInt16Array(&value, SIZE_MAX / 2 + 1));
    std::int32_t index = 0;
    EXPECT_FALSE(huge.ReadInt32ArrayBigEndian(&index, 1));

    kor::graphics::testing::ModelRecordBuilder builder;
    // -2 checks the sign, and 70000 (bytes 00 01 11 70) needs more than 16 bits and reads
    // differently in the wrong byte order.
    builder.Int32BigEndian(-2).Int32BigEndian(70000);
    ModelRecordReader indices(builder.Bytes().data(), builder.Bytes().size());
    std::int32_t read[2] = {};
    ASSERT_TRUE(indices.ReadInt32ArrayBigEndian(read, 2));
    EXPECT_EQ(read[0], -2);
    EXPECT_EQ(read[1], 70000);
}

TEST(StagingAllocatorTest, ArenaFirstThenThePoolsAndOnlyThoseAreFreed)
{
    kor::memory::BumpAllocator arena(64);
    kor::memory::StagingAllocator staging(&arena);
    CountingHeap heap;

    void* first = staging.Allocate(40);
    EXPECT_EQ(first, arena.GetData());
    EXPECT_EQ(heap.allocations, 0);

    void* beyond = staging.Allocate(25);  // 24 bytes left
    EXPECT_FALSE(staging.IsArenaStorage(beyond));
    EXPECT_EQ(heap.allocations, 1);
    staging.Free(beyond);
    EXPECT_EQ(heap.frees, 1);

    // The 25 bytes that did not fit took nothing from the arena, so 40 + 24 fills its 64 bytes
    // exactly.
    void* last = staging.Allocate(24);
    EXPECT_TRUE(staging.IsArenaStorage(last));
    // Free tells the two kinds of storage apart: for arena blocks the heap's count of frees stays
    // at 1.
    staging.Free(first);
    staging.Free(last);
    EXPECT_EQ(heap.frees, 1);
    EXPECT_EQ(heap.allocations, 1);

    // A staging list over the arena: its growth never frees arena storage one by one.
    kor::util::FixedVector<std::uint16_t, 2, kor::memory::StagingAllocator> list(staging);
    // Forty values outgrow the inline room for two, so the list has to take its storage from the
    // staging allocator.
    for (std::uint16_t i = 0; i < 40; ++i)
        list.push_back(i);
    EXPECT_EQ(list[39], 39);
}

}  // namespace

/*
 * Exercises the fixed-size array types: how SetSize treats storage and contents under its flags,
 * what new elements are filled with, and how arrays are moved, copied and freed. Most checks turn
 * an array into a vector through Values, so size and contents are compared together. The SetSize
 * steps share one array and build on each other, so their order matters.
 */
#include "core/io/FixedArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor {
namespace {

template <class Array>
std::vector<typename Array::value_type> Values(const Array& a)
{
    // The iterators do not convert to the element type, so the braces select the range
    // constructor, not a two-element list.
    return {a.begin(), a.end()};
}

TEST(FixedArrayTest, SetSizeFlags)
{
    IntArray a;
    a.SetSize(5, 0);
    EXPECT_EQ(Values(a), (std::vector<std::int32_t>{0, 0, 0, 0, 0}));
    for (int i = 0; i < 5; ++i)
        a[i] = i + 1;
    a.SetSize(8, 0);  // has storage and no reallocate flag: unchanged
    EXPECT_EQ(Values(a), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    // Growing with both flags copies the five old elements and fills the three new ones with 0.
    a.SetSize(8, kSetSizeReallocate | kSetSizeKeep);
    EXPECT_EQ(Values(a), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 0, 0, 0}));
    a.SetSize(3, kSetSizeReallocate | kSetSizeKeep);
    EXPECT_EQ(Values(a), (std::vector<std::int32_t>{1, 2, 3}));
    // With an unchanged count, either the keep or the no-fill flag is enough to leave the elements
    // alone.
    a.SetSize(3, kSetSizeKeep);
    a.SetSize(3, kSetSizeNoFill);
    EXPECT_EQ(Values(a), (std::vector<std::int32_t>{1, 2, 3}));
    a.SetSize(3, 0);  // same count without keep or no-fill: refilled
    EXPECT_EQ(Values(a), (std::vector<std::int32_t>{0, 0, 0}));
    a.SetSize(4, kSetSizeReallocate);  // reallocated and filled, old contents gone
    EXPECT_EQ(Values(a), (std::vector<std::int32_t>{0, 0, 0, 0}));
    // A count of zero releases the storage whatever the flags are, even without the reallocate
    // flag that a change to another size needs.
    for (std::uint32_t flags = 0; flags < 8; ++flags) {
        IntArray b(4);
        b.SetSize(0, flags);
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(b.Data(), nullptr);
    }
}

TEST(FixedArrayTest, SixtyFourBitArraysFillWithMinusOne)
{
    PooledInt64Array a;
    a.SetSize(3);
    EXPECT_EQ(Values(a), (std::vector<std::int64_t>{-1, -1, -1}));
    a[1] = 7;
    a.SetSize(3);
    EXPECT_EQ(Values(a), (std::vector<std::int64_t>{-1, -1, -1}));
    // The default flags do not include reallocation, so the request for 4 is ignored and the size
    // stays 3.
    a.SetSize(4);
    EXPECT_EQ(a.Size(), 3u);
    Int64Array b;
    // There is nothing to keep in an array without storage, so both elements get the fill value.
    b.SetSize(2, kSetSizeReallocate | kSetSizeKeep);
    EXPECT_EQ(Values(b), (std::vector<std::int64_t>{-1, -1}));
}

TEST(FixedArrayTest, ResizeMoveAssignCopy)
{
    HeapByteBuffer a;
    a.Resize(4);
    EXPECT_EQ(a.Size(), 4u);
    a[0] = 9;
    HeapByteBuffer b(2);
    // Taken before the move, so the next checks can tell a handed-over pointer from a copy.
    const auto* bStorage = b.Data();
    a.MoveAssign(b);
    EXPECT_EQ(a.Data(), bStorage);
    EXPECT_EQ(a.Size(), 2u);
    EXPECT_TRUE(b.IsEmpty());
    a.Resize(0);
    EXPECT_EQ(a.Data(), nullptr);

    const std::int32_t values[] = {1, -2, 3};
    // The second argument is a size in bytes: 14 / 4 gives 3 elements. Below, 3 / 4 gives 0, hence
    // an empty array.
    IntArray fromRange(values, sizeof values + 2);  // trailing partial element ignored
    EXPECT_EQ(Values(fromRange), (std::vector<std::int32_t>{1, -2, 3}));
    EXPECT_TRUE(IntArray(values, 3).IsEmpty());
    IntArray copy(fromRange);
    copy[0] = 100;
    EXPECT_EQ(fromRange[0], 1);
    IntArray assigned(7);
    // Assign takes the size of its source too, so the array goes from 7 elements to 3.
    assigned.Assign(fromRange);
    EXPECT_EQ(Values(assigned), Values(fromRange));
    assigned.Assign(IntArray());
    EXPECT_TRUE(assigned.IsEmpty());
    // With parentheses instead of braces this line would declare a function.
    ShortArray emptyCopy{ShortArray()};
    EXPECT_EQ(emptyCopy.Data(), nullptr);
}

TEST(FixedArrayTest, ByteBufferForPackets)
{
    ByteBuffer buffer;
    // Without filling, the contents are unspecified, so only the size and the 16-byte alignment
    // are checked.
    buffer.SetSize(100, kSetSizeReallocate | kSetSizeNoFill);
    EXPECT_EQ(buffer.Size(), 100u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Data()) % 16, 0u);
    buffer.Free();
    EXPECT_EQ(buffer.Data(), nullptr);
    // A second Free finds no storage and must do nothing.
    buffer.Free();
}

TEST(FixedArrayDeathTest, IndexOutOfRangeIsFatal)
{
    ByteBuffer buffer(2);
    // Valid indexes are 0 and 1. The statement runs in a child process, whose error output must
    // match the text.
    EXPECT_DEATH(buffer[2] = 1, "index 2 out of range");
}

}  // namespace
}  // namespace kor

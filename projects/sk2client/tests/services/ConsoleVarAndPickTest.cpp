/*
 * Checks two unrelated pieces: the Base64 text form of a console variable's value, and a pick
 * record that copies points and an optional shape and keeps a box around the points. The console
 * tests go through Encode and Opaque, which build the input and return the whole output string, so
 * a single comparison covers both the text and what stood before it. The pick tests construct a
 * PickHit and read its fields directly. The tests share no state and can run in any order.
 */
#include "console/ConsoleValue.h"
#include "sk2client/services/PickHit.h"

#include "core/crypto/Base64.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace kor {
namespace {

// The prefix comes in by value and the encoder appends to that copy, so the result is the prefix
// plus whatever was added. A value that cannot be encoded gives the prefix back unchanged.
std::string Encode(const ConsoleVarValue& value, std::string out = {})
{
    EncodeConsoleVarValue(value, out);
    return out;
}

// The count is stored as given and not taken from the data, so a test can build a record whose
// count disagrees with its bytes. The data must fit the record's 31 bytes, because the loop writes
// from index 0 without a bound.
ConsoleVarOpaque Opaque(std::string typeName, std::initializer_list<std::uint8_t> data, std::uint8_t count)
{
    ConsoleVarOpaque opaque;
    opaque.typeName = std::move(typeName);
    std::size_t i = 0;
    for (std::uint8_t b : data)
        opaque.data[i++] = b;
    opaque.count = count;
    return opaque;
}

TEST(ConsoleVarText, EncodesEachAlternative)
{
    struct Case {
        const char* name;
        ConsoleVarValue value;
        const char* text;
    };
    // Numbers are four bytes, low byte first: -2 is FE FF FF FF, and 1.0f (0x3F800000) is 00 00 80
    // 3F. A bool is one byte. A plain string has no terminator, while an opaque record writes
    // name, zero byte, count and data, so the empty one still gives two zero bytes, "AAA=".
    const Case cases[] = {
        {"signed 1", std::int32_t{1}, "AQAAAA=="},
        {"signed -2", std::int32_t{-2}, "/v///w=="},
        {"unsigned max", std::uint32_t{4294967295u}, "/////w=="},
        {"true", true, "AQ=="},
        {"false", false, "AA=="},
        {"float 1.0", 1.0f, "AACAPw=="},
        {"string", std::string("abc"), "YWJj"},
        {"empty string", std::string(), ""},
        {"opaque abc", Opaque("abc", {5, 6}, 2), "YWJjAAIFBg=="},  // 61 62 63 00 02 05 06
        {"opaque empty", Opaque("", {}, 0), "AAA="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(c.value), c.text);
        EXPECT_EQ(Encode(c.value, "kept "), std::string("kept ") + c.text);
    }
}

// The block is 256 bytes, and the name, its zero byte and the count come before the data. 250 + 1
// + 1 leaves 4 bytes for data, and 254 + 1 + 1 leaves none. 256 bytes make 86 Base64 groups of
// four characters, hence the length 344.
TEST(ConsoleVarText, OpaqueRecordStaysInsideItsBlock)
{
    // A 250-character name leaves room for 4 data bytes; the count byte still says 10.
    std::string expected;
    {
        std::string bytes(250, 'n');
        // The explicit length is needed because the literal starts with a zero byte; without it
        // nothing would be appended.
        bytes += std::string("\0\x0A\x01\x02\x03\x04", 6);
        util::Base64Encode(expected, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                           util::Base64Tables::Get().standardAlphabet);
    }
    EXPECT_EQ(Encode(Opaque(std::string(250, 'n'), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10)), expected);

    // 254 characters: name, terminator and count fill the block exactly.
    EXPECT_EQ(Encode(Opaque(std::string(254, 'n'), {1}, 1)).size(), 344u);  // 256 bytes
    // 255 characters do not fit: nothing is appended.
    EXPECT_EQ(Encode(Opaque(std::string(255, 'n'), {1}, 1), "kept"), "kept");

    // A count above 31 copies at most the 31 bytes the record holds.
    ConsoleVarOpaque damaged = Opaque("t", {}, 200);
    damaged.data.fill(0x55);
    // The count byte stays 200 in the text although 31 data bytes follow it: 1 + 1 + 1 + 31 = 34
    // bytes before encoding.
    std::string bytes = std::string("t\0", 2) + static_cast<char>(200) + std::string(31, 0x55);
    std::string want;
    util::Base64Encode(want, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                       util::Base64Tables::Get().standardAlphabet);
    EXPECT_EQ(Encode(damaged), want);
}

TEST(PickHit, WithoutPointsOrShape)
{
    const PickHit hit(0x1234, -1);
    EXPECT_EQ(hit.owner, 0x1234u);
    EXPECT_EQ(hit.part, -1);
    EXPECT_TRUE(hit.points.IsEmpty());
    // An empty box is inside out, with min at the largest float and max at the lowest, so the
    // first point taken in sets both ends.
    EXPECT_EQ(hit.pointBounds.min.x, FLT_MAX);
    EXPECT_EQ(hit.pointBounds.max.z, -FLT_MAX);
    EXPECT_TRUE(hit.pointBounds.IsEmpty());
    EXPECT_EQ(hit.shape.kind, 0);
    EXPECT_EQ(hit.shape.flag, 0);
    EXPECT_TRUE(hit.shape.points.IsEmpty());
    EXPECT_TRUE(hit.shape.bounds.IsEmpty());
}

TEST(PickHit, PointsAndTheirBox)
{
    const math::Vector3 p{1, 2, 3};
    const PickHit one(1, 0, std::span(&p, 1));
    ASSERT_EQ(one.points.Size(), 1u);
    EXPECT_TRUE(one.points.IsInline());
    EXPECT_EQ(one.pointBounds.min, p);
    EXPECT_EQ(one.pointBounds.max, p);
    EXPECT_EQ(one.pointBounds.radiusCache, -1.0f);

    // One point fits in the inline storage and two already need the heap. The box takes each axis
    // on its own: x and z have their minimum in the second point, y in the first.
    const math::Vector3 two[] = {{1, 2, 3}, {-4, 5, 0}};
    const PickHit both(1, 2, two);
    ASSERT_EQ(both.points.Size(), 2u);
    EXPECT_FALSE(both.points.IsInline());
    EXPECT_EQ(both.points[0], two[0]);
    EXPECT_EQ(both.points[1], two[1]);
    EXPECT_EQ(both.pointBounds.min, (math::Vector3{-4, 2, 0}));
    EXPECT_EQ(both.pointBounds.max, (math::Vector3{1, 5, 3}));

    // Growth past two points doubles the heap block and keeps the order.
    std::vector<math::Vector3> many;
    for (int i = 0; i < 9; ++i)
        many.push_back({static_cast<float>(i), 0, 0});
    const PickHit lots(1, 2, many);
    ASSERT_EQ(lots.points.Size(), 9u);
    EXPECT_EQ(lots.points.Capacity(), 16u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(lots.points[i].x, static_cast<float>(i));
}

TEST(PickHit, NaNCoordinatesAreKeptButDoNotMoveTheBox)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each point lacks a different axis, and its other two must still count: x comes from 2 and 3,
    // y from 1 and 3, z from 1 and 2. Comparisons with NaN are false, so the order of the operands
    // in the box update matters.
    const math::Vector3 points[] = {{nan, 1, 1}, {2, nan, 2}, {3, 3, nan}};
    const PickHit hit(1, 0, points);
    ASSERT_EQ(hit.points.Size(), 3u);
    EXPECT_TRUE(std::isnan(hit.points[0].x));
    EXPECT_EQ(hit.pointBounds.min, (math::Vector3{2, 1, 1}));
    EXPECT_EQ(hit.pointBounds.max, (math::Vector3{3, 3, 2}));

    const math::Vector3 onlyNaN{nan, nan, nan};
    const PickHit empty(1, 0, std::span(&onlyNaN, 1));
    EXPECT_TRUE(empty.pointBounds.IsEmpty());
    EXPECT_EQ(empty.pointBounds.min.y, FLT_MAX);
}

TEST(PickHit, ShapeIsCopied)
{
    const math::Vector3 corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 5}};
    PickHitShape source = PickHitShape::Build(3, corners);
    source.flag = 9;
    const PickHit hit(1, 4, {}, &source);
    // The source changes after the hit was built, so a hit that shared its points would fail the
    // checks below.
    source.points[0] = {7, 7, 7};
    source.kind = 8;
    EXPECT_EQ(hit.shape.kind, 3);
    EXPECT_EQ(hit.shape.flag, 9);
    ASSERT_EQ(hit.shape.points.Size(), 4u);
    EXPECT_EQ(hit.shape.points[0], (math::Vector3{0, 0, 0}));
    EXPECT_EQ(hit.shape.points[3], (math::Vector3{0, 1, 5}));
    EXPECT_EQ(hit.shape.bounds.max, (math::Vector3{1, 1, 5}));

    // Assigning a shape to itself must not empty the points before they are copied.
    PickHitShape& self = PickHitShape::Assign(source, source);
    EXPECT_EQ(&self, &source);
    EXPECT_EQ(source.points.Size(), 4u);
}

}  // namespace
}  // namespace kor

/*
 * Pins down how a Variant behaves as a value: when two are equal, what copies and moves leave
 * behind, how its text is edited in place, and which number it hashes to. Equality and hashing run
 * from tables whose rows are named through SCOPED_TRACE; the other tests take single objects
 * through a sequence of calls. Two states without a value run through the cases and must be kept
 * apart: Empty, which default construction gives, and NoValue, which Destroy() leaves behind.
 */
#include "core/Variant.h"

#include "core/hash/Fnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace kor {
namespace {

using Type = Variant::Type;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The self-assignment test cuts this text at offset 90 and expects 10 characters to remain, so a
// new length must be carried over there.
const std::string kLong(100, 'L');  // held outside the object

// The object stays usable after Destroy(): it can be returned, compared, hashed and assigned from,
// and its NoValue tag has to survive the return.
Variant Destroyed()
{
    Variant v;
    v.Destroy();
    return v;
}

Variant Coord(std::int32_t level, float x, float y, float z) { return Variant(Variant::Coordinate{level, x, y, z}); }

// Equality needs the same type and the same content, so int32 5 differs from int64 5. Empty equals
// nothing, not even another Empty, whereas two NoValue objects are equal. Coordinates compare as
// floats do: 0.0 equals -0.0, and NaN makes the result false.
TEST(VariantTest, EqualityTable)
{
    struct Case {
        const char* name;
        Variant a;
        Variant b;
        bool equal;
    };
    const Case cases[] = {
        {"empty vs empty", Variant(), Variant(), false},
        {"no value vs no value", Destroyed(), Destroyed(), true},
        {"empty vs no value", Variant(), Destroyed(), false},
        {"int32 5 vs int32 5", Variant(5), Variant(5), true},
        {"int32 5 vs int32 6", Variant(5), Variant(6), false},
        {"int32 5 vs int64 5", Variant(5), Variant(std::int64_t{5}), false},
        {"int64 max", Variant(INT64_MAX), Variant(INT64_MAX), true},
        {"string vs same bytes", Variant("abc"), Variant(std::string_view("abc")), true},
        {"long strings", Variant(kLong), Variant(kLong), true},
        {"string prefix", Variant("ab"), Variant("abc"), false},
        {"string with zero byte", Variant(std::string_view("a\0b", 3)), Variant(std::string_view("a\0c", 3)), false},
        {"string vs int", Variant("5"), Variant(5), false},
        {"coordinate", Coord(1, 2.5f, 3, 4), Coord(1, 2.5f, 3, 4), true},
        {"coordinate level differs", Coord(1, 2, 3, 4), Coord(2, 2, 3, 4), false},
        {"coordinate signed zeros", Coord(0, 0.0f, -0.0f, 0), Coord(0, -0.0f, 0.0f, 0), true},
        {"coordinate NaN", Coord(0, kNaN, 0, 0), Coord(0, kNaN, 0, 0), false},
        {"empty vs int32 0", Variant(), Variant(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.Equals(c.b), c.equal);
        // The swapped call checks that equality is symmetric.
        EXPECT_EQ(c.b.Equals(c.a), c.equal);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
    // Comparing an object with itself must still look at the floats; a shortcut on equal addresses
    // would return true here.
    const Variant nan = Coord(0, 0, kNaN, 0);
    EXPECT_FALSE(nan.Equals(nan));
}

// Copying gives an equal, independent value; moving hands the alternative over.
TEST(VariantTest, CopyAndMoveEveryAlternative)
{
    // 1 << 40 has only zeros in its low 32 bits, so a copy cut down to int32 would read 0 and be
    // noticed.
    const Variant samples[] = {Variant(-7), Variant(std::int64_t{1} << 40), Variant("short"), Variant(kLong),
                               Coord(3, 1, 2, 3), Variant()};
    for (const Variant& sample : samples) {
        SCOPED_TRACE(::testing::Message() << "tag " << static_cast<int>(sample.GetType()));
        Variant copy(sample);
        EXPECT_EQ(copy.GetType(), sample.GetType());
        // Empty is unequal even to its own copy, so only the type can be checked for it.
        if (!sample.IsEmpty()) {
            EXPECT_TRUE(copy.Equals(sample));
        }
        // Assigns over a target of each sample type, 36 pairs in all, because replacing a string
        // and replacing a number release different things.
        for (const Variant& target : samples) {
            Variant assigned(target);
            assigned = sample;
            EXPECT_EQ(assigned.GetType(), sample.GetType());
            if (!sample.IsEmpty()) {
                EXPECT_TRUE(assigned.Equals(sample));
            }
        }
        Variant moved(std::move(copy));
        EXPECT_EQ(moved.GetType(), sample.GetType());
        if (!sample.IsEmpty()) {
            EXPECT_TRUE(moved.Equals(sample));
        }
    }
}

// With strings on both sides the move is a swap, so the source ends up with the target's old 100
// characters.
TEST(VariantTest, MovingStringIntoStringExchangesTexts)
{
    Variant source("new text");
    Variant target(kLong);
    target = std::move(source);
    EXPECT_EQ(target.GetString(), "new text");
    ASSERT_EQ(source.GetType(), Type::String);
    EXPECT_EQ(source.GetString(), kLong);
}

// An integer target has no text to give back, so the source stays a String and becomes empty.
TEST(VariantTest, MovingStringIntoIntegerLeavesEmptyString)
{
    Variant source(kLong);
    Variant target(42);
    target.MoveAssign(source);
    EXPECT_EQ(target.GetString(), kLong);
    ASSERT_EQ(source.GetType(), Type::String);
    EXPECT_EQ(source.GetString(), "");
}

TEST(VariantTest, SelfAssignmentAndOwnTextChangeNothing)
{
    Variant v(kLong);
    const Variant& alias = v;
    v = alias;
    v.MoveAssign(v);
    // The argument refers to the very text being replaced, so SetString() must not discard the old
    // characters before it has taken the new ones.
    v.SetString(v.GetString());
    EXPECT_EQ(v.GetString(), kLong);
    v.SetString(std::string_view(v.GetString()).substr(90));  // a part of its own text
    EXPECT_EQ(v.GetString(), std::string(10, 'L'));
}

// A Variant of another type becomes an empty string first: 42 turns into "abc", not "42abc". A
// held string is handed out as it is.
TEST(VariantTest, StringForWriteKeepsTextOrStartsEmpty)
{
    Variant number(42);
    number.StringForWrite() += "abc";
    EXPECT_EQ(number.GetString(), "abc");
    Variant text(kLong);
    std::string& inPlace = text.StringForWrite();
    EXPECT_EQ(inPlace, kLong);
    inPlace.assign("short");
    EXPECT_EQ(text.GetString(), "short");
    // The same address shows that asking again does not rebuild the string, so the earlier
    // reference still refers to the held text.
    EXPECT_EQ(&text.StringForWrite(), &inPlace);
    Variant none = Destroyed();
    EXPECT_EQ(none.StringForWrite(), "");
    EXPECT_EQ(none.GetType(), Type::String);
}

TEST(VariantTest, ResetDestroyAndTypeIndex)
{
    Variant v(kLong);
    EXPECT_EQ(v.TypeIndex(), 3);
    v.Reset();
    EXPECT_EQ(v.GetType(), Type::Empty);
    EXPECT_EQ(v.TypeIndex(), 5);
    v.SetInt64(9);
    v.Destroy();
    EXPECT_EQ(v.GetType(), Type::NoValue);
    EXPECT_EQ(v.TypeIndex(), 0);
    Variant filled(5);
    // Assigning from an object without a value is allowed and passes the NoValue state on.
    filled = Destroyed();
    EXPECT_EQ(filled.GetType(), Type::NoValue);
    Variant text("x");
    text = Variant();
    EXPECT_EQ(text.GetType(), Type::Empty);
}

TEST(VariantTest, HashTable)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Variant value;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"empty", Variant(), 0},
        {"no value", Destroyed(), 0},
        {"int32 -1 sign-extends", Variant(-1), 0xFFFFFFFFFFFFFFFFull},
        {"int32 7", Variant(7), 7},
        {"int64 itself", Variant(std::int64_t{-2}), 0xFFFFFFFFFFFFFFFEull},
        {"empty string", Variant(""), 2166136261u},
        {"abc", Variant("abc"), 0x439C2F4Bu},
        {"stops at a zero byte", Variant(std::string_view("abc\0d", 5)), 0x439C2F4Bu},
        {"long string", Variant(kLong), hash::Fnv1Hash32(kLong)},
        {"x factor", Coord(1, 1.0f, 0.0f, 0.0f), 0x4466F460u},
        {"y factor", Coord(0, 0.0f, 1.0f, 0.0f), 0x01274094u},
        {"z factor", Coord(0, 0.0f, 0.0f, 1.0f), 83492792u},
        {"only two level bits", Coord(5, 0.0f, 0.0f, 0.0f), 0x40000000u},
        {"negative product truncates", Coord(0, -1.0f, 0.0f, 0.0f), static_cast<std::uint64_t>(-73856096ll)},
        {"NaN counts 0", Coord(0, kNaN, 0.0f, 0.0f), 0},
        {"huge product saturates", Coord(0, kInf, 0.0f, 0.0f), static_cast<std::uint64_t>(INT64_MAX)},
    };
    const Variant::Hash hasher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.HashValue(), c.hash);
        EXPECT_EQ(hasher(c.value), c.hash);
    }
}

// EXPECT_DEATH runs the read in a child process and matches the pattern against its error output,
// so the message must name both the held and the requested type.
TEST(VariantDeathTest, ReadingTheWrongAlternativeIsFatal)
{
    const Variant v("text");
    EXPECT_DEATH(v.GetInt32(), "value holds string, read as int32");
}

}  // namespace
}  // namespace kor

/*
 * Checks the binary reader and writer against fixed byte sequences and against each other. A Form
 * names one number encoding, and Read and Write map it to the matching member call with a 64-bit
 * value, so one table can drive the reading, writing and truncation tests. Further tests cover
 * strings, buffer ownership, and failures that stick until a rewind or reset. The last test writes
 * a long random sequence through a growable and an exactly sized writer and reads it back.
 */
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/text/Cp1252.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kor::io {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The order matters: FormName uses the value as an index, and the random test derives the number
// of forms from the last entry. A new form also needs a case in Read, Write and the random draw,
// and a place before BigSmartOrNone or a change to that count.
enum class Form {
    UInt8, Int8, UInt16, Int16, UInt24, Int32, UInt32, Int64, UInt64,
    UInt16LE, UInt32LE, UInt64LE,
    Smart, SmartOrNone, SignedSmart, BigSmart, BigSmartOrNone,
};

const char* FormName(Form f)
{
    // Must list the names in the order of the enumerators, because nothing else ties the two
    // together.
    static const char* const kNames[] = {"UInt8", "Int8", "UInt16", "Int16", "UInt24", "Int32", "UInt32", "Int64",
                                         "UInt64", "UInt16LE", "UInt32LE", "UInt64LE", "Smart", "SmartOrNone",
                                         "SignedSmart", "BigSmart", "BigSmartOrNone"};
    return kNames[static_cast<int>(f)];
}

// Reads one value of a form, widened to 64 bits (unsigned 64-bit values as their bit pattern).
std::int64_t Read(ByteReader& r, Form f)
{
    // There is no default case, so compilers can warn when a form is missing.
    switch (f) {
    case Form::UInt8: return r.ReadUInt8();
    case Form::Int8: return r.ReadInt8();
    case Form::UInt16: return r.ReadUInt16();
    case Form::Int16: return r.ReadInt16();
    case Form::UInt24: return r.ReadUInt24();
    case Form::Int32: return r.ReadInt32();
    // Widened without a sign: four bytes of 0xFF give 4294967295 here, but -1 as Int32.
    case Form::UInt32: return r.ReadUInt32();
    case Form::Int64: return r.ReadInt64();
    // The cast keeps the bits, so values with the top bit set turn negative: 0x8000000000000001
    // becomes INT64_MIN + 1.
    case Form::UInt64: return static_cast<std::int64_t>(r.ReadUInt64());
    case Form::UInt16LE: return r.ReadUInt16LE();
    case Form::UInt32LE: return r.ReadUInt32LE();
    case Form::UInt64LE: return static_cast<std::int64_t>(r.ReadUInt64LE());
    case Form::Smart: return r.ReadSmart();
    case Form::SmartOrNone: return r.ReadSmartOrNone();
    case Form::SignedSmart: return r.ReadSignedSmart();
    case Form::BigSmart: return r.ReadBigSmart();
    case Form::BigSmartOrNone: return r.ReadBigSmartOrNone();
    }
    return 0;
}

// Narrows the value to the width of the form and leaves any range check to the writer.
void Write(ByteWriter& w, Form f, std::int64_t v)
{
    switch (f) {
    case Form::UInt8: w.WriteUInt8(static_cast<std::uint8_t>(v)); break;
    // Signed values go through the unsigned call of the same width, since the bits are equal: -1
    // becomes 0xFF. Int16 and UInt64 rely on the same fact.
    case Form::Int8: w.WriteUInt8(static_cast<std::uint8_t>(v)); break;
    case Form::UInt16: w.WriteUInt16(static_cast<std::uint16_t>(v)); break;
    case Form::Int16: w.WriteUInt16(static_cast<std::uint16_t>(v)); break;
    case Form::UInt24: w.WriteUInt24(static_cast<std::uint32_t>(v)); break;
    case Form::Int32: w.WriteInt32(static_cast<std::int32_t>(v)); break;
    case Form::UInt32: w.WriteUInt32(static_cast<std::uint32_t>(v)); break;
    case Form::Int64: w.WriteInt64(v); break;
    case Form::UInt64: w.WriteInt64(v); break;
    case Form::UInt16LE: w.WriteUInt16LE(static_cast<std::uint16_t>(v)); break;
    case Form::UInt32LE: w.WriteUInt32LE(static_cast<std::uint32_t>(v)); break;
    case Form::UInt64LE: w.WriteUInt64LE(static_cast<std::uint64_t>(v)); break;
    // Narrowed only to 32 bits, so that values such as -1 or 32768 reach the writer and can be
    // refused there.
    case Form::Smart: w.WriteSmartCount(static_cast<std::int32_t>(v)); break;
    case Form::SmartOrNone: w.WriteSmartOrNone(static_cast<std::int32_t>(v)); break;
    case Form::SignedSmart: w.WriteSignedSmart(static_cast<std::int32_t>(v)); break;
    case Form::BigSmart: w.WriteBigSmart(static_cast<std::int32_t>(v)); break;
    case Form::BigSmartOrNone: w.WriteBigSmartOrNone(static_cast<std::int32_t>(v)); break;
    }
}

// One encoding example. Entries that are not canonical are accepted by the reader although the
// writer picks other bytes: 0x80 0x05 reads as the smart 5, which is written as the single byte
// 0x05.
struct Vector {
    Form form;
    Bytes bytes;
    std::int64_t value;
    bool canonical;  // the writer produces exactly these bytes for the value
};

// The entries sit on both sides of each change of length. Smart 128 is 128 + 0x8000 = 0x8080,
// signed smart 64 is 64 + 0xC000 = 0xC040 and -65 gives 0xBFBF, and big smart 32768 with the top
// bit set is 0x80008000. BigSmartOrNone uses 0x7FFF for -1, so 32767 already needs four bytes
// there, while 32766 still fits in two.
const Vector kVectors[] = {
    {Form::UInt8, {0x00}, 0, true},
    {Form::UInt8, {0xFF}, 255, true},
    {Form::Int8, {0xFF}, -1, true},
    {Form::Int8, {0x80}, -128, true},
    {Form::UInt16, {0x12, 0x34}, 0x1234, true},
    {Form::UInt16, {0xFF, 0xFE}, 65534, true},
    {Form::Int16, {0x80, 0x00}, -32768, true},
    {Form::UInt24, {0x01, 0x02, 0x03}, 0x010203, true},
    {Form::UInt24, {0xFF, 0xFF, 0xFF}, 0xFFFFFF, true},
    {Form::Int32, {0x12, 0x34, 0x56, 0x78}, 0x12345678, true},
    {Form::Int32, {0xFF, 0xFF, 0xFF, 0xFE}, -2, true},
    {Form::Int32, {0x80, 0x00, 0x00, 0x00}, INT32_MIN, true},
    {Form::UInt32, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, true},
    {Form::Int64, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0102030405060708, true},
    {Form::Int64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1, true},
    {Form::UInt64, {0x80, 0, 0, 0, 0, 0, 0, 0x01}, INT64_MIN + 1, true},
    {Form::UInt16LE, {0x34, 0x12}, 0x1234, true},
    {Form::UInt32LE, {0x78, 0x56, 0x34, 0x12}, 0x12345678, true},
    {Form::UInt64LE, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, 0x0102030405060708, true},
    // Smart: one byte below 128, else two bytes minus 0x8000.
    {Form::Smart, {0x00}, 0, true},
    {Form::Smart, {0x7F}, 127, true},
    {Form::Smart, {0x80, 0x80}, 128, true},
    {Form::Smart, {0xFF, 0xFF}, 32767, true},
    {Form::Smart, {0x80, 0x05}, 5, false},
    // Smart or none: a smart holding value + 1.
    {Form::SmartOrNone, {0x00}, -1, true},
    {Form::SmartOrNone, {0x01}, 0, true},
    {Form::SmartOrNone, {0x7F}, 126, true},
    {Form::SmartOrNone, {0x80, 0x80}, 127, true},
    {Form::SmartOrNone, {0xFF, 0xFF}, 32766, true},
    {Form::SmartOrNone, {0x80, 0x00}, -1, false},
    // Signed smart: value + 64 in one byte, value + 0xC000 in two.
    {Form::SignedSmart, {0x00}, -64, true},
    {Form::SignedSmart, {0x40}, 0, true},
    {Form::SignedSmart, {0x7F}, 63, true},
    {Form::SignedSmart, {0x80, 0x00}, -16384, true},
    {Form::SignedSmart, {0xBF, 0xFF}, -1, false},
    {Form::SignedSmart, {0xC0, 0x00}, 0, false},
    {Form::SignedSmart, {0xC0, 0x40}, 64, true},
    {Form::SignedSmart, {0xBF, 0xBF}, -65, true},
    {Form::SignedSmart, {0xFF, 0xFF}, 16383, true},
    // Big smart: two bytes with the top bit clear, else four with it masked off.
    {Form::BigSmart, {0x00, 0x00}, 0, true},
    {Form::BigSmart, {0x7F, 0xFF}, 32767, true},
    {Form::BigSmart, {0x80, 0x00, 0x80, 0x00}, 32768, true},
    {Form::BigSmart, {0xFF, 0xFF, 0xFF, 0xFF}, INT32_MAX, true},
    {Form::BigSmart, {0x80, 0x00, 0x00, 0x05}, 5, false},
    {Form::BigSmartOrNone, {0x7F, 0xFF}, -1, true},
    {Form::BigSmartOrNone, {0x7F, 0xFE}, 32766, true},
    {Form::BigSmartOrNone, {0x80, 0x00, 0x7F, 0xFF}, 32767, true},
    {Form::BigSmartOrNone, {0x80, 0x00, 0x00, 0x05}, 5, false},
    {Form::BigSmartOrNone, {0xFF, 0xFF, 0xFF, 0xFF}, INT32_MAX, true},
};

TEST(ByteReaderTest, ReadsEveryFormFromItsVectors)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(::testing::Message() << FormName(v.form) << " value " << v.value);
        ByteReader r(v.bytes.data(), v.bytes.size());
        EXPECT_EQ(Read(r, v.form), v.value);
        EXPECT_FALSE(r.HasFailed());
        // Besides the value, the form must take exactly its own bytes; a wrong length would shift
        // everything after it.
        EXPECT_EQ(r.Position(), v.bytes.size());
    }
}

TEST(ByteWriterTest, WritesEveryFormAsItsVectors)
{
    for (const Vector& v : kVectors) {
        // Several byte sequences can stand for one value, but the writer produces just one of
        // them.
        if (!v.canonical)
            continue;
        SCOPED_TRACE(::testing::Message() << FormName(v.form) << " value " << v.value);
        ByteWriter w;
        Write(w, v.form, v.value);
        ASSERT_FALSE(w.HasFailed());
        EXPECT_EQ(Bytes(w.Written().begin(), w.Written().end()), v.bytes);
    }
}

// Every cut-off form fails the reader: zero comes back, the cursor sits at the end and the bytes after
// the cut are never looked at (the reader views a copy that ends at the cut, so ASan would see it).
TEST(ByteReaderTest, TruncatedInputFailsStickily)
{
    for (const Vector& v : kVectors) {
        // Runs through every proper prefix, the empty one included: a four-byte form is tried with
        // 0, 1, 2 and 3 bytes.
        for (std::size_t cut = 0; cut < v.bytes.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << FormName(v.form) << " value " << v.value << " cut " << cut);
            const Bytes prefix(v.bytes.begin(), v.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            ByteReader r(prefix.data(), prefix.size());
            // A failed read gives 0 for the "or none" forms too, not -1. As 0 is also a valid
            // value, only HasFailed tells the two apart.
            EXPECT_EQ(Read(r, v.form), 0);
            EXPECT_TRUE(r.HasFailed());
            EXPECT_EQ(r.Remaining(), 0u);
            // Sticky: later reads that would fit a fresh reader still give nothing.
            r.SetPosition(0);
            // From a cut of 1 on there is a byte at position 0, so moving the cursor back is shown
            // not to clear the failure.
            EXPECT_EQ(r.ReadUInt8(), 0);
            EXPECT_TRUE(r.HasFailed());
        }
    }
}

TEST(ByteReaderTest, FailedReadLeavesEarlierValuesAndStopsLaterOnes)
{
    // The first two bytes give 42. One byte remains, too few for an Int32, and the smart reads
    // that follow would accept it if the failure did not stick.
    const Bytes bytes = {0x00, 0x2A, 0x01};
    ByteReader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.ReadUInt16(), 42);
    EXPECT_EQ(r.ReadInt32(), 0);
    EXPECT_TRUE(r.HasFailed());
    EXPECT_EQ(r.ReadSmart(), 0);
    EXPECT_EQ(r.ReadSmartOrNone(), 0);
    EXPECT_EQ(r.ReadSignedSmart(), 0);
    // Starts with old content to show that a failed read empties the string instead of leaving it.
    std::string s = "old";
    EXPECT_EQ(r.ReadString(s), 0u);
    EXPECT_EQ(s, "");
    // Filled with sevens to show that a failed copy clears the output as well.
    std::uint8_t out[2] = {7, 7};
    EXPECT_FALSE(r.ReadBytes(out, 2));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

TEST(ByteReaderTest, ReadStringForms)
{
    // The count returned is of encoded text bytes, without version byte and terminator. For E9 80
    // 81 00 it is 3, although the text becomes five bytes of UTF-8 and the cursor ends at 4. A
    // missing terminator gives no text, a count of 0 and a cursor at the end. An unknown version
    // also gives no text, but is not a failure and leaves the cursor right after the version byte.
    struct Case {
        Bytes bytes;
        bool versioned;
        std::string text;
        std::size_t taken;     // return value
        std::size_t position;  // cursor afterwards
        bool failed;
    };
    const Case cases[] = {
        {{0x00, 0x41, 0x00}, true, "A", 1, 3, false},
        {{0x01, 0x41, 0x00}, true, "", 0, 1, false},  // unknown version: only the version byte is taken
        {{0x00}, false, "", 0, 1, false},
        {{0x41, 0x42, 0x00, 0x43}, false, "AB", 2, 3, false},
        {{0xE9, 0x80, 0x81, 0x00}, false, "\xC3\xA9\xE2\x82\xAC", 3, 4, false},  // 0x81 vanishes
        {{0x41, 0x7F, 0xE9, 0x42, 0x00}, false, "A\x7F\xC3\xA9" "B", 4, 5, false},   // plain, then converted
        {{0x41, 0x42, 0x43}, false, "", 0, 3, true},                               // plain to the end
        {{0x41, 0x81}, false, "", 0, 2, true},
        {{0x41, 0x42}, false, "", 0, 2, true},                                   // no terminator
        {{0x00}, true, "", 0, 1, true},                                          // version, then nothing
        {{}, false, "", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case with " << c.bytes.size() << " bytes, text " << c.text);
        ByteReader r(c.bytes.data(), c.bytes.size());
        // Each case must replace this, including those that expect an empty text.
        std::string out = "stale";
        EXPECT_EQ(r.ReadString(out, c.versioned), c.taken);
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(r.Position(), c.position);
        EXPECT_EQ(r.HasFailed(), c.failed);
    }
}

// Plain ASCII runs of every length up to three words, ended by a terminator, a converted byte or
// the end of the bytes: the run's end is found at each place within a word.
TEST(ByteReaderTest, ReadStringFindsTheEndOfPlainRunsAnywhere)
{
    for (std::size_t run = 0; run <= 24; ++run) {
        // The -1 stands for no terminator at all.
        for (const int stop : {0x00, 0xE9, -1}) {
            SCOPED_TRACE(::testing::Message() << run << " plain bytes, then " << stop);
            Bytes bytes(run);
            // Odd places hold 0x7F and even ones 0x01 + i, from 0x01 up to 0x17. All are plain and
            // non-zero, and both ends of the plain range occur, where a test of a whole word at
            // once is most easily wrong.
            for (std::size_t i = 0; i < run; ++i)
                bytes[i] = static_cast<std::uint8_t>(i % 2 ? 0x7F : 0x01 + i);
            std::string text(bytes.begin(), bytes.end());
            // A converted byte right after the run: one byte of input becomes two bytes of UTF-8.
            if (stop == 0xE9) {
                bytes.push_back(0xE9);
                text += "\xC3\xA9";
            }
            if (stop >= 0)
                bytes.push_back(0x00);
            // After a terminator this byte must still be there for the next read. Without one it
            // is just more text, and the string runs into the end and fails.
            bytes.push_back(0x41);  // after the string
            ByteReader r(bytes.data(), bytes.size());
            std::string out;
            r.ReadString(out);
            EXPECT_EQ(r.HasFailed(), stop < 0);
            EXPECT_EQ(out, stop < 0 ? "" : text);
            if (stop >= 0) {
                EXPECT_EQ(r.ReadUInt8(), 0x41);
            }
        }
    }
}

TEST(ByteReaderTest, ReadFloatAndBytesAndSkip)
{
    // The first four bytes are 0x3F800000 + 0x00400000, which is 1.5 as a big-endian float. Of the
    // five that follow, two are read and two skipped, so one is left and the second skip of two
    // must fail.
    const Bytes bytes = {0x3F, 0xC0, 0x00, 0x00, 1, 2, 3, 4, 5};
    ByteReader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.ReadFloat(), 1.5f);
    std::uint8_t two[2];
    EXPECT_TRUE(r.ReadBytes(two, 2));
    EXPECT_EQ(two[1], 2);
    EXPECT_TRUE(r.Skip(2));
    EXPECT_EQ(r.Remaining(), 1u);
    EXPECT_FALSE(r.Skip(2));
    EXPECT_TRUE(r.HasFailed());
}

TEST(ByteReaderTest, SetPositionPastEndFails)
{
    const Bytes bytes = {1, 2};
    ByteReader r(bytes.data(), bytes.size());
    // The end itself is a valid position; only 3 lies beyond the two bytes, and the cursor then
    // stays at 2.
    r.SetPosition(2);
    EXPECT_FALSE(r.HasFailed());
    r.SetPosition(3);
    EXPECT_TRUE(r.HasFailed());
    EXPECT_EQ(r.Position(), 2u);
    r.Rewind(1);  // a new record over the same bytes
    // Unlike SetPosition, Rewind clears the failure, and the next read starts at the position it
    // was given.
    EXPECT_FALSE(r.HasFailed());
    EXPECT_EQ(r.ReadUInt8(), 2);
}

TEST(ByteReaderTest, OwnedBufferSurvivesMovesAndCopies)
{
    ByteBuffer buffer(3);
    buffer[0] = 0x12;
    buffer[1] = 0x34;
    buffer[2] = 0x56;
    ByteReader a(std::move(buffer));
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(a.ReadUInt8(), 0x12);
    // Copied after one byte was read and before the move below empties the source, so both readers
    // continue with 0x34 0x56.
    ByteReader b(a);  // deep copy, same position
    ByteReader c(std::move(a));
    EXPECT_EQ(a.Size(), 0u);
    // Different addresses prove that the copy has its own bytes and does not view those of the
    // other reader.
    EXPECT_NE(b.Data(), c.Data());
    EXPECT_EQ(b.ReadUInt16(), 0x3456);
    EXPECT_EQ(c.ReadUInt16(), 0x3456);
    // A reader that was moved from is empty but not failed; it fails only when something is read
    // from it.
    EXPECT_FALSE(a.HasFailed());
    EXPECT_EQ(a.ReadUInt8(), 0);
    EXPECT_TRUE(a.HasFailed());
}

TEST(ByteReaderTest, ResetViewsNewBytesAndReleasesOwned)
{
    ByteBuffer owned(2);
    owned[0] = 0x12;
    owned[1] = 0x34;
    ByteReader r(std::move(owned));
    // Four bytes are asked of a buffer of two, so the reader has failed before Reset has to clear
    // it.
    EXPECT_EQ(r.ReadUInt32(), 0u);
    EXPECT_TRUE(r.HasFailed());
    const Bytes bytes = {0xAB, 0xCD, 0xEF};
    r.Reset(bytes.data(), bytes.size());
    EXPECT_FALSE(r.HasFailed());
    EXPECT_EQ(r.Data(), bytes.data());
    EXPECT_EQ(r.Size(), 3u);
    EXPECT_EQ(r.ReadUInt16(), 0xABCD);
    ByteReader copy(r);  // nothing owned any more: the copy views the same bytes
    EXPECT_EQ(copy.Data(), bytes.data());
    EXPECT_EQ(copy.ReadUInt8(), 0xEF);
    // A null pointer with length zero is accepted as an empty input, and the first read from it
    // fails.
    r.Reset(nullptr, 0);
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_EQ(r.ReadUInt8(), 0);
    EXPECT_TRUE(r.HasFailed());
}

TEST(ByteWriterTest, OutOfRangeValuesAreRefused)
{
    struct Case {
        Form form;
        std::int64_t value;
    };
    // Each value lies one step outside its range: 0 to 32767 for a smart, -1 to 32766 with none,
    // -16384 to 16383 for the signed one. The big forms have no upper case, since INT32_MAX still
    // fits.
    const Case cases[] = {
        {Form::Smart, -1},          {Form::Smart, 32768},          {Form::SmartOrNone, -2},
        {Form::SmartOrNone, 32767}, {Form::SignedSmart, -16385},   {Form::SignedSmart, 16384},
        {Form::BigSmart, -1},       {Form::BigSmartOrNone, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << FormName(c.form) << " value " << c.value);
        ByteWriter w;
        // Gives the position something to hold: it must stay at 1 after both the refused value and
        // the later byte.
        w.WriteUInt8(9);
        Write(w, c.form, c.value);
        EXPECT_TRUE(w.HasFailed());
        w.WriteUInt8(1);
        EXPECT_EQ(w.Position(), 1u);
    }
}

// 127 is the last count that fits in one byte, and 128 the first that takes two.
TEST(ByteWriterTest, SmartCountEdges)
{
    ByteWriter w;
    w.WriteSmartCount(127);
    w.WriteSmartCount(128);
    EXPECT_EQ(Bytes(w.Written().begin(), w.Written().end()), (Bytes{0x7F, 0x80, 0x80}));
}

TEST(ByteWriterTest, FixedWriterRefusesOverrunStickily)
{
    // After the Int32 one byte is free, so a UInt16 does not fit. The fifth byte is still 0 at the
    // end, so not even half of the value was written.
    ByteWriter w = ByteWriter::Fixed(5);
    w.WriteInt32(0x01020304);
    EXPECT_EQ(w.Remaining(), 1u);
    w.WriteUInt16(0xAAAA);  // does not fit
    EXPECT_TRUE(w.HasFailed());
    w.WriteUInt8(0xBB);  // would fit, but the message is already bad
    // Ignored after a failure: the position stays at 4, and the next write cannot overwrite the
    // start.
    w.SetPosition(0);
    w.WriteUInt8(0xCC);
    EXPECT_EQ(w.Position(), 4u);
    EXPECT_EQ(Bytes(w.Buffer().begin(), w.Buffer().end()), (Bytes{1, 2, 3, 4, 0}));
}

TEST(ByteWriterTest, StringsAreAllOrNothing)
{
    // "é" versioned needs 3 bytes: the version, 0xE9 and the terminator.
    ByteWriter fits = ByteWriter::Fixed(3);
    fits.WriteStringCp1252("\xC3\xA9", true);
    EXPECT_FALSE(fits.HasFailed());
    EXPECT_EQ(Bytes(fits.Written().begin(), fits.Written().end()), (Bytes{0x00, 0xE9, 0x00}));
    EXPECT_EQ(text::EncodedStringSize("\xC3\xA9", true), 3u);

    // One byte short. The writer must notice before it writes anything, so the position is still
    // 0.
    ByteWriter tooSmall = ByteWriter::Fixed(2);
    tooSmall.WriteStringCp1252("\xC3\xA9", true);
    EXPECT_TRUE(tooSmall.HasFailed());
    EXPECT_EQ(tooSmall.Position(), 0u);

    // Writes the UTF-8 bytes unconverted, two plus a terminator, which fills the buffer. Even an
    // empty string then fails, because its terminator needs a byte.
    ByteWriter raw = ByteWriter::Fixed(3);
    raw.WriteCString("\xC3\xA9");
    EXPECT_EQ(Bytes(raw.Written().begin(), raw.Written().end()), (Bytes{0xC3, 0xA9, 0x00}));
    raw.WriteCString("");
    EXPECT_TRUE(raw.HasFailed());

    ByteWriter plain;
    plain.WriteStringCp1252("\xC3\xA9", false);
    // The euro sign becomes 0x80, and the four-byte character, which Windows-1252 lacks, becomes
    // two question marks. The literal is split because the letter A is a hex digit and would
    // extend the escape before it. Neither string has a version byte in front.
    plain.WriteStringCp1252(std::string_view("\xE2\x82\xAC" "A\xF0\x9F\x98\x80", 8), false);
    EXPECT_EQ(Bytes(plain.Written().begin(), plain.Written().end()),
              (Bytes{0xE9, 0x00, 0x80, 0x41, '?', '?', 0x00}));
}

TEST(ByteWriterTest, WriteBytesCopiesWhatFits)
{
    const std::uint8_t source[6] = {1, 2, 3, 4, 5, 6};
    ByteWriter fixed = ByteWriter::Fixed(4);
    fixed.WriteUInt8(0);
    // Three of the six bytes fit after the first write. A short copy is reported by the count and
    // is not a failure, unlike a number that does not fit.
    EXPECT_EQ(fixed.WriteBytes(source, 6), 3u);
    EXPECT_FALSE(fixed.HasFailed());
    EXPECT_EQ(Bytes(fixed.Written().begin(), fixed.Written().end()), (Bytes{0, 1, 2, 3}));

    ByteWriter growable;
    EXPECT_EQ(growable.WriteBytes(source, 6), 6u);
    EXPECT_EQ(growable.WriteBytes(source, 0), 0u);
    EXPECT_EQ(growable.Position(), 6u);
}

TEST(ByteWriterTest, GrowableWriterKeepsEverythingAcrossGrowth)
{
    // Starts with room for one byte, so even the first Int32 makes the buffer grow.
    ByteWriter w = ByteWriter::Growable(1);
    for (int i = 0; i < 1000; ++i)
        w.WriteInt32(i);
    ASSERT_EQ(w.Position(), 4000u);
    // The reader views the writer's own bytes, so everything is read before ReleaseBuffer takes
    // the buffer away.
    ByteReader r(w.Written());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(r.ReadInt32(), i);
    ByteBuffer taken = w.ReleaseBuffer();
    // The released buffer may be larger than what was written, so its size is no measure of the
    // content.
    EXPECT_GE(taken.Size(), 4000u);
    EXPECT_EQ(w.Position(), 0u);
}

// Random sequences of every form, written and read back: through a growable writer, and through a
// fixed writer sized exactly, which must end full and unfailed.
TEST(ByteReaderWriterTest, RandomRoundTrip)
{
    // A fixed seed repeats the same sequence on each run with the same library, so a failing item
    // number can be found again.
    std::mt19937_64 rng(0x5EED1234);
    auto uniform = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    // Small values are drawn often so both lengths of every smart form are hit.
    auto draw = [&](Form f) -> std::int64_t {
        // Drawn evenly over its whole range, a smart would take one byte only once in 256 times,
        // and a big smart two bytes once in 65536.
        const bool small = uniform(0, 1) == 0;
        switch (f) {
        case Form::UInt8: return uniform(0, 255);
        case Form::Int8: return uniform(-128, 127);
        case Form::UInt16: case Form::UInt16LE: return uniform(0, 65535);
        case Form::Int16: return uniform(-32768, 32767);
        case Form::UInt24: return uniform(0, 0xFFFFFF);
        case Form::Int32: return uniform(INT32_MIN, INT32_MAX);
        case Form::UInt32: case Form::UInt32LE: return uniform(0, UINT32_MAX);
        // The unsigned forms use the signed range too: Write and Read pass the bits through, so
        // every pattern can occur.
        case Form::Int64: case Form::UInt64: case Form::UInt64LE: return uniform(INT64_MIN, INT64_MAX);
        case Form::Smart: return small ? uniform(0, 127) : uniform(128, 32767);
        case Form::SmartOrNone: return small ? uniform(-1, 126) : uniform(127, 32766);
        case Form::SignedSmart: return small ? uniform(-64, 63) : uniform(-16384, 16383);
        case Form::BigSmart: return small ? uniform(0, 32767) : uniform(32768, INT32_MAX);
        case Form::BigSmartOrNone: return small ? uniform(-1, 32766) : uniform(32767, INT32_MAX);
        }
        return 0;
    };
    // For a string the form and value are only placeholders, and isString decides which fields
    // count.
    struct Item {
        Form form;
        std::int64_t value;
        std::string text;  // for strings
        bool versioned;
        bool isString;
    };
    std::vector<Item> items;
    constexpr int kFormCount = static_cast<int>(Form::BigSmartOrNone) + 1;
    for (int i = 0; i < 20000; ++i) {
        // Both bounds are included, so there are 18 equally likely picks: the 17 forms and the
        // string.
        const int pick = static_cast<int>(uniform(0, kFormCount));  // kFormCount stands for a string
        if (pick == kFormCount) {
            std::string s;
            const int length = static_cast<int>(uniform(0, 12));
            // Only printable characters are used, so no zero byte can end the string early.
            for (int k = 0; k < length; ++k)
                s.push_back(static_cast<char>(uniform(0x20, 0x7E)));
            if (uniform(0, 1))
                s += "\xC3\xA9\xE2\x82\xAC";  // é and the euro sign survive the round trip
            items.push_back({Form::UInt8, 0, s, uniform(0, 1) == 1, true});
        } else {
            const Form f = static_cast<Form>(pick);
            items.push_back({f, draw(f), {}, false, false});
        }
    }
    auto writeAll = [&](ByteWriter& w) {
        for (const Item& item : items) {
            if (item.isString)
                w.WriteStringCp1252(item.text, item.versioned);
            else
                Write(w, item.form, item.value);
        }
    };
    ByteWriter growable;
    writeAll(growable);
    ASSERT_FALSE(growable.HasFailed());
    // Sized to the byte from the first pass: one byte more would fail the writer, and one fewer
    // would show up in Remaining.
    ByteWriter fixed = ByteWriter::Fixed(growable.Position());
    writeAll(fixed);
    ASSERT_FALSE(fixed.HasFailed());
    EXPECT_EQ(fixed.Remaining(), 0u);

    ByteReader r(growable.Written());
    // Reused for all strings, so each read has to replace the previous text.
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.isString) {
            r.ReadString(text, item.versioned);
            // Stops at the first mismatch, because a misread item shifts all that follow and their
            // errors would say nothing.
            ASSERT_EQ(text, item.text) << "item " << i;
        } else {
            ASSERT_EQ(Read(r, item.form), item.value) << "item " << i << " " << FormName(item.form);
        }
    }
    EXPECT_FALSE(r.HasFailed());
    EXPECT_EQ(r.Remaining(), 0u);
}

}  // namespace
}  // namespace kor::io

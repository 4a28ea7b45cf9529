// The protocol readers, the scheduled reader and the transform block against the byte vectors of
// their wire forms.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/Readers.h"
#include "game/forgeline5/net/ScheduledReader.h"

#include "game/forgeline5/config/ValueTypeHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds a payload in a buffer with eight spare bytes of capacity, so the content ends before the
// storage does.
struct BufferOver {
    explicit BufferOver(const Bytes& bytes) : buffer(bytes.size() + 8) { buffer.Assign(bytes); }
    Buffer buffer;
};

TEST(ReadersTest, AssignCopiesEverySizeAndStartsAFreshRecord)
{
    Buffer buffer(32);
    // Sizes stop at 24 of the 32 bytes of capacity, so the byte just past the content, checked
    // below, is still inside the storage.
    for (std::size_t size = 0; size <= 24; ++size) {
        SCOPED_TRACE(::testing::Message() << size << " bytes");
        // The fill makes a stray write visible: the content runs from 0x40 to 0x57 and cannot be
        // mistaken for 0xEE or for the 1s of the previous record.
        std::fill_n(buffer.Storage(), buffer.Capacity(), std::uint8_t{0xEE});
        buffer.Assign(Bytes(3, 1));
        buffer.Skip(5);  // fails the previous record
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(0x40 + i);
        buffer.Assign(bytes);
        EXPECT_FALSE(buffer.HasFailed());
        EXPECT_EQ(buffer.Position(), 0u);
        ASSERT_EQ(buffer.Size(), size);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.Storage()));
        // The previous record left 1 in the first three bytes, so sizes 0 to 2 find a 1 here and
        // larger ones the fill.
        EXPECT_EQ(buffer.Storage()[size], size < 3 ? 1 : 0xEE);  // nothing written past the content
    }
}

TEST(ReadersTest, SmartIdsAndStrings)
{
    struct SmartCase {
        Bytes bytes;
        std::int32_t value;
        std::size_t consumed;
    };
    // A clear top bit means two bytes, where 0x7FFF stands for -1 and 0x7FFE is the largest value.
    // A set top bit means four bytes with that bit removed, so 0x80000005 is 5 and 0xFFFFFFFF is
    // 2147483647.
    const SmartCase smarts[] = {{{0x7F, 0xFF}, -1, 2},
                                {{0x7F, 0xFE}, 32766, 2},
                                {{0x80, 0x00, 0x00, 0x05}, 5, 4},
                                {{0xFF, 0xFF, 0xFF, 0xFF}, 2147483647, 4}};
    for (const SmartCase& c : smarts) {
        BufferOver b(c.bytes);
        EXPECT_EQ(b.buffer.ReadSmartId(), c.value);
        EXPECT_EQ(b.buffer.Position(), c.consumed);
    }

    // With the second argument true a flag byte comes first. A 1 means no string: the old text is
    // cleared and only the flag is consumed. A 0 is followed by the string, and the position then
    // counts flag, text and terminator: 1 + 2 + 1 = 4.
    std::string out = "old";
    BufferOver flagOne({1, 'a', 0});
    EXPECT_EQ(flagOne.buffer.ReadString(out, true), 0u);
    EXPECT_EQ(out, "");
    EXPECT_EQ(flagOne.buffer.Position(), 1u);
    BufferOver flagZero({0, 'a', 'b', 0});
    EXPECT_EQ(flagZero.buffer.ReadString(out, true), 2u);
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(flagZero.buffer.Position(), 4u);

    struct TextCase {
        Bytes bytes;
        std::string text;
    };
    // Single bytes become UTF-8: 0x80 is the euro sign and 0xE9 an e with acute accent, while 0x81
    // has no character and adds nothing. The terminator is consumed in each case.
    const TextCase texts[] = {{{0x80, 0}, "\xE2\x82\xAC"}, {{0x81, 0}, ""}, {{0xE9, 0}, "\xC3\xA9"}, {{0}, ""}};
    for (const TextCase& c : texts) {
        BufferOver b(c.bytes);
        out = "old";
        b.buffer.ReadStringInto(out);
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(b.buffer.Position(), c.bytes.size());
    }
    // A string whose terminator is not in the payload fails the reader instead of reading on.
    BufferOver cut({'a', 'b'});
    cut.buffer.ReadStringInto(out);
    EXPECT_TRUE(cut.buffer.HasFailed());
}

TEST(ReadersTest, BitsFloatsAndMarkup)
{
    // The bits are 00000010 10000000, taken from the highest down. Three bits from position 6 are
    // 1, 0 and, across the byte boundary, 1, which makes 5. FinishBits then rounds bit position 9
    // up to byte 2.
    BufferOver bits({0x02, 0x80});
    BitReader reader(bits.buffer);
    reader.SetBitPosition(6);
    EXPECT_EQ(reader.ReadBits(3), 5u);
    EXPECT_EQ(reader.GetBitPosition(), 9u);
    reader.FinishBits();
    EXPECT_EQ(bits.buffer.Position(), 2u);
    reader.SetBitPosition(0);
    EXPECT_EQ(reader.ReadBits(16), 0x0280u);
    // All 16 bits are used, so one more gives 0 and fails the underlying buffer.
    EXPECT_EQ(reader.ReadBits(1), 0u);
    EXPECT_TRUE(bits.buffer.HasFailed());

    // Big-endian IEEE floats: 0x3F800000 is 1 and 0xC0000000 is -2.
    BufferOver floats({0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0});
    float triple[3];
    floats.buffer.ReadFloatTriple(triple);
    EXPECT_EQ(triple[0], 1.0f);
    EXPECT_EQ(triple[1], -2.0f);
    EXPECT_EQ(triple[2], 0.0f);
    EXPECT_EQ(floats.buffer.Position(), 12u);

    // Only the angle brackets are replaced; complete two-byte and three-byte UTF-8 sequences pass
    // through unchanged.
    std::string out;
    text::EscapeMarkup(out, "a<b>");
    EXPECT_EQ(out, "a<lt>b<gt>");
    out.clear();
    text::EscapeMarkup(out, "\xC3\xA9\xE2\x82\xAC!");
    EXPECT_EQ(out, "\xC3\xA9\xE2\x82\xAC!");
    out.clear();
    // A cut sequence gives nothing for its lead byte; the next byte counts on its own (7 bits).
    text::EscapeMarkup(out, "x\xE2\x82");
    EXPECT_EQ(out, "x\x02");
    // The length of 9 is given because the text contains a NUL, at which a plain literal would
    // end. The stray 0x85 keeps its low 7 bits and becomes 0x05.
    out.clear();
    // Plain runs around a NUL (dropped), a stray continuation byte and brackets.
    text::EscapeMarkup(out, std::string_view("ab\0c\x85z<>q", 9));
    EXPECT_EQ(out, "abc\x05z<lt><gt>q");
}

TEST(ReadersTest, TypedValues)
{
    config::MakeValueTypeHandlers();
    // Only id 7 has a type; a null handler is how the lookup reports an unknown id.
    const VarTypeLookup lookup = [](std::int32_t id) { return id == 7 ? config::GetValueTypeHandler(0) : nullptr; };
    BufferOver known({0, 7, 0xFF, 0xFF, 0xFF, 0xFE});
    VarValue value;
    ReadValue(value, known.buffer, lookup);
    EXPECT_EQ(value.id, 7);
    EXPECT_EQ(value.value.GetInt32(), -2);
    EXPECT_FALSE(known.buffer.HasFailed());
    BufferOver unknown({0, 8, 1, 2, 3, 4});
    // The same value object is used again, so this also shows that the -2 of the first read is
    // cleared. The id is kept, but the reader fails.
    ReadValue(value, unknown.buffer, lookup);
    EXPECT_EQ(value.id, 8);
    EXPECT_TRUE(value.value.IsEmpty());
    EXPECT_TRUE(unknown.buffer.HasFailed());
}

TEST(ScheduledReaderTest, EveryKindOfEveryWidth)
{
    struct Case {
        std::uint8_t kind;
        std::uint32_t byteFrom0, byteFrom128, ushort, medium, integer;
        Bytes block;
    };
    // Bytes: 0x00 | 0x80 | 12 34 | 01 02 03 | 01 02 03 04 | 01 02 03
    const Case cases[] = {
        {0, 0x00, 0x80, 0x1234, 0x010203, 0x01020304, {0x01, 0x02, 0x03}},
        {1, 0x80, 0x00, 0x3412, 0x030201, 0x04030201, {0x03, 0x02, 0x01}},
        {2, 0x00, 0x80, 0x12B4, 0x010302, 0x03040102, {0x81, 0x82, 0x83}},
        {3, 0x80, 0x00, 0x3492, 0x020103, 0x02010403, {0x83, 0x82, 0x81}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        BufferOver source({0xAA, 0x00, 0x80, 0x12, 0x34, 1, 2, 3, 1, 2, 3, 4, 1, 2, 3, 0x77});
        // Starting behind the 0xAA shows that the reader takes over the buffer's position instead
        // of beginning at 0.
        source.buffer.SetPosition(1);
        ScheduledReader reader(source.buffer);
        // Six scheduled reads use six kinds; the seventh must still be there after the plain read.
        const std::uint8_t kinds[7] = {c.kind, c.kind, c.kind, c.kind, c.kind, c.kind, 0};
        reader.SetSchedule(kinds);
        EXPECT_EQ(reader.ReadByte(), c.byteFrom0);
        EXPECT_EQ(reader.ReadByte(), c.byteFrom128);
        EXPECT_EQ(reader.ReadUShort(), c.ushort);
        EXPECT_EQ(reader.ReadMedium(), c.medium);
        EXPECT_EQ(reader.ReadInt(), c.integer);
        Bytes block(3);
        reader.ReadBytes(block.data(), 3);
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(reader.Reader().ReadUInt8(), 0x77);  // a plain read takes no kind
        EXPECT_EQ(reader.GetSchedule().size(), 1u);
        // Finish hands the position back to the buffer: 1 skipped, 14 scheduled and 1 plain byte
        // make 16.
        reader.Finish();
        EXPECT_EQ(source.buffer.Position(), 16u);
    }
    // Negated and 128- bytes of the edge values; a signed short.
    BufferOver edge({0x00, 0x80, 0x00, 0xFF, 0xFE});
    ScheduledReader reader(edge.buffer);
    // One kind per read: -0 is 0, 128 - 128 is 0, 0 + 128 is 128, and the plain short 0xFFFE is
    // -2. Kind 9 is the unknown one.
    const std::uint8_t kinds[] = {2, 3, 1, 0, 9};
    reader.SetSchedule(kinds);
    EXPECT_EQ(reader.ReadByte(), 0);
    EXPECT_EQ(reader.ReadByte(), 0);
    EXPECT_EQ(reader.ReadByte(), 128);
    EXPECT_EQ(reader.ReadShort(), -2);
    // An unknown kind reads nothing; a read past the payload fails.
    EXPECT_EQ(reader.ReadInt(), 0u);
    EXPECT_FALSE(reader.Reader().HasFailed());
    EXPECT_EQ(reader.ReadByte(), 0);  // the schedule is used up
    EXPECT_TRUE(reader.Reader().HasFailed());
    // After Finish the reader's failure shows on the buffer too.
    reader.Finish();
    EXPECT_TRUE(edge.buffer.HasFailed());
}

TEST(ScheduledReaderTest, RepeatedEntriesRestoreTheSchedule)
{
    BufferOver source({0x10, 0x20, 0x30, 0x40});
    ScheduledReader reader(source.buffer);
    const std::uint8_t kinds[] = {1, 0};
    reader.SetSchedule(kinds);
    std::vector<std::uint8_t> firsts;
    for (int entry = 0; entry < 2; ++entry) {
        // The schedule is saved before the entry uses it and put back afterwards, while the
        // payload position keeps moving. Both entries thus begin with kind 1: 0x10 gives 0x90 and
        // 0x30 gives 0xB0.
        const auto saved = reader.GetSchedule();
        firsts.push_back(reader.ReadByte());
        reader.ReadByte();
        reader.SetSchedule(saved);
    }
    EXPECT_EQ(firsts, (std::vector<std::uint8_t>{0x90, 0xB0}));
}

TEST(ScheduledReaderTest, TransformBlocksAndCoordinateText)
{
    struct Case {
        Bytes bytes;
        Transform expected;
    };
    Transform identityScaled;
    identityScaled.scale[0] = identityScaled.scale[1] = identityScaled.scale[2] = 2.0f;
    Transform rotated;
    rotated.rotation[0] = -1.0f;
    rotated.rotation[1] = rotated.rotation[2] = 0.0f;
    rotated.rotation[3] = 32767.0f / 32768.0f;
    rotated.translation[1] = -3.0f;
    rotated.scale[2] = 0.5f;
    // The first byte holds flags for the parts that follow, in the order rotation, translation,
    // scale; absent parts keep their defaults. In 0x85, 0x01 brings four rotation shorts in units
    // of 1/32768, 0x04 the second translation (0xFFFD is -3) and 0x80 the third scale in units of
    // 1/128 (0x0040 is 0.5). With 0x10 one scale, 0x0100 or 2.0, serves all three axes.
    const Case cases[] = {
        {{0x00}, Transform{}},
        {{0xF0, 0x01, 0x00}, identityScaled},  // 0x10 wins over 0xE0: one value
        {{0x85, 0x80, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFD, 0x00, 0x40}, rotated},
    };
    for (const Case& c : cases) {
        BufferOver b(c.bytes);
        Transform t;
        ReadTransform(t, b.buffer);
        EXPECT_EQ(b.buffer.Position(), c.bytes.size());
        EXPECT_FALSE(b.buffer.HasFailed());
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(t.rotation[i], c.expected.rotation[i]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(t.translation[i], c.expected.translation[i]);
            EXPECT_FLOAT_EQ(t.scale[i], c.expected.scale[i]);
        }
    }
    std::string text;
    // Each coordinate is split by 512 and then by 64: 3300000 is 6445 x 512 + 160, and 6445 is 100
    // x 64 + 45. Likewise 3200100 gives 97, 42 and a rest of 100.
    game::CoordFine::Format({1, 3300000.0f, 120.0f, 3200100.0f}, text);
    EXPECT_EQ(text, "1,100,97,45,42 (+160,+100,Y=120)");
}

}  // namespace
}  // namespace kor::net

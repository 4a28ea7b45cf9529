/*
 * Checks the component message encoders byte for byte against bodies built by a small chained
 * writer. The writer builds its bytes without calling the encoders, so a field in the wrong order,
 * width or byte order shows as a differing byte. One test walks four rows of ids, sub-indexes and
 * values through the encoders, then checks the option opcodes; the other feeds overlong texts and
 * checks sizes and tails.
 */
#include "ui/ComponentMessages.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kor::ui {
namespace {

// An independent writer: each field appended in the order and byte order the message names.
struct FieldWriter {
    std::vector<std::uint8_t> bytes;
    // Keeps the low 8 bits, so the wider writers can pass shifted values unmasked.
    FieldWriter& U8(std::uint32_t v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
        return *this;
    }
    FieldWriter& Be16(std::uint32_t v) { return U8(v >> 8).U8(v); }
    FieldWriter& Le16(std::uint32_t v) { return U8(v).U8(v >> 8); }
    FieldWriter& Be32(std::uint32_t v) { return U8(v >> 24).U8(v >> 16).U8(v >> 8).U8(v); }
    FieldWriter& Le32(std::uint32_t v) { return U8(v).U8(v >> 8).U8(v >> 16).U8(v >> 24); }
    // Sub-index high byte, low byte + 128; packed id bits 8-15, 0-7, 24-31, 16-23.
    FieldWriter& SubAndMixedId(std::uint32_t sub, std::uint32_t id)
    {
        // Sub 0x1234 with id 0x12345678 gives 12 b4 56 78 12 34. The + 128 wraps within its byte:
        // sub 0xffff gives ff 7f.
        return U8(sub >> 8).U8((sub & 0xff) + 128).U8(id >> 8).U8(id).U8(id >> 24).U8(id >> 16);
    }
    FieldWriter& Text(const std::string& latin)
    {
        bytes.insert(bytes.end(), latin.begin(), latin.end());
        return U8(0);
    }
};

// Turns a fixed-size body into a vector, the type the writer holds, so that EXPECT_EQ can compare
// the two.
template <std::size_t N>
std::vector<std::uint8_t> BodyOf(const std::array<std::uint8_t, N>& body)
{
    return {body.begin(), body.end()};
}

TEST(ComponentMessagesTest, BodiesMatchAFieldByFieldWriter)
{
    const std::int32_t ids[] = {0, 0x12345678, -1, static_cast<std::int32_t>(0xfffe0001)};
    const std::int32_t subs[] = {-1, 0, 0x1234, 0xff};
    const std::int32_t values[] = {std::numeric_limits<std::int32_t>::min(), -1, 0, 0x01020304};
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        const std::uint32_t id = static_cast<std::uint32_t>(ids[i]);
        // Sub-indexes travel as 16 bits, so -1 is expected as 0xffff.
        const std::uint32_t sub = static_cast<std::uint32_t>(subs[i]) & 0xffff;
        const std::uint32_t value = static_cast<std::uint32_t>(values[i]);
        const std::int32_t flag = static_cast<std::int32_t>(i & 1);
        SCOPED_TRACE(i);
        EXPECT_EQ(BodyOf(EncodeOptionMessage(values[i], ids[i], subs[i])),
                  FieldWriter().Be16(value & 0xffff).Le32(id).Be16(sub).bytes);
        // The value goes out as its negated low byte: -1 gives 0x100 - 0xff = 1, and 0x01020304
        // gives 0xfc. The UTF-8 euro sign becomes the single byte 0x80.
        EXPECT_EQ(EncodeOptionTextMessage(ids[i], subs[i], static_cast<std::int32_t>(i) + 1, "Use \xe2\x82\xac", values[i]),
                  FieldWriter()
                      .U8(sub >> 8)
                      .U8((sub & 0xff) + 128)
                      .U8(0x100 - (value & 0xff))
                      .U8(static_cast<std::uint32_t>(i) + 1 + 128)
                      .Le32(id)
                      .Text("Use \x80")
                      .bytes);
        EXPECT_EQ(BodyOf(EncodeValueMessage(ids[i], subs[i], values[i], flag)),
                  FieldWriter()
                      .SubAndMixedId(sub, id)
                      .Be32(value)
                      .U8(128 - static_cast<std::uint32_t>(flag))
                      .bytes);
        EXPECT_EQ(EncodeInputTextMessage(ids[i], subs[i], "caf\xc3\xa9"), FieldWriter().Le32(id).Text("caf\xe9").Le16(sub).bytes);
        // The four numbers leave in the order 3, 0, 2, 1, each with its own byte order. A first
        // number of 0x01020304 is written 02 01 04 03.
        const std::array<std::int32_t, 4> card = {values[i], 7, values[(i + 1) % 4], values[(i + 2) % 4]};
        EXPECT_EQ(BodyOf(EncodeCardEventMessage(ids[i], subs[i], card)),
                  FieldWriter()
                      .SubAndMixedId(sub, id)
                      .Le32(static_cast<std::uint32_t>(card[3]))
                      .U8(value >> 16)
                      .U8(value >> 24)
                      .U8(value)
                      .U8(value >> 8)
                      .Be32(static_cast<std::uint32_t>(card[2]))
                      .Le32(7)
                      .bytes);
        EXPECT_EQ(BodyOf(EncodeContinueMessage(ids[i], subs[i])), FieldWriter().Be32(id).Le16(sub).bytes);
    }
    // Indexed by option, 0 to 11; both ends of the range expect opcode 0.
    const std::uint16_t opcodes[] = {0, 83, 13, 34, 106, 44, 110, 2, 16, 100, 18, 0};
    for (std::int32_t option = 0; option <= 11; ++option)
        EXPECT_EQ(OptionMessageOpcode(option), opcodes[option]);
}

// Texts are cut to what the one- and two-byte length fields hold, the terminating zero kept.
TEST(ComponentMessagesTest, TextsAreCutToTheirLengthField)
{
    const std::vector<std::uint8_t> option = EncodeOptionTextMessage(1, 2, 3, std::string(300, 'a'), 0);
    EXPECT_EQ(option.size(), kMaxOptionTextBody);
    EXPECT_EQ(option.back(), 0);
    EXPECT_EQ(option[option.size() - 2], 'a');
    // The sub-index 0x0102 has two different bytes, so the tail 00 02 01 also proves its byte
    // order after the cut.
    const std::vector<std::uint8_t> input = EncodeInputTextMessage(1, 0x0102, std::string(70000, 'b'));
    ASSERT_EQ(input.size(), kMaxInputTextBody);
    EXPECT_EQ(input[input.size() - 3], 0);  // the zero, then the sub-index
    EXPECT_EQ(input[input.size() - 2], 0x02);
    // A text that fits is not cut: id, 100 characters, zero and sub-index make 107 bytes.
    EXPECT_EQ(EncodeInputTextMessage(1, 2, std::string(100, 'c')).size(), 4u + 100u + 1u + 2u);
}

}  // namespace
}  // namespace kor::ui

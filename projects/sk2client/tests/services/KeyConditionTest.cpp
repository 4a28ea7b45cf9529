/*
 * Decodes key and mouse conditions from bytes, evaluates them against made-up input and writes
 * them back. The first byte picks the kind and the rest is that kind's payload: a mouse button
 * with held keys, a key press with modifiers, or a set of held keys. Evaluate gets the press, the
 * key records with a count, and the held state separately, so a test can leave out what a kind
 * does not need. Bad input must give no condition at all, never a partly filled one.
 */
#include "sk2client/services/KeyCondition.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The reader ends with this call, and so do bytes passed as a braced list once the caller's
// statement is over, so the condition has to keep its own copy of what it read.
std::unique_ptr<KeyCondition> DecodeBytes(const Bytes& bytes, std::size_t* consumed = nullptr)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    auto condition = KeyCondition::Decode(reader);
    if (consumed)
        *consumed = reader.Position();
    return condition;
}

struct Input {
    // All keys start as not held. State hands out a pointer to this array, so the Input must
    // outlive the state made from it.
    std::array<std::uint8_t, 256> held{};
    KeyConditionState State(std::uint32_t modifiers = 0) const { return {held.data(), modifiers}; }
};

// These are the payload bytes 0x51 and 0x30 in decimal; the held array is indexed by the same
// codes.
constexpr std::int32_t kShiftKey = 81;
constexpr std::int32_t kKeyA = 48;

TEST(KeyCondition, MouseButtonWithoutPress)
{
    // After the kind come the button, the minimum count and the number of held keys. Button 0xFF
    // asks for no press, so passing one makes the condition false.
    const auto condition = DecodeBytes({0x00, 0xFF, 0x00, 0x00});
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->GetKind(), 0u);
    const Input input;
    const KeyConditionPress press{0, 1};
    EXPECT_TRUE(condition->Evaluate(nullptr, {}, 0, input.State()));
    EXPECT_FALSE(condition->Evaluate(&press, {}, 0, input.State()));
}

TEST(KeyCondition, MouseButtonWithHeldKeys)
{
    const auto condition = DecodeBytes({0x00, 0x00, 0x01, 0x01, 0x51});
    ASSERT_NE(condition, nullptr);
    Input input;
    const KeyConditionPress left{0, 1};
    EXPECT_FALSE(condition->Evaluate(&left, {}, 0, input.State()));  // Shift not held
    input.held[kShiftKey] = 1;
    EXPECT_TRUE(condition->Evaluate(&left, {}, 0, input.State(KeyConditionState::kShift)));
    // With the Windows key the left press counts as button 2.
    EXPECT_FALSE(condition->Evaluate(&left, {}, 0, input.State(KeyConditionState::kWindowsKey)));
    EXPECT_FALSE(condition->Evaluate(nullptr, {}, 0, input.State()));

    // The same shift seen from the other side: button 0 satisfies a condition for 2, and below
    // button 3 satisfies one for 5.
    const auto right = DecodeBytes({0x00, 0x02, 0x01, 0x00});
    EXPECT_TRUE(right->Evaluate(&left, {}, 0, input.State(KeyConditionState::kWindowsKey)));
    const auto five = DecodeBytes({0x00, 0x05, 0x01, 0x00});
    const KeyConditionPress third{3, 1};
    EXPECT_TRUE(five->Evaluate(&third, {}, 0, input.State(KeyConditionState::kWindowsKey)));
}

TEST(KeyCondition, MinimumCountAboveOneNeverMatchesRecordedPresses)
{
    // The third byte asks for a count of 2. A press carrying 1 falls short; one carrying 2 is
    // enough.
    const auto condition = DecodeBytes({0x00, 0x00, 0x02, 0x00});
    const Input input;
    const KeyConditionPress press{0, 1};
    EXPECT_FALSE(condition->Evaluate(&press, {}, 0, input.State()));
    const KeyConditionPress doubled{0, 2};
    EXPECT_TRUE(condition->Evaluate(&doubled, {}, 0, input.State()));
}

TEST(KeyCondition, KeyPressNeedsExactModifiers)
{
    const auto condition = DecodeBytes({0x01, 0x30, 0x04});
    ASSERT_NE(condition, nullptr);
    const Input input;
    const std::vector<KeyConditionKeyRecord> records = {
        {kKeyA, KeyConditionState::kCtrl | KeyConditionState::kShift},
        {kKeyA, KeyConditionState::kCtrl},
    };
    // With a count of 1 only the Ctrl+Shift record is looked at, and the extra Shift rules it out.
    // A count of 2 reaches the plain Ctrl record, which matches.
    EXPECT_FALSE(condition->Evaluate(nullptr, records, 1, input.State()));
    EXPECT_TRUE(condition->Evaluate(nullptr, records, 2, input.State()));
    EXPECT_FALSE(condition->Evaluate(nullptr, records, 0, input.State()));
    // A count beyond the records examines only what is there.
    EXPECT_TRUE(condition->Evaluate(nullptr, records, 1000, input.State()));
    // The span holds just the Ctrl+Shift record, so the large count must not reach the matching
    // one behind it.
    EXPECT_FALSE(condition->Evaluate(nullptr, std::span(records).first(1), 1000, input.State()));
}

TEST(KeyCondition, KeysHeld)
{
    const auto empty = DecodeBytes({0x02, 0x00});
    ASSERT_NE(empty, nullptr);
    Input input;
    // With no keys to check the condition holds, even without a held array.
    EXPECT_TRUE(empty->Evaluate(nullptr, {}, 0, input.State()));
    EXPECT_TRUE(empty->Evaluate(nullptr, {}, 0, KeyConditionState{}));

    const auto two = DecodeBytes({0x02, 0x02, 0x30, 0x51});
    EXPECT_FALSE(two->Evaluate(nullptr, {}, 0, input.State()));
    input.held[kKeyA] = 1;
    EXPECT_FALSE(two->Evaluate(nullptr, {}, 0, input.State()));
    input.held[kShiftKey] = 1;
    EXPECT_TRUE(two->Evaluate(nullptr, {}, 0, input.State()));
    EXPECT_FALSE(two->Evaluate(nullptr, {}, 0, KeyConditionState{}));  // no held array

    // The constructor starts after the kind byte: a count of one, then key 0x30. It must leave
    // 0x99 unread for whatever follows.
    const Bytes payload = {0x01, 0x30, 0x99};
    io::ByteReader reader(payload.data(), payload.size());
    const KeysHeldCondition direct(reader);
    EXPECT_EQ(direct.GetKeys(), std::vector<std::int32_t>{0x30});
    EXPECT_EQ(reader.Position(), 2u);
}

TEST(KeyCondition, UnknownKindsAndTruncatedPayloads)
{
    std::size_t consumed = 0;
    EXPECT_EQ(DecodeBytes({0x07, 0x01, 0x02}, &consumed), nullptr);
    // Only the kind byte is consumed, as the length of an unknown payload cannot be known.
    EXPECT_EQ(consumed, 1u);
    // Each entry ends before its kind is complete. The fourth promises three keys and has two; the
    // last promises 255 and has one.
    const Bytes truncated[] = {{}, {0x00}, {0x00, 0xFF, 0x00}, {0x00, 0x00, 0x00, 0x03, 0x01, 0x02},
                               {0x01, 0x30}, {0x02}, {0x02, 0xFF, 0x01}};
    for (const Bytes& bytes : truncated) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        io::ByteReader reader(bytes.data(), bytes.size());
        EXPECT_EQ(KeyCondition::Decode(reader), nullptr);
        EXPECT_TRUE(reader.HasFailed());
    }
    const Bytes shortPayload = {0x05, 0x30};
    io::ByteReader reader(shortPayload.data(), shortPayload.size());
    const KeysHeldCondition direct(reader);
    // A constructor cannot return null, so a short payload leaves the keys empty, without the one
    // that was there, and the reader marked as failed.
    EXPECT_TRUE(direct.GetKeys().empty());
    EXPECT_TRUE(reader.HasFailed());
}

TEST(KeyCondition, WriteRoundTripsThePayload)
{
    const Bytes forms[] = {{0x00, 0xFF, 0x00, 0x00}, {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12},
                           {0x01, 0x30, 0x04}, {0x02, 0x03, 0x01, 0x02, 0x03}, {0x02, 0x00}};
    // Sizes leave out the kind byte: the second form has button, count, key number and three keys,
    // so 6 of its 7 bytes.
    const std::uint32_t sizes[] = {3, 6, 2, 4, 1};
    for (std::size_t i = 0; i < std::size(forms); ++i) {
        SCOPED_TRACE(i);
        const auto condition = DecodeBytes(forms[i]);
        ASSERT_NE(condition, nullptr);
        EXPECT_EQ(condition->GetPayloadSize(), sizes[i]);
        // Write adds the payload only, so the kind goes first and the buffer has room for exactly
        // one byte more than the payload size.
        io::ByteWriter writer = io::ByteWriter::Fixed(1 + condition->GetPayloadSize());
        writer.WriteUInt8(static_cast<std::uint8_t>(condition->GetKind()));
        condition->Write(writer);
        EXPECT_FALSE(writer.HasFailed());
        EXPECT_EQ(Bytes(writer.Written().begin(), writer.Written().end()), forms[i]);
    }
}

}  // namespace
}  // namespace kor

/*
 * Feeds hand-written byte streams to the movement animation and cursor definitions and checks the
 * fields, defaults and picks that come out. DecodedOwnType runs one stream through a definition's
 * DecodeAll, and WithVariants builds the stream for a list of idle variants on top of it. The idle
 * picks draw from the process-wide GlobalRandom, so the fixture sets its seed around its tests,
 * and the expected picks depend on the exact number of draws made before them.
 */
#include "game/forgeline5/config/MovementAnimType.h"

#include "core/math/GlobalRandom.h"
#include "game/forgeline5/config/CursorType.h"
#include "game/forgeline5/config/tests/OwnTypesFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace kor::config {
namespace {

using owntypes::Bytes;
using owntypes::StreamWriter;

// The result pointer aliases what DecodeAll returns by reference instead of copying it, so a
// caller reads it while it still holds the returned definition.
template <class Def>
std::unique_ptr<Def> DecodedOwnType(const Bytes& bytes, const LoadResult** result = nullptr)
{
    auto definition = std::make_unique<Def>(nullptr, 3);
    io::ByteReader reader(bytes.data(), bytes.size());
    const LoadResult& decoded = definition->DecodeAll(reader);
    if (result)
        *result = &decoded;
    return definition;
}

// Variants as (id, weight, followers).
struct IdleVariantSpec {
    std::int32_t id;
    std::uint32_t weight;
    std::vector<std::uint32_t> followers;
};

// Writes opcode 52 with a count byte, then for each variant its id, weight, follower count and
// followers. Followers are positions in the list, not ids: {1} on the first variant leads to the
// second. Counts, weights and followers take one byte each, so they must stay within 0 to 255.
std::unique_ptr<MovementAnimType> WithVariants(const std::vector<IdleVariantSpec>& variants)
{
    StreamWriter w;
    w.U8(52).U8(static_cast<std::uint32_t>(variants.size()));
    for (const IdleVariantSpec& v : variants) {
        w.SmartId(v.id).U8(v.weight).U8(static_cast<std::uint32_t>(v.followers.size()));
        for (std::uint32_t f : v.followers)
            w.U8(f);
    }
    return DecodedOwnType<MovementAnimType>(w.Finished());
}

class MovementAnimTypeTest : public ::testing::Test {
protected:
    void SetUp() override { math::GlobalRandom::SetState(math::Lcg30::kProgramSeed); }
    void TearDown() override { math::GlobalRandom::SetState(math::Lcg30::kProgramSeed); }
};

TEST_F(MovementAnimTypeTest, SequenceOpcodesSetTheirFields)
{
    using Getter = std::int32_t (MovementAnimType::*)() const;
    const std::pair<std::uint8_t, Getter> fields[] = {
        {2, &MovementAnimType::GetSlowForward},       {3, &MovementAnimType::GetSlowBackward},
        {4, &MovementAnimType::GetSlowSideNegative},  {5, &MovementAnimType::GetSlowSidePositive},
        {6, &MovementAnimType::GetRunForward},        {7, &MovementAnimType::GetRunBackward},
        {8, &MovementAnimType::GetRunSideNegative},   {9, &MovementAnimType::GetRunSidePositive},
        {38, &MovementAnimType::GetTurnOnSpotA},      {39, &MovementAnimType::GetTurnOnSpotB},
        {40, &MovementAnimType::GetWalkBackward},     {41, &MovementAnimType::GetWalkSideNegative},
        {42, &MovementAnimType::GetWalkSidePositive}, {43, &MovementAnimType::GetExtraSequenceA},
        {44, &MovementAnimType::GetExtraSequenceB},   {46, &MovementAnimType::GetSlowTurnA},
        {47, &MovementAnimType::GetSlowTurnB},        {48, &MovementAnimType::GetRunTurnA},
        {49, &MovementAnimType::GetRunTurnB},         {50, &MovementAnimType::GetWalkTurnA},
        {51, &MovementAnimType::GetWalkTurnB},
    };
    for (const auto& [opcode, getter] : fields) {
        SCOPED_TRACE(static_cast<int>(opcode));
        // A wide id between two sentinels (opcode 45 before, 53 after).
        StreamWriter w;
        // If the opcode under test read too few or too many bytes, the stream would be out of step
        // by the time 53 is due.
        w.U8(45).U16(0xABCD).U8(opcode).SmartId(40000).U8(53);
        const auto set = DecodedOwnType<MovementAnimType>(w.Finished());
        EXPECT_EQ(((*set).*getter)(), 40000);
        EXPECT_EQ(set->GetHeight(), 0xABCD);
        EXPECT_FALSE(set->GetFlag53());
        const MovementAnimType fresh(nullptr, 0);
        EXPECT_EQ((fresh.*getter)(), -1);
    }

    // Skipped data: 27 and 28 count their own bytes; then the fixed widths.
    StreamWriter skipped;
    // Opcode 27 has two bytes for each one it counts, so a count of 3 covers six; opcode 28 has
    // one, so 3 covers three.
    skipped.U8(27).U8(3).Raw(Bytes(6, 0xEE)).U8(28).U8(3).Raw(Bytes(3, 0xEE));
    for (std::uint8_t opcode : {29, 31, 34, 37})
        skipped.U8(opcode).U8(0xEE);
    for (std::uint8_t opcode : {30, 32, 33, 35, 36})
        skipped.U8(opcode).U16(0xEEEE);
    // Opcode 26 comes out right only if everything before it was skipped by its exact length. The
    // bytes of 26 and 54 are stored times four: 10, 20, 1 and 255 become 40, 80, 4 and 1020.
    skipped.U8(55).Raw(Bytes(3, 0xEE)).U8(56).Raw(Bytes(7, 0xEE)).U8(12).U8(26).U8(10).U8(20).U8(54).U8(1).U8(255);
    const LoadResult* result = nullptr;
    const auto set = DecodedOwnType<MovementAnimType>(skipped.Finished(), &result);
    EXPECT_TRUE(result->IsReady());
    EXPECT_EQ(set->GetTiltOffsets(), (std::array<std::int32_t, 4>{40, 80, 4, 1020}));
    EXPECT_EQ(set->GetIdleSequence(), -1);

    // Cut inside opcode 27's bytes: unreadable.
    const auto cut = DecodedOwnType<MovementAnimType>(Bytes{27, 3, 1, 2, 3}, &result);
    EXPECT_TRUE(result->IsFailed());
}

TEST_F(MovementAnimTypeTest, IdlePicks)
{
    // A fixed idle sequence wins without a draw.
    StreamWriter fixed;
    fixed.U8(1).SmartId(808).SmartId(819);
    const auto set = DecodedOwnType<MovementAnimType>(fixed.Finished());
    EXPECT_EQ(set->GetWalkForward(), 819);
    EXPECT_EQ(set->PickIdleSequence(5), 808);
    EXPECT_EQ(set->PickIdleSequence(-1), 808);
    EXPECT_EQ(math::GlobalRandom::GetState(), math::Lcg30::kProgramSeed);
    EXPECT_EQ(DecodedOwnType<MovementAnimType>(Bytes{0})->PickIdleSequence(-1), -1);

    // Weights 1 and 3: the draws 0, 0, 3, 1 of a fresh generator.
    const auto weighted = WithVariants({{10, 1, {}}, {11, 3, {}}});
    // The total is 4. A draw of 0 falls to variant 10, which covers only that value; draws 1 to 3
    // fall to variant 11, hence 10, 10, 11, 11.
    EXPECT_EQ(weighted->GetIdleWeightTotal(), 4);
    for (std::int32_t expected : {10, 10, 11, 11})
        EXPECT_EQ(weighted->PickIdleSequence(-1), expected);

    // A one-entry sub-list picks without a draw; no variant or an empty sub-list draws over all.
    const auto followed = WithVariants({{10, 1, {1}}, {11, 3, {}}});
    const std::uint32_t before = math::GlobalRandom::GetState();
    EXPECT_EQ(followed->PickIdleSequence(10), 11);
    EXPECT_EQ(math::GlobalRandom::GetState(), before);
    math::GlobalRandom::SetState(math::Lcg30::kProgramSeed);
    // This pick and the next two each draw once over both weights, taking 0, 0 and 3 from the
    // reseeded generator.
    EXPECT_EQ(followed->PickIdleSequence(99), 10);
    EXPECT_EQ(followed->PickIdleSequence(11), 10);
    EXPECT_EQ(followed->PickIdleSequence(11), 11);

    // A sub-list draw over its own weights; an entry naming no variant is skipped.
    math::GlobalRandom::SetState(math::Lcg30::kProgramSeed);
    // Entry 255 adds no weight, and variant 12's own weight of 9 stays out because its list does
    // not name it. The total is again 1 + 3, so the picks match the plain weighted case.
    const auto listed = WithVariants({{10, 1, {}}, {11, 3, {}}, {12, 9, {255, 0, 1}}});
    for (std::int32_t expected : {10, 10, 11, 11})
        EXPECT_EQ(listed->PickIdleSequence(12), expected);
    EXPECT_EQ(WithVariants({{10, 1, {200}}, {11, 1, {}}})->PickFromSubList(0), -1);

    // Every weight 0: the walk stops at the last variant.
    EXPECT_EQ(WithVariants({{10, 0, {}}, {11, 0, {}}, {12, 0, {}}})->PickIdleSequence(-1), 12);
}

TEST(CursorTypeTest, SpriteAndSignedHotSpot)
{
    const CursorType fresh(nullptr, 0);
    EXPECT_EQ(fresh.GetSpriteId(), -1);
    EXPECT_EQ(fresh.GetHotSpotX(), 0);
    EXPECT_EQ(fresh.GetHotSpotY(), 0);

    StreamWriter w;
    // Hot spot bytes are signed: 0xFE reads as 254 - 256 = -2.
    w.U8(1).SmartId(70000).U8(2).U8(0xFE).U8(0x05).U8(9);
    const auto cursor = DecodedOwnType<CursorType>(w.Finished());
    EXPECT_EQ(cursor->GetSpriteId(), 70000);
    EXPECT_EQ(cursor->GetHotSpotX(), -2);
    EXPECT_EQ(cursor->GetHotSpotY(), 5);
}

}  // namespace
}  // namespace kor::config

/*
 * Feeds seeded random byte streams to the decoders of several definition types and to the square
 * zone record, then calls the methods that use the decoded fields. RandomOwnTypeStream makes the
 * bytes, and DecodeRandom runs them through one type and its post-decode step. Few results are
 * checked: the main demand is that each call returns and that no definition's reader ends past its
 * data.
 */
#include "game/forgeline5/config/AchievementType.h"
#include "game/forgeline5/config/CursorType.h"
#include "game/forgeline5/config/EnvironmentType.h"
#include "game/forgeline5/config/MovementAnimType.h"
#include "game/forgeline5/config/PlayerStats.h"
#include "game/forgeline5/config/testing/StatRecords.h"
#include "game/forgeline5/config/RegionChunkMap.h"
#include "game/forgeline5/config/SquareZoneList.h"
#include "game/forgeline5/config/VarDomainStorage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace kor::config {
namespace {

// Random bytes, half the time led by opcodes the type knows, so that decoders get past the first
// byte; every decoder must stay inside the bytes and every service must end.
std::vector<std::uint8_t> RandomOwnTypeStream(std::mt19937& random, std::uint8_t highestOpcode)
{
    std::uniform_int_distribution<int> length(0, 96);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> opcode(1, highestOpcode);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length(random)));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool small = byte(random) < 128;
        // The modulo keeps about half the bytes within 0 to 7, where a 0 read as an opcode ends
        // the stream early. With highestOpcode 2 the draw is 1 or 2, so these small bytes are
        // never 0.
        bytes[i] = static_cast<std::uint8_t>(small ? opcode(random) % 8 : byte(random));
    }
    if (!bytes.empty() && byte(random) < 128)
        bytes[0] = static_cast<std::uint8_t>(opcode(random));
    return bytes;
}

template <class Def>
std::unique_ptr<Def> DecodeRandom(const std::vector<std::uint8_t>& bytes)
{
    auto definition = std::make_unique<Def>(nullptr, 1);
    io::ByteReader reader(bytes.data(), bytes.size());
    // A pending decode has not finished, so the post-decode step is left out for it.
    if (!definition->DecodeAll(reader).IsPending())
        definition->PostDecode();
    EXPECT_LE(reader.Position(), bytes.size());
    return definition;
}

TEST(OwnTypesFuzzTest, RandomStreamsAndZoneFilesDecodeSafely)
{
    // One generator with a fixed seed serves all the types, so a failing round repeats only while
    // the draws before it stay the same in number and order.
    std::mt19937 random(38);
    const game::PlayerStats stats = game::testing::StatsAtLevels({3, -2, 100000, 7});
    game::PlainVarStore store;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const auto achievement = DecodeRandom<AchievementType>(RandomOwnTypeStream(random, 32));
        const std::int32_t result = achievement->EvaluateRequirements(stats, store, round % 200);
        EXPECT_GE(result, -4);
        achievement->IsPrerequisiteGroupMet(stats, store, 0, round % 3);
        achievement->GetTrackedValue(stats, store);

        const auto movement = DecodeRandom<MovementAnimType>(RandomOwnTypeStream(random, 56));
        movement->PickIdleSequence(-1);
        if (!movement->GetIdleVariants().empty())
            movement->PickIdleSequence(movement->GetIdleVariants().back());
        // Runs from -1 to the variant count itself, one step outside the list at both ends; with
        // no variants it tries -1 and 0.
        for (std::int32_t variant = -1; variant <= static_cast<std::int32_t>(movement->GetIdleVariants().size()); ++variant)
            movement->PickFromSubList(variant);

        DecodeRandom<CursorType>(RandomOwnTypeStream(random, 2));
        EnvironmentSettings settings;
        DecodeRandom<EnvironmentType>(RandomOwnTypeStream(random, 108))->CopyTo(settings);
        DecodeRandom<game::RegionChunkMap>(RandomOwnTypeStream(random, 4));

        const std::vector<std::uint8_t> zones = RandomOwnTypeStream(random, 255);
        SquareZoneRecord record;
        record.Decode(zones.data(), zones.size());
        EXPECT_GE(record.entries[64], -1);
    }
}

}  // namespace
}  // namespace kor::config

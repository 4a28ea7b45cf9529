/*
 * Fills a movement animation set from its opcodes and picks the idle sequence to play. Decode
 * handles one opcode per call; opcode 52 fills parallel lists of idle variants, weights and
 * followers, plus the weight total. PickIdleSequence reads these later and hands over to
 * PickFromSubList when the current sequence has followers of its own. An idle sequence of -1 means
 * none.
 */
#include "game/forgeline5/config/MovementAnimType.h"

#include "core/math/GlobalRandom.h"

// Opcode stream of a movement animation set (integers big-endian; sequence ids as smart ids) and
// the weighted idle pick.
namespace kor::config {

namespace {

// Opcodes whose data is skipped: the byte count after the opcode (27 and 28 count their own).
std::size_t SkippedMovementBytes(std::uint8_t opcode)
{
    switch (opcode) {
    case 29: case 31: case 34: case 37: return 1;
    case 30: case 32: case 33: case 35: case 36: return 2;
    case 55: return 3;
    case 56: return 7;
    default: return 0;
    }
}

}  // namespace

// Ready is returned for every opcode, also when the data runs out, so a short read shows only in
// the reader.
const LoadResult& MovementAnimType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
        m_idleSequence = reader.ReadBigSmartOrNone();
        m_walkForward = reader.ReadBigSmartOrNone();
        break;
    case 2: m_slowForward = reader.ReadBigSmartOrNone(); break;
    case 3: m_slowBackward = reader.ReadBigSmartOrNone(); break;
    case 4: m_slowSideNegative = reader.ReadBigSmartOrNone(); break;
    case 5: m_slowSidePositive = reader.ReadBigSmartOrNone(); break;
    case 6: m_runForward = reader.ReadBigSmartOrNone(); break;
    case 7: m_runBackward = reader.ReadBigSmartOrNone(); break;
    case 8: m_runSideNegative = reader.ReadBigSmartOrNone(); break;
    case 9: m_runSidePositive = reader.ReadBigSmartOrNone(); break;
    case 26:
        // The byte is stored times 4, so 10 becomes 40 and the largest value is 1020. Opcode 54
        // fills the other two places the same way.
        m_tiltOffsets[0] = reader.ReadUInt8() * 4;
        m_tiltOffsets[1] = reader.ReadUInt8() * 4;
        break;
    // The count is in units of two bytes here, so 3 skips 6 bytes, while opcode 28 counts single
    // bytes.
    case 27: reader.Skip(static_cast<std::size_t>(reader.ReadUInt8()) * 2); break;
    case 28: reader.Skip(reader.ReadUInt8()); break;
    case 38: m_turnOnSpotA = reader.ReadBigSmartOrNone(); break;
    case 39: m_turnOnSpotB = reader.ReadBigSmartOrNone(); break;
    case 40: m_walkBackward = reader.ReadBigSmartOrNone(); break;
    case 41: m_walkSideNegative = reader.ReadBigSmartOrNone(); break;
    case 42: m_walkSidePositive = reader.ReadBigSmartOrNone(); break;
    case 43: m_extraSequenceA = reader.ReadBigSmartOrNone(); break;
    case 44: m_extraSequenceB = reader.ReadBigSmartOrNone(); break;
    case 45: m_height = reader.ReadUInt16(); break;
    case 46: m_slowTurnA = reader.ReadBigSmartOrNone(); break;
    case 47: m_slowTurnB = reader.ReadBigSmartOrNone(); break;
    case 48: m_runTurnA = reader.ReadBigSmartOrNone(); break;
    case 49: m_runTurnB = reader.ReadBigSmartOrNone(); break;
    case 50: m_walkTurnA = reader.ReadBigSmartOrNone(); break;
    case 51: m_walkTurnB = reader.ReadBigSmartOrNone(); break;
    case 52: {
        // A repeated opcode 52 replaces the variants (and their weight total).
        const std::uint8_t count = reader.ReadUInt8();
        // The lists get their full length before reading, so they still match if the reader fails
        // half way; entries not reached keep -1, weight 0 and no followers.
        m_idleVariants.assign(count, -1);
        m_idleWeights.assign(count, 0);
        m_idleSubLists.assign(count, {});
        m_idleWeightTotal = 0;
        for (std::size_t i = 0; i < count && !reader.HasFailed(); ++i) {
            m_idleVariants[i] = reader.ReadBigSmartOrNone();
            m_idleWeights[i] = reader.ReadUInt8();
            m_idleWeightTotal += m_idleWeights[i];
            const std::uint8_t followers = reader.ReadUInt8();
            m_idleSubLists[i].reserve(followers);
            // Followers are indexes into the variants, not sequence ids, and may name a variant
            // not yet read, so their range is checked when picking.
            for (std::size_t j = 0; j < followers && !reader.HasFailed(); ++j)
                m_idleSubLists[i].push_back(reader.ReadUInt8());
        }
        break;
    }
    case 53: m_flag53 = false; break;
    case 54:
        m_tiltOffsets[2] = reader.ReadUInt8() * 4;
        m_tiltOffsets[3] = reader.ReadUInt8() * 4;
        break;
    default: reader.Skip(SkippedMovementBytes(opcode)); break;
    }
    return LoadResult::Ready();
}

// A fixed idle sequence rules out the variants. Otherwise the followers of the current sequence
// are used, and if it has none or is not a variant, the draw is among all variants.
std::int32_t MovementAnimType::PickIdleSequence(std::int32_t current) const
{
    if (m_idleSequence != -1)
        return m_idleSequence;
    if (m_idleVariants.empty())
        return -1;
    if (current != -1) {
        for (std::size_t i = 0; i < m_idleVariants.size(); ++i) {
            if (m_idleVariants[i] != current)
                continue;
            if (!m_idleSubLists[i].empty())
                return PickFromSubList(static_cast<std::int32_t>(i));
            break;
        }
    }
    // With weights 3, 5 and 2 the total is 10. A draw of 6 loses 3 at the first variant, and the 3
    // left is below 5, so the second is picked.
    std::uint32_t r = math::GlobalRandom::NextBelow(static_cast<std::uint32_t>(m_idleWeightTotal));
    // The walk stops at the last variant, also when every weight is 0.
    std::size_t i = 0;
    while (i + 1 < m_idleVariants.size() && r >= static_cast<std::uint32_t>(m_idleWeights[i])) {
        r -= static_cast<std::uint32_t>(m_idleWeights[i]);
        ++i;
    }
    return m_idleVariants[i];
}

// Draws among the followers of one variant by the weights those variants have in the main list. A
// lone follower is taken whatever its weight, even 0.
std::int32_t MovementAnimType::PickFromSubList(std::int32_t variant) const
{
    if (variant < 0 || static_cast<std::size_t>(variant) >= m_idleSubLists.size())
        return -1;
    const std::vector<std::int32_t>& followers = m_idleSubLists[static_cast<std::size_t>(variant)];
    const std::size_t variants = m_idleVariants.size();
    // A follower naming a variant beyond the variant count is skipped.
    if (followers.size() == 1)
        return static_cast<std::size_t>(followers[0]) < variants ? m_idleVariants[static_cast<std::size_t>(followers[0])]
                                                                 : -1;
    // The total leaves out the same followers as the loop below, or the draw could run past the
    // end. With weights 4, 1 and 6 and followers 0 and 2 the total is 10; a draw of 5 leaves 1
    // after the first, which picks variant 2.
    std::uint32_t total = 0;
    for (const std::int32_t follower : followers)
        if (static_cast<std::size_t>(follower) < variants)
            total += static_cast<std::uint32_t>(m_idleWeights[static_cast<std::size_t>(follower)]);
    std::uint32_t r = math::GlobalRandom::NextBelow(total);
    for (const std::int32_t follower : followers) {
        if (static_cast<std::size_t>(follower) >= variants)
            continue;
        const auto weight = static_cast<std::uint32_t>(m_idleWeights[static_cast<std::size_t>(follower)]);
        if (r < weight)
            return m_idleVariants[static_cast<std::size_t>(follower)];
        r -= weight;
    }
    // Reached when no usable follower has a weight above 0. PickIdleSequence passes the -1 on
    // without trying the open draw.
    return -1;
}

}  // namespace kor::config

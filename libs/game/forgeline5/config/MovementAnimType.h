#pragma once

#include "core/ObjectPool.h"
#include "game/forgeline5/config/Definition.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::config {

// The sequences of a moving character (config type 32): a fixed idle sequence or weighted idle
// variants, per movement mode (walk, run, slow) the sequences for each direction and for turning,
// turning on the spot, four tilt offsets and the characters' height. Sequence ids are -1 for none.
// Decoded once, then read only; PickIdleSequence steps the process-wide generator (main thread).
class MovementAnimType final : public Definition {
public:
    MovementAnimType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}

    // Every opcode answers Ready; unknown ones read nothing.
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;

    // The idle sequence to play after current (-1: none playing): the fixed one, else a follower of
    // current from its sub-list, else a weighted draw over all variants; -1 without variants.
    std::int32_t PickIdleSequence(std::int32_t current) const;
    // A weighted draw over the variant's sub-list (no draw for a single entry); -1 when nothing fits.
    std::int32_t PickFromSubList(std::int32_t variant) const;

    std::int32_t GetIdleSequence() const { return m_idleSequence; }
    const std::vector<std::int32_t>& GetIdleVariants() const { return m_idleVariants; }
    const std::vector<std::int32_t>& GetIdleWeights() const { return m_idleWeights; }
    const std::vector<std::vector<std::int32_t>>& GetIdleSubLists() const { return m_idleSubLists; }
    std::int32_t GetIdleWeightTotal() const { return m_idleWeightTotal; }
    std::int32_t GetTurnOnSpotA() const { return m_turnOnSpotA; }
    std::int32_t GetTurnOnSpotB() const { return m_turnOnSpotB; }
    std::int32_t GetWalkForward() const { return m_walkForward; }
    std::int32_t GetWalkBackward() const { return m_walkBackward; }
    std::int32_t GetWalkSideNegative() const { return m_walkSideNegative; }
    std::int32_t GetWalkSidePositive() const { return m_walkSidePositive; }
    std::int32_t GetWalkTurnA() const { return m_walkTurnA; }
    std::int32_t GetWalkTurnB() const { return m_walkTurnB; }
    std::int32_t GetRunForward() const { return m_runForward; }
    std::int32_t GetRunBackward() const { return m_runBackward; }
    std::int32_t GetRunSideNegative() const { return m_runSideNegative; }
    std::int32_t GetRunSidePositive() const { return m_runSidePositive; }
    std::int32_t GetRunTurnA() const { return m_runTurnA; }
    std::int32_t GetRunTurnB() const { return m_runTurnB; }
    std::int32_t GetSlowForward() const { return m_slowForward; }
    std::int32_t GetSlowBackward() const { return m_slowBackward; }
    std::int32_t GetSlowSideNegative() const { return m_slowSideNegative; }
    std::int32_t GetSlowSidePositive() const { return m_slowSidePositive; }
    std::int32_t GetSlowTurnA() const { return m_slowTurnA; }
    std::int32_t GetSlowTurnB() const { return m_slowTurnB; }
    // In fine units; the model follows the terrain unless the first two are both 0.
    const std::array<std::int32_t, 4>& GetTiltOffsets() const { return m_tiltOffsets; }
    std::int32_t GetExtraSequenceA() const { return m_extraSequenceA; }
    std::int32_t GetExtraSequenceB() const { return m_extraSequenceB; }
    // The height a character of this set stands (opcode 45); -1 none.
    std::int32_t GetHeight() const { return m_height; }
    bool GetFlag53() const { return m_flag53; }

private:
    std::int32_t m_idleSequence = -1;
    std::vector<std::int32_t> m_idleVariants;
    std::vector<std::int32_t> m_idleWeights;
    std::vector<std::vector<std::int32_t>> m_idleSubLists;
    std::int32_t m_idleWeightTotal = 0;
    std::int32_t m_turnOnSpotA = -1;
    std::int32_t m_turnOnSpotB = -1;
    std::int32_t m_walkForward = -1;
    std::int32_t m_walkBackward = -1;
    std::int32_t m_walkSideNegative = -1;
    std::int32_t m_walkSidePositive = -1;
    std::int32_t m_walkTurnA = -1;
    std::int32_t m_walkTurnB = -1;
    std::int32_t m_runForward = -1;
    std::int32_t m_runBackward = -1;
    std::int32_t m_runSideNegative = -1;
    std::int32_t m_runSidePositive = -1;
    std::int32_t m_runTurnA = -1;
    std::int32_t m_runTurnB = -1;
    std::int32_t m_slowForward = -1;
    std::int32_t m_slowBackward = -1;
    std::int32_t m_slowSideNegative = -1;
    std::int32_t m_slowSidePositive = -1;
    std::int32_t m_slowTurnA = -1;
    std::int32_t m_slowTurnB = -1;
    std::array<std::int32_t, 4> m_tiltOffsets{0, 0, 0, 0};
    std::int32_t m_extraSequenceA = -1;
    std::int32_t m_extraSequenceB = -1;
    std::int32_t m_height = -1;
    bool m_flag53 = true;
};

}  // namespace kor::config

KOR_OBJECT_POOL_TRAITS(kor::config::MovementAnimType, 96, true);

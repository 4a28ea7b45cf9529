#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kor::game {

// The kind bytes (0 to 3) that give the byte order of the scheduled fields of the update blocks:
// one table of 96 shared by the NPC and the player blocks, and for each block bit the offset where
// its run starts (runs may overlap). Client and server must use the same table.
struct UpdateSchedule {
    static constexpr std::size_t kSize = 96;
    static constexpr std::size_t kBlocks = 40;

    std::array<std::uint8_t, kSize> kinds{};
    std::array<std::uint8_t, kBlocks> npcStart{};
    std::array<std::uint8_t, kBlocks> playerStart{};

    // Every kind 0 to 3 and every start inside the table.
    bool IsValid() const;
    // The run of an NPC block, from its start to the table's end.
    std::span<const std::uint8_t> NpcRun(std::uint32_t bit) const
    {
        return std::span<const std::uint8_t>(kinds).subspan(npcStart[bit]);
    }
    std::span<const std::uint8_t> PlayerRun(std::uint32_t bit) const
    {
        return std::span<const std::uint8_t>(kinds).subspan(playerStart[bit]);
    }

    // The table the client and its servers share.
    static const UpdateSchedule& Shared();
};

}  // namespace kor::game

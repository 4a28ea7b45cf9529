#pragma once

#include "game/forgeline5/config/StatLevels.h"

#include <array>
#include <cstdint>
#include <vector>

// Server-fed records of the client that the commands read. The game connection's messages fill
// them; until then they stay empty.
namespace kor::game {

// Three pages of eight slot records.
struct SlotTable {
    struct Slot {
        std::uint8_t state = 0;  // 0..7, 0 empty
        bool flag = false;
        std::uint16_t item = 0;
        std::int64_t amount = 0;
        std::uint32_t count = 0;
        std::uint32_t secondCount = 0;
        std::int64_t total = 0;
    };
    static constexpr std::size_t kPages = 3;
    static constexpr std::size_t kSlotsPerPage = 8;

    std::array<std::array<Slot, kSlotsPerPage>, kPages> pages{};
};

// Up to five tables of members (at most 40 ids, no duplicates), keys and per-member values.
struct MemberTables {
    static constexpr std::size_t kMaxTables = 5;
    static constexpr std::size_t kMaxMembers = 40;
    static constexpr std::int32_t kUnset = INT32_MIN;

    struct Table {
        std::int32_t id = 0;
        std::vector<std::int32_t> keys;
        std::vector<std::int32_t> members;
        // Parallel to members; -1 when unset.
        std::vector<std::int32_t> entries;
        // [member][key]; kUnset marks a value never set.
        std::vector<std::vector<std::int32_t>> values;
    };

    std::vector<Table> tables;
};

}  // namespace kor::game

#pragma once

#include "sk2client/commands/opcodes/LoginSides.h"

#include <cstdint>
#include <vector>

namespace kor::opcode {

// The world order's sort keys: key1 decides, key2 (unless -1) breaks its ties; a desc flag sorts
// its key in descending order. Keys: 1 players (worlds without a count last either way), 2 location
// name and 3 activity text (ASCII case ignored, a shorter text first on a common prefix; "-" last
// either way), 4 to 7 flag bits 3, 1, 2 and 0, 8 ping (-1 as 1000 ascending, 1000 as -1
// descending), anything else the world id.
struct WorldSortKeys {
    std::int32_t key1 = 0;
    bool desc1 = false;
    std::int32_t key2 = -1;
    bool desc2 = false;
};

// Three-way comparison of two worlds under one key: negative when a comes first. A total preorder
// for every key and direction, so that an unstable sort by it stays defined.
std::int32_t CompareWorldsBy(const WorldRecord& a, const WorldRecord& b, std::int32_t key, bool desc);

// The worlds' ids sorted by the keys (worlds equal under both keys in no fixed order).
std::vector<std::int32_t> SortWorlds(std::vector<WorldRecord> worlds, const WorldSortKeys& keys);

}  // namespace kor::opcode

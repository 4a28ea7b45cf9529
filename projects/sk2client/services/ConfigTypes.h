#pragma once

#include <cstdint>

namespace kor {

// The definition lists the client's parts read by their config type, named once: the parts' sources
// are compiled together in batches, where two file-local copies of a name would clash.
constexpr std::int32_t kInventoryConfigType = 5;
constexpr std::int32_t kEnumConfigType = 8;
constexpr std::int32_t kItemConfigType = 10;
constexpr std::int32_t kParamConfigType = 11;
// The map sets: each region's zone list.
constexpr std::int32_t kMapSetConfigType = 83;
// The defaults file of the stats' level tables.
constexpr std::int32_t kLevelTablesDefaultsFile = 9;

}  // namespace kor

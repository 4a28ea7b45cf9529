#pragma once

#include <cstdint>
#include <vector>

namespace kor::game {

// The local player's stat table as the definition services read it: one value per stat id. Stands
// in for the client controller's table until that exists. A stat id outside the table reads 0.
struct PlayerStats {
    std::vector<std::int32_t> values;

    std::int32_t GetValue(std::int32_t id) const
    {
        return id >= 0 && static_cast<std::size_t>(id) < values.size() ? values[static_cast<std::size_t>(id)] : 0;
    }
};

}  // namespace kor::game

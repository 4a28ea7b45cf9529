#pragma once

#include <cstdint>
#include <optional>

namespace kor {

// The loaded region around the player, in map-square indices (inclusive).
struct LoadedRegion {
    std::int32_t minX = 0;
    std::int32_t minZ = 0;
    std::int32_t maxX = 0;
    std::int32_t maxZ = 0;
};

// What the client uses of the world: the current loaded region. Any thread (reports read it as
// it is).
class WorldServices {
public:
    virtual ~WorldServices() = default;
    // Nothing while the world holder has no loaded region.
    virtual std::optional<LoadedRegion> GetLoadedRegion() = 0;
};

}  // namespace kor

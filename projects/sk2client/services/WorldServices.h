#pragma once

#include "sk2client/services/PartFactory.h"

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

// What the client uses of the world: the world holder (part WorldHolder) and the current loaded
// region.
class WorldServices : public PartFactory {
public:
    // Any thread (reports read it as it is). Nothing while the world holder has no loaded region.
    virtual std::optional<LoadedRegion> GetLoadedRegion() = 0;
    // Main thread. Drops every world instance; the client calls it before releasing the holder.
    virtual void ResetWorldHolder() = 0;
};

}  // namespace kor

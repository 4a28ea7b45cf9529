#pragma once

#include "content/kx5/LoadResult.h"

#include <cstdint>
#include <span>

// What the scenery footprint functions ask of the world (its ground and tile flags), as small
// interfaces: the world side implements them, the tests fake them.
namespace kor::game {

class WorldGroundQuery {
public:
    virtual ~WorldGroundQuery() = default;
    // The ground height at a fine position (512 a tile): Ready with the height; Pending with -1
    // while the square is not loaded; Failed with 0 outside the loaded area (-1 for a failed
    // square). flag selects the square's alternative height grid on level 0; extra adds a
    // level-dependent correction. Any thread that owns the query.
    virtual const LoadResult& GetGroundHeight(std::int32_t& height, std::int32_t level, std::int32_t fineX,
                                              std::int32_t fineZ, std::uint8_t flag, std::int32_t extra) const = 0;
};

class WorldTileFlags {
public:
    static constexpr std::int32_t kBridge = 2;  // on level 1: objects on the tile belong one level up
    static constexpr std::int32_t kRoofed = 4;

    virtual ~WorldTileFlags() = default;
    // The tile's flags: -1 outside the world (no bits), 0 without a square.
    virtual std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const = 0;
    // Flags of tiles [x0, x1) x [z0, z1), x-major, into out (0 for a tile without flags); writes at
    // most out.size() entries. Tile by tile here; the world copies whole rows.
    virtual void GetTileFlagsRect(std::span<std::int32_t> out, std::int32_t level, std::int32_t x0, std::int32_t x1,
                                  std::int32_t z0, std::int32_t z1) const
    {
        std::size_t at = 0;
        for (std::int32_t x = x0; x < x1; ++x) {
            for (std::int32_t z = z0; z < z1 && at < out.size(); ++z) {
                const std::int32_t flags = GetTileFlags(level, x, z);
                out[at++] = flags == -1 ? 0 : flags;
            }
        }
    }
};

}  // namespace kor::game

#pragma once

#include "core/math/Vector.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kor {

// A standing NPC or player as tile stacking reads and marks it.
class StackableEntity {
public:
    virtual ~StackableEntity() = default;
    virtual std::int32_t GetLevel() const = 0;
    virtual math::Vector3 GetWorldPosition() const = 0;
    virtual std::int32_t GetSizeTiles() const = 0;
    // -1: not stacked and not drawn.
    virtual std::int16_t GetStackPriority() const = 0;
    virtual void SetStackPriority(std::int16_t priority) = 0;
    virtual bool IsStackingExempt() const = 0;
    // Queued route steps whose last one is not the standing step.
    virtual bool HasRouteAhead() const = 0;
    virtual void SetStackedHidden(bool hidden) = 0;
};

// Of the NPCs and players standing still on the same tiles only one of the highest stack priority
// stays drawn: per level, the entities are counted onto a window of 641 x 641 tiles around the
// local player (the highest priority per tile and how many share it), then each is hidden unless it
// is the last of its tile's top priority. Main thread, once per game-view draw.
class TileStacking {
public:
    static constexpr std::int32_t kWindowHalf = 320;
    static constexpr std::int32_t kWindowSide = 2 * kWindowHalf + 1;
    static constexpr std::int32_t kLevels = 4;

    TileStacking();

    // Nothing without the local player's entity (position, size).
    void Update(const math::Vector3* localPlayer, std::int32_t localSize, std::span<StackableEntity* const> players,
                std::span<StackableEntity* const> npcs);

    struct Origin {
        std::int32_t x = 0;
        std::int32_t z = 0;
    };
    static Origin OriginOf(const math::Vector3& position, std::int32_t size);
    // The window key of a tile relative to the origin; -1 outside the window.
    static std::int32_t KeyOf(std::int32_t relativeX, std::int32_t relativeZ);

    void CountStackOnTiles(StackableEntity& entity, std::int32_t level, const Origin& origin);
    void ResolveStackHiding(StackableEntity& entity, std::int32_t level, const Origin& origin);
    // Every counted tile back to priority 0 and count 0.
    void Clear();
    std::size_t GetCapacity() const { return m_touched.capacity(); }

private:
    // The highest stack priority standing on a tile and how many stand there with it.
    struct Tile {
        std::int16_t priority = 0;
        std::int16_t count = 0;
    };
    // What stacking reads of an entity, once per draw.
    struct Prepared {
        StackableEntity* entity = nullptr;
        std::int32_t level = 0;
        std::int16_t priority = -1;
        bool standing = false;
        bool exempt = false;
        bool routeAhead = false;
        bool inside = false;
        std::int32_t x = 0;  // the footprint's first tile relative to the origin
        std::int32_t z = 0;
        std::int32_t size = 1;
    };
    static Prepared Prepare(StackableEntity& entity, const Origin& origin);
    void Count(Prepared& entity);
    void Resolve(const Prepared& entity);

    Tile& At(std::uint32_t key) { return m_grid[key]; }

    // The window's tiles, indexed by key (no search, no allocation per draw), and the keys counted
    // since the last clear.
    std::vector<Tile> m_grid;
    std::vector<std::uint32_t> m_touched;
    std::array<std::vector<Prepared>, kLevels> m_levels;
};

}  // namespace kor

#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"

#include <array>
#include <cstdint>

namespace kor::game {

// What square loading reads of a placement's scenery definition.
struct SceneryPlacementDefinition {
    std::int32_t sizeX = 1;
    std::int32_t sizeZ = 1;
    // 0 to 4 name the detail group; 5 or more choose it from the shape and the roofs.
    std::uint8_t detailGroupSetting = 5;
    // 1: always the finest group; 2: chosen by size alone.
    std::uint8_t detailMode = 0;
    std::int32_t contourMode = 0;
    // Objects of the definition get an entity of their own instead of being batched into groups.
    bool ownEntity = false;
    // How far a wall of the definition sets its decorations off the tile.
    std::int16_t decorationOffset = 64;
};

// A placement's own transform: three rows of four floats and a value. The rows hold the
// orientation (quaternion x, y, z, w), the offset (x, z, y, then 0) and the scale (x, y, z, then 0).
struct PlacementTransform {
    std::array<float, 12> rows{};
    std::int32_t value = 0;
};

// Where a scenery object is placed: the fields a map square's scenery container matches on, and
// what a square's placement files say of the object (tiles in the square there, in the world for
// a location change; the detail group is written by the container that takes the placement).
struct SceneryPlacement {
    std::int32_t level = -1;
    std::int32_t tileX = 0;
    std::int32_t tileZ = 0;
    std::uint8_t shape = 0;
    std::uint8_t rotation = 0;
    std::int32_t locationId = -1;
    PlacementTransform transform;
    bool hasTransform = false;
    std::array<std::uint8_t, 3> flags{};
    std::uint16_t flagValue = 0;
    std::uint8_t detailGroup = 0;
    shared_ptr<const SceneryPlacementDefinition> definition;
    // From a square's placement files: file 0 (primary) or file 1; the definition's footprint test
    // over the tile flags; the decoration offset taken from the wall on the tile (0 without one);
    // the marks of wall corners (shape 2) and diagonal decorations (shape 8).
    std::uint8_t primary = 0;
    std::uint8_t footprintResult = 0;
    std::int16_t wallOffset = 0;
    std::uint8_t isWallCorner = 0;
    std::uint8_t isDiagonalDecoration = 0;
    std::uint8_t loadState = 6;
};

// Shape classes: walls 0, wall decorations 1, objects 2, ground decorations 3.
inline std::int32_t ShapeClass(std::uint8_t shape)
{
    if (shape <= 3 || shape == 23)
        return 0;
    if (shape <= 8 || shape == 24)
        return 1;
    if (shape <= 21)
        return 2;
    return 3;
}

// Corner shapes 23 and 24 only share a slot with each other.
inline bool IsCornerShape(std::uint8_t shape) { return shape == 23 || shape == 24; }

// Two placements occupy the same slot of a tile: same level, tile and shape class, and both or
// neither of corner shape.
inline bool PlacementsCollide(const SceneryPlacement& a, const SceneryPlacement& b)
{
    return a.level == b.level && a.tileX == b.tileX && a.tileZ == b.tileZ &&
           ShapeClass(a.shape) == ShapeClass(b.shape) && IsCornerShape(a.shape) == IsCornerShape(b.shape);
}

// The animation a location change hands to a scenery object: the id (-1 none) and four arguments.
struct LocationAnimation {
    std::int32_t id = -1;
    std::int32_t argumentA = 0;
    std::int32_t argumentB = 0;
    std::int32_t argumentC = 0;
    std::int64_t argumentD = 0;
};

// A placed scenery object as a location change sees it.
class SceneryObject {
public:
    virtual ~SceneryObject() = default;
    // Whether the object can play an animation itself (an animated object).
    virtual bool CanAnimate() = 0;
    virtual void SetAnimation(const LocationAnimation& animation) = 0;
    virtual std::int32_t GetLocationId() const = 0;
};

struct LocationChange;

// A map square's placed scenery, as far as location changes reach it (the square's scenery
// containers implement it). Main thread.
class LocationChangeTarget {
public:
    virtual ~LocationChangeTarget() = default;
    // The object at the placement that is not removed, or the empty handle.
    virtual shared_ptr<SceneryObject> FindAt(const SceneryPlacement& placement) = 0;
    // Places an object for the record (its location id) and returns it.
    virtual shared_ptr<SceneryObject> Add(const LocationChange& record) = 0;
    // Removes a colliding object that a change added (with onlyIfNotReady, only one still loading
    // or marked for replacement); whether one was removed.
    virtual bool Remove(bool onlyIfNotReady, const SceneryPlacement& placement) = 0;
    // Marks a matching static or grouped object removed; whether one was found.
    virtual bool FindMatching(const SceneryPlacement& placement) = 0;
};

// A pending change of the scenery at a placement from a server message: kind 1 animates the
// object there; kinds 2 to 4 place the location id, or remove what is there for -1. Kept by the
// entity lists and applied whenever the square loads.
struct LocationChange : SceneryPlacement {
    static constexpr std::int32_t kAnimate = 1;

    shared_ptr<SceneryObject> held;
    std::uint64_t heldValue = 0;
    LocationAnimation animation;
    std::int32_t kind = 0;
    // Kept changes to apply again (their area was rebuilt).
    bool dirty = false;
    // The object now at the location was already looked at.
    bool preResolved = false;

    // Empties the record: no level, tile (0, 0), rotation 0, no location, nothing held, no animation.
    void Reset();
    // Applies the change to the container; the object animated, or the empty handle.
    shared_ptr<SceneryObject> Apply(LocationChangeTarget& container) const;
};

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::SceneryPlacement, 8192, true);

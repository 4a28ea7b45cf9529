#pragma once

#include "core/SharedPtr.h"

#include <cstdint>

namespace kor::game {

// Where a scenery object is placed: the fields a map square's scenery container matches on.
struct SceneryPlacement {
    std::int32_t level = -1;
    std::int32_t tileX = 0;
    std::int32_t tileZ = 0;
    std::uint8_t shape = 0;
    std::uint8_t rotation = 0;
};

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

// A map square's placed scenery, as far as location changes reach it. Main thread.
class SceneryContainer {
public:
    virtual ~SceneryContainer() = default;
    // The object at the placement that is not removed, or the empty handle.
    virtual shared_ptr<SceneryObject> FindAt(const SceneryPlacement& placement) = 0;
    // Places an object for the record (its location id) and returns it.
    virtual shared_ptr<SceneryObject> Add(const LocationChange& record) = 0;
    // Removes a matching object from the dynamic objects (those with the flag, or without it);
    // whether one was removed.
    virtual bool Remove(bool flagged, const SceneryPlacement& placement) = 0;
    // Marks a matching static or grouped object removed; whether one was found.
    virtual bool FindMatching(const SceneryPlacement& placement) = 0;
};

// A pending change of the scenery at a placement from a server message: kind 1 animates the
// object there; kinds 2 to 4 place the location id, or remove what is there for -1. Kept by the
// entity lists and applied whenever the square loads.
struct LocationChange : SceneryPlacement {
    static constexpr std::int32_t kAnimate = 1;

    std::int32_t locationId = -1;
    shared_ptr<SceneryObject> held;
    std::uint64_t heldValue = 0;
    LocationAnimation animation;
    std::int32_t kind = 0;
    bool dirty = false;

    // Empties the record: no level, tile (0, 0), rotation 0, no location, nothing held, no animation.
    void Reset();
    // Applies the change to the container; the object animated, or the empty handle.
    shared_ptr<SceneryObject> Apply(SceneryContainer& container) const;
};

}  // namespace kor::game

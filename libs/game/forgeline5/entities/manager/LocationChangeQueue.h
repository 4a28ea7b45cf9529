#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/LocationChange.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kor::game {

class SceneryContainer;
class World;

// The part of the map a client-side map keeps (inclusive world tile ranges) and the region kind
// that says how it follows region changes: kinds 6 and 7 keep everything, kind 7 also widens the
// area instead of replacing it.
struct RegionArea {
    std::uint8_t flag = 0;
    std::int32_t regionKind = 3;
    std::int32_t xMin = 0;
    std::int32_t xMax = 0;
    std::int32_t zMin = 0;
    std::int32_t zMax = 0;

    // The area becomes [x, x + size] x [z, z + size], or grows to take it in (kind 7, once set).
    void Update(std::int32_t x, std::int32_t z, std::int32_t size);
    bool Contains(std::int32_t x, std::int32_t z) const { return x >= xMin && x <= xMax && z >= zMin && z <= zMax; }
    bool KeepsEverything() const { return regionKind == 6 || regionKind == 7; }
};

// Where a kept change applies: ordered by shape class, corner flag, level, tile x (unsigned) and
// tile z (signed).
struct KeptChangeKey {
    std::int32_t shapeClass = 0;
    std::int32_t level = 0;
    std::int32_t tileX = 0;
    std::int32_t tileZ = 0;
    std::uint8_t corner = 0;

    static KeptChangeKey Of(const SceneryPlacement& placement);
    // The location key's packing (see LocationKey).
    std::uint64_t Pack() const;
    bool operator<(const KeptChangeKey& other) const;
    bool operator==(const KeptChangeKey&) const = default;
};

// A change's location as 64 bits: tile z in bits 0-13, tile x 14-27, level 28-29, shape class
// 30-31, bit 32 set unless the shape is a corner (23, 24).
std::uint64_t LocationKey(const SceneryPlacement& placement);

// The server's location changes: pending ones wait until the container of their tile accepts them;
// applied ones are kept and applied again whenever their area is rebuilt. Changes outside the
// region area are dropped unless the region kind keeps everything. Main thread.
class LocationChangeQueue {
public:
    // The area starts as [x, x + size] x [z, z + size].
    LocationChangeQueue(std::int32_t originX, std::int32_t originZ, std::int32_t size);
    virtual ~LocationChangeQueue();
    LocationChangeQueue(const LocationChangeQueue&) = delete;
    LocationChangeQueue& operator=(const LocationChangeQueue&) = delete;

    // Re-bases the area on a region change; kept changes outside it go unless the kind keeps them.
    virtual void SetArea(std::int32_t originX, std::int32_t originZ, std::int32_t size);
    // Releases every kept change (a region with other map data); the pending ones stay.
    virtual void Clear();

    // A kind-4 change replaces the pending kind-2 changes at its location.
    void Add(shared_ptr<LocationChange> change);
    // Drops every kept and pending change at the change's location.
    void RemoveAt(const LocationChange& change);
    // Drops the kept changes (their load slots let go) and the pending ones on the level inside
    // [x, x + size) x [z, z + size): the server sends that box again.
    void DropInBox(std::int32_t level, std::int32_t x, std::int32_t z, std::int32_t size);
    // Applies the pending changes whose containers accept them (the world's squares).
    void Apply(World* world);
    // Applies again the kept changes inside the world's changed areas.
    void Refresh(World* world);
    bool CanApply(SceneryContainer& container, const LocationChange& change) const;
    // Keeps an applied change, unless one is kept at the key or it lies outside the area.
    void Keep(const KeptChangeKey& key, const shared_ptr<LocationChange>& change);

    RegionArea& GetArea() { return m_area; }
    const std::vector<shared_ptr<LocationChange>>& GetPending() const { return m_pending; }
    const std::map<KeptChangeKey, shared_ptr<LocationChange>>& GetKept() const { return m_kept; }

private:
    static SceneryContainer* FindContainer(World& world, const SceneryPlacement& change);

    std::map<KeptChangeKey, shared_ptr<LocationChange>> m_kept;
    RegionArea m_area;
    std::vector<shared_ptr<LocationChange>> m_pending;
};

}  // namespace kor::game

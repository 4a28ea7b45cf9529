#pragma once

#include "core/math/Vector.h"

#include <cstdint>

namespace kor::graphics {
class SceneNode;
class SceneRoot;
}

namespace kor::game {

class WorldGroundQuery;
class TileOccupancyCounters;
class WorldParticleSystems;
class WorldTileFlags;

// What entities and views reach of the world they belong to. The world implements it; entities
// hold it through their owner-world handle. Main thread.
class WorldServices {
public:
    virtual ~WorldServices() = default;

    // The world's scene object and its root node (null before the first reset).
    virtual graphics::SceneRoot& GetSceneRoot() = 0;
    virtual graphics::SceneNode* GetRootNode() = 0;
    // Four floats, refreshed each frame while fog is on.
    virtual const math::Vector4& GetFogColour() const = 0;
    // 0 to 1, set by the game-view draw.
    virtual float GetViewFadeFactor() const = 0;
    // Load weight of an entity kind under the world's current load flags.
    virtual float GetLoadWeight(std::int8_t kind) const = 0;
    virtual bool HasFocusSquare() const = 0;
    // The ground heights and tile flags entities stand on; null for a world without terrain.
    virtual const WorldGroundQuery* GetGroundQuery() const { return nullptr; }
    virtual const WorldTileFlags* GetTileFlagsQuery() const { return nullptr; }
    // The per-tile occupancy counters solid objects add their footprints to; null without terrain.
    virtual TileOccupancyCounters* GetOccupancyCounters() { return nullptr; }
    // The particle systems objects place in the world; null for a world that draws none.
    virtual WorldParticleSystems* GetParticleSystems() { return nullptr; }
    // The systems an owner placed (owner: its Entity*): shifted with it when it is put a short way
    // off, so their world-space particles move along; retired when it leaves the world, drawn until
    // their particles die.
    virtual void ShiftParticleSystems(const void* /*owner*/, const math::Vector3& /*offset*/) {}
    virtual void RetireParticleSystems(const void* /*owner*/) {}
};

}  // namespace kor::game

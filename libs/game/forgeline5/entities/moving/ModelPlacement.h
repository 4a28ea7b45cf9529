#pragma once

#include "core/math/Matrix.h"
#include "core/math/Quaternion.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kor::game {

class WorldTileFlags;

// A moving entity's model tilted to the ground under it (row-vector matrix); identity and inactive
// on flat ground.
struct EntityGroundTilt {
    math::Matrix4 matrix{};
    bool active = false;
};

// The tilt of a model facing by rotation over a rectangle width across by length along its facing:
// the ground is sampled at the four corners (heightBelow(dx, dz): the ground at the node offset by
// the truncated offsets, minus the node's height), pitched by the back-front difference and rolled
// by the side-to-side one. The limits are 14-bit angles; 0 leaves that axis unlimited, and only
// positive angles are limited.
EntityGroundTilt ComputeGroundTilt(const math::Quaternion& rotation, std::int32_t width, std::int32_t length,
                             std::int32_t pitchLimit, std::int32_t rollLimit,
                             const std::function<float(std::int32_t dx, std::int32_t dz)>& heightBelow);

// The level a moving entity is drawn on under roofs: from level - 1 down to 0, the first whose tile
// flags over the footprint (size tiles from the tile) are roofed (bit value 4). None when the levels
// run out or a tile lies outside the world (flags -1).
std::optional<std::int32_t> FindDrawLevel(const WorldTileFlags& flags, std::int32_t level, std::int32_t tileX,
                                          std::int32_t tileZ, std::int32_t size);

// A footprint not centred on its tiles: for an odd size the point is not at a tile centre (256, 256),
// for an even size not on a tile corner.
bool IsFootprintOffCentre(std::int32_t size, float x, float z);

// Whether an entity's tint colours its model at a cycle: a positive strength, strictly inside its
// window of cycles (compared unsigned, so a window ending before it starts never applies).
bool IsTintShown(float strength, std::int32_t startCycle, std::int32_t endCycle, std::int32_t cycle);

// How far a moving entity has loaded: 0 before its sequences load, 1 without a model, else the
// ready share of the texture sets the world waits for (plus one for the model itself).
struct LoadReadiness {
    bool sequencesLoaded = true;
    bool hasModel = false;
    bool waitsForTextures = false;
    bool texturesReady = false;
    bool waitsForGroupTextures = false;
    bool groupTexturesReady = false;
};
float MovingLoadProgress(const LoadReadiness& readiness);

// The model ray tests a hit test runs for its flags: bit 2 (mode 3 with the filter value), bit 4
// (mode 1), bit 1 (mode 3 with the filter value); the second and third only with a ray object or
// when nothing hit yet. 0 when no flag asks for a test, 2 on a hit, else 1.
std::int32_t RunHitTests(std::int32_t flags, bool hasRay,
                         const std::function<bool(std::int32_t mode, bool withFilter)>& test);

}  // namespace kor::game

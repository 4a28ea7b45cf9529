/*
 * Answers the camera's clock, target, ground and tile queries from plain public fields, which a
 * test writes between calls. The values are read afresh on each call, so a change shows in the
 * next answer. The ground query also records how it was called, so a test can check which level
 * the camera asked about.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "content/kx5/LoadResult.h"
#include "game/forgeline5/camera/CameraControllers.h"
#include "game/forgeline5/camera/ScriptedCamera.h"
#include "game/forgeline5/config/WorldQueries.h"

// Settable stand-ins for what the camera reads of the clock, the entities and the world.
namespace kor::game::testing {

class FakeCameraClock final : public CameraClock {
public:
    std::uint64_t NowMs() const override { return now; }
    std::int32_t TicksPerSecond() const override { return ticks; }
    // Time stands still until a test writes this field.
    std::uint64_t now = 10000;
    std::int32_t ticks = 50;
};

class FakeCameraTarget final : public CameraTarget {
public:
    math::Vector3 GetWorldPosition() const override { return position; }
    math::Quaternion GetOrientation() const override { return orientation; }
    std::int32_t GetLevel() const override { return level; }
    std::int32_t GetEffectiveLevel() const override { return effectiveLevel; }
    std::int32_t GetTrackableType() const override { return type; }
    std::int32_t GetTrackableIndex() const override { return index; }

    math::Vector3 position;
    math::Quaternion orientation;
    std::int32_t level = 0;
    std::int32_t effectiveLevel = 0;
    std::int32_t type = 0;
    std::int32_t index = 1;
};

// Ground at a fixed height everywhere, or not loaded.
class FlatGround final : public WorldGroundQuery {
public:
    const LoadResult& GetGroundHeight(std::int32_t& out, std::int32_t level, std::int32_t, std::int32_t, std::uint8_t,
                                      std::int32_t) const override
    {
        // Recorded before the loaded check, so a query that ends as pending counts too.
        ++queries;
        lastLevel = level;
        if (!loaded) {
            // The output is written even while pending, so a caller has to go by the result and
            // not by the height.
            out = -1;
            return LoadResult::Pending();
        }
        // With height 100 and levelStep 240, level 2 gives 100 + 2 * 240 = 580.
        out = height + level * levelStep;
        return LoadResult::Ready();
    }
    std::int32_t height = 0;
    std::int32_t levelStep = 0;
    bool loaded = true;
    // Mutable because the query that updates the two records is const.
    mutable std::int32_t queries = 0;
    mutable std::int32_t lastLevel = -1;
};

class UniformTiles final : public WorldTileFlags {
public:
    std::int32_t GetTileFlags(std::int32_t, std::int32_t, std::int32_t) const override { return flags; }
    std::int32_t flags = 0;
};

}  // namespace kor::game::testing

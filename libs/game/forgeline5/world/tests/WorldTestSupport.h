#pragma once

#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/testing/WorldFakes.h"

#include <gtest/gtest.h>

namespace kor::game::testing {

// Worlds over the recording sides; every world made is reset at the end (squares keep their world
// alive until then).
class WorldFixture : public ::testing::Test {
protected:
    WorldContext Context() { return {nullptr, &renderer, nullptr, nullptr, &zones, &step}; }
    shared_ptr<World> Make(std::int32_t minX, std::int32_t minZ, std::int32_t maxX, std::int32_t maxZ,
                           shared_ptr<RegionChunkMap> table = {}, shared_ptr<RegionChunkGrid> grid = {})
    {
        worlds.push_back(World::Create(Context(), std::move(table), 3, minX, minZ, maxX, maxZ, std::move(grid)));
        return worlds.back();
    }
    void TearDown() override
    {
        for (const shared_ptr<World>& world : worlds)
            world->ResetFrameLists();
    }
    static math::Vector3 Centre(std::int32_t x, std::int32_t z)
    {
        return {(static_cast<float>(x) + 0.5f) * 32768.0f, 0.0f, (static_cast<float>(z) + 0.5f) * 32768.0f};
    }

    ScriptedSquareStep step;
    RecordingRendererSide renderer;
    FakeZoneSource zones;
    // A log the step and the renderer side may share.
    std::vector<std::string> log;
    std::vector<shared_ptr<World>> worlds;
};

}  // namespace kor::game::testing

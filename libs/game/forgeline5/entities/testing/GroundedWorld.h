#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

namespace kor::game::testing {

// A world with its scene root, ground heights by level and fine point (a function, flat 0 unless
// set) and tile flags by (level, tile x, tile z) (0 unless set); every ground question is recorded
// as (level, x, z, kind) unless recording is turned off.
struct GroundedWorld final : SceneRootWorld, WorldGroundQuery, WorldTileFlags {
    std::function<std::int32_t(std::int32_t level, std::int32_t x, std::int32_t z)> height =
        [](std::int32_t, std::int32_t, std::int32_t) { return 0; };
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::int32_t> flags;
    mutable std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> asked;
    bool recordQuestions = true;

    const WorldGroundQuery* GetGroundQuery() const override { return this; }
    const WorldTileFlags* GetTileFlagsQuery() const override { return this; }

    const LoadResult& GetGroundHeight(std::int32_t& out, std::int32_t level, std::int32_t x, std::int32_t z,
                                      std::uint8_t, std::int32_t kind) const override
    {
        if (recordQuestions)
            asked.emplace_back(level, x, z, kind);
        out = height(level, x, z);
        return LoadResult::Ready();
    }
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t x, std::int32_t z) const override
    {
        auto it = flags.find({level, x, z});
        return it == flags.end() ? 0 : it->second;
    }

    static shared_ptr<GroundedWorld> Make() { return shared_ptr<GroundedWorld>(new GroundedWorld()); }
};

}  // namespace kor::game::testing

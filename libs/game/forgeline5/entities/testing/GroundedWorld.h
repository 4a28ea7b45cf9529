#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

namespace kor::game::testing {

// A world with a scene root, ground heights by level and fine point (a function, flat 0 unless
// set) and tile flags by (level, tile x, tile z) (0 unless set); every ground question is recorded
// as (level, x, z, kind) unless recording is turned off.
struct GroundedWorld final : WorldServices, WorldGroundQuery, WorldTileFlags {
    GroundedWorld() { root.Reset(); }
    graphics::SceneRoot root;
    math::Vector4 fog;
    std::function<std::int32_t(std::int32_t level, std::int32_t x, std::int32_t z)> height =
        [](std::int32_t, std::int32_t, std::int32_t) { return 0; };
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::int32_t> flags;
    mutable std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> asked;
    bool recordQuestions = true;

    graphics::SceneRoot& GetSceneRoot() override { return root; }
    graphics::SceneNode* GetRootNode() override { return root.GetRoot(); }
    const math::Vector4& GetFogColour() const override { return fog; }
    float GetViewFadeFactor() const override { return 1.0f; }
    float GetLoadWeight(std::int8_t) const override { return 0.0f; }
    bool HasFocusSquare() const override { return false; }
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

#pragma once

#include "game/forgeline5/config/testing/FakeWorldQueries.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/entities/manager/testing/RecordingSceneSides.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/testing/WorldFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kor::testing {

// A scene manager over the recording sides and a real holder whose worlds load through the scripted
// square step (every square built at once unless told otherwise); the holder is reset at the end.
class SceneManagerFixture : public ::testing::Test {
protected:
    game::WorldContext Context() { return {nullptr, &renderer, nullptr, nullptr, &zones, &step}; }
    void TearDown() override { holder.Reset(); }
    // A world over squares min..max on both axes, made current.
    game::World& MakeWorld(std::int32_t min, std::int32_t max)
    {
        holder.CreateWorld({}, min, min, max, max);
        return *holder.GetCurrentWorld();
    }
    // The view and camera sides with the fake tile flags and ground.
    void AttachView()
    {
        manager.SetViewSides(&view, &cameras);
        view.tileFlags = &flags;
        view.ground = &ground;
    }
    void SetPlayer(const math::Vector3& position, std::int32_t level = 0, std::int32_t size = 1)
    {
        SceneLocalPlayer player;
        player.position = position;
        player.sizeTiles = size;
        player.level = level;
        player.hasEntity = true;
        sides.player = player;
    }
    static bool Has(const std::vector<std::string>& calls, const std::string& call)
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    game::testing::ScriptedSquareStep step;
    game::testing::RecordingRendererSide renderer;
    game::testing::FakeZoneSource zones;
    game::WorldInstanceHolder holder{Context()};
    config::testing::FakeTileFlags flags;
    config::testing::FakeGroundQuery ground;
    RecordingSceneSides sides;
    RecordingGameView view;
    RecordingCameras cameras;
    ClientSceneManager manager{sides, &holder};
};

}  // namespace kor::testing

#pragma once

#include "game/forgeline5/entities/manager/ClientSceneManager.h"

#include <map>
#include <string>
#include <vector>

namespace kor::testing {

// The scene manager's sides as one call log ("players 5 last", "npcs 5", ...), with settable
// answers: frame seconds, main state, clock, local player, device readiness and zone records.
class RecordingSceneSides final : public SceneManagerSides {
public:
    void ReleaseAnimatedModels() override { Record("animated models"); }
    float GetFrameSeconds() override { return frameSeconds; }
    void TickPlayers(std::uint32_t tick, bool lastTickOfFrame) override;
    void TickNpcs(std::uint32_t tick) override { Record("npcs " + std::to_string(tick)); }
    void TickProjectiles(std::uint32_t tick, std::uint32_t frame) override;
    void TickGroundItems() override { Record("ground items"); }
    void TickSpotAnims(std::uint32_t tick) override { Record("spot anims " + std::to_string(tick)); }
    void ApplyLocationChanges() override { Record("location changes"); }
    void TickHintsAndPaths() override { Record("hints"); }
    void TickWorldMarkers() override { Record("world markers"); }
    void UpdateWorldScene(game::World&, std::uint32_t tick) override { Record("world scene " + std::to_string(tick)); }
    void FinishWorldTick(game::World&) override { Record("world models"); }
    std::optional<SceneLocalPlayer> GetLocalPlayer() override { return player; }
    bool IsCameraFollowingEntity() override { return cameraFollow; }
    bool IsRenderDeviceReady() override { return deviceReady; }
    std::int32_t GetMainState() override { return mainState; }
    std::uint64_t NowMs() override { return now; }
    void RebuildCameras() override { Record("cameras"); }
    void RebaseAreas(std::int32_t kind, std::int32_t baseX, std::int32_t baseZ, std::int32_t size) override;
    const LoadResult& GetZoneValue(shared_ptr<game::RegionChunkMap>& out, const game::TilePosition& key) override;
    void OnLoadingStarted(std::int32_t percent) override { Record("loading starts " + std::to_string(percent)); }
    void OnLoadingEnded(std::int32_t ticks) override { Record("loading ends " + std::to_string(ticks)); }

    // The calls since the last take.
    std::vector<std::string> Take();

    float frameSeconds = 0.02f;
    std::int32_t mainState = kSceneStateInGame;
    std::uint64_t now = 0;
    std::optional<SceneLocalPlayer> player;
    bool cameraFollow = false;
    bool deviceReady = true;
    // Zone records by key; Failed for keys not listed.
    std::map<game::TilePosition, std::pair<const LoadResult*, shared_ptr<game::RegionChunkMap>>> zones;
    std::vector<std::string> calls;

private:
    void Record(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace kor::testing

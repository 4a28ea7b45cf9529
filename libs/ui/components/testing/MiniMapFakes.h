/*
 * Replaces the mini-map drawing and the client side around it, so the view's logic can be tested
 * without a renderer or a world. FakeMiniMapSide hands out a ScriptedMiniMap and keeps a raw
 * pointer to it in `last`. Queries answer from public fields that a test may change between calls,
 * while commands are logged as text or counted.
 */
#pragma once

#include "ui/components/MiniMapView.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kor::ui::testing {

// Resizes, zooms, resets and releases share one text log, so their order can be checked. Draws go
// to separate lists and have no recorded order relative to that log.
class ScriptedMiniMap final : public MiniMapDrawing {
public:
    void Resize(std::int32_t w, std::int32_t h) override { calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h)); }
    // std::to_string writes six decimals for a float, so 4 tiles are logged as "zoom 4.000000".
    void SetZoom(float tiles) override { calls.push_back("zoom " + std::to_string(tiles)); }
    void ResetCaches(std::int32_t sx, std::int32_t sz) override
    {
        calls.push_back("reset " + std::to_string(sx) + "," + std::to_string(sz));
    }
    void Draw(const Focus& focus, float angle, std::int32_t value) override
    {
        drawn.push_back(focus);
        // `drawn` and `angles` grow together, so one index describes the same draw in both;
        // drawValue holds only the latest.
        angles.push_back(angle);
        drawValue = value;
    }
    void ReleaseTarget() override { calls.push_back("release"); }
    std::int32_t GetTargetSide() const override { return side; }
    SpriteTexture GetTargetTexture() const override { return {this, side, side}; }
    float GetScale() const override { return scale; }

    std::vector<std::string> calls;
    std::vector<Focus> drawn;
    std::vector<float> angles;
    std::int32_t drawValue = 0;
    std::int32_t side = 256;
    float scale = 1.0f;
};

class FakeMiniMapSide final : public MiniMapSide {
public:
    ClientMiniMap& GetClientMiniMap() override { return client; }
    std::unique_ptr<MiniMapDrawing> CreateMiniMap(std::int32_t, std::int32_t) override
    {
        auto made = std::make_unique<ScriptedMiniMap>();
        // Valid only while the caller keeps the drawing. The requested size is ignored, so `side`
        // starts at 256.
        last = made.get();
        return made;
    }
    std::optional<Camera> GetCamera() const override { return camera; }
    std::optional<Player> GetPlayer() const override { return player; }
    std::int32_t GetGroundHeight(std::int32_t, std::int32_t, std::int32_t) const override { return ground; }
    bool HasWorld() const override { return world; }
    std::array<float, 2> GetMouse() const override { return mouse; }
    bool IsMenuOpen() const override { return menuOpen; }
    bool IsTargetingTiles() const override { return targeting; }
    bool AddTargetEntry(std::int32_t tx, std::int32_t tz) override
    {
        // Logged before the answer is given, so the entry is there even when targetAlive is false.
        entries.push_back("target -> " + std::to_string(tx) + "," + std::to_string(tz));
        return targetAlive;
    }
    void OnMouseLeave() override { entries.push_back("leave"); }
    void AddWalkHereEntry(std::int32_t tx, std::int32_t tz) override
    {
        entries.push_back("walk " + std::to_string(tx) + "," + std::to_string(tz));
    }
    void BeginMiniMapDraw() override { ++begins; }
    void EndMiniMapDraw() override { ++ends; }

    ClientMiniMap client;
    ScriptedMiniMap* last = nullptr;
    std::optional<Camera> camera = Camera{true, 3200 * 512, 0, 3200 * 512, 0.0};
    // Both player coordinates lie 256 beyond the camera's 3200 * 512 = 1638400, half of one 512
    // step.
    std::optional<Player> player = Player{0, 3200 * 512 + 256, 0, 3200 * 512 + 256, 1};
    std::int32_t ground = -960;
    bool world = true;
    std::array<float, 2> mouse{0.0f, 0.0f};
    bool menuOpen = false;
    bool targeting = false;
    bool targetAlive = true;
    std::vector<std::string> entries;
    // Equal counts show that begins and ends balance, though not in which order they came.
    int begins = 0;
    int ends = 0;
};

}  // namespace kor::ui::testing

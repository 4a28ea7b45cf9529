/*
 * Lets world-map view tests run against a pretend map and client: calls are logged in public
 * vectors and counters, and answers come from public fields that a test sets beforehand.
 * CreateState hands a ScriptedWorldMapState to the caller, and once one sits in the holder,
 * State() gives the test typed access to it. Logs and counters only grow until the test clears
 * them, so compare them with an earlier value when checking a single step.
 */
#pragma once

#include "ui/components/WorldMapViews.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kor::ui::testing {

// A map state that records what the views ask of it. TranslateCoord moves a position by `shift`
// onto `level` inside the map's bounds (origin .. origin + size), else fails.
class ScriptedWorldMapState final : public WorldMapState {
public:
    void Draw(DrawContext&, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint8_t mapByte) override
    {
        // Logs for example "map 0,0 200x100 byte 255"; to_string prints the uint8_t as a number,
        // not as a character.
        draws.push_back("map " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                        std::to_string(h) + " byte " + std::to_string(mapByte));
    }
    void DrawLoading(DrawContext&, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override
    {
        draws.push_back("loading");
    }
    void DrawOverlay(DrawContext&, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override
    {
        draws.push_back("overview");
    }
    void ClampScroll() override
    {
        ++clamps;
        // The outer max wins on an empty map: with mapWidth 0 the min gives -1 and the result is
        // 0. With mapWidth 100, 250 becomes 99.
        scrollX = std::max(0, std::min(scrollX, mapWidth - 1));
        scrollY = std::max(0, std::min(scrollY, mapHeight - 1));
    }
    bool LoadMapData(std::int32_t level, std::int32_t squareX, std::int32_t squareZ, std::uint8_t) override
    {
        // Logged before the result is known, so attempts made while `ready` is false are counted
        // too.
        loads.push_back({level, squareX, squareZ});
        return ready;
    }
    void RefreshResources() override { ++refreshes; }
    bool TranslateCoord(std::array<std::int32_t, 3>& out, const std::array<std::int32_t, 3>& in) const override
    {
        // Both edges are inclusive, so origin + size still passes. The incoming level in[0] is not
        // looked at, and `out` stays untouched on failure.
        if (in[1] < originX || in[1] > originX + mapWidth || in[2] < originZ || in[2] > originZ + mapHeight)
            return false;
        out = {level, in[1] + shift, in[2] + shift};
        return true;
    }

    std::vector<std::string> draws;
    std::vector<std::array<std::int32_t, 3>> loads;
    int clamps = 0;
    int refreshes = 0;
    bool ready = true;
    std::int32_t level = 1;
    std::int32_t shift = 3000;
};

// The client as the world-map views see it; every state it makes is a ScriptedWorldMapState.
class FakeWorldMapSide final : public WorldMapSide {
public:
    struct Message {
        std::uint16_t opcode;
        std::vector<std::uint8_t> body;
    };

    WorldMapHolder& GetHolder() override { return holder; }
    std::unique_ptr<WorldMapState> CreateState() override
    {
        auto state = std::make_unique<ScriptedWorldMapState>();
        ++made;
        return state;
    }
    bool UpdateHover(std::int32_t, std::int32_t) override { return hover; }
    std::array<float, 2> GetMouse() const override { return mouse; }
    std::uint32_t GetModifierBits() const override { return modifiers; }
    std::optional<WorldMapPlayer> GetLocalPlayer() const override { return player; }
    void RunTeleport(std::int32_t level, std::int32_t x, std::int32_t z) override { teleports.push_back({level, x, z}); }
    std::int32_t GetPendingMenuAction() const override { return menuAction; }
    // Shares one log with LayoutMenu, which keeps the order of the two visible.
    void CloseMenu(std::int32_t x, std::int32_t y) override { menu.push_back("close " + std::to_string(x) + "," + std::to_string(y)); }
    void LayoutMenu(std::int32_t x, std::int32_t y) override { menu.push_back("layout " + std::to_string(x) + "," + std::to_string(y)); }
    void ClearPendingMenuAction() override { menuAction = 0; }
    void SendMessage(std::uint16_t opcode, std::span<const std::uint8_t> body) override
    {
        // The span only borrows the sender's bytes, so they are copied to outlive the call.
        sent.push_back({opcode, {body.begin(), body.end()}});
    }
    void FlushInterfaceBatch() override { ++flushes; }

    // The cast is unchecked: holder.state must be null, which gives null, or come from
    // CreateState.
    ScriptedWorldMapState* State() { return static_cast<ScriptedWorldMapState*>(holder.state.get()); }

    WorldMapHolder holder;
    int made = 0;
    bool hover = false;
    std::array<float, 2> mouse{0.0f, 0.0f};
    std::uint32_t modifiers = 0;
    std::optional<WorldMapPlayer> player = WorldMapPlayer{3, 0, true, 0, 3200 * 512, 3300 * 512};
    std::vector<std::array<std::int32_t, 3>> teleports;
    std::int32_t menuAction = 0;
    std::vector<std::string> menu;
    std::vector<Message> sent;
    int flushes = 0;
};

}  // namespace kor::ui::testing

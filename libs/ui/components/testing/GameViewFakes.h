/*
 * Stands in for the client around a game view, with public fields that set what the queries answer
 * and that record what the view did. Drawing and overlay calls append to one log, so their
 * relative order can be compared, while menu entries go to a separate list. Sizes, rectangles and
 * the current view are stored as plain values that keep only the latest call.
 */
#pragma once

#include "ui/components/GameView.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::ui::testing {

class CountingEntity final : public MenuShownEntity {
public:
    void OnMenuShown(std::int32_t tick, std::int32_t value, float weight) override
    {
        ++calls;
        lastTick = tick;
        lastValue = value;
        lastWeight = weight;
    }
    int calls = 0;
    std::int32_t lastTick = 0;
    // Starts at 1, not 0, so a call that passes 0 leaves a visible change.
    std::int32_t lastValue = 1;
    float lastWeight = 0.0f;
};

// The client as the game view sees it: the scaler doubles interface units; every call worth seeing
// is logged.
class FakeGameViewSide final : public GameViewSide {
public:
    bool IsWorldDrawingOn() const override { return drawingOn; }
    // Holds a shared reference, so the view stays alive until another is set or this object goes.
    void SetCurrentGameView(kor::shared_ptr<Component> view) override { current = std::move(view); }
    void SetGameViewDrawn() override { log.push_back("drawn"); }
    bool HasWorld() const override { return world; }
    void ClearWorldDrawn() override { log.push_back("clear world drawn"); }
    void SetWorldViewRect(const Rect& rect) override { worldRect = rect; }
    std::size_t GetEntityCount() const override { return entities.size(); }
    // Points into the vector, so adding entities may invalidate pointers handed out before. The
    // index isn't checked and must be below GetEntityCount.
    MenuShownEntity* GetEntity(std::size_t index) override { return &entities[index]; }
    std::int32_t GetAnimationTick() const override { return 345; }
    // With the default scale of 2, interface point (10, 20) becomes screen point (20, 40), and
    // ScreenToInterface reverses it. A scale of 0 would make that reverse division meaningless.
    std::array<float, 2> InterfaceToScreen(float x, float y) const override { return {x * scale, y * scale}; }
    std::array<float, 2> ScreenToInterface(float x, float y) const override { return {x / scale, y / scale}; }
    bool SetRenderSize(std::int32_t w, std::int32_t h) override
    {
        // Compared before the new size is stored. The size starts at 0 by 0, so a first call with
        // 800 by 600 reports a change and the same call again does not.
        const bool changed = renderSize != std::array<std::int32_t, 2>{w, h};
        renderSize = {w, h};
        return changed;
    }
    void RecreateRenderTargets() override { log.push_back("targets"); }
    bool IsAutoConfigurationRunning() const override { return autoConfiguring; }
    void DrawScene(const Rect& r) override
    {
        // A rectangle at 4,8 of 100 by 50 is logged as "scene 4,8 100x50"; the composite entry has
        // the same form, so the two can be matched.
        log.push_back("scene " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                      std::to_string(r.h));
    }
    void CompositeScene(InterfaceCanvas&, const Rect& r) override
    {
        log.push_back("composite " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) +
                      "x" + std::to_string(r.h));
    }
    bool IsOverlayEnabled() const override { return overlay; }
    std::int32_t GetOverlayLineHeight() const override { return lineHeight; }
    // Writes the field that GetOverlayLineHeight returns, so a height set by the view is seen on
    // its next query.
    void SetOverlayLineHeight(std::int32_t height) override { lineHeight = height; }
    std::optional<std::int32_t> GetDefaultFontLineHeight() const override { return fontLineHeight; }
    void BeginOverlay(const Rect&) override { log.push_back("overlay"); }
    void CollectPlayers() override { log.push_back("players"); }
    std::size_t GetNpcIndexCount() const override { return npcs.size(); }
    bool CollectNpc(std::size_t i) override
    {
        // A false element stands for an index that yields no npc: it still counts in
        // GetNpcIndexCount but leaves nothing in the log.
        if (!npcs[i])
            return false;
        log.push_back("npc " + std::to_string(i));
        return true;
    }
    void FinishOverlay() override { log.push_back("overlay done"); }
    std::array<std::int32_t, 2> GetCameraMaxViewSize() const override { return cameraMax; }
    std::optional<std::array<float, 2>> GetNewestMouseSample() const override { return sample; }
    std::array<float, 2> GetMouse() const override { return mouse; }
    bool IsMenuOpen() const override { return menuOpen; }
    bool IsMenuShown() const override { return menuShown; }
    void AddGameViewEntries(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override
    {
        entries.push_back("entries " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                          std::to_string(h));
    }
    // Only lists 0 and 1 exist, and the index isn't checked.
    std::size_t GetKeptEntryCount(std::int32_t list) const override { return kept[static_cast<std::size_t>(list)]; }
    void InsertKeptEntry(std::int32_t list, std::size_t index, std::int32_t a, std::int32_t b) override
    {
        // Inserting 5 and 7 into list 1 at index 0 reads "insert 1:0 5,7". The kept counts stay as
        // they were set, so later calls to GetKeptEntryCount don't reflect insertions.
        entries.push_back("insert " + std::to_string(list) + ":" + std::to_string(index) + " " + std::to_string(a) +
                          "," + std::to_string(b));
    }

    bool drawingOn = true;
    bool world = true;
    float scale = 2.0f;
    bool autoConfiguring = false;
    bool overlay = false;
    std::int32_t lineHeight = -1;
    // Clearing this optional makes GetDefaultFontLineHeight report that no height is available.
    std::optional<std::int32_t> fontLineHeight = 15;
    std::vector<bool> npcs;
    std::array<std::int32_t, 2> cameraMax{4096, 4096};
    std::optional<std::array<float, 2>> sample;
    std::array<float, 2> mouse{0.0f, 0.0f};
    bool menuOpen = false;
    bool menuShown = false;
    std::array<std::size_t, 2> kept{0, 0};
    std::vector<CountingEntity> entities;
    kor::shared_ptr<Component> current;
    Rect worldRect;
    std::array<std::int32_t, 2> renderSize{0, 0};
    std::vector<std::string> log;
    std::vector<std::string> entries;
};

}  // namespace kor::ui::testing

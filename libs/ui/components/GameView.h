#pragma once

#include "core/SharedPtr.h"
#include "ui/components/DrawContext.h"
#include "ui/components/Layer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kor::ui {

// An entity of the current world as the game view touches it while the mini menu is shown.
class MenuShownEntity {
public:
    virtual ~MenuShownEntity() = default;
    // The entity's operation 33 (animation tick, 0, -1).
    virtual void OnMenuShown(std::int32_t animationTick, std::int32_t value, float weight) = 0;
};

// What the game view needs of the client: the world, renderer, scene, overlay, camera, controller
// and mini menu. Main thread.
class GameViewSide {
public:
    struct Rect {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t w = 0;
        std::int32_t h = 0;
        bool operator==(const Rect&) const = default;
    };

    virtual ~GameViewSide() = default;
    // The interface manager's world-drawing switch, its game-view slot and drawn flag.
    virtual bool IsWorldDrawingOn() const = 0;
    virtual void SetCurrentGameView(kor::shared_ptr<Component> view) = 0;
    virtual void SetGameViewDrawn() = 0;
    // The current world.
    virtual bool HasWorld() const = 0;
    virtual void ClearWorldDrawn() = 0;
    virtual void SetWorldViewRect(const Rect& rect) = 0;
    virtual std::size_t GetEntityCount() const = 0;
    virtual MenuShownEntity* GetEntity(std::size_t index) = 0;
    virtual std::int32_t GetAnimationTick() const = 0;
    // Interface units to window pixels and back.
    virtual std::array<float, 2> InterfaceToScreen(float x, float y) const = 0;
    virtual std::array<float, 2> ScreenToInterface(float x, float y) const = 0;
    // The renderer: the frame flag cleared and the render size set; true when the size changed.
    virtual bool SetRenderSize(std::int32_t width, std::int32_t height) = 0;
    // Releases the render targets and makes them again with the current sample count.
    virtual void RecreateRenderTargets() = 0;
    // The graphics auto-configuration benchmark runs.
    virtual bool IsAutoConfigurationRunning() const = 0;
    virtual void DrawScene(const Rect& viewRect) = 0;
    // The picture of the last DrawScene shown in the component's box (interface units) on the
    // interface, under its bars and the overlay.
    virtual void CompositeScene(InterfaceCanvas& canvas, const Rect& box) = 0;
    // The world-space overlay.
    virtual bool IsOverlayEnabled() const = 0;
    virtual std::int32_t GetOverlayLineHeight() const = 0;
    virtual void SetOverlayLineHeight(std::int32_t height) = 0;
    // The default font's two height metrics added; none while the font is not loaded.
    virtual std::optional<std::int32_t> GetDefaultFontLineHeight() const = 0;
    virtual void BeginOverlay(const Rect& componentRect) = 0;
    virtual void CollectPlayers() = 0;
    virtual std::size_t GetNpcIndexCount() const = 0;
    // Hands the NPC at position i of the index list to the overlay; false when it has no entity.
    virtual bool CollectNpc(std::size_t i) = 0;
    virtual void FinishOverlay() = 0;
    // The camera's maximum view size.
    virtual std::array<std::int32_t, 2> GetCameraMaxViewSize() const = 0;
    // The controller: the newest sample of the input ring (none when empty) and the mouse.
    virtual std::optional<std::array<float, 2>> GetNewestMouseSample() const = 0;
    virtual std::array<float, 2> GetMouse() const = 0;
    // The mini menu.
    virtual bool IsMenuOpen() const = 0;
    // Open, or the second display mode's open flag while that mode is active.
    virtual bool IsMenuShown() const = 0;
    virtual void AddGameViewEntries(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
    virtual std::size_t GetKeptEntryCount(std::int32_t list) const = 0;
    virtual void InsertKeptEntry(std::int32_t list, std::size_t index, std::int32_t flagA, std::int32_t flagB) = 0;
};

// The game view (content kinds 1337 and 1403): renders the world into its rectangle with black bars
// where the camera's view is smaller, feeds the world-space overlay and builds the game's mini menu
// from what lies under the pointer. Main thread.
class GameView final : public Layer {
public:
    static constexpr std::int32_t kContentKind = 1337;
    static constexpr std::int32_t kAlternativeContentKind = 1403;

    GameView(InterfaceHost* host, GameViewSide* side);

    std::int32_t GetContentType() const override { return kContentKind; }
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool clicked, bool pressed,
                     bool hovered, bool lastTick) override;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;

    kor::weak_ptr<Component> m_self;
    std::int32_t m_barWidth = 0;
    std::int32_t m_barHeight = 0;
    float m_lastMouseX = -1.0f;
    float m_lastMouseY = -1.0f;

private:
    GameViewSide* m_side;
};

void RegisterGameViewClass(GameViewSide* side);

}  // namespace kor::ui

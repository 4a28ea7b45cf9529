#pragma once

#include "core/SharedPtr.h"
#include "ui/components/Layer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace kor::ui {

struct ComponentEnvironment;

// The world-map state (made by the client's world map) as the views use it: its fields and drawing.
class WorldMapState {
public:
    static constexpr std::int32_t kLoaded = 8;

    virtual ~WorldMapState() = default;
    virtual void Draw(DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      std::uint8_t mapByte) = 0;
    virtual void DrawLoading(DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height) = 0;
    virtual void DrawOverlay(DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height) = 0;
    virtual void ClampScroll() = 0;
    // Requests the map data around the square; true once it is ready.
    virtual bool LoadMapData(std::int32_t level, std::int32_t squareX, std::int32_t squareZ, std::uint8_t mapByte) = 0;
    // Updates the two element overlays and asks for missing element resources.
    virtual void RefreshResources() = 0;
    // Through the area list: the position of a map position; false when no area holds it.
    virtual bool TranslateCoord(std::array<std::int32_t, 3>& out, const std::array<std::int32_t, 3>& in) const = 0;

    std::int32_t loadStage = 0;
    float zoom = 1.0f;
    float targetZoom = 1.0f;
    std::int32_t scrollX = 0;
    std::int32_t scrollY = 0;
    std::int32_t targetScrollX = 0;
    std::int32_t targetScrollY = 0;
    std::int32_t dragStartScrollX = 0;
    std::int32_t dragStartScrollY = 0;
    std::int32_t dragStartMouseX = 0;
    std::int32_t dragStartMouseY = 0;
    std::int32_t mapWidth = 0;
    std::int32_t mapHeight = 0;
    std::int32_t originX = 0;
    std::int32_t originZ = 0;
};

// The client's world-map holder: the state it owns and the views' shared input flags.
struct WorldMapHolder {
    std::unique_ptr<WorldMapState> state;
    // Counts the states installed, so a view knows whether the state is still the one it made.
    std::uint64_t serial = 0;
    std::uint8_t dragState = 0;  // 0 none, 1 pressed, 2 dragging
    bool hovered = false;
    bool sendClick = false;
};

// The local player as the world map needs it.
struct WorldMapPlayer {
    std::uint8_t mapByte = 0;
    std::int32_t privilege = 0;
    bool hasEntity = false;
    std::int32_t level = 0;
    std::int32_t x = 0;  // fine units, 512 to a map square
    std::int32_t z = 0;
};

// What the world-map views need of the client. Main thread.
class WorldMapSide {
public:
    static constexpr std::uint16_t kClickMessage = 37;

    virtual ~WorldMapSide() = default;
    // The client's holder: the same one for the side's whole life (the views keep a pointer to it).
    virtual WorldMapHolder& GetHolder() = 0;
    // A new state for the holder (the client's renderer, world, definitions, content and fonts).
    virtual std::unique_ptr<WorldMapState> CreateState() = 0;
    // The holder's hover step for the mouse; true when an element is hovered.
    virtual bool UpdateHover(std::int32_t mouseX, std::int32_t mouseY) = 0;
    // The controller's mouse position and modifier bits.
    virtual std::array<float, 2> GetMouse() const = 0;
    virtual std::uint32_t GetModifierBits() const = 0;
    virtual std::optional<WorldMapPlayer> GetLocalPlayer() const = 0;
    // The console's teleport command (the server decides whether it happens).
    virtual void RunTeleport(std::int32_t level, std::int32_t x, std::int32_t z) = 0;
    // The mini menu's pending action (0 none, 1 close, 2 lay out) and its steps.
    virtual std::int32_t GetPendingMenuAction() const = 0;
    virtual void CloseMenu(std::int32_t x, std::int32_t y) = 0;
    virtual void LayoutMenu(std::int32_t x, std::int32_t y) = 0;
    virtual void ClearPendingMenuAction() = 0;
    // The connection in use.
    virtual void SendMessage(std::uint16_t opcode, std::span<const std::uint8_t> body) = 0;
    virtual void FlushInterfaceBatch() = 0;
};

// Message 37's payload for a map position; none for a level outside 0-3 or x, z outside 0-16383
// (the packed fields would run into each other).
std::optional<std::array<std::uint8_t, 4>> EncodeWorldMapClick(std::int32_t level, std::int32_t x, std::int32_t z);

// The world map (content kind 1400): draws it, drags and eases its scroll and zoom, keeps its data
// loaded around the player and reports clicks on map positions. Main thread.
class WorldMapView final : public Layer {
public:
    static constexpr std::int32_t kContentKind = 1400;

    WorldMapView(InterfaceHost* host, WorldMapSide* side);
    // Destroys the holder's state only while it is the one this view installed.
    ~WorldMapView() override;

    std::int32_t GetContentType() const override { return kContentKind; }
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool clicked, bool pressed,
                     bool hovered, bool lastTick) override;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Gives the holder a fresh state in place of the previous one.
    void InstallState();

    std::array<std::int32_t, 3> m_clicked{-1, 0, 0};
    std::int32_t m_pressX = 0;
    std::int32_t m_pressY = 0;
    bool m_dragged = false;

private:
    // The steps of a tick off its common path, kept out of it.
    [[gnu::noinline]] void OnClick(WorldMapHolder& holder, WorldMapState& state, std::int32_t x, std::int32_t y,
                                   std::int32_t mx, std::int32_t my);
    [[gnu::noinline]] void OnDrag(WorldMapHolder& holder, WorldMapState& state, std::int32_t mx, std::int32_t my);
    [[gnu::noinline]] void RunPendingMenuAction();
    [[gnu::noinline]] void SendClick(WorldMapHolder& holder);

    WorldMapSide* m_side;
    WorldMapHolder* m_holder;
    std::uint64_t m_installed = 0;  // the holder's serial of the state this view made; 0 none
    // The local player's map byte as this tick's input step read it, for the draw that follows; -1
    // when the step did not read it (the draw then asks for the record itself). One plain int: the
    // draw reads back at once what the step wrote, and an optional's two bytes would stall it.
    std::int32_t m_tickMapByte = -1;
};

// The overview of the whole map (content kind 1401); pressing on it recentres the map.
class WorldMapOverview final : public Layer {
public:
    static constexpr std::int32_t kContentKind = 1401;

    WorldMapOverview(InterfaceHost* host, WorldMapSide* side);

    std::int32_t GetContentType() const override { return kContentKind; }
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool clicked, bool pressed,
                     bool hovered, bool lastTick) override;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;

private:
    WorldMapSide* m_side;
    WorldMapHolder* m_holder;
};

// Registers both views' creators and the world-map hook with the client's side (null: none).
void RegisterWorldMapClasses(WorldMapSide* side);

}  // namespace kor::ui

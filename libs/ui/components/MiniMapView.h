#pragma once

#include "core/SharedPtr.h"
#include "ui/components/Layer.h"
#include "ui/components/Visuals.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace kor::ui {

// The minimap drawing object (made by the client's minimap code) as the view uses it: it renders
// into a square target of its own.
class MiniMapDrawing {
public:
    struct Focus {
        std::int32_t level = 0;
        std::int32_t x = 0;  // fine units, 512 to a tile
        std::int32_t y = 0;
        std::int32_t z = 0;
    };

    virtual ~MiniMapDrawing() = default;
    virtual void Resize(std::int32_t width, std::int32_t height) = 0;
    virtual void SetZoom(float tiles) = 0;
    virtual void ResetCaches(std::int32_t squareX, std::int32_t squareZ) = 0;
    // Draws the current world around focus, turned by angle (radians), into the target.
    virtual void Draw(const Focus& focus, float angle, std::int32_t drawValue) = 0;
    // Hands the target back to its pool (a resize makes a new one).
    virtual void ReleaseTarget() = 0;
    virtual std::int32_t GetTargetSide() const = 0;
    virtual SpriteTexture GetTargetTexture() const = 0;
    // Map units per minimap pixel.
    virtual float GetScale() const = 0;

    std::int32_t width = 0;
    std::int32_t height = 0;
    bool cacheValid = false;
    bool zoomChanged = false;
    bool redraw = false;
};

// The client's minimap state.
struct ClientMiniMap {
    std::int32_t state = 0;  // 0 normal; other values ignore input; 2 also blacks the view out
    float zoom = 1.0f;
    // The zoom at the end of the last interface update: a hit above the minimap puts it back.
    float previousZoom = 1.0f;
    std::int32_t drawValue = 0;
    MiniMapDrawing* minimap = nullptr;
};

// What the minimap view needs of the client. Main thread.
class MiniMapSide {
public:
    // The camera in charge (the scripted one while the game camera hands over control).
    struct Camera {
        bool valid = false;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t z = 0;
        double yaw = 0.0;  // radians
    };
    struct Player {
        std::int32_t level = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t z = 0;
        std::int32_t size = 1;  // footprint in tiles
    };

    virtual ~MiniMapSide() = default;
    virtual ClientMiniMap& GetClientMiniMap() = 0;
    // A minimap of the size with the definitions' initial zoom, the client's fonts and the console's
    // shared resource.
    virtual std::unique_ptr<MiniMapDrawing> CreateMiniMap(std::int32_t width, std::int32_t height) = 0;
    virtual std::optional<Camera> GetCamera() const = 0;
    // The local player's entity.
    virtual std::optional<Player> GetPlayer() const = 0;
    virtual std::int32_t GetGroundHeight(std::int32_t level, std::int32_t x, std::int32_t z) const = 0;
    virtual bool HasWorld() const = 0;
    virtual std::array<float, 2> GetMouse() const = 0;
    // The mini menu open in its normal display mode.
    virtual bool IsMenuOpen() const = 0;
    // The interface manager's targeting: active with a target mask allowing tiles (bit 6).
    virtual bool IsTargetingTiles() const = 0;
    // The targeting entry for the tile ("verb -> "); false when the component the targeting started
    // from is gone.
    virtual bool AddTargetEntry(std::int32_t tileX, std::int32_t tileZ) = 0;
    virtual void OnMouseLeave() = 0;
    virtual void AddWalkHereEntry(std::int32_t tileX, std::int32_t tileZ) = 0;
    // Around the minimap's own drawing: the interface batch flushed, the renderer's viewport and the
    // interface renderer's output mode, target size and clip saved, then restored.
    virtual void BeginMiniMapDraw() = 0;
    virtual void EndMiniMapDraw() = 0;
};

// The minimap (content kind 1338): makes and sizes the client's minimap, draws it around the focus
// and composites its target's centre; walk (or targeting) entries for the tile under the pointer
// and wheel zoom. Main thread.
class MiniMapView final : public Layer {
public:
    static constexpr std::int32_t kContentKind = 1338;
    static constexpr std::int32_t kFarFromFocus = 32768;

    MiniMapView(InterfaceHost* host, MiniMapSide* side);
    // Clears the client's minimap pointer only while it names this view's minimap.
    ~MiniMapView() override;

    std::int32_t GetContentType() const override { return kContentKind; }
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool clicked, bool pressed,
                     bool hovered, bool lastTick) override;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;

    // The focus and angle the minimap is drawn with; none without a player entity or a valid camera.
    std::optional<std::pair<MiniMapDrawing::Focus, float>> GetFocusAndAngle() const;
    MiniMapDrawing* GetMiniMap() const { return m_minimap.get(); }

private:
    MiniMapSide* m_side;
    std::unique_ptr<MiniMapDrawing> m_minimap;
};

// The smallest power of two not below zoom x 512, over 512 (0 and below stay as they are).
float NormaliseMiniMapZoom(float zoom);

void RegisterMiniMapClass(MiniMapSide* side);

}  // namespace kor::ui

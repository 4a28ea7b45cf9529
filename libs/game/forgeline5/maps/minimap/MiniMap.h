#pragma once

#include "core/math/Matrix.h"
#include "core/math/TimedValue.h"
#include "game/forgeline5/maps/minimap/MiniMapPass.h"
#include "game/forgeline5/maps/minimap/MiniMapSides.h"
#include "graphics/lighting/SunLight.h"
#include "graphics/view/RenderList.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <vector>

namespace kor::game {

// A position in fine units (512 to a tile, 32,768 to a square); level -1 for none.
struct MiniMapCoord {
    std::int32_t level = -1;
    float x = 0.0f;
    float height = 0.0f;
    float z = 0.0f;
};

// A map-element icon at a fine position.
struct MapElementItem {
    std::int32_t x = 0;
    std::int32_t z = 0;
    std::int32_t elementId = -1;
};

// The load state each tile's map icon sprite was last drawn with (5: never), one byte a tile,
// (tile x mod 64) x 64 + tile z mod 64. The 4,096 bytes are made when the first tile is drawn, so
// that a square's record stays light to make, move and reset.
class MiniMapTileStates {
public:
    static constexpr std::uint8_t kNeverDrawn = 5;
    static constexpr std::size_t kTiles = 4096;

    MiniMapTileStates() = default;
    MiniMapTileStates(const MiniMapTileStates& other)
        : m_states(other.m_states ? std::make_unique<std::array<std::uint8_t, kTiles>>(*other.m_states) : nullptr)
    {
    }
    MiniMapTileStates& operator=(const MiniMapTileStates& other)
    {
        if (this != &other)
            *this = MiniMapTileStates(other);
        return *this;
    }
    MiniMapTileStates(MiniMapTileStates&&) noexcept = default;
    MiniMapTileStates& operator=(MiniMapTileStates&&) noexcept = default;

    std::uint8_t Get(std::size_t tile) const { return m_states && tile < kTiles ? (*m_states)[tile] : kNeverDrawn; }
    void Set(std::size_t tile, std::uint8_t state)
    {
        if (tile >= kTiles)
            return;
        if (!m_states) {
            m_states = std::make_unique<std::array<std::uint8_t, kTiles>>();
            m_states->fill(kNeverDrawn);
        }
        (*m_states)[tile] = state;
    }
    // Every tile back to never drawn.
    void Reset()
    {
        if (m_states)
            m_states->fill(kNeverDrawn);
    }

private:
    std::unique_ptr<std::array<std::uint8_t, kTiles>> m_states;
};

// The minimap's record of one square of the window: the load states it last drew (5: never) of the
// terrain, of each 8 x 8-tile scenery block and of each tile's map icon sprite, and the walls.
struct MiniMapSquareCell {
    static constexpr std::uint8_t kNeverDrawn = 5;

    std::int32_t squareX = -1;
    std::int32_t squareZ = -1;
    std::int32_t level = 0;
    std::uint8_t groundState = kNeverDrawn;
    std::uint8_t wallState = kNeverDrawn;
    std::vector<MapElementItem> icons;
    std::array<std::uint8_t, 64> blockStates;   // x block x 8 + z block
    MiniMapTileStates tileStates;

    MiniMapSquareCell() { ResetStates(); }
    void ResetStates()
    {
        blockStates.fill(kNeverDrawn);
        tileStates.Reset();
        wallState = kNeverDrawn;
    }
};
static_assert(MiniMapSquareCell::kNeverDrawn == MiniMapTileStates::kNeverDrawn);

// A location change as the minimap reads it.
struct MiniMapLocationChange {
    std::int32_t tileX = 0;
    std::int32_t tileZ = 0;
    std::int32_t rotation = 0;
    std::int32_t locationId = -1;
};

// The minimap picture: a square image of the squares around the player rendered top-down square
// by square as they load ("mb", 8 pixels a tile), and each frame the final image ("mc") with the
// square image scaled by the animated zoom and turned with the camera about the player, the map
// elements' icons and the marks on top. Main thread.
class MiniMap {
public:
    using MarksHandler = std::function<void(MiniMap&, const MiniMapCoord&)>;
    using Clock = std::function<std::uint64_t()>;

    static constexpr std::int32_t kPixelsPerTile = 8;
    static constexpr std::uint32_t kRefreshTicks = 250;
    static constexpr std::int32_t kCellsPerPass = 9;
    static constexpr std::int32_t kDrawBudget = 1000;
    static constexpr std::uint64_t kZoomMs = 200;

    // clock: milliseconds, read once per Draw.
    MiniMap(MiniMapCanvas& canvas, Clock clock, std::int32_t width, std::int32_t height,
            std::int32_t defaultIconScale);
    ~MiniMap();
    MiniMap(const MiniMap&) = delete;
    MiniMap& operator=(const MiniMap&) = delete;

    // One frame; world null or not ready draws nothing.
    void Draw(std::uint32_t frame, std::uint32_t tick, MiniMapWorld* world, const MiniMapCoord& focus, float yaw,
              float zoom, const MarksHandler& marks);
    void Resize(std::int32_t width, std::int32_t height);
    void SetZoom(std::int32_t squaresAcross);
    void ResetCaches(const MiniMapCoord& anchor, std::int32_t centreX, std::int32_t centreZ);
    // The list anchor's square; a no-op before the first recentre.
    void ResetCachesAtAnchor();
    void InvalidateSquare(MiniMapWorld& world, const MiniMapLocationChange& change);
    void SetClearSquareImage() { m_clearSquareImage = true; }

    // Icons and marks (Compose's projection).
    std::array<float, 2> ProjectToImage(float x, float z) const;
    void DrawMapElement(const MiniMapElement& element, std::int32_t x, std::int32_t z);
    void DrawEntityMark(const MiniMapFrame& frame, std::int32_t x, std::int32_t z);
    void DrawFlag(const MiniMapFrame& frame, std::int32_t x, std::int32_t z, float anchorX, float anchorY);
    void DrawEdgeArrow(float bearing, const MiniMapFrame& frame, std::int32_t width, std::int32_t height, float targetX,
                       float targetZ);
    // The corner angle of the edge arrows (radians) for a component of the size.
    static float CornerAngle(std::int32_t width, std::int32_t height);
    static std::int32_t Pow2Ceiling(std::int32_t v);
    // Whether a location at level location shows on level view by its tile's flags (-1: outside
    // the loaded world): bit 8 shows it on level 0 only, bit 2 (a bridge) one level down.
    static bool IsShownOnLevel(std::int32_t flags, std::int32_t location, std::int32_t view);
    // The light the squares are drawn in: a fixed sun from the upper left, warm colours, at once.
    static graphics::Light MakeLight();
    // Where an element at (lx, lz) of a copied chunk turned by rotation lands within the chunk.
    static std::array<std::int32_t, 2> RotateChunkPoint(std::int32_t lx, std::int32_t lz, std::int32_t rotation);
    // A dirty rectangle of the square image: w x h tiles at the tile, from the camera's pixel origin.
    MiniMapRect SquarePixelRect(std::int32_t tileX, std::int32_t tileZ, std::int32_t widthTiles,
                                std::int32_t heightTiles) const;

    MiniMapCanvas& GetCanvas() { return m_canvas; }
    float GetScale() const { return m_scale; }
    float GetZoomParameter() const { return m_zoom; }
    std::int32_t GetFinalSize() const { return m_finalSize; }
    std::int32_t GetSquareSize() const { return m_squareSize; }
    std::int32_t GetSquaresAcross() const { return m_squaresAcross; }
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    float GetYaw() const { return m_yaw; }
    const MiniMapCoord& GetFocus() const { return m_focus; }
    const MiniMapCoord& GetWindowAnchor() const { return m_windowAnchor; }
    const MiniMapCoord& GetListAnchor() const { return m_listAnchor; }
    // first square x, end square x, first square z, end square z.
    std::array<std::int32_t, 4> GetWindow() const { return {m_firstX, m_endX, m_firstZ, m_endZ}; }
    // A cell by its index in the window's cell list.
    struct CellOf {
        const std::vector<MiniMapSquareCell>* cells = nullptr;
        const MiniMapSquareCell& operator()(std::uint32_t index) const { return (*cells)[index]; }
    };
    // The window's cells waiting for the square pass, in the order it takes them, and those done.
    auto GetPending() const { return m_pending | std::views::transform(CellOf{&m_cells}); }
    auto GetFinished() const { return m_finished | std::views::transform(CellOf{&m_cells}); }
    const std::vector<MiniMapRect>& GetDirtyRects() const { return m_dirty; }
    const std::vector<MiniMapLocationChange>& GetDeferred() const { return m_deferred; }
    const std::vector<MapElementItem>& GetWorldMapIcons() const { return m_worldMapIcons; }
    const std::vector<MapElementItem>& GetSceneryIcons() const { return m_sceneryIcons; }
    bool IsRecentrePending() const { return m_recentre; }
    bool IsSquarePassPending() const { return m_squarePass; }
    std::int32_t GetSceneryDraws() const { return m_sceneryDraws; }
    graphics::RenderList& GetTopDownList() { return m_topDown; }
    const graphics::Light& GetLight() const { return m_light; }
    const math::Matrix4& GetIconView() const { return m_iconView; }
    const math::Matrix4& GetIconProjection() const { return m_iconProjection; }

    // Runs the square pass (Draw does, while work is pending).
    void DrawSquares(std::uint32_t frame, MiniMapWorld& world);

private:
    // Where a cell stands after this pass's ground stage.
    enum class GroundStep : std::uint8_t {
        Done,     // outside the world or failed: nothing to draw
        Waiting,  // no record yet, or the terrain not settled
        Settled,  // the scenery and walls may be drawn
    };
    // What a square pass reads of the world once, for all its cells.
    struct PassQueries {
        std::int32_t minX = 0;
        std::int32_t minZ = 0;
        std::int32_t maxX = -1;
        std::int32_t maxZ = -1;
        std::uint8_t detailLimit = 0;
    };

    void Recentre(const MiniMapCoord& focus);
    void Compose(MiniMapWorld& world, const MarksHandler& marks);
    GroundStep DrawGroundStage(std::uint32_t frame, MiniMapWorld& world, const PassQueries& queries,
                               MiniMapSquareCell& cell);
    bool DrawSceneryStage(std::uint32_t frame, MiniMapWorld& world, const PassQueries& queries,
                          MiniMapSquareCell& cell, std::span<const MiniMapLocation>& locations);
    bool DrawWallStage(MiniMapWorld& world, MiniMapSquareCell& cell, std::span<const MiniMapLocation> locations);
    void SetSquareCamera();
    bool CollectWorldMapIcons(MiniMapWorld& world, std::int32_t level);
    bool AddWorldMapIcon(MiniMapWorld& world, std::int32_t tileX, std::int32_t tileZ, std::int32_t elementId);
    bool InTileWindow(std::int32_t tileX, std::int32_t tileZ) const;
    // Square-image pixel (row 0 the lowest z) of a fine position.
    std::array<float, 2> SquarePixel(float x, float z) const;
    void SetIconCamera();

    MiniMapCanvas& m_canvas;
    Clock m_clock;
    MiniMapPass m_pass;
    graphics::RenderList m_topDown;
    math::Matrix4 m_iconView;
    math::Matrix4 m_iconProjection;
    graphics::Light m_light = MakeLight();
    bool m_clearSquareImage = true;
    math::TimedFloat m_zoomCurve{0, 1.0f, 0, 1.0f};
    float m_scale = 1.0f;
    float m_zoom = 0.0f;
    std::int32_t m_sceneryDraws = 0;
    std::uint32_t m_lastRefreshTick = 0;
    std::vector<MiniMapRect> m_dirty;
    std::int32_t m_squaresAcross = 4;
    std::int32_t m_squareSize = 2048;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_finalSize = 0;
    std::int32_t m_defaultIconScale = 100;
    MiniMapCoord m_focus;
    float m_yaw = 0.0f;
    std::vector<MiniMapLocationChange> m_deferred;
    MiniMapCoord m_windowAnchor;
    MiniMapCoord m_listAnchor;
    std::int32_t m_extent = 4 * 32768;
    std::int32_t m_highTileZ = 0;
    std::int32_t m_endZ = 0;
    std::int32_t m_lowTileZ = 0;
    std::int32_t m_firstZ = 0;
    std::int32_t m_highTileX = 0;
    std::int32_t m_endX = 0;
    std::int32_t m_lowTileX = 0;
    std::int32_t m_firstX = 0;
    bool m_recentre = true;
    bool m_squarePass = false;
    bool m_squareImageChanged = false;
    std::vector<MapElementItem> m_worldMapIcons;
    std::vector<MapElementItem> m_sceneryIcons;
    std::vector<MapElementItem> m_collecting;
    std::array<std::int32_t, 4> m_collectedWindow{-1, -1, -1, -1};
    // The window's cells, nearest the centre first; kept while the window and its centre stay, so
    // that a reset only clears their states. The pass moves their indices between the queues.
    std::vector<MiniMapSquareCell> m_cells;
    std::array<std::int32_t, 6> m_cellsKey{0, 0, 0, 0, 0, 0};
    std::deque<std::uint32_t> m_pending;
    std::deque<std::uint32_t> m_finished;
    // This pass's ground steps by cell index.
    std::vector<GroundStep> m_groundSteps;
    std::vector<MiniMapElementPosition> m_instanced;
    // The top-down camera as last set on the list.
    struct SquareCamera {
        render::RenderTarget_OGL* target = nullptr;
        std::int32_t squaresAcross = 0;
        std::int32_t side = 0;
        float x = 0.0f;
        float height = 0.0f;
        float z = 0.0f;
        bool operator==(const SquareCamera&) const = default;
    };
    std::optional<SquareCamera> m_squareCamera;
};

}  // namespace kor::game

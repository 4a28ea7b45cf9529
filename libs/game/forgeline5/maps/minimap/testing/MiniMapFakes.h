/*
 * Stands in for the two interfaces the minimap draws to and reads from, so that it can run in
 * tests without a GPU or a game world. The canvas keeps the arguments of the drawing calls in
 * public lists, which a test reads after a frame and may clear between frames. The world answers
 * queries from public maps and flags that a test fills in before drawing, and logs the terrain and
 * scenery renders it is asked for. Both are plain mutable state, so what a test sees depends on
 * the order of its own calls.
 */
#pragma once

#include "game/forgeline5/maps/minimap/MiniMapSides.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kor::game::testing {

// Records the minimap's 2-D calls as text, plus the sprites, lines and polygons as values.
class RecordingMiniMapCanvas final : public MiniMapCanvas {
public:
    struct Sprite {
        float x = 0.0f;
        float y = 0.0f;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint32_t colour = 0;
        // Copied from current at the moment of the draw, which tells a sprite on one image from a
        // sprite on another.
        MiniMapImage image = MiniMapImage::Final;
    };
    struct Line {
        float x0, y0, x1, y1, width;
        std::uint32_t colour;
    };
    // Shared by two calls: DrawSquareImage fills in v0 and v1, while DrawTransformed has none to
    // give and stores 0 for both.
    struct Quad {
        std::int32_t x0, y0, x1, y1;
        float v0, v1, angle;
        std::int32_t pivotX, pivotY;
    };

    bool AcquireImage(MiniMapImage image, std::int32_t side) override;
    void ReleaseImage(MiniMapImage image) override;
    void BeginImage(MiniMapImage image, std::int32_t side) override;
    void EndImage() override { calls.push_back("end"); }
    void Clear(std::uint32_t colour) override;
    // Logs the rectangle, in pixels of the square image, and touches no depth, so a test can check
    // the place a changed location clears.
    void ClearSquareDepth(const MiniMapRect& rect) override { depthClears.push_back(rect); }
    void GenerateSquareMips() override { ++mipBuilds; }
    // Null because no GPU image backs this canvas; ground and scenery renders go to the fake
    // world, which logs them.
    render::RenderTarget_OGL* GetSquareTarget() override { return nullptr; }
    void DrawSquareImage(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, float v0, float v1,
                         float angle, std::int32_t pivotX, std::int32_t pivotY) override
    {
        squareImages.push_back({x0, y0, x1, y1, v0, v1, angle, pivotX, pivotY});
    }
    void DrawTransformed(const MiniMapFrame& frame, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::uint32_t colour, float angle, std::int32_t pivotX, std::int32_t pivotY) override
    {
        (void)frame;
        (void)colour;
        transformed.push_back({x0, y0, x1, y1, 0.0f, 0.0f, angle, pivotX, pivotY});
    }
    void DrawSprite(const MiniMapFrame& frame, float x, float y, std::int32_t width, std::int32_t height,
                    std::uint32_t colour) override
    {
        (void)frame;
        sprites.push_back({x, y, width, height, colour, current});
    }
    // The points are copied because a span does not own its data and the caller's buffer may be
    // gone when the test looks. Indices and colour are dropped, so the triangulation cannot be
    // checked from here.
    void DrawPolygon(std::span<const float> points, std::span<const std::uint32_t> indices,
                     std::uint32_t colour) override
    {
        (void)indices;
        (void)colour;
        polygons.emplace_back(points.begin(), points.end());
    }
    void DrawLine(float x0, float y0, float x1, float y1, float width, std::uint32_t colour) override
    {
        lines.push_back({x0, y0, x1, y1, width, colour});
    }
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  std::uint32_t colour) override
    {
        // One fill appends to both lists, so rects[i] and rectColours[i] belong together as long
        // as the two are cleared together.
        rects.push_back({x, y, width, height});
        rectColours.push_back(colour);
    }
    void Flush() override { ++flushes; }

    // Kept in call order, for checks on sequence or on how often a call such as "clear mb" was
    // made.
    std::vector<std::string> calls;
    // Side length of the images now held: tests expect the acquired size here and an empty map
    // once the minimap is destroyed. Reading a missing image with [] adds it with side 0, so test
    // for emptiness before reading.
    std::map<MiniMapImage, std::int32_t> sides;
    MiniMapImage current = MiniMapImage::Final;
    std::vector<MiniMapRect> depthClears;
    std::vector<Quad> squareImages;
    std::vector<Quad> transformed;
    std::vector<Sprite> sprites;
    std::vector<std::vector<float>> polygons;
    std::vector<Line> lines;
    std::vector<MiniMapRect> rects;
    std::vector<std::uint32_t> rectColours;
    int mipBuilds = 0;
    int flushes = 0;
};

// A world of loaded squares whose terrain and scenery cells settle as the test says; rendering
// counts the calls.
class FakeMiniMapWorld final : public MiniMapWorld {
public:
    // The defaults describe a loaded, settled square with no scenery, so a test sets just the
    // fields that differ.
    struct Square {
        SquareState state = SquareState::Loaded;
        MiniMapLoadState terrain{true, 0, 0, false, true};
        MiniMapLoadState cells{true, 0, 0, false, true};
        std::vector<MiniMapLocation> locations;
        std::vector<MiniMapElementPosition> instanced;
        std::vector<MiniMapChunk> chunks;
        // Draws that one scenery block costs, used to exhaust the draw budget: at 300, four blocks
        // come to 1200.
        std::int32_t nodesPerCell = 1;
    };

    // Creates the square when it is missing, so merely calling this lists it as loaded. The
    // reference stays good while other squares are added, since a std::map does not move its
    // nodes.
    Square& At(std::int32_t x, std::int32_t z) { return squares[{x, z}]; }

    bool IsReady() const override { return ready; }
    void GetSquareBounds(std::int32_t& minX, std::int32_t& minZ, std::int32_t& maxX, std::int32_t& maxZ) const override
    {
        minX = bounds[0];
        minZ = bounds[1];
        maxX = bounds[2];
        maxZ = bounds[3];
    }
    SquareState GetSquareState(std::int32_t x, std::int32_t z) const override;
    std::uint8_t GetDetailLimit() const override { return detailLimit; }
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const override;
    MiniMapLoadState GetTerrain(std::uint32_t frame, std::int32_t level, std::int32_t x, std::int32_t z) override;
    void RenderTerrain(std::uint32_t frame, std::int32_t x, std::int32_t z, const graphics::RenderList& list) override;
    bool GetInstancedElements(std::int32_t x, std::int32_t z, std::vector<MiniMapElementPosition>& out) override;
    std::span<const MiniMapLocation> GetLocations(std::int32_t x, std::int32_t z) override;
    MiniMapLoadState GetSceneryCell(std::int32_t x, std::int32_t z, std::int32_t tileX, std::int32_t tileZ,
                                    std::int32_t& blockTileX, std::int32_t& blockTileZ) override;
    std::int32_t RenderSceneryCell(std::uint32_t frame, std::int32_t x, std::int32_t z, std::int32_t tileX,
                                   std::int32_t tileZ, const graphics::RenderList& list) override;
    MiniMapIcon GetMapIcon(std::int32_t id) override;
    bool GetLocationSize(std::int32_t id, std::int32_t& sizeX, std::int32_t& sizeZ) override;
    std::span<const MiniMapChunk> GetChunkTable(std::int32_t x, std::int32_t z, std::int32_t level) override;
    AreaElements GetAreaElements(std::int32_t tileX, std::int32_t tileZ,
                                 std::vector<MiniMapElementPosition>& out) override;
    bool GetElementType(std::int32_t id, const MiniMapElement::Polygon*& polygon) override;
    const MiniMapElement* ResolveElement(std::int32_t id) override;

    // Set to false, it makes the minimap skip the frame without a single canvas call.
    bool ready = true;
    // Stored as minX, minZ, maxX, maxZ, the order in which GetSquareBounds hands them out.
    std::array<std::int32_t, 4> bounds{0, 0, 200, 200};
    std::uint8_t detailLimit = 4;
    std::map<std::pair<std::int32_t, std::int32_t>, Square> squares;
    // Squares not listed: no record unless this is set.
    SquareState unlisted = SquareState::NoRecord;
    // Keyed by level, tile x and tile z, with tiles counted across the whole world: tile 5 of
    // square 50 is 50 * 64 + 5 = 3205.
    std::map<std::array<std::int32_t, 3>, std::int32_t> tileFlags;
    std::map<std::int32_t, MiniMapIcon> mapIcons;
    // Size in tiles by location id, before rotation. An id without an entry plays a definition
    // that is not loaded yet, which keeps a change to it deferred.
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> locationSizes;
    std::map<std::int32_t, MiniMapElement> elements;
    // Area element positions by area origin (tile x >> 6, tile z >> 6); missing: no area.
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<MiniMapElementPosition>> areas;
    bool areasLoaded = true;
    // Grows with each ground render, so comparing its size before and after some frames shows
    // whether squares were drawn again.
    std::vector<std::pair<std::int32_t, std::int32_t>> terrainRenders;
    // Called for each terrain render (draws the square in pixel tests).
    std::function<void(std::int32_t, std::int32_t)> onTerrain;
    int sceneryStages = 0;  // instanced-scenery reads: one per scenery stage
    // The scenery counterpart of terrainRenders: an unchanged size proves that no scenery block
    // was drawn again.
    std::vector<std::array<std::int32_t, 4>> cellRenders;
};

}  // namespace kor::game::testing

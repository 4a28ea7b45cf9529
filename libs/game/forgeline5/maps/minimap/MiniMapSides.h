#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kor::graphics {
class RenderList;
}
namespace kor::render {
class RenderTarget_OGL;
}

namespace kor::game {

// A sprite frame as the minimap draws it: its texture (null: none), texture rectangle and size in
// pixels.
struct MiniMapFrame {
    const void* texture = nullptr;
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 1.0f;
    float v1 = 1.0f;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The two images of the minimap: the square image ("mb", S x S with depth and mip levels) and the
// final image ("mc", P x P, colour only).
enum class MiniMapImage : std::uint8_t { Square, Final };

struct MiniMapRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const MiniMapRect&) const = default;
};

// The 2-D drawing and the render targets the minimap uses. Pixels have y down in the final image;
// in the square image y runs north (row 0 the window's lowest z, the compose step draws it flipped,
// north up), so a sprite drawn there at (x, y) has its bottom-left corner at that point.
// Colours are RGBA with alpha in the low byte. Main thread.
class MiniMapCanvas {
public:
    virtual ~MiniMapCanvas() = default;
    // (Re)makes the image at side x side from the render-target pool; false when the pool cannot
    // supply it (its draws are then skipped).
    virtual bool AcquireImage(MiniMapImage image, std::int32_t side) = 0;
    virtual void ReleaseImage(MiniMapImage image) = 0;
    // Output to the image with the viewport and the 2-D target size side x side; End restores the
    // output, viewport, target size and clip saved by Begin. Begins do not nest.
    virtual void BeginImage(MiniMapImage image, std::int32_t side) = 0;
    virtual void EndImage() = 0;
    // The image in output: colour and depth (1.0) cleared.
    virtual void Clear(std::uint32_t colour) = 0;
    // The square image's depth set to 1.0 inside the rectangle only.
    virtual void ClearSquareDepth(const MiniMapRect& rect) = 0;
    virtual void GenerateSquareMips() = 0;
    // The square image's render target for the top-down scene pass (null: none).
    virtual render::RenderTarget_OGL* GetSquareTarget() = 0;
    // The square image as a textured quad rotated by angle (radians) about the pivot; v from v0 at
    // the top to v1 at the bottom.
    virtual void DrawSquareImage(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, float v0, float v1,
                                 float angle, std::int32_t pivotX, std::int32_t pivotY) = 0;
    // A frame as a quad rotated by angle about the pivot (blend mode 1).
    virtual void DrawTransformed(const MiniMapFrame& frame, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                 std::int32_t y1, std::uint32_t colour, float angle, std::int32_t pivotX,
                                 std::int32_t pivotY) = 0;
    virtual void DrawSprite(const MiniMapFrame& frame, float x, float y, std::int32_t width, std::int32_t height,
                            std::uint32_t colour) = 0;
    virtual void DrawPolygon(std::span<const float> points, std::span<const std::uint32_t> indices,
                             std::uint32_t colour) = 0;
    virtual void DrawLine(float x0, float y0, float x1, float y1, float width, std::uint32_t colour) = 0;
    virtual void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          std::uint32_t colour) = 0;
    virtual void Flush() = 0;
};

// A map element as drawn: the definition (after its variant) shown for the current variables.
struct MiniMapElement {
    struct Polygon {
        std::vector<std::int32_t> points;  // x, z pairs in fine units from the element's position
        std::vector<std::uint32_t> triangles;
        std::uint32_t fillColour = 0;
        std::vector<std::int32_t> edgeColourIndex;  // per starting vertex; -1 none
        std::vector<std::uint32_t> colourTable;
        std::int32_t minTileX = 0;
        std::int32_t minTileZ = 0;
        std::int32_t maxTileX = 0;
        std::int32_t maxTileZ = 0;
    };
    bool showOnMiniMap = true;
    const Polygon* polygon = nullptr;
    std::int32_t scalePercent = 0;  // 0 or less: the minimap's default
    std::int32_t horizontalAlign = 0;  // 1 centred, 2 right-aligned, other left
    std::int32_t verticalAlign = 0;    // 1 centred, 2 bottom-aligned, other top
    MiniMapFrame sprite;               // texture null: no frame
};

// A scenery location of a square as the minimap reads it.
struct MiniMapLocation {
    std::int32_t level = 0;
    std::int32_t tileX = 0;  // within the square
    std::int32_t tileZ = 0;
    std::int32_t shape = 10;
    std::int32_t rotation = 0;
    std::int32_t elementId = -1;  // map element of the definition
    std::int32_t mapIconId = -1;
    bool redWall = false;
};

// A map icon (scenery picture) definition.
struct MiniMapIcon {
    bool loaded = false;
    bool drawModel = false;  // opcode 5
    std::int32_t spriteId = -1;
    std::uint32_t colour = 0;  // 24-bit RGB, 0 none
    MiniMapFrame frame;        // texture null: not available
};

// A load state record of an entity: current, target, dirty flag and the readiness tests. Aligned
// to 8 bytes so that it is returned built in a register, not pieced together in memory and read
// back whole (a stall on every one of the square pass's calls per location).
struct alignas(8) MiniMapLoadState {
    bool exists = false;
    std::uint8_t current = 6;
    std::uint8_t target = 6;
    bool dirty = false;
    bool ready = false;
    bool Settled() const { return exists && current == target && !dirty && ready; }
};

struct MiniMapElementPosition {
    std::int32_t level = 0;
    std::int32_t tileX = 0;
    std::int32_t tileZ = 0;
    std::int32_t elementId = -1;
};

// A copied chunk of a square assembled from 8 x 8-tile chunks of other places.
struct MiniMapChunk {
    std::int32_t sourcePlane = -1;
    std::int32_t sourceChunkX = 0;
    std::int32_t sourceChunkZ = 0;
    std::int32_t rotation = 0;
};

// The world as the square stages and the icon collection read it; rendering goes through the
// minimap's top-down render list. Main thread.
class MiniMapWorld {
public:
    enum class SquareState : std::uint8_t { Failed, NoRecord, Loaded };
    enum class AreaElements : std::uint8_t { NoArea, NotLoaded, Loaded };

    virtual ~MiniMapWorld() = default;
    virtual bool IsReady() const = 0;
    // Inclusive square bounds.
    virtual void GetSquareBounds(std::int32_t& minX, std::int32_t& minZ, std::int32_t& maxX,
                                 std::int32_t& maxZ) const = 0;
    virtual SquareState GetSquareState(std::int32_t squareX, std::int32_t squareZ) const = 0;
    virtual std::uint8_t GetDetailLimit() const = 0;
    // The tile's flags on the level; -1 outside the loaded world.
    virtual std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const = 0;

    // The terrain entity, when it accepts the frame for the level and square (exists false else).
    virtual MiniMapLoadState GetTerrain(std::uint32_t frame, std::int32_t level, std::int32_t squareX,
                                        std::int32_t squareZ) = 0;
    // The terrain's scene nodes through the top-down list, with the minimap light.
    virtual void RenderTerrain(std::uint32_t frame, std::int32_t squareX, std::int32_t squareZ,
                               const graphics::RenderList& topDown) = 0;

    // Appends the instanced scenery's element icons (world tile x, tile z, element id as an element
    // position with level 0); false when a group is missing.
    virtual bool GetInstancedElements(std::int32_t squareX, std::int32_t squareZ,
                                      std::vector<MiniMapElementPosition>& out) = 0;
    virtual std::span<const MiniMapLocation> GetLocations(std::int32_t squareX, std::int32_t squareZ) = 0;
    // The scenery cell entity holding the tile (within the square): its load state and the first
    // tile of its block.
    virtual MiniMapLoadState GetSceneryCell(std::int32_t squareX, std::int32_t squareZ, std::int32_t tileX,
                                            std::int32_t tileZ, std::int32_t& blockTileX, std::int32_t& blockTileZ) = 0;
    // The cell's scene nodes through the top-down list; answers the number of nodes.
    virtual std::int32_t RenderSceneryCell(std::uint32_t frame, std::int32_t squareX, std::int32_t squareZ,
                                           std::int32_t tileX, std::int32_t tileZ,
                                           const graphics::RenderList& topDown) = 0;
    virtual MiniMapIcon GetMapIcon(std::int32_t mapIconId) = 0;
    // A location definition's size in tiles; false while not loaded.
    virtual bool GetLocationSize(std::int32_t locationId, std::int32_t& sizeX, std::int32_t& sizeZ) = 0;

    // The level's copied-chunk table of the square (64 entries, chunk x major), empty when none.
    virtual std::span<const MiniMapChunk> GetChunkTable(std::int32_t squareX, std::int32_t squareZ,
                                                        std::int32_t level) = 0;
    // The element positions of the world-map area at the tile (level 0).
    virtual AreaElements GetAreaElements(std::int32_t tileX, std::int32_t tileZ,
                                         std::vector<MiniMapElementPosition>& out) = 0;
    // Whether the element type is loaded; polygon its polygon or null.
    virtual bool GetElementType(std::int32_t elementId, const MiniMapElement::Polygon*& polygon) = 0;
    // The element as shown now (variant and visibility applied); null when hidden or not loaded.
    virtual const MiniMapElement* ResolveElement(std::int32_t elementId) = 0;
};

}  // namespace kor::game

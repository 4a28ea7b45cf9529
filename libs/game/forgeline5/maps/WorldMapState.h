#pragma once

#include "content/kx5/Kx5Buffer.h"
#include "core/SharedPtr.h"
#include "content/kx5/LoadResult.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/maps/TileShapeMasks.h"
#include "game/forgeline5/maps/WorldMapArea.h"
#include "game/forgeline5/maps/WorldMapCanvas.h"
#include "game/forgeline5/maps/WorldMapDefaults.h"
#include "game/forgeline5/maps/WorldMapTypes.h"
#include "graphics/ui/text/Font.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kor {
class Kx5Client;
}
namespace kor::config {
class MapElementType;
}

namespace kor::game {

class WorldMapArea;
class WorldMapAreaList;

// What loading needs of the fonts and definitions. Main thread.
class WorldMapResources {
public:
    virtual ~WorldMapResources() = default;
    // The font once loaded (asking starts its load); empty until then and for id -1.
    virtual kor::shared_ptr<graphics::Font> GetFont(std::int32_t fontId) = 0;
    // The id count of the map element list while the definition manager runs; none otherwise.
    virtual std::optional<std::int32_t> GetMapElementCount() = 0;
    // A map element definition: Ready with out set, Pending while loading, Failed without one.
    virtual const LoadResult& GetMapElement(std::int32_t id, kor::shared_ptr<config::MapElementType>& out) = 0;
    // What the map reads of a scenery definition, its transforms resolved against the client's
    // variables: Ready with out set, Pending while loading (also while the definition manager is
    // not running), Failed without one.
    virtual const LoadResult& GetSceneryInfo(std::int32_t sceneryId, WorldMapSceneryInfo& out) = 0;
    // The element shown now for a map element id: its transforms resolved and its visibility test
    // run against the client's variables. Ready with out set (empty when the transform gives none)
    // and visible, Pending while anything is loading, Failed without a definition.
    virtual const LoadResult& ResolveElement(std::int32_t id, kor::shared_ptr<config::MapElementType>& out,
                                             bool& visible) = 0;
    // A sprite of the sprite archive once loaded (asking starts its load); none for -1 or until then.
    virtual std::optional<WorldMapSprite> GetSprite(std::int32_t spriteId) = 0;
    // A map icon definition (config type 34): its sprite id and scale-to-scenery flag; false while
    // missing or loading.
    virtual bool GetMapIcon(std::int32_t mapIconId, std::int32_t& spriteId, bool& scaleToScenery) = 0;
    // A scenery definition's size in tiles; false while missing or loading.
    virtual bool GetScenerySize(std::int32_t sceneryId, std::int32_t& sizeX, std::int32_t& sizeY) = 0;
};

// The loading text by language index (0..3); the first for any other index.
std::string_view WorldMapLoadingText(std::int32_t languageIndex);

// The defaults record when the definition manager holds one; null otherwise.
using WorldMapDefaultsSource = std::function<const WorldMapDefaults*()>;

// Zoom percentage (clamped to 25..200) -> zoom factor 2.0..16.0; the factor is twice the drawn
// pixels per tile.
float WorldMapZoomFromPercent(std::int32_t percent);
// Zoom factor -> percentage, as the zoom query reads it back (floor).
std::int32_t WorldMapPercentFromZoom(float zoom);
// Alpha of a flash pulse at timer T of period P: (T > P / 2 ? P - T : T) x 255 / P.
std::int32_t WorldMapFlashAlpha(std::int32_t timer, std::int32_t period);

// The client's world-map object: the selected area, the view's geometry, zoom and centre, the
// settings the map commands change, the flashing lists and the caches that loading and drawing
// fill. Made by the world-map view's factory, held by the client's world-map holder. Main thread.
class WorldMapState {
public:
    static constexpr std::int32_t kLoadedStage = 8;
    static constexpr std::int32_t kTypes = 3;
    static constexpr std::int32_t kTextSizes = 3;
    static constexpr std::int32_t kZoomIndices = 5;
    static constexpr std::int32_t kDefaultFlashCount = 3;
    static constexpr std::int32_t kDefaultFlashPeriod = 50;
    static constexpr std::size_t kElementIdSpace = 65536;

    struct FlashEntry {
        std::int32_t key = 0;  // map element id or category
        std::int32_t flashesLeft = 0;
        std::int32_t timer = 0;
    };
    enum class FlashList { Elements, Categories };

    // areas: the world holder's area list (outlives the state). content and resources (both may be
    // null, then loading waits) outlive the state too.
    WorldMapState(WorldMapAreaList& areas, WorldMapDefaultsSource defaults, Kx5Client* content = nullptr,
                  WorldMapResources* resources = nullptr);
    ~WorldMapState();
    WorldMapState(const WorldMapState&) = delete;
    WorldMapState& operator=(const WorldMapState&) = delete;

    // Empties the caches and the flashing lists and restarts loading at stage 0; the selection,
    // zoom, centres and settings stay. With releaseFonts the 15 fonts go too.
    void Reset(bool releaseFonts);
    // Selects the first area with the id (nothing without a defaults record); another area than
    // before resets the caches, keeping the fonts. The requested position is stored in every case
    // (also for an id no area has, which keeps the selection).
    void SelectArea(std::int32_t areaId, std::int32_t x, std::int32_t y, bool usePosition);

    // One loading step per call (stages 0..8); true once loaded. player: the local player's level
    // and tile position; fullAccess shows element positions with the access flag.
    bool LoadMapData(const WorldMapCoord& player, bool fullAccess);
    // The stages, each true when its stage is done.
    bool RequestResources();
    bool SetUpView(const WorldMapCoord& player);
    bool LoadWorldMapData();
    // Turns pending scenery entries into wall lines, scenery icons and element icons, as far as
    // their definitions are loaded.
    void ProcessScenery();
    bool MarkHiddenSquares();
    bool AddElementIcons(bool fullAccess);
    bool LoadFonts();
    bool LoadOverviewImage();
    bool LoadBaseImage();
    // Decodes a world-map data file into the open flags and the pending scenery entries. False
    // (with what was read before kept) when the file is cut short.
    bool DecodeMapData(io::ByteReader& reader);
    // Decodes a base-image file: 4 skipped bytes, a PNG with a pixel per display tile, overlay
    // records to the end. False when the PNG does not decode (the image is then empty).
    bool DecodeBaseImage(std::span<const std::uint8_t> bytes);
    // The icon of an element at a display position (made relative to the origin when relative);
    // an icon with the same level, position and element is returned, not doubled.
    WorldMapIcon& AddIcon(std::int32_t elementId, const WorldMapCoord& coord, bool relative);

    // Tile side in pixels for a zoom factor: 512 above 8, 256 above 6, 128 above 4, 64 from 3, else 32.
    static std::int32_t TileSizeForZoom(float zoom);
    // Updates the tile cache for a draw at now (ms): squares of the view that overlap the screen
    // rectangle and have a covered chunk are wanted; records unwanted for over 200 ms go; wanted
    // records at another size than the zoom's are rebuilt (image set, spriteWanted raised).
    // Square (column j, row i) spans x from mapLeft + j x S and y up from mapBottom - i x S.
    void UpdateTiles(std::uint64_t nowMs, std::int32_t mapLeft, std::int32_t mapBottom, std::int32_t squareSize,
                     std::int32_t rectX, std::int32_t rectY, std::int32_t rectWidth, std::int32_t rectHeight);
    // The size x size RGBA tile of a map square from the base image and its overlays (zero pixels
    // without a base image); size is 32 or a multiple of 64 up to 512.
    WorldMapImage BuildTileImage(std::int32_t column, std::int32_t row, std::int32_t size) const;

    // Chunk size in pixels for a zoom factor: ceil(zoom x 4).
    static std::int32_t ChunkPixels(float zoom);
    // The label font's zoom index (4 from 8, 3 from 6, 2 from 4, 1 from 3, 0 from 2); -1 below 2.
    static std::int32_t LabelZoomIndex(float zoom);

    // Draws the loaded map into the rectangle at now (monotonic ms). Closed chunks are covered on
    // the default area unless showAll.
    void Draw(WorldMapCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              bool showAll, std::uint64_t nowMs);
    // The loading bar and text (font id -1: the bar only).
    void DrawLoading(WorldMapCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     std::int32_t languageIndex, std::int32_t fontId);
    // The whole area's overview image with the view's rectangle and the flashing elements.
    void DrawOverview(WorldMapCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // One closed chunk's cover at its screen corner (x, bottom).
    void DrawChunkCover(WorldMapCanvas& canvas, std::int32_t x, std::int32_t bottom, std::int32_t chunkSize,
                        std::int32_t column, std::int32_t row);
    // Re-resolves the element definitions at most every 10 s (at once after a setting changed).
    void RefreshResources(std::uint64_t nowMs);
    // The next element icon whose definition is listed and visible; the shared empty icon (level
    // -1) at the end. ResetListing starts again from the first.
    const WorldMapIcon& NextListedElement();
    void ResetListing() { m_listingCursor = -1; }
    // The flash pulse colour of an element: by its id in the flashing elements, else by its
    // category in the flashing categories; none when it does not flash.
    std::optional<std::uint32_t> FindFlashColour(std::int32_t elementId, std::int32_t category) const;
    // The four fractions of the whole map the view shows: left, top, width, height.
    std::array<float, 4> overviewPlacement{};
    std::size_t visibleChunkCount = 0;

    // 0..100 by load stage; 100 at stage 8.
    std::int32_t GetLoadPercent() const;
    // Keeps the centre inside 0..view size (the size itself is valid); the target follows.
    void ClampScroll();
    // One host update of a flashing list: timers count down, each flash restarts at the period
    // while flashes are left (or for ever), spent entries go.
    void StepFlashTimers(FlashList list);

    // The map commands' settings. Changing a text size, type, category or element also forces the
    // next element refresh.
    void SetTextSizeDisabled(std::int32_t size, bool disabled);
    bool IsTextSizeDisabled(std::int32_t size) const;
    void SetTypeDisabled(std::int32_t type, bool disabled);
    bool IsTypeDisabled(std::int32_t type) const;
    void SetCategoryDisabled(std::int32_t category, bool disabled);
    bool IsCategoryDisabled(std::int32_t category) const;
    void SetElementDisabled(std::int32_t elementId, bool disabled);
    bool IsElementDisabled(std::int32_t elementId) const;
    void ClearDisabledElements();
    // Starts (or restarts) an element's or category's flashing with the flash count and period.
    void FlashElement(std::int32_t elementId);
    void FlashCategory(std::int32_t category);
    // Stops every flash of both lists at once.
    void ClearFlashing()
    {
        m_flashingElements.clear();
        m_flashingCategories.clear();
    }
    void SetFlashCount(std::int32_t count) { m_flashCount = count; }
    void SetFlashPeriod(std::int32_t period) { m_flashPeriod = period; }
    void SetFlashForever(bool forever) { m_flashForever = forever; }
    std::int32_t GetFlashCount() const { return m_flashCount; }
    std::int32_t GetFlashPeriod() const { return m_flashPeriod; }
    bool IsFlashForever() const { return m_flashForever; }
    void SetScriptFlag(bool on) { m_scriptFlag = on; }
    bool GetScriptFlag() const { return m_scriptFlag; }
    const std::vector<FlashEntry>& GetFlashing(FlashList list) const;

    // The zoom commands: the target zoom from a percentage; a change from the current zoom holds
    // the target centre at the current centre.
    void SetZoomPercent(std::int32_t percent);
    std::int32_t GetZoomPercent() const { return WorldMapPercentFromZoom(targetZoom); }

    std::int32_t GetSelectedAreaId() const { return m_selectedAreaId; }
    const WorldMapArea* GetSelectedArea() const { return m_selectedArea; }
    bool IsDefaultArea() const { return m_isDefaultArea; }
    std::int32_t GetLoadStage() const { return m_loadStage; }
    std::uint64_t GetLastRefreshMs() const { return m_lastRefreshMs; }
    const TileShapeMaskTable& GetTileShapeMasks() const { return m_tileMasks; }
    bool HasFont(std::int32_t textSize, std::int32_t zoomIndex) const
    {
        return static_cast<bool>(m_fonts[static_cast<std::size_t>(textSize)][static_cast<std::size_t>(zoomIndex)]);
    }
    void SetFont(std::int32_t textSize, std::int32_t zoomIndex, kor::shared_ptr<graphics::Font> font)
    {
        m_fonts[static_cast<std::size_t>(textSize)][static_cast<std::size_t>(zoomIndex)] = std::move(font);
    }

    // Geometry in display tiles, relative to the origin where said (set up by loading).
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    std::int32_t viewWidth = 0;
    std::int32_t viewHeight = 0;
    std::int32_t viewWidthChunks = 0;
    std::int32_t viewHeightChunks = 0;
    std::int32_t playerX = -1;
    std::int32_t playerY = -1;
    std::int32_t centreX = 0;
    std::int32_t centreY = 0;
    std::int32_t targetCentreX = 0;
    std::int32_t targetCentreY = 0;
    float zoom = 0.8f;
    float targetZoom = 0.8f;
    std::int32_t requestedX = 0;
    std::int32_t requestedY = 0;
    bool useRequestedPosition = false;
    std::int32_t visibleWidth = 0;
    std::int32_t visibleHeight = 0;
    std::int32_t mapDataGroup = -1;

    // Caches that loading fills, emptied by Reset.
    std::vector<std::uint8_t> chunkOpen;
    std::vector<std::uint8_t> chunkCoverage;
    std::vector<std::uint8_t> squareHidden;
    std::vector<WorldMapVisibleChunk> visibleChunks;
    std::vector<WorldMapSceneryEntry> pendingScenery;
    std::size_t processedScenery = 0;
    std::vector<std::vector<WorldMapSceneryIcon>> chunkSceneryIcons;
    std::vector<std::vector<WorldMapWallLine>> chunkWallLines;
    std::vector<WorldMapIcon> elementIcons;
    WorldMapImage baseImage;
    std::int32_t baseSquaresAcross = 0;
    std::int32_t baseSquaresDown = 0;
    std::vector<std::vector<WorldMapOverlay>> overlays;
    // The overview image's pixels (the drawing makes its texture); empty until decoded.
    WorldMapImage overviewImage;
    std::vector<kor::shared_ptr<config::MapElementType>> resolvedElements;
    std::vector<WorldMapTile> tiles;

private:
    std::vector<FlashEntry>& Flashing(FlashList list);
    void DrawElements(WorldMapCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      std::int32_t mapLeft, std::int32_t mapBottom, std::int32_t chunkSize, bool hide);
    void DrawElement(WorldMapCanvas& canvas, const config::MapElementType& element, WorldMapIcon& icon,
                     std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t mapLeft,
                     std::int32_t mapBottom, std::int32_t chunkSize, bool hide);
    void DrawSceneryIcons(WorldMapCanvas& canvas, std::int32_t chunkSize, bool hide);
    void StartFlash(std::vector<FlashEntry>& list, std::int32_t key);

    const WorldMapDefaults* GetDefaults() const { return m_defaults ? m_defaults() : nullptr; }
    // The area file of a group of the area archive (file id = area id): Ready with bytes, Pending,
    // or Failed (no archive, no file).
    const LoadResult& GetAreaImageFile(std::uint32_t group, Kx5BufferRef& out);

    WorldMapAreaList& m_areas;
    WorldMapDefaultsSource m_defaults;
    Kx5Client* m_content;
    WorldMapResources* m_resources;
    std::int32_t m_selectedAreaId = -1;
    const WorldMapArea* m_selectedArea = nullptr;
    bool m_isDefaultArea = false;
    std::int32_t m_loadStage = 0;

    std::array<bool, kTextSizes> m_textSizeDisabled{};
    std::array<bool, kTypes> m_typeDisabled{};
    std::map<std::int32_t, bool> m_disabledCategories;
    std::vector<std::uint8_t> m_disabledElements;
    std::vector<FlashEntry> m_flashingElements;
    std::vector<FlashEntry> m_flashingCategories;
    std::int32_t m_flashCount = kDefaultFlashCount;
    std::int32_t m_flashPeriod = kDefaultFlashPeriod;
    bool m_flashForever = false;
    bool m_scriptFlag = false;

    std::array<std::array<kor::shared_ptr<graphics::Font>, kZoomIndices>, kTextSizes> m_fonts;
    std::int32_t m_listingCursor = -1;
    std::uint64_t m_lastRefreshMs = 0;
    TileShapeMaskTable m_tileMasks;
};

}  // namespace kor::game

/*
 * Lets the world map's loading and drawing be tested without real content or a screen. A test
 * fills the public containers of the resource class, and each lookup reads them at the moment of
 * the call, so an entry added between two calls changes the next answer. Counters and a list keep
 * what was asked. The two canvases take the same drawing calls: one keeps them as text to compare,
 * the other as pixels.
 */
#pragma once

#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/maps/WorldMapState.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kor::game::testing {

// Settable fonts and definitions for the world map's loading. Fonts listed in fonts are handed out
// (ids not listed stay empty, so never load); map elements and scenery answer Ready when listed,
// Pending while pendingAsks lasts, else Failed. Main thread.
class FakeWorldMapResources final : public WorldMapResources {
public:
    kor::shared_ptr<graphics::Font> GetFont(std::int32_t fontId) override
    {
        // Counted before the lookup, so an id that has no font raises the count too.
        ++fontAsks;
        const auto it = fonts.find(fontId);
        return it == fonts.end() ? kor::shared_ptr<graphics::Font>() : it->second;
    }
    // Independent of what elements holds: the count is 100 by default while the map is still
    // empty. Resetting it to no value makes loading wait for the element list.
    std::optional<std::int32_t> GetMapElementCount() override { return elementCount; }
    const LoadResult& GetMapElement(std::int32_t id, kor::shared_ptr<config::MapElementType>& out) override
    {
        ++elementAsks;
        // The countdown runs before the lookup and is shared by all ids. With pendingAsks at 2,
        // the first two calls answer Pending whatever they ask for, even an id without a
        // definition; the third is the first to look in elements.
        if (pendingAsks > 0) {
            --pendingAsks;
            return LoadResult::Pending();
        }
        const auto it = elements.find(id);
        // On Failed, as on Pending above, out is left as the caller passed it.
        if (it == elements.end())
            return LoadResult::Failed();
        out = it->second;
        return LoadResult::Ready();
    }
    const LoadResult& GetSceneryInfo(std::int32_t sceneryId, WorldMapSceneryInfo& out) override
    {
        const auto it = scenery.find(sceneryId);
        // Scenery that is not listed answers Pending, the reverse of map elements, and pendingAsks
        // plays no part here. To get Failed, the id must be in missingScenery; an id in both
        // containers is Ready, because scenery is searched first.
        if (it == scenery.end())
            return missingScenery.count(sceneryId) ? LoadResult::Failed() : LoadResult::Pending();
        out = it->second;
        return LoadResult::Ready();
    }

    const LoadResult& ResolveElement(std::int32_t id, kor::shared_ptr<config::MapElementType>& out,
                                     bool& visible) override
    {
        // Goes through GetMapElement, so a resolve also raises elementAsks and uses up one of
        // pendingAsks.
        const LoadResult& result = GetMapElement(id, out);
        // Set whatever the result was: a hidden element still answers Ready and hands out its
        // definition, with visible false.
        visible = hiddenElements.count(id) == 0;
        return result;
    }
    std::optional<WorldMapSprite> GetSprite(std::int32_t spriteId) override
    {
        const auto it = sprites.find(spriteId);
        return it == sprites.end() ? std::nullopt : std::optional<WorldMapSprite>(it->second);
    }
    bool GetMapIcon(std::int32_t mapIconId, std::int32_t& spriteId, bool& scaleToScenery) override
    {
        // Noted before the lookup, so unknown ids and repeats appear as well, in the order asked.
        mapIconAsks.push_back(mapIconId);
        const auto it = mapIcons.find(mapIconId);
        // On false neither output is written, so the caller's earlier values stay.
        if (it == mapIcons.end())
            return false;
        spriteId = it->second.first;
        scaleToScenery = it->second.second;
        return true;
    }
    bool GetScenerySize(std::int32_t sceneryId, std::int32_t& sizeX, std::int32_t& sizeY) override
    {
        const auto it = scenerySizes.find(sceneryId);
        // As with map icons, an unknown id leaves both sizes untouched.
        if (it == scenerySizes.end())
            return false;
        sizeX = it->second.first;
        sizeY = it->second.second;
        return true;
    }

    // A map element definition shown on the world map (or not).
    void AddElement(std::int32_t id, bool shown = true)
    {
        // A second call with the same id puts a new definition in place of the old one, so fields
        // a test had set on the old one are gone from the map. Set sprite, text and the like after
        // this call.
        auto element = MakeShared<config::MapElementType>(nullptr, id);
        element->flagA = shown;
        elements[id] = std::move(element);
    }

    std::map<std::int32_t, kor::shared_ptr<graphics::Font>> fonts;
    // No value means that the number is not known yet.
    std::optional<std::int32_t> elementCount = 100;
    std::map<std::int32_t, kor::shared_ptr<config::MapElementType>> elements;
    std::map<std::int32_t, WorldMapSceneryInfo> scenery;
    std::map<std::int32_t, WorldMapSprite> sprites;
    std::map<std::int32_t, std::pair<std::int32_t, bool>> mapIcons;     // sprite id, scale to scenery
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> scenerySizes;
    std::set<std::int32_t> hiddenElements;  // visibility test answers false
    std::set<std::int32_t> missingScenery;  // answer Failed (others not listed answer Pending)
    // Only GetMapElement counts this down, directly or through ResolveElement.
    std::int32_t pendingAsks = 0;
    std::int32_t fontAsks = 0;
    std::int32_t elementAsks = 0;
    std::vector<std::int32_t> mapIconAsks;
};

// Records every 2-D call as a line of text ("fill 0 0 10 10 000000ff"), for checks on the calls.
class RecordingWorldMapCanvas final : public WorldMapCanvas {
public:
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour) override;
    // The thickness stands between the size and the colour, as in "outline 168 143 304 34 2
    // 8c1111ff".
    void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t thickness,
                         std::uint32_t colour) override;
    void DrawLine(float x0, float y0, float x1, float y1, float thickness, std::uint32_t colour) override;
    void DrawPolygon(std::span<const float> points, std::span<const std::uint32_t> indices,
                     std::uint32_t colour) override;
    // Recorded as "make tile 256", apart from the drawing, which starts with "tile". The prefix
    // "tile" therefore finds draws only, and a test can tell a newly made tile from one used
    // again.
    std::unique_ptr<WorldMapTileSprite> MakeTileSprite(const WorldMapImage& image) override;
    void DrawTileSprite(const WorldMapTileSprite& sprite, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height) override;
    // The line gives the image's size, the rectangle and then the texture corners: "overview 4x2 0
    // 0 200 100 0 1 1 0" has v running from 1 to 0.
    void DrawOverviewImage(const WorldMapImage& image, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height, float u0, float v0, float u1, float v1) override;
    void DrawSprite(const WorldMapSprite& sprite, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height, std::uint32_t colour) override;
    WorldMapTextSize MeasureText(const graphics::Font& font, std::string_view text, std::int32_t wrapWidth) override;
    // The text is quoted and followed by the rectangle, both colours and 0 or 1 for
    // centreVertically.
    void DrawText(const graphics::Font& font, std::string_view text, std::int32_t x, std::int32_t y,
                  std::int32_t width, std::int32_t height, std::uint32_t colour, std::uint32_t shadowColour,
                  bool centreVertically) override;
    void Flush(bool lastOfDraw) override;

    // Calls whose text starts with prefix.
    std::vector<std::string> Calls(std::string_view prefix = {}) const;
    // Used between two draws, so that the next checks index from the first new call. The text
    // measures below keep their values.
    void Clear() { calls.clear(); }

    // All kinds of call share this one list, so a test can compare the order of a whole sequence.
    std::vector<std::string> calls;
    // Every label measures 6 pixels a character, one line 10 high.
    std::int32_t charWidth = 6;
    // With both defaults "Mill" measures 4 x 6 = 24 by 10; the expected label positions are worked
    // out from that size.
    std::int32_t lineHeight = 10;
};

// Paints the calls into an RGBA image (fills, outlines and tile sprites exactly; lines, polygons
// and sprites as simple shapes), for golden-image checks.
class SoftwareWorldMapCanvas final : public WorldMapCanvas {
public:
    SoftwareWorldMapCanvas(std::int32_t width, std::int32_t height);
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour) override;
    void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t thickness,
                         std::uint32_t colour) override;
    void DrawLine(float x0, float y0, float x1, float y1, float thickness, std::uint32_t colour) override;
    void DrawPolygon(std::span<const float> points, std::span<const std::uint32_t> indices,
                     std::uint32_t colour) override;
    std::unique_ptr<WorldMapTileSprite> MakeTileSprite(const WorldMapImage& image) override;
    void DrawTileSprite(const WorldMapTileSprite& sprite, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height) override;
    void DrawOverviewImage(const WorldMapImage& image, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height, float u0, float v0, float u1, float v1) override;
    void DrawSprite(const WorldMapSprite& sprite, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height, std::uint32_t colour) override;
    WorldMapTextSize MeasureText(const graphics::Font& font, std::string_view text, std::int32_t wrapWidth) override;
    void DrawText(const graphics::Font& font, std::string_view text, std::int32_t x, std::int32_t y,
                  std::int32_t width, std::int32_t height, std::uint32_t colour, std::uint32_t shadowColour,
                  bool centreVertically) override;
    // Has nothing to do, since image is the only state and no calls are held back.
    void Flush(bool) override {}

    // Public so that a test can encode or compare the pixels directly, four bytes each: a 320 x
    // 240 canvas has 307200 bytes.
    WorldMapImage image;

private:
    // Blends an RGBA colour (alpha low byte) over one pixel.
    void Blend(std::int32_t x, std::int32_t y, std::uint32_t colour);
};

}  // namespace kor::game::testing

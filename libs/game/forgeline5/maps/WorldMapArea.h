#pragma once

#include "content/kx5/LoadResult.h"
#include "core/io/ByteReader.h"
#include "core/math/IntRect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor {
class Kx5ArchiveIndex;
class Kx5Client;
namespace config {
struct ArchiveDescriptor;
}
}  // namespace kor

namespace kor::game {

inline constexpr std::uint32_t kWorldMapAreaArchive = 23;
inline constexpr std::uint32_t kWorldMapDataArchive = 41;
inline constexpr std::uint32_t kWorldMapElementArchive = 42;

// A tile position on the world map: level (-1 none), x, y in tiles.
struct WorldMapCoord {
    std::int32_t level = -1;
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const WorldMapCoord&) const = default;
};

// Packed tile coordinate: level in bits 28-29, x in bits 14-27, y in bits 0-13; 0xFFFFFFFF is none
// (level -1, x 0, y 0).
WorldMapCoord UnpackTileCoord(std::uint32_t packed);
std::uint32_t PackTileCoord(const WorldMapCoord& coord);

// The key that finds an area's groups in the map-data and element archives: h = h x 31 + byte
// over the UTF-8 bytes of the name, each byte read as signed, with 32-bit wrap-around. (The
// content index's own key reads the bytes unsigned, which differs for names beyond ASCII.)
std::int32_t WorldMapNameKey(std::string_view utf8);

// The archive's reference table as the world map asks for it: Ready with out set, Pending while
// it is on its way, Failed when the store answers Failed or its master index does not list the
// archive (which the store would otherwise answer Pending for ever).
const LoadResult& GetWorldMapArchiveIndex(Kx5Client& content, const config::ArchiveDescriptor& archive,
                                          const Kx5ArchiveIndex*& out);

// One rectangle of an area: which world tiles (source) land where on the area's plane (display).
// A rectangle covers x..x + width and y..y + height, both edges included.
struct WorldMapAreaRect {
    std::int32_t level = 0;
    math::IntRect source;
    math::IntRect display;
};

// A map element standing at a world position, from the area's element-position file.
struct WorldMapElementPosition {
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t elementId = 0;
    bool accessFlag = false;
};

// The layout file's square and chunk mappings, kept as read (the map draws from the rectangles).
struct WorldMapSquareMapping {
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint16_t c = 0;
    std::uint16_t d = 0;
    std::uint8_t e = 0;
    std::uint16_t squareX = 0;
    std::uint16_t squareY = 0;
};
struct WorldMapChunkMapping {
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint16_t c = 0;
    std::uint16_t d = 0;
    std::uint8_t e = 0;
    std::uint8_t f = 0;
    std::uint8_t g = 0;
    std::uint16_t squareX = 0;
    std::uint16_t squareY = 0;
    std::uint8_t chunkX = 0;
    std::uint8_t chunkY = 0;
};

// One world-map area: its names, rectangles, opening position and zoom, background colour and
// (loaded on first demand) its element positions. Owned by the area list. Main thread.
class WorldMapArea {
public:
    static constexpr std::int32_t kEmptyBound = 12800;

    // A record before decoding: id -1, no rectangles, default position none, colour 0x000000FF,
    // visible, default zoom -1.
    WorldMapArea() = default;

    // Builds the record from the details and layout files (big-endian, read through bounded
    // readers). False when either file is cut short or a count runs past it: the record is then
    // left as a blank one with the id, and no lookup finds anything in it.
    bool Decode(Kx5Client* content, std::int32_t id, io::ByteReader& details, io::ByteReader& layout);

    // Display position -> world position: the first rectangle (file order) whose display
    // rectangle holds the point gives its level and the shifted position.
    std::optional<WorldMapCoord> TranslateCoord(std::int32_t displayX, std::int32_t displayY) const;
    // World position -> display position: the first rectangle with level <= the given level whose
    // source rectangle holds (x, y).
    std::optional<std::pair<std::int32_t, std::int32_t>> ToDisplay(std::int32_t level, std::int32_t x,
                                                                    std::int32_t y) const;
    // Whether a source rectangle holds (x, y), whatever the level.
    bool ContainsSource(std::int32_t x, std::int32_t y) const;

    // True once the element positions are loaded (an area without an element group has none);
    // false while content is on its way, so it is asked every tick until then. A file cut short
    // loads as no positions (logged).
    bool LoadElementPositions();

    // Sizes mask to width x height chunks (row-major, zeroed) and sets every chunk that a display
    // rectangle covers, relative to the origin chunk.
    void MarkCoveredChunks(std::vector<std::uint8_t>& mask, std::int32_t originChunkX, std::int32_t originChunkY,
                           std::int32_t widthChunks, std::int32_t heightChunks) const;

    std::int32_t GetId() const { return m_id; }
    const std::string& GetInternalName() const { return m_internalName; }
    const std::string& GetDisplayName() const { return m_displayName; }
    const std::vector<WorldMapAreaRect>& GetRects() const { return m_rects; }
    const WorldMapCoord& GetDefaultPosition() const { return m_defaultPosition; }
    // RGBA, alpha in the low byte.
    std::uint32_t GetBackgroundColour() const { return m_background; }
    bool IsVisible() const { return m_visible; }
    std::int32_t GetDefaultZoom() const { return m_defaultZoom; }
    const std::vector<WorldMapSquareMapping>& GetSquareMappings() const { return m_squareMappings; }
    const std::vector<WorldMapChunkMapping>& GetChunkMappings() const { return m_chunkMappings; }
    std::uint8_t GetTrailingValue(std::size_t index) const { return m_trailing[index & 1]; }
    const math::IntRect& GetSourceBounds() const { return m_sourceBounds; }
    const math::IntRect& GetDisplayBounds() const { return m_displayBounds; }
    bool AreElementPositionsLoaded() const { return m_elementsLoaded; }
    const std::vector<WorldMapElementPosition>& GetElementPositions() const { return m_elements; }
    Kx5Client* GetContent() const { return m_content; }

private:
    bool DecodeDetails(io::ByteReader& details);
    bool DecodeLayout(io::ByteReader& layout);

    Kx5Client* m_content = nullptr;
    std::int32_t m_id = -1;
    std::string m_internalName;
    std::string m_displayName;
    std::vector<WorldMapAreaRect> m_rects;
    WorldMapCoord m_defaultPosition;
    std::uint32_t m_background = 0x000000FF;
    bool m_visible = true;
    std::int32_t m_defaultZoom = -1;
    std::vector<WorldMapSquareMapping> m_squareMappings;
    std::vector<WorldMapChunkMapping> m_chunkMappings;
    std::uint8_t m_trailing[2] = {0, 0};
    math::IntRect m_sourceBounds{kEmptyBound, kEmptyBound, -kEmptyBound, -kEmptyBound};
    math::IntRect m_displayBounds{kEmptyBound, kEmptyBound, -kEmptyBound, -kEmptyBound};
    bool m_elementsLoaded = false;
    std::vector<WorldMapElementPosition> m_elements;
};

}  // namespace kor::game

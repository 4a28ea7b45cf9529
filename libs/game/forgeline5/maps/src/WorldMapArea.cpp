/*
 * Decodes one area of the world map from its details and layout files and converts points between
 * source (world) and display (map) coordinates through the area's list of rectangles. Decode has
 * to come first: it resets the object, keeps the content pointer and fills the rectangles that the
 * lookups and the chunk mask walk through. Element positions are fetched later by polling
 * LoadElementPositions, which finds their group by a hash of the internal name that Decode read.
 */
#include "game/forgeline5/maps/WorldMapArea.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "content/kx5/Kx5MasterIndex.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"

#include <algorithm>

namespace kor::game {
namespace {

constexpr std::uint32_t kNoCoord = 0xFFFFFFFFu;

void LogAreaWarning(const std::string& text)
{
    core::Logger::Get().Write("world map: " + text, kLogWarning);
}

}  // namespace

// Clears out, then asks for the archive's index. A pending index is turned into a failure once the
// master index is there and has no entry for the archive; otherwise a caller that polls would wait
// for an index that never comes.
const LoadResult& GetWorldMapArchiveIndex(Kx5Client& content, const config::ArchiveDescriptor& archive,
                                          const Kx5ArchiveIndex*& out)
{
    out = nullptr;
    const LoadResult& table = content.GetArchiveIndex(out, archive);
    if (table.IsReady() && !out)
        return LoadResult::Failed();
    if (!table.IsPending())
        return table;
    const Kx5MasterIndex* master = nullptr;
    if (content.GetMasterIndex(master).IsReady() && master && !master->GetEntry(archive.id))
        return LoadResult::Failed();
    return table;
}

WorldMapCoord UnpackTileCoord(std::uint32_t packed)
{
    if (packed == kNoCoord)
        return WorldMapCoord{};
    // Two bits of level, 14 of x and 14 of y; the top two bits are ignored. 0x13200C8A is level 1,
    // x 3200, y 3210.
    return WorldMapCoord{static_cast<std::int32_t>((packed >> 28) & 3), static_cast<std::int32_t>((packed >> 14) & 0x3FFF),
                         static_cast<std::int32_t>(packed & 0x3FFF)};
}

// Inverse of UnpackTileCoord for levels 0 to 3 and x and y from 0 to 16383; higher bits are cut
// off, so level 4 packs as 0. The largest result is 0x3FFFFFFF, which keeps real coordinates apart
// from kNoCoord.
std::uint32_t PackTileCoord(const WorldMapCoord& coord)
{
    if (coord.level < 0)
        return kNoCoord;
    return (static_cast<std::uint32_t>(coord.level & 3) << 28) | (static_cast<std::uint32_t>(coord.x & 0x3FFF) << 14) |
           static_cast<std::uint32_t>(coord.y & 0x3FFF);
}

// Hashes byte by byte as h * 31 + byte, wrapping in unsigned arithmetic: "ab" gives 97 * 31 + 98 =
// 3105. Bytes from 0x80 up are added as negative numbers, 0xE9 as -23, whether or not char is
// signed on the platform.
std::int32_t WorldMapNameKey(std::string_view utf8)
{
    std::uint32_t h = 0;
    for (const char c : utf8)
        h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c)));
    return static_cast<std::int32_t>(h);
}

// Details file, big-endian:
//   internal name, display name   strings (zero-terminated, Windows-1252)
//   default position              u32 packed coordinate
//   background colour             u32 0x00RRGGBB, 0xFFFFFFFF none
//   visible                       u8 (1 takes part in the lookup by coordinate)
//   default zoom                  u8 percent
//   rectangle count               u16, low 8 bits used
//   rectangles                    count x { u8 level; u16 source x1 y1 x2 y2; u16 display x1 y1 x2 y2 }
bool WorldMapArea::DecodeDetails(io::ByteReader& details)
{
    details.ReadString(m_internalName);
    details.ReadString(m_displayName);
    m_defaultPosition = UnpackTileCoord(details.ReadUInt32());
    const std::uint32_t colour = details.ReadUInt32();
    // RGB moves up a byte to make room for full alpha: 0x00336699 becomes 0x336699FF. A file
    // without a colour gets opaque black.
    m_background = colour == kNoCoord ? 0x000000FFu : (colour << 8) | 0xFFu;
    m_visible = details.ReadUInt8() == 1;
    m_defaultZoom = details.ReadUInt8();
    const std::uint32_t count = details.ReadUInt16() & 0xFFu;
    // A rectangle takes 1 + 8 * 2 = 17 bytes. The test also catches a failed read of the fields
    // above, before m_rects is sized.
    if (details.HasFailed() || details.Remaining() < count * 17u)
        return false;
    m_rects.resize(count);
    for (WorldMapAreaRect& rect : m_rects) {
        rect.level = details.ReadUInt8();
        const auto readRect = [&details](math::IntRect& out) {
            const std::int32_t x1 = details.ReadUInt16();
            const std::int32_t y1 = details.ReadUInt16();
            const std::int32_t x2 = details.ReadUInt16();
            const std::int32_t y2 = details.ReadUInt16();
            // The file holds two corners, IntRect a corner and a size. x1 3200 and x2 3263 give
            // width 63; MarkCoveredChunks adds the 1 back.
            out = math::IntRect{x1, y1, x2 - x1, y2 - y1};
        };
        readRect(rect.source);
        readRect(rect.display);
    }
    return !details.HasFailed();
}

// Layout file, big-endian:
//   square mapping count  u16, then count x { u8, u8, u16, u16, u8; u16 square x; u16 square y }
//   chunk mapping count   u16, then count x { u8, u8, u16, u16, u8, u8, u8; u16 square x;
//                         u16 square y; u8 chunk x; u8 chunk y }
//   two trailing values   u8, u8
bool WorldMapArea::DecodeLayout(io::ByteReader& layout)
{
    const std::uint32_t squares = layout.ReadUInt16();
    if (layout.HasFailed() || layout.Remaining() < squares * 11u)
        return false;
    m_squareMappings.resize(squares);
    for (WorldMapSquareMapping& m : m_squareMappings) {
        m.a = layout.ReadUInt8();
        m.b = layout.ReadUInt8();
        m.c = layout.ReadUInt16();
        m.d = layout.ReadUInt16();
        m.e = layout.ReadUInt8();
        m.squareX = layout.ReadUInt16();
        m.squareY = layout.ReadUInt16();
    }
    const std::uint32_t chunks = layout.ReadUInt16();
    if (layout.HasFailed() || layout.Remaining() < chunks * 13u)
        return false;
    m_chunkMappings.resize(chunks);
    for (WorldMapChunkMapping& m : m_chunkMappings) {
        m.a = layout.ReadUInt8();
        m.b = layout.ReadUInt8();
        m.c = layout.ReadUInt16();
        m.d = layout.ReadUInt16();
        m.e = layout.ReadUInt8();
        m.f = layout.ReadUInt8();
        m.g = layout.ReadUInt8();
        m.squareX = layout.ReadUInt16();
        m.squareY = layout.ReadUInt16();
        m.chunkX = layout.ReadUInt8();
        m.chunkY = layout.ReadUInt8();
    }
    m_trailing[0] = layout.ReadUInt8();
    m_trailing[1] = layout.ReadUInt8();
    return !layout.HasFailed();
}

bool WorldMapArea::Decode(Kx5Client* content, std::int32_t id, io::ByteReader& details, io::ByteReader& layout)
{
    *this = WorldMapArea();
    m_content = content;
    m_id = id;
    // The layout is read only if the details were good. The second reset drops whatever was read
    // before the failure, so a failed area has no rectangles and its coordinate lookups find
    // nothing.
    if (!DecodeDetails(details) || !DecodeLayout(layout)) {
        *this = WorldMapArea();
        m_content = content;
        m_id = id;
        return false;
    }
    for (const WorldMapAreaRect& rect : m_rects) {
        m_sourceBounds.Include(rect.source);
        m_displayBounds.Include(rect.display);
    }
    return true;
}

// Takes the first rectangle in file order that holds the point and shifts by the difference of its
// corners: with source x 3200 and display x 100, display 105 becomes 3205. The level comes from
// the rectangle.
std::optional<WorldMapCoord> WorldMapArea::TranslateCoord(std::int32_t displayX, std::int32_t displayY) const
{
    for (const WorldMapAreaRect& rect : m_rects) {
        if (rect.display.Contains(displayX, displayY))
            return WorldMapCoord{rect.level, displayX + rect.source.x - rect.display.x,
                                 displayY + rect.source.y - rect.display.y};
    }
    return std::nullopt;
}

// Goes the other way from TranslateCoord, but a rectangle's level is a lower bound here: a point
// on level 2 is found through a level 0 rectangle, and translating it back gives level 0. The
// first match wins, so the order of m_rects matters.
std::optional<std::pair<std::int32_t, std::int32_t>> WorldMapArea::ToDisplay(std::int32_t level, std::int32_t x,
                                                                             std::int32_t y) const
{
    for (const WorldMapAreaRect& rect : m_rects) {
        if (level >= rect.level && rect.source.Contains(x, y))
            return std::pair{x + rect.display.x - rect.source.x, y + rect.display.y - rect.source.y};
    }
    return std::nullopt;
}

bool WorldMapArea::ContainsSource(std::int32_t x, std::int32_t y) const
{
    return std::any_of(m_rects.begin(), m_rects.end(),
                       [x, y](const WorldMapAreaRect& rect) { return rect.source.Contains(x, y); });
}

// Element positions file (archive 42, the group of the name key, file 0), big-endian:
//   count u16, then count x { u32 packed world coordinate; u16 map element id; u8 access flag (1 set) }
bool WorldMapArea::LoadElementPositions()
{
    // False means data is still pending and the caller has to call again; true means finished,
    // even when nothing could be loaded. The flag keeps later calls from looking anything up
    // again.
    if (m_elementsLoaded)
        return true;
    const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kWorldMapElementArchive);
    if (!m_content || !archive) {
        m_elementsLoaded = true;
        return true;
    }
    const Kx5ArchiveIndex* index = nullptr;
    const LoadResult& table = GetWorldMapArchiveIndex(*m_content, *archive, index);
    if (table.IsFailed()) {
        LogAreaWarning("no element archive; area " + std::to_string(m_id) + " shows no elements");
        m_elementsLoaded = true;
        return true;
    }
    if (!table.IsReady() || !index)
        return false;
    std::int32_t group = -1;
    if (!index->FindByNameKey(group, WorldMapNameKey(m_internalName)).IsReady()) {
        m_elementsLoaded = true;
        return true;
    }
    Kx5BufferRef file;
    const LoadResult& result =
        m_content->GetGroup(file, *archive, static_cast<std::uint32_t>(group), 0, 1, 1, false, false);
    if (result.IsPending())
        return false;
    // Set before the result is looked at, so a failed or cut short file isn't asked for again.
    m_elementsLoaded = true;
    if (!result.IsReady() || !file)
        return true;
    io::ByteReader reader(file->Data(), file->Size());
    const std::uint32_t count = reader.ReadUInt16();
    // 4 + 2 + 1 = 7 bytes an entry; a short file leaves m_elements empty rather than partly
    // filled.
    if (reader.HasFailed() || reader.Remaining() < count * 7u) {
        LogAreaWarning("element positions of area " + std::to_string(m_id) + " cut short; none shown");
        return true;
    }
    m_elements.resize(count);
    for (WorldMapElementPosition& element : m_elements) {
        const WorldMapCoord coord = UnpackTileCoord(reader.ReadUInt32());
        element.level = coord.level;
        element.x = coord.x;
        element.y = coord.y;
        element.elementId = reader.ReadUInt16();
        element.accessFlag = reader.ReadUInt8() == 1;
    }
    return true;
}

// Rebuilds mask with one byte a chunk, row by row, 1 where the display side of a rectangle covers
// it. Origin and size are in chunks of 8 tiles; a negative size counts as 0 and gives an empty
// mask.
void WorldMapArea::MarkCoveredChunks(std::vector<std::uint8_t>& mask, std::int32_t originChunkX,
                                     std::int32_t originChunkY, std::int32_t widthChunks,
                                     std::int32_t heightChunks) const
{
    widthChunks = std::max(widthChunks, 0);
    heightChunks = std::max(heightChunks, 0);
    mask.assign(static_cast<std::size_t>(widthChunks) * static_cast<std::size_t>(heightChunks), 0);
    for (const WorldMapAreaRect& rect : m_rects) {
        const math::IntRect& d = rect.display;
        const std::int32_t firstColumn = d.x / 8;
        // The end is one past the last column: x 16 and width 63 give 2 to 2 + 64 / 8 = 10, so
        // columns 2 to 9.
        const std::int32_t endColumn = d.x / 8 + (d.width + 1) / 8;
        const std::int32_t firstRow = d.y / 8;
        const std::int32_t endRow = d.y / 8 + (d.height + 1) / 8;
        if (firstColumn >= originChunkX + widthChunks || firstRow >= originChunkY + heightChunks ||
            endColumn < originChunkX || endRow < originChunkY)
            continue;
        // Clipping keeps the writes below inside the mask: with origin 4 and 4 columns, columns 2
        // to 9 become 0 to 3. A rectangle that ends exactly at the origin passes the test above
        // but gets an empty range here.
        const std::int32_t columnFrom = std::max(firstColumn - originChunkX, 0);
        const std::int32_t columnTo = std::min(endColumn - originChunkX, widthChunks);
        const std::int32_t rowFrom = std::max(firstRow - originChunkY, 0);
        const std::int32_t rowTo = std::min(endRow - originChunkY, heightChunks);
        for (std::int32_t row = rowFrom; row < rowTo; ++row) {
            for (std::int32_t column = columnFrom; column < columnTo; ++column)
                mask[static_cast<std::size_t>(row) * static_cast<std::size_t>(widthChunks) +
                     static_cast<std::size_t>(column)] = 1;
        }
    }
}

}  // namespace kor::game

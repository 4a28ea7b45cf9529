/*
 * Loads the selected world map area in stages, from resource requests to decoded map data, icons,
 * fonts and images. The owner calls LoadMapData repeatedly; a call runs at most one stage, and a
 * stage that still waits for content returns false and is run again from its top. Later stages
 * build on earlier ones: RequestResources finds the map data group, SetUpView fixes the origin and
 * view size, and MarkHiddenSquares, AddElementIcons and DecodeBaseImage work from those. Missing
 * or undecodable map data and images end their stage instead of blocking it, while absent fonts or
 * a missing element count hold loading back.
 */
#include "game/forgeline5/maps/WorldMapState.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "content/kx5/PngDecoder.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/maps/WorldMapArea.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"

#include <algorithm>
#include <array>

namespace kor::game {
namespace {

// Both are groups of the area archive; within a group the file number is the area id, as
// GetAreaImageFile shows.
constexpr std::uint32_t kOverviewGroup = 2;
constexpr std::uint32_t kBaseImageGroup = 4;

// Rounds down to a multiple of 64 (also below 0).
std::int32_t FloorTo64(std::int32_t v)
{
    // Negative values are rounded up in magnitude, then negated: -1 gives -64, -64 stays -64 and
    // -65 gives -128. Positive 70 gives 64.
    return v >= 0 ? v & ~63 : -((-v + 63) & ~63);
}

// Decodes a PNG at the start of bytes into image; the bytes taken, or none when it does not decode.
std::optional<std::size_t> DecodeMapPng(std::span<const std::uint8_t> bytes, WorldMapImage& image)
{
    // Decoding goes into a local image that is moved out only on success, so a failed decode
    // leaves the caller's image as it was.
    WorldMapImage decoded;
    std::size_t consumed = 0;
    // The callback runs once the size is known and returns the buffer to fill, at 4 bytes per
    // pixel. The multiplication starts from size_t so that a large image does not overflow 32
    // bits.
    const bool ok = Kx5::DecodePng(bytes, consumed, [&decoded](std::uint32_t width, std::uint32_t height) {
        decoded.width = static_cast<std::int32_t>(width);
        decoded.height = static_cast<std::int32_t>(height);
        decoded.pixels.resize(static_cast<std::size_t>(width) * height * 4);
        return decoded.pixels.data();
    });
    if (!ok)
        return std::nullopt;
    image = std::move(decoded);
    return consumed;
}

}  // namespace

std::string_view WorldMapLoadingText(std::int32_t languageIndex)
{
    static constexpr std::array<std::string_view, 4> kTexts{"Loading...", "Lade...", "Chargement en cours...",
                                                             "Carregando..."};
    // An index outside 0 to 3 falls back to the first text.
    return languageIndex >= 0 && languageIndex < 4 ? kTexts[static_cast<std::size_t>(languageIndex)] : kTexts[0];
}

// Returns true only when the load was already complete on entry. The call that finishes the last
// stage still returns false, so the caller learns of completion one call later.
bool WorldMapState::LoadMapData(const WorldMapCoord& player, bool fullAccess)
{
    if (m_loadStage >= kLoadedStage)
        return true;
    if (!m_selectedArea)
        return false;
    bool done = false;
    switch (m_loadStage) {
    case 0: done = RequestResources(); break;
    case 1: done = SetUpView(player); break;
    case 2: done = LoadWorldMapData(); break;
    case 3: done = MarkHiddenSquares(); break;
    case 4: done = AddElementIcons(fullAccess); break;
    case 5: done = LoadFonts(); break;
    case 6: done = LoadOverviewImage(); break;
    case 7: done = LoadBaseImage(); break;
    default: break;
    }
    // The stage number moves on only when the step reports done; otherwise the next call repeats
    // the same step, which is why each step must tolerate being run again.
    if (done)
        ++m_loadStage;
    return false;
}

// Shared by the two image stages. When the archive, client or area is absent it answers Failed
// rather than pending, so the calling stage ends without an image instead of waiting forever.
const LoadResult& WorldMapState::GetAreaImageFile(std::uint32_t group, Kx5BufferRef& out)
{
    const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kWorldMapAreaArchive);
    if (!m_content || !archive || !m_selectedArea || m_selectedArea->GetId() < 0)
        return LoadResult::Failed();
    return m_content->GetGroup(out, *archive, group, static_cast<std::uint32_t>(m_selectedArea->GetId()), 0, 1, false,
                               false);
}

// Stage 0. It may run many times before it succeeds, since both the archive index and the element
// count can be late; the requests before those points are then simply made again.
bool WorldMapState::RequestResources()
{
    const WorldMapDefaults* defaults = GetDefaults();
    // The returned fonts are dropped here; LoadFonts asks for the same ids in stage 5 and keeps
    // them.
    if (defaults && m_resources) {
        for (const auto& row : defaults->fontIds) {
            for (const std::int32_t id : row)
                m_resources->GetFont(id);
        }
    }
    const config::ArchiveDescriptor* dataArchive = config::GetArchiveGlobal(kWorldMapDataArchive);
    const config::ArchiveDescriptor* areaArchive = config::GetArchiveGlobal(kWorldMapAreaArchive);
    if (!m_content)
        return false;
    // Cleared on each attempt, so a group found for an earlier area cannot carry over. It stays -1
    // when no group matches, and LoadWorldMapData then skips its work.
    mapDataGroup = -1;
    if (dataArchive) {
        const Kx5ArchiveIndex* index = nullptr;
        const LoadResult& table = GetWorldMapArchiveIndex(*m_content, *dataArchive, index);
        if (table.IsPending())
            return false;
        // No data archive or no group for the name: the area loads without map data.
        std::int32_t group = -1;
        if (table.IsReady() && index &&
            index->FindByNameKey(group, WorldMapNameKey(m_selectedArea->GetInternalName())).IsReady()) {
            mapDataGroup = group;
            m_content->EnsureGroup(*dataArchive, static_cast<std::uint32_t>(group), 0);
        }
    }
    // The floor at 0 keeps a negative id from turning into a huge unsigned file number.
    const std::uint32_t areaFile = static_cast<std::uint32_t>(std::max(m_selectedArea->GetId(), 0));
    if (areaArchive)
        m_content->RequestFile(*areaArchive, kBaseImageGroup, areaFile, 0, 1);
    const std::optional<std::int32_t> elementCount = m_resources ? m_resources->GetMapElementCount() : std::nullopt;
    if (!elementCount)
        return false;
    const std::size_t count = static_cast<std::size_t>(std::max(*elementCount, 0));
    // From here on valid element ids run from 0 to count - 1, which is the range
    // SetElementDisabled checks against. Assigning also clears disable flags set before this
    // point.
    resolvedElements.assign(count, {});
    m_disabledElements.assign(count, 0);
    if (areaArchive)
        m_content->RequestFile(*areaArchive, kOverviewGroup, areaFile, 0, 1);
    return true;
}

// Stage 1. Sets the view rectangle in whole 64-tile squares, sizes the per-chunk arrays to it,
// then picks the starting centre and zoom. All later positions are relative to originX and
// originY.
bool WorldMapState::SetUpView(const WorldMapCoord& player)
{
    const WorldMapArea& area = *m_selectedArea;
    const math::IntRect& bounds = area.GetDisplayBounds();
    if (area.GetRects().empty()) {
        originX = originY = 0;
        viewWidth = viewHeight = 0;
    } else {
        originX = FloorTo64(bounds.x);
        originY = FloorTo64(bounds.y);
        // The square holding the far edge is included. With x 70 and width 100 the origin is 64,
        // the far edge 170 rounds down to 128, and the width becomes 128 - 64 + 64 = 128 tiles.
        viewWidth = std::max(FloorTo64(bounds.x + bounds.width) - originX + 64, 0);
        viewHeight = std::max(FloorTo64(bounds.y + bounds.height) - originY + 64, 0);
    }
    // A chunk is 8 tiles, so a 64-tile square is 8 by 8 chunks. The divisions are exact because
    // view sizes are multiples of 64.
    viewWidthChunks = viewWidth / 8;
    viewHeightChunks = viewHeight / 8;
    const std::size_t chunkCount = static_cast<std::size_t>(viewWidthChunks) * static_cast<std::size_t>(viewHeightChunks);
    chunkSceneryIcons.assign(chunkCount, {});
    chunkWallLines.assign(chunkCount, {});

    playerX = playerY = -1;
    if (const auto display = area.ToDisplay(player.level, player.x, player.y)) {
        playerX = display->first - originX;
        playerY = display->second - originY;
    }
    // A position with no place on this area's display leaves the centre unchanged.
    const auto centreOn = [this](const std::optional<std::pair<std::int32_t, std::int32_t>>& display) {
        if (display) {
            centreX = display->first - originX;
            centreY = display->second - originY;
        }
    };
    // The centre comes from the requested position first, then the player if inside the view, then
    // the area's default position. A request is used up here even if it does not map to the
    // display, so it cannot affect a later load.
    if (useRequestedPosition) {
        centreOn(area.ToDisplay(0, requestedX, requestedY));
        requestedX = requestedY = -1;
        useRequestedPosition = false;
    } else if (playerX >= 0 && playerX < viewWidth && playerY >= 0 && playerY < viewHeight) {
        centreX = playerX;
        centreY = playerY;
    } else {
        const WorldMapCoord& home = area.GetDefaultPosition();
        if (home.level >= 0)
            centreOn(area.ToDisplay(home.level, home.x, home.y));
    }
    // Targets are set equal to the current values so the view starts at rest. ClampScroll comes
    // last because it needs the view size and corrects both centre and target.
    targetCentreX = centreX;
    targetCentreY = centreY;
    zoom = targetZoom = WorldMapZoomFromPercent(area.GetDefaultZoom());
    ClampScroll();

    area.MarkCoveredChunks(chunkCoverage, originX / 8, originY / 8, viewWidthChunks, viewHeightChunks);
    const auto covered = static_cast<std::size_t>(std::count(chunkCoverage.begin(), chunkCoverage.end(), 1));
    visibleChunks.resize(covered);
    // Reset has emptied this array for a new area, so the resize fills it with 0, meaning closed,
    // until map data opens chunks.
    chunkOpen.resize(chunkCount, 0);
    return true;
}

// Stage 2, spread over several calls. Non-empty pendingScenery means an earlier call already
// decoded the file, so only ProcessScenery goes on; the stage ends when nothing is pending.
bool WorldMapState::LoadWorldMapData()
{
    if (pendingScenery.empty()) {
        const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kWorldMapDataArchive);
        if (mapDataGroup < 0 || !archive || !m_content)
            return true;  // no map data: no open chunks, no scenery
        Kx5BufferRef file;
        const LoadResult& result =
            m_content->GetGroup(file, *archive, static_cast<std::uint32_t>(mapDataGroup), 0, 1, 1, false, false);
        if (result.IsPending())
            return false;
        if (!result.IsReady() || !file)
            return true;
        io::ByteReader reader(file->Data(), file->Size());
        // Cut-short data is only logged: whatever was read before the end is kept and processed
        // below.
        if (!DecodeMapData(reader))
            core::Logger::Get().Write("world map: map data of area " + std::to_string(m_selectedAreaId) +
                                          " cut short; read as far as it goes",
                                      kLogWarning);
    }
    ProcessScenery();
    return pendingScenery.empty();
}

// Stage 3. A square is shown if any chunk in it or in the one-chunk border around it is open, and
// hidden otherwise. It needs the final chunkOpen, so it must follow LoadWorldMapData.
bool WorldMapState::MarkHiddenSquares()
{
    const std::int32_t across = viewWidth / 64;
    const std::int32_t down = viewHeight / 64;
    squareHidden.assign(static_cast<std::size_t>(across) * static_cast<std::size_t>(down), 1);
    for (std::int32_t sy = 0; sy < down; ++sy) {
        for (std::int32_t sx = 0; sx < across; ++sx) {
            bool open = false;
            // The range reaches one chunk past the square on either side, clipped to the view:
            // square 1 covers chunks 8 to 15 and tests 7 to 16, while square 0 tests 0 to 8.
            const std::int32_t cyFrom = std::max(sy * 8 - 1, 0);
            const std::int32_t cyTo = std::min(sy * 8 + 8, viewHeightChunks - 1);
            const std::int32_t cxFrom = std::max(sx * 8 - 1, 0);
            const std::int32_t cxTo = std::min(sx * 8 + 8, viewWidthChunks - 1);
            for (std::int32_t cy = cyFrom; cy <= cyTo && !open; ++cy) {
                for (std::int32_t cx = cxFrom; cx <= cxTo && !open; ++cx)
                    open = chunkOpen[static_cast<std::size_t>(cy * viewWidthChunks + cx)] != 0;
            }
            squareHidden[static_cast<std::size_t>(sy * across + sx)] = open ? 0 : 1;
        }
    }
    return true;
}

bool WorldMapState::AddElementIcons(bool fullAccess)
{
    WorldMapArea* area = m_areas.FindById(m_selectedAreaId);
    if (!area)
        return true;
    // Loading the positions takes up one call of its own; the next call finds them loaded and goes
    // on to the definitions.
    if (!area->AreElementPositionsLoaded()) {
        area->LoadElementPositions();
        return false;
    }
    if (!m_resources || !m_resources->GetMapElementCount())
        return false;
    const auto& positions = area->GetElementPositions();
    std::vector<kor::shared_ptr<config::MapElementType>> definitions(positions.size());
    bool ready = true;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i].accessFlag && !fullAccess)
            continue;
        // Every lookup is made, so that the definitions load together. An element without a
        // definition (Failed) never arrives: its position is passed over rather than waited for.
        if (m_resources->GetMapElement(positions[i].elementId, definitions[i]).IsPending())
            ready = false;
    }
    // No icon is added until every needed definition has been settled, so a repeated call never
    // leaves a half-filled set.
    if (!ready)
        return false;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const WorldMapElementPosition& position = positions[i];
        if ((position.accessFlag && !fullAccess) || !definitions[i] || !definitions[i]->flagA)
            continue;
        // ToDisplay yields absolute display tiles, so AddIcon is told to subtract the origin. The
        // level becomes 0 because the position is now on the flat display, not in the world.
        if (const auto display = area->ToDisplay(position.level, position.x, position.y))
            AddIcon(position.elementId, WorldMapCoord{0, display->first, display->second}, true);
    }
    return true;
}

// Stage 5. Fonts already held are skipped, so after a Reset that kept them this passes at once.
// Every missing font is asked for in the same pass, and the stage waits until all are present.
bool WorldMapState::LoadFonts()
{
    const WorldMapDefaults* defaults = GetDefaults();
    if (!defaults || !m_resources)
        return false;
    bool all = true;
    for (std::int32_t size = 0; size < kTextSizes; ++size) {
        for (std::int32_t zoomIndex = 0; zoomIndex < kZoomIndices; ++zoomIndex) {
            if (HasFont(size, zoomIndex))
                continue;
            kor::shared_ptr<graphics::Font> font = m_resources->GetFont(
                defaults->fontIds[static_cast<std::size_t>(size)][static_cast<std::size_t>(zoomIndex)]);
            if (font)
                SetFont(size, zoomIndex, std::move(font));
            else
                all = false;
        }
    }
    return all;
}

bool WorldMapState::LoadOverviewImage()
{
    Kx5BufferRef file;
    const LoadResult& result = GetAreaImageFile(kOverviewGroup, file);
    if (result.IsPending())
        return false;
    // A failed or undecodable overview leaves overviewImage as Reset left it, and loading
    // continues.
    if (result.IsReady() && file) {
        WorldMapImage image;
        if (DecodeMapPng(std::span<const std::uint8_t>(file->Data(), file->Size()), image))
            overviewImage = std::move(image);
    }
    return true;
}

bool WorldMapState::LoadBaseImage()
{
    Kx5BufferRef file;
    const LoadResult& result = GetAreaImageFile(kBaseImageGroup, file);
    if (result.IsPending())
        return false;
    // Only a file that arrived and failed to decode is logged; a missing one passes silently.
    if (result.IsReady() && file && !DecodeBaseImage(std::span<const std::uint8_t>(file->Data(), file->Size())))
        core::Logger::Get().Write("world map: base image of area " + std::to_string(m_selectedAreaId) +
                                      " does not decode; tiles stay blank",
                                  kLogWarning);
    return true;
}

// Base-image file: 4 bytes skipped; a PNG, one pixel per display tile of the view; then to the end
// 14-byte overlay records, big-endian: u32 position (y x view width + x, tiles from the origin);
// u32 colour A and u32 colour B (0xAARRGGBB); u8 blend; u8 shape (bits 0-5 shape 1..8, bits 6-7
// rotation).
bool WorldMapState::DecodeBaseImage(std::span<const std::uint8_t> bytes)
{
    // Old results are cleared first, so a failure leaves no image, no squares and no overlays
    // rather than a mix of two areas.
    baseImage = WorldMapImage();
    baseSquaresAcross = baseSquaresDown = 0;
    overlays.clear();
    if (bytes.size() < 4)
        return false;
    const std::optional<std::size_t> consumed = DecodeMapPng(bytes.subspan(4), baseImage);
    if (!consumed)
        return false;
    // Only whole squares count: an image 150 pixels wide gives 2 squares across.
    baseSquaresAcross = baseImage.width / 64;
    baseSquaresDown = baseImage.height / 64;
    overlays.resize(static_cast<std::size_t>(baseSquaresAcross) * static_cast<std::size_t>(baseSquaresDown));
    io::ByteReader reader(bytes.subspan(4 + *consumed));
    // Moves alpha from the top byte to the bottom: 0xFF112233 becomes 0x112233FF.
    const auto toRgba = [](std::uint32_t argb) { return (argb << 8) | (argb >> 24); };
    // A trailing piece shorter than one record is ignored. Each record is read in full before any
    // check can skip it, which keeps the reader aligned on the next one.
    while (reader.Remaining() >= 14) {
        const std::uint32_t position = reader.ReadUInt32();
        WorldMapOverlay overlay;
        overlay.colourA = toRgba(reader.ReadUInt32());
        overlay.colourB = toRgba(reader.ReadUInt32());
        overlay.blend = reader.ReadUInt8() != 0;
        overlay.shape = reader.ReadUInt8();
        const std::uint32_t shapeType = overlay.shape & 0x3Fu;
        // Testing viewWidth here also protects the division below from a zero divisor.
        if (viewWidth <= 0 || shapeType < 1 || shapeType > 8)
            continue;
        // With a view and image 128 wide, position 8390 gives x 70 and y 65, so square (1, 1),
        // list index 1 * 2 + 1 = 3, and offset (6, 1) inside the square.
        const std::uint32_t x = position % static_cast<std::uint32_t>(viewWidth);
        const std::uint32_t y = position / static_cast<std::uint32_t>(viewWidth);
        const std::uint32_t squareX = x / 64;
        const std::uint32_t squareY = y / 64;
        if (squareX >= static_cast<std::uint32_t>(baseSquaresAcross) ||
            squareY >= static_cast<std::uint32_t>(baseSquaresDown))
            continue;  // outside the image's squares
        overlay.x = static_cast<std::uint8_t>(x % 64);
        overlay.y = static_cast<std::uint8_t>(y % 64);
        overlays[squareY * static_cast<std::uint32_t>(baseSquaresAcross) + squareX].push_back(overlay);
    }
    return true;
}

// Returns the existing icon when the same element already stands at that level and tile, so adding
// twice makes no duplicate. The reference points into elementIcons; do not keep it across another
// add or a Reset.
WorldMapIcon& WorldMapState::AddIcon(std::int32_t elementId, const WorldMapCoord& coord, bool relative)
{
    const std::int32_t x = relative ? coord.x - originX : coord.x;
    const std::int32_t y = relative ? coord.y - originY : coord.y;
    for (WorldMapIcon& icon : elementIcons) {
        if (icon.level == coord.level && icon.x == x && icon.y == y && icon.elementId == elementId)
            return icon;
    }
    WorldMapIcon icon;
    icon.level = coord.level;
    icon.x = x;
    icon.y = y;
    icon.elementId = elementId;
    elementIcons.push_back(icon);
    return elementIcons.back();
}

}  // namespace kor::game

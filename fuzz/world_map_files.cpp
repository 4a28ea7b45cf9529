// The world map's files on arbitrary bytes: an area's details and layout files (split where the
// first byte says), a map-data file decoded into a set-up view, and a base-image file. A file that
// does not decode leaves a blank area; decoding never writes outside the view's lists.
#include "FuzzCheck.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/maps/WorldMapArea.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/WorldMapState.h"

#include <cstdint>
#include <span>

namespace {

using kor::fuzz::Check;

void FuzzAreaFiles(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    const std::size_t split = std::min<std::size_t>(bytes[0] * 4u, bytes.size() - 1);
    kor::io::ByteReader details(bytes.subspan(1, split));
    kor::io::ByteReader layout(bytes.subspan(1 + split));
    kor::game::WorldMapArea area;
    if (!area.Decode(nullptr, 5, details, layout)) {
        Check(area.GetRects().empty() && area.GetId() == 5);
        Check(!area.TranslateCoord(0, 0) && !area.ToDisplay(3, 0, 0));
        return;
    }
    Check(area.GetRects().size() <= 255);
    std::vector<std::uint8_t> mask;
    area.MarkCoveredChunks(mask, 0, 0, 16, 16);
    Check(mask.size() == 256);
    // Every well-formed rectangle's corner translates (through it or an earlier one).
    for (const auto& rect : area.GetRects()) {
        if (rect.display.width < 0 || rect.display.height < 0)
            continue;
        Check(area.TranslateCoord(rect.display.x, rect.display.y).has_value());
    }
}

void FuzzMapFiles(std::span<const std::uint8_t> bytes, bool baseImage)
{
    kor::game::WorldMapAreaList areas;
    kor::game::WorldMapState state(areas, nullptr);
    state.originX = state.originY = 64;
    state.viewWidth = state.viewHeight = 128;
    state.viewWidthChunks = state.viewHeightChunks = 16;
    state.chunkOpen.assign(256, 0);
    state.chunkWallLines.assign(256, {});
    state.chunkSceneryIcons.assign(256, {});
    if (baseImage) {
        state.DecodeBaseImage(bytes);
        Check(state.overlays.size() ==
              static_cast<std::size_t>(state.baseSquaresAcross) * static_cast<std::size_t>(state.baseSquaresDown));
        for (const auto& list : state.overlays) {
            for (const auto& overlay : list)
                Check(overlay.x < 64 && overlay.y < 64 && (overlay.shape & 0x3F) >= 1 && (overlay.shape & 0x3F) <= 8);
        }
        if (state.baseImage.width <= 512 && state.baseImage.height <= 512)
            state.BuildTileImage(0, 0, 64);
        return;
    }
    kor::io::ByteReader reader(bytes);
    state.DecodeMapData(reader);
    Check(state.chunkOpen.size() == 256);
    for (const auto& entry : state.pendingScenery)
        Check(entry.x >= 0 && entry.y >= 0 && entry.x < 128 && entry.y < 128);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: FuzzAreaFiles(rest); break;
    case 1: FuzzMapFiles(rest, false); break;
    default: FuzzMapFiles(rest, true); break;
    }
    return 0;
}

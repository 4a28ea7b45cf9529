/*
 * Writes the binary files of a world-map area byte by byte, so that tests can feed a parser input
 * they fully control. The small Put helpers append big-endian numbers and strings to a byte
 * vector, and the Make functions string them together in file order. MapDataBytes instead grows
 * one buffer: its constructor writes the leading lists, then each Square or Chunk call appends a
 * block, so call order is file order.
 */
#include "game/forgeline5/maps/testing/WorldMapAreaBytes.h"

namespace kor::game::testing {
namespace {

void PutAreaU8(AreaBytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
}
// High byte first: 0x1234 becomes 0x12, 0x34. Bits above the low sixteen are dropped, which
// PutAreaU32 relies on for its lower half.
void PutAreaU16(AreaBytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void PutAreaU32(AreaBytes& out, std::uint32_t v)
{
    PutAreaU16(out, v >> 16);
    PutAreaU16(out, v);
}
// The zero byte ends the string, so text should hold none of its own.
void PutAreaString(AreaBytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

}  // namespace

AreaBytes MakeAreaDetails(const AreaDetailsSpec& spec)
{
    AreaBytes out;
    PutAreaString(out, spec.internalName);
    PutAreaString(out, spec.displayName);
    PutAreaU32(out, spec.defaultPosition);
    PutAreaU32(out, spec.background);
    PutAreaU8(out, spec.visible);
    PutAreaU8(out, spec.defaultZoom);
    // A countField of zero or more changes only the written count; every rectangle still follows,
    // so a test can make the count disagree with the data.
    PutAreaU16(out, spec.countField >= 0 ? static_cast<std::uint32_t>(spec.countField)
                                         : static_cast<std::uint32_t>(spec.rects.size()));
    for (const AreaRectSpec& r : spec.rects) {
        PutAreaU8(out, r.level);
        for (const std::uint16_t v : {r.sx1, r.sy1, r.sx2, r.sy2, r.dx1, r.dy1, r.dx2, r.dy2})
            PutAreaU16(out, v);
    }
    return out;
}

AreaBytes MakeAreaLayout(std::uint16_t squares, std::uint16_t chunks, std::uint8_t trailA, std::uint8_t trailB)
{
    AreaBytes out;
    PutAreaU16(out, squares);
    // Each square record takes 11 bytes. The last two fields start at 40 and 50 so that a reader
    // mixing them up shows; one-byte fields wrap after index 255.
    for (std::uint32_t i = 0; i < squares; ++i) {
        PutAreaU8(out, i);
        PutAreaU8(out, i);
        PutAreaU16(out, i);
        PutAreaU16(out, i);
        PutAreaU8(out, i);
        PutAreaU16(out, 40 + i);
        PutAreaU16(out, 50 + i);
    }
    PutAreaU16(out, chunks);
    for (std::uint32_t i = 0; i < chunks; ++i) {
        for (int k = 0; k < 2; ++k)
            PutAreaU8(out, i);
        PutAreaU16(out, i);
        PutAreaU16(out, i);
        for (int k = 0; k < 3; ++k)
            PutAreaU8(out, i);
        PutAreaU16(out, 40 + i);
        PutAreaU16(out, 50 + i);
        // The mask keeps both values in 0 to 7, the second one step ahead: index 7 writes 7 and 0.
        PutAreaU8(out, i & 7);
        PutAreaU8(out, (i + 1) & 7);
    }
    PutAreaU8(out, trailA);
    PutAreaU8(out, trailB);
    return out;
}

AreaBytes MakeElementPositions(const std::vector<ElementPositionSpec>& entries)
{
    AreaBytes out;
    PutAreaU16(out, static_cast<std::uint32_t>(entries.size()));
    for (const ElementPositionSpec& e : entries) {
        PutAreaU32(out, e.packed);
        PutAreaU16(out, e.elementId);
        PutAreaU8(out, e.access);
    }
    return out;
}

void PutMapSmart(AreaBytes& out, std::int32_t value)
{
    // 300 is 0x012C and is written as 0x81, 0x2C. Two bytes leave fifteen bits for the value, so
    // it should not exceed 0x7FFF.
    if (value >= 0 && value < 0x80)
        PutAreaU8(out, static_cast<std::uint32_t>(value));
    else
        PutAreaU16(out, static_cast<std::uint32_t>(value) | 0x8000u);
}

AreaBytes MakeSceneryTile(const std::vector<MapSceneryEntrySpec>& entries)
{
    AreaBytes out{0x11};
    PutMapSmart(out, 0);
    // The count is a single byte, so a tile can describe at most 255 entries.
    PutAreaU8(out, static_cast<std::uint32_t>(entries.size()));
    for (const MapSceneryEntrySpec& e : entries) {
        // The top bit marks the four-byte form: id 0x8000 is written as 0x80008000. Id 0x7FFF
        // gives the same bytes as a negative id.
        if (e.id >= 0x8000)
            PutAreaU32(out, static_cast<std::uint32_t>(e.id) | 0x80000000u);
        else
            PutAreaU16(out, e.id < 0 ? 0x7FFFu : static_cast<std::uint32_t>(e.id));
        PutAreaU8(out, e.shape);
    }
    return out;
}

MapDataBytes::MapDataBytes(const std::vector<std::int32_t>& first, const std::vector<std::int32_t>& second)
{
    // Both lists are written even when empty, so the shortest file starts with two zero count
    // bytes.
    for (const auto* list : {&first, &second}) {
        PutAreaU8(m_bytes, static_cast<std::uint32_t>(list->size()));
        for (const std::int32_t v : *list)
            PutMapSmart(m_bytes, v);
    }
}

namespace {

void PutMapTiles(AreaBytes& out, int side, const MapDataBytes::Tiles& tiles)
{
    // Tiles go column by column, with y running fastest, and the position is implied by this order
    // alone. Keys outside the block are never looked up, so their tiles are left out.
    for (int x = 0; x < side; ++x) {
        for (int y = 0; y < side; ++y) {
            const auto it = tiles.find({x, y});
            if (it == tiles.end())
                out.push_back(0xF8);
            else
                out.insert(out.end(), it->second.begin(), it->second.end());
        }
    }
}

}  // namespace

MapDataBytes& MapDataBytes::Square(std::uint8_t squareX, std::uint8_t squareY, const std::uint8_t (&openBits)[8],
                                   const Tiles& tiles)
{
    // The leading byte tells the block kinds apart: 0 for a whole square of 64 by 64 tiles, 1 for
    // a chunk of 8 by 8.
    PutAreaU8(m_bytes, 0);
    PutAreaU8(m_bytes, squareX);
    PutAreaU8(m_bytes, squareY);
    m_bytes.insert(m_bytes.end(), openBits, openBits + 8);
    PutMapTiles(m_bytes, 64, tiles);
    return *this;
}

MapDataBytes& MapDataBytes::Chunk(std::uint8_t squareX, std::uint8_t squareY, std::uint8_t chunkX,
                                  std::uint8_t chunkY, bool open, const Tiles& tiles)
{
    PutAreaU8(m_bytes, 1);
    PutAreaU8(m_bytes, squareX);
    PutAreaU8(m_bytes, squareY);
    PutAreaU8(m_bytes, chunkX);
    PutAreaU8(m_bytes, chunkY);
    PutAreaU8(m_bytes, open ? 1 : 0);
    // Tile keys run from 0 to 7 here, counted within the chunk and not within its square.
    PutMapTiles(m_bytes, 8, tiles);
    return *this;
}

AreaBytes MakeBaseImageFile(const AreaBytes& png, const std::vector<OverlaySpec>& overlays)
{
    AreaBytes out{0, 0, 0, 0};
    out.insert(out.end(), png.begin(), png.end());
    // Neither the PNG's length nor the number of records is written; the records simply run from
    // the end of the PNG to the end of the file.
    for (const OverlaySpec& o : overlays) {
        PutAreaU32(out, o.position);
        PutAreaU32(out, o.colourA);
        PutAreaU32(out, o.colourB);
        PutAreaU8(out, o.blend);
        PutAreaU8(out, o.shape);
    }
    return out;
}

}  // namespace kor::game::testing

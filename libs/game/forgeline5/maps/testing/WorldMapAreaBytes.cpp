#include "game/forgeline5/maps/testing/WorldMapAreaBytes.h"

namespace kor::game::testing {
namespace {

void PutAreaU8(AreaBytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
}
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

}  // namespace kor::game::testing

// NPC, scenery, map element and light records from arbitrary bytes (the first byte picks the
// type): decoded and finished as their lists do, then read the way the entities, model builds and
// map drawing read them, which must stay inside the arrays whatever the record said.
#include "FuzzCheck.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/config/NpcType.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace {

using kor::fuzz::Check;

// The two lists are read as pairs, so equal sizes let a slot checked against one index the other
// too. With empty lists no slot may remain, since none is below 0.
template <class Value>
void CheckSlots(const std::vector<Value>& from, const std::vector<Value>& to, const std::vector<std::uint8_t>& slots)
{
    Check(from.size() == to.size());
    for (std::uint8_t slot : slots)
        Check(slot < from.size());
}

// Returns null when decoding fails, so callers check only definitions that PostDecode has
// finished. PostDecode must come second, as it works on the decoded fields.
template <class Def>
std::unique_ptr<Def> Decode(const std::uint8_t* data, std::size_t size)
{
    auto definition = std::make_unique<Def>(nullptr, 1);
    kor::io::ByteReader reader(std::span<const std::uint8_t>(data, size));
    if (!definition->DecodeAll(reader).IsReady())
        return nullptr;
    definition->PostDecode();
    return definition;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kor::config;
    if (size == 0)
        return 0;
    const std::uint8_t kind = data[0] % 4;
    ++data;
    --size;
    if (kind == 0) {
        const auto npc = Decode<NpcType>(data, size);
        if (!npc)
            return 0;
        CheckSlots(npc->recolourFrom, npc->recolourTo, npc->recolourSlots);
        CheckSlots(npc->retextureFrom, npc->retextureTo, npc->retextureSlots);
        Check(npc->iconIds.size() == npc->iconIndexes.size() && npc->iconIds.size() <= 8);
        Check(npc->transforms.empty() || npc->transforms.size() >= 2);
        Check(npc->movementSpeed <= 3);
        Check(npc->firstOption <= 6 && npc->attackOption <= 6 && npc->examineOption <= 6);
    } else if (kind == 1) {
        const auto loc = Decode<LocType>(data, size);
        if (!loc)
            return 0;
        Check(loc->shapes.size() == loc->modelLists.size());
        CheckSlots(loc->recolourFrom, loc->recolourTo, loc->recolourSlots);
        CheckSlots(loc->retextureFrom, loc->retextureTo, loc->retextureSlots);
        Check(loc->transforms.empty() || loc->transforms.size() >= 2);
        Check(loc->valueSlots.empty() || loc->valueSlots.size() == 6);
        Check(loc->interactable >= 0 && loc->occupiesTiles >= 0);
        // Tries an index below zero, two small ones and one beyond 16 bits; whichever the
        // transform list cannot hold must not be read from it. Only index 3 passes true as the
        // last argument.
        for (std::int32_t index : {-1, 0, 3, 70000}) {
            kor::shared_ptr<LocType> out;
            loc->TransformTo(out, index, index == 3);
        }
        // Covers the four quarter turns. The placement matrix is built only to run the code, and
        // its value is not compared.
        for (std::uint32_t rotation = 0; rotation < 4; ++rotation) {
            Check(loc->RotatedSizeX(rotation) >= 0 && loc->RotatedSizeZ(rotation) >= 0);
            kor::math::Matrix4 placed;
            loc->ApplyPlacementTransform(placed, kor::math::Matrix4{}, rotation);
        }
    } else if (kind == 2) {
        const auto element = Decode<MapElementType>(data, size);
        // An element without a polygon is valid and has nothing further to check.
        if (!element || !element->polygon)
            return 0;
        const MapElementPolygon& polygon = *element->polygon;
        Check(polygon.triangles.size() % 3 == 0);
        // Cutting n points into triangles gives at most n - 2 of them, so 5 points allow 9
        // indices. The size test comes first because n - 2 is unsigned and would wrap for 0 or 1
        // points.
        Check(polygon.points.size() < 3 || polygon.triangles.size() <= (polygon.points.size() - 2) * 3);
        // The sign is tested before the cast, which would turn a negative index into a huge one.
        for (std::int32_t index : polygon.triangles)
            Check(index >= 0 && static_cast<std::size_t>(index) < polygon.points.size());
        // The tile bounds are compared only when there are points to take them from.
        if (!polygon.points.empty())
            Check(polygon.minTileX <= polygon.maxTileX && polygon.minTileZ <= polygon.maxTileZ);
    } else {
        // No field is checked here: decoding and finishing the record is the whole test, and the
        // result is dropped.
        Decode<LightType>(data, size);
    }
    return 0;
}

/*
 * Decodes map elements, map scenes, lights and inventories, and answers the questions a map has
 * about its elements: which sprite to use, which variant applies and whether it is visible.
 * Polygon outlines are triangulated while decoding, and PostDecode then derives their tile bounds.
 * Sprites go through a cache owned by the definition's list, so one definition list shares its
 * loaded sprites. Variants and visibility depend on variables read at the time of the call, and
 * nothing about them is stored.
 */
#include "game/forgeline5/config/MapTypes.h"

#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionLists.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/StateOverrides.h"

#include <bit>

namespace kor::config {

namespace {

// ARGB as stored, RGBA in memory.
std::uint32_t ReadArgbAsRgba(io::ByteReader& reader) { return std::rotl(reader.ReadUInt32(), 8); }

void ReadCondition(io::ByteReader& reader, MapElementType::Condition& condition)
{
    condition.varbit = ReadU16OrNone(reader);
    condition.varp = ReadU16OrNone(reader);
    condition.min = reader.ReadInt32();
    condition.max = reader.ReadInt32();
}

// A list's sprite through its cache: a valid cached one, else the source's sprite inserted; while
// the source has none Ready, what the cache holds.
template <class Cache>
shared_ptr<CachedObject> GetCachedSprite(DefinitionList* owner, OverheadSpriteSource& source, std::int32_t id)
{
    // The owner must be a list with this kind of side cache; a different owner, like a negative
    // id, gives null.
    auto* list = dynamic_cast<SideCacheList<Cache>*>(owner);
    if (id < 0 || !list)
        return {};
    Cache& cache = list->GetSideCache();
    const auto key = static_cast<std::uint64_t>(id);
    // A cached handle that the source no longer accepts counts as a miss and is loaded again.
    if (auto* hit = cache.FindWithTouch(key); hit && hit->handle && source.IsValid(*hit->handle))
        return hit->handle;
    shared_ptr<CachedObject> loaded;
    if (source.Load(id, loaded).IsReady() && loaded) {
        cache.Insert(loaded, key);
        return loaded;
    }
    // This can be the very handle that IsValid turned down above: an outdated sprite is preferred
    // to none until the new one is ready.
    auto* entry = cache.FindWithTouch(key);
    return entry ? entry->handle : shared_ptr<CachedObject>();
}

std::int64_t Cross(const std::array<std::int32_t, 2>& a, const std::array<std::int32_t, 2>& b,
                   const std::array<std::int32_t, 2>& c)
{
    // The sign tells which way the path turns at b: positive is counterclockwise with x to the
    // right and y up, and 0 is straight on. Decoded coordinates are 16-bit values times 512, so
    // the 32-bit differences stay within 2^25 and only the products need 64 bits.
    return static_cast<std::int64_t>(b[0] - a[0]) * (c[1] - b[1]) - static_cast<std::int64_t>(b[1] - a[1]) * (c[0] - b[0]);
}

// Signed area of (a, b, c) times two.
std::int64_t Area2(const std::array<std::int32_t, 2>& a, const std::array<std::int32_t, 2>& b,
                   const std::array<std::int32_t, 2>& c)
{
    return static_cast<std::int64_t>(b[0] - a[0]) * (c[1] - a[1]) - static_cast<std::int64_t>(b[1] - a[1]) * (c[0] - a[0]);
}

// On the triangle's edges counts as inside.
bool InTriangle(const std::array<std::int32_t, 2>& p, const std::array<std::int32_t, 2>& a,
                const std::array<std::int32_t, 2>& b, const std::array<std::int32_t, 2>& c)
{
    const std::int64_t d1 = Area2(a, b, p);
    const std::int64_t d2 = Area2(b, c, p);
    const std::int64_t d3 = Area2(c, a, p);
    // A point is outside only if it lies to the left of one edge and to the right of another. This
    // works for triangles of either winding.
    const bool hasNegative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool hasPositive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(hasNegative && hasPositive);
}

}  // namespace

// Cuts the outline into triangles by ear clipping: it looks for a convex corner whose triangle
// holds no other remaining point, emits that triangle, removes the corner and starts again. The
// square (0,0), (1,0), (1,1), (0,1) gives the index triples 3,0,1 and 3,1,2. Fewer than three
// points leave the list empty.
void MapElementPolygon::Triangulate()
{
    triangles.clear();
    const std::size_t n = points.size();
    if (n < 3)
        return;
    // Orientation from the signed area: counting convex corners misjudges polygons with more
    // reflex corners than convex ones.
    std::int64_t area = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = points[i];
        const auto& q = points[(i + 1) % n];
        // Adds up twice the signed area; the square above gives 2, so it is not clockwise. The
        // last point is joined to the first by the modulo.
        area += static_cast<std::int64_t>(p[0]) * q[1] - static_cast<std::int64_t>(q[0]) * p[1];
    }
    const bool clockwise = area < 0;
    std::vector<std::int32_t> remaining(n);
    for (std::size_t i = 0; i < n; ++i)
        remaining[i] = static_cast<std::int32_t>(i);
    // A full triangulation of n points has n - 2 triangles, so a square reserves six indices.
    triangles.reserve((n - 2) * 3);
    while (remaining.size() > 2) {
        const std::size_t count = remaining.size();
        bool clipped = false;
        for (std::size_t k = 0; k < count; ++k) {
            const std::int32_t prev = remaining[(k + count - 1) % count];
            const std::int32_t corner = remaining[k];
            const std::int32_t next = remaining[(k + 1) % count];
            const auto& a = points[static_cast<std::size_t>(prev)];
            const auto& b = points[static_cast<std::size_t>(corner)];
            const auto& c = points[static_cast<std::size_t>(next)];
            const std::int64_t cross = Cross(a, b, c);
            // Reflex corners and straight ones are passed over, as neither can be cut off as an
            // ear.
            if (clockwise ? cross >= 0 : cross <= 0)
                continue;
            bool empty = true;
            for (std::int32_t other : remaining) {
                // The triangle's own corners are skipped by index, not by position. Another point
                // at the same place as a corner still counts as inside and blocks the ear, so
                // outlines should not repeat points.
                if (other == prev || other == corner || other == next)
                    continue;
                if (InTriangle(points[static_cast<std::size_t>(other)], a, b, c)) {
                    empty = false;
                    break;
                }
            }
            if (!empty)
                continue;
            // Clockwise outlines are written in reverse, so the emitted triangles are
            // counterclockwise for either orientation.
            if (clockwise) {
                triangles.insert(triangles.end(), {next, corner, prev});
            } else {
                triangles.insert(triangles.end(), {prev, corner, next});
            }
            // The erase invalidates count and the neighbours, so the scan has to start over.
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(k));
            clipped = true;
            break;
        }
        // No corner could be cut, for instance because all points lie on one line. The triangles
        // found so far are kept, and without this exit the outer loop would never end.
        if (!clipped)
            break;
    }
}

MapElementPolygon& MapElementType::Polygon()
{
    // Opcodes 15 and 23 both fill the polygon and can come in either order, so whichever is first
    // creates it.
    if (!polygon)
        polygon = std::make_unique<MapElementPolygon>();
    return *polygon;
}

const LoadResult& MapElementType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
        sprite = ReadSmartId(reader);
        break;
    case 2:
        altSprite = ReadSmartId(reader);
        break;
    case 3:
        reader.ReadString(text);
        break;
    case 4:
        // A 24-bit colour gets a full alpha byte at the low end: 0x112233 becomes 0x112233FF.
        colourA = reader.ReadUInt24() << 8 | 0xFF;
        break;
    case 5:
        colourB = reader.ReadUInt24() << 8 | 0xFF;
        break;
    case 6:
        textSize = reader.ReadUInt8();
        break;
    case 7: {
        const std::uint8_t bits = reader.ReadUInt8();
        // The two bits work in opposite ways: a clear bit 0 turns flagA off, while a set bit 1
        // turns flagB on. The other combinations leave the flags unchanged.
        if (!(bits & 1))
            flagA = false;
        if (bits & 2)
            flagB = true;
        break;
    }
    case 8:
        flagC = reader.ReadUInt8() == 1;
        break;
    case 9:
        ReadCondition(reader, conditionA);
        break;
    case 10: case 11: case 12: case 13: case 14:
        if (options.empty())
            options.assign(5, {});
        reader.ReadString(options[opcode - 10]);
        break;
    case 15: {
        MapElementPolygon& shape = Polygon();
        const std::uint8_t count = reader.ReadUInt8();
        // Five bytes per point: four for the coordinates here and one for its entry in pointValues
        // further down.
        if (static_cast<std::size_t>(count) * 5 > reader.Remaining()) {
            reader.MarkFailed();
            break;
        }
        shape.points.assign(count, {0, 0});
        for (auto& point : shape.points) {
            // One stored unit becomes 512, the factor PostDecode divides by to get tiles.
            point[0] = reader.ReadInt16() << 9;
            point[1] = reader.ReadInt16() << 9;
        }
        shape.colour = ReadArgbAsRgba(reader);
        const std::uint8_t colours = reader.ReadUInt8();
        if (static_cast<std::size_t>(colours) * 4 > reader.Remaining()) {
            reader.MarkFailed();
            break;
        }
        // The colours have a count of their own, which need not match the number of points.
        shape.pointColours.assign(colours, 0);
        for (std::uint32_t& colour : shape.pointColours)
            colour = ReadArgbAsRgba(reader);
        shape.pointValues.assign(count, 0);
        for (std::int32_t& value : shape.pointValues)
            value = reader.ReadInt8();
        // Leaves before triangulating, since points read after a failure cannot be relied on.
        if (reader.HasFailed())
            break;
        // An outline may repeat its first point to close itself. The copy has to go before
        // Triangulate, where it would block ears and add a side of no length. Only points shrinks;
        // pointValues keeps the entry for the removed point.
        if (shape.points.size() > 1 && shape.points.back() == shape.points.front())
            shape.points.pop_back();
        shape.Triangulate();
        break;
    }
    case 16:
        flagD = false;
        break;
    case 17:
        reader.ReadString(label);
        break;
    case 18:
        spriteC = ReadSmartId(reader);
        break;
    case 19:
        valueA = reader.ReadUInt16();
        break;
    case 20:
        ReadCondition(reader, conditionB);
        break;
    case 21:
        colourD = ReadArgbAsRgba(reader);
        break;
    case 22:
        colourC = ReadArgbAsRgba(reader);
        break;
    case 23: {
        MapElementPolygon& shape = Polygon();
        shape.byteA = reader.ReadUInt8();
        shape.byteB = reader.ReadUInt8();
        shape.byteC = reader.ReadUInt8();
        break;
    }
    case 24:
        offsetX = reader.ReadInt16() << 9;
        offsetZ = reader.ReadInt16() << 9;
        break;
    case 25:
        auxSprite = ReadSmartId(reader);
        break;
    case 26:
    case 27: {
        conditionA.varbit = ReadU16OrNone(reader);
        conditionA.varp = ReadU16OrNone(reader);
        const std::int32_t last = opcode == 27 ? ReadU16OrNone(reader) : -1;
        const std::uint8_t count = reader.ReadUInt8();
        // Holds count + 1 indexed entries and, at the very end, the fallback, which is -1 for
        // opcode 26. A count of 2 gives four entries: 0 to 2 are read in the loop and 3 is the
        // fallback. ResolveTransform and IsVisible rely on that last place being special.
        transforms.assign(static_cast<std::size_t>(count) + 2, -1);
        for (std::size_t i = 0; i <= count; ++i)
            transforms[i] = ReadU16OrNone(reader);
        transforms.back() = last;
        break;
    }
    case 28:
        byteA = reader.ReadUInt8();
        break;
    case 29:
        byteB = reader.ReadUInt8();
        break;
    case 30:
        byteC = reader.ReadUInt8();
        break;
    case 249:
        DecodeParams(reader);
        break;
    default:
        break;
    }
    return DecodedReady();
}

void MapElementType::PostDecode()
{
    if (!polygon)
        return;
    for (const auto& point : polygon->points) {
        // Points are whole multiples of 512, so the division is exact for negative ones too: -1536
        // gives -3, with no rounding towards zero.
        const std::int32_t tileX = point[0] / 512;
        const std::int32_t tileZ = point[1] / 512;
        polygon->minTileX = std::min(polygon->minTileX, tileX);
        polygon->minTileZ = std::min(polygon->minTileZ, tileZ);
        polygon->maxTileX = std::max(polygon->maxTileX, tileX);
        polygon->maxTileZ = std::max(polygon->maxTileZ, tileZ);
    }
}

shared_ptr<CachedObject> MapElementType::GetSprite(OverheadSpriteSource& sprites, bool useAlt) const
{
    // The alternative sprite is used only if the record has one; otherwise the request falls back
    // to the normal sprite.
    return GetCachedSprite<RecordSideCache>(GetOwner(), sprites, useAlt && altSprite != -1 ? altSprite : sprite);
}

shared_ptr<CachedObject> MapElementType::GetAuxSprite(OverheadSpriteSource& sprites) const
{
    return GetCachedSprite<RecordSideCache>(GetOwner(), sprites, auxSprite);
}

shared_ptr<MapElementType> MapElementType::ResolveTransform(const VariableProvider* provider,
                                                            DefinitionSource& source) const
{
    if (transforms.empty()) {
        const shared_ptr<Definition> self = SharedFromThis();
        return self ? shared_ptr<MapElementType>(self, const_cast<MapElementType*>(this)) : shared_ptr<MapElementType>();
    }
    DefinitionCachePolicy<MapElementType>* list = GetOwner() ? GetOwner()->GetPolicyOf<MapElementType>() : nullptr;
    auto lookup = [list](std::int32_t id) { return id == -1 || !list ? shared_ptr<MapElementType>() : list->Get(id); };
    if (provider) {
        const std::int32_t value =
            ReadStateVariable(conditionA.varbit, conditionA.varp, *provider, source).value_or(-1);
        // The fallback at the end cannot be reached by value: with four entries only 0 to 2 select
        // directly. A selected entry of -1 gives null, without trying the others.
        if (value >= 0 && static_cast<std::size_t>(value) + 1 < transforms.size())
            return lookup(transforms[static_cast<std::size_t>(value)]);
    }
    // Reached without a provider or with a value out of range. It takes the first entry that is
    // not -1, searching from the front, whereas LocType::TransformTo searches from the back.
    for (std::int32_t id : transforms)
        if (id != -1)
            return lookup(id);
    return {};
}

const LoadResult& MapElementType::IsVisible(bool& out, const VariableProvider* provider, DefinitionSource& source) const
{
    // Starts as hidden, so each early return below that does not set out means "not visible".
    // Ready then says the answer is known, while Failed says there was no provider to ask.
    out = false;
    if (conditionA.IsUnset()) {
        out = true;
        return LoadResult::Ready();
    }
    if (!provider)
        return LoadResult::Failed();
    // Here the variable comes before the varbit.
    auto valueOf = [&](const Condition& condition) {
        if (condition.varp != -1)
            return ReadStateVariable(-1, condition.varp, *provider, source).value_or(-1);
        return ReadStateVariable(condition.varbit, -1, *provider, source).value_or(-1);
    };
    const std::int32_t value = valueOf(conditionA);
    if (!transforms.empty()) {
        const auto count = static_cast<std::int64_t>(transforms.size());
        // With transforms, a value that selects an entry is judged by that entry alone and the
        // limits are not looked at. Only other values need a fallback entry, and must keep within
        // the limits if both are set.
        if (value >= 0 && value <= count - 2) {
            if (transforms[static_cast<std::size_t>(value)] == -1)
                return LoadResult::Ready();
        } else if (transforms.back() == -1 ||
                   (conditionA.min != -1 && conditionA.max != -1 && (value < conditionA.min || value > conditionA.max))) {
            return LoadResult::Ready();
        }
    } else if (value < conditionA.min || value > conditionA.max) {
        return LoadResult::Ready();
    }
    // The second condition is checked only once the first has passed, and has to hold as well.
    if (conditionB.IsUnset()) {
        out = true;
    } else {
        const std::int32_t second = valueOf(conditionB);
        out = second >= conditionB.min && second <= conditionB.max;
    }
    return LoadResult::Ready();
}

const LoadResult& MapSceneType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
        sprite = ReadSmartId(reader);
        break;
    case 2:
        colour = static_cast<std::int32_t>(reader.ReadUInt24());
        break;
    case 3:
        sizeToFootprint = true;
        break;
    case 4:
        // Undoes an earlier opcode 1; GetSprite returns null for -1.
        sprite = -1;
        break;
    case 5:
        flag = true;
        break;
    default:
        break;
    }
    return DecodedReady();
}

shared_ptr<CachedObject> MapSceneType::GetSprite(OverheadSpriteSource& sprites) const
{
    return GetCachedSprite<FixedTableSideCache>(GetOwner(), sprites, sprite);
}

// Unlike the other decoders here, this one does not ignore an unknown opcode but answers Pending.
const LoadResult& LightType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
        kind = reader.ReadUInt8();
        break;
    case 2:
        paramC = reader.ReadUInt16();
        break;
    case 3:
        paramB = reader.ReadUInt16();
        break;
    case 4:
        phase = reader.ReadInt16();
        break;
    case 5:
        fA = reader.ReadFloat();
        break;
    case 6:
        fB = reader.ReadFloat();
        break;
    case 7:
        fC = reader.ReadFloat();
        break;
    case 8:
        fD = reader.ReadFloat();
        break;
    case 9:
        flag = 1;
        break;
    case 10:
        fE = reader.ReadFloat();
        break;
    case 11:
        fF = reader.ReadFloat();
        break;
    case 12:
        fG = reader.ReadFloat();
        break;
    case 13:
        fH = reader.ReadFloat();
        break;
    default:
        // Kept on purpose: such a record is meant never to load.
        return LoadResult::Pending();
    }
    return DecodedReady();
}

// Opcodes other than 2 and 4 are ignored and consume no bytes.
const LoadResult& InventoryType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    if (opcode == 2) {
        size = reader.ReadUInt16();
    } else if (opcode == 4) {
        const std::uint8_t count = reader.ReadUInt8();
        // Each pair takes four bytes; a count too large for the data fails before entryCount or
        // entries change.
        if (static_cast<std::size_t>(count) * 4 > reader.Remaining()) {
            reader.MarkFailed();
            return DecodedReady();
        }
        entryCount = count;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint16_t key = reader.ReadUInt16();
            // A repeated key keeps its last value, while entryCount still counts each pair read.
            entries[key] = reader.ReadUInt16();
        }
    }
    return DecodedReady();
}

}  // namespace kor::config

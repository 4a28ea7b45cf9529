/*
 * Turns triangle lists over a large shared vertex set into self-contained primitives with 16-bit
 * indices and small bone and label slots, then edits, merges, packs, hit-tests and uploads them.
 * The decode methods pick the vertices in use and pass them to BuildVerticesFrom, which fills
 * parallel arrays indexed by vertex number. Smoothing, rotation and slot sharing work on the float
 * positions, so they belong before QuantisePositions, which replaces those with packed ones and
 * needs the bounds computed first. Hit tests and Upload read the packed positions, and Upload
 * frees the vertex array. Bone and skin-bone slots draw on one counter, because both kinds index
 * the same skeleton.
 */
#include "graphics/models/PrimitiveGeometry.h"

#include "core/math/Intersect.h"

#include "core/io/FixedArray.h"
#include "core/math/Colour.h"
#include "core/math/SphereTriangle.h"
#include "graphics/models/ModelVertexLayouts.h"
#include "graphics/models/QuarterTurn.h"
#include "graphics/models/VertexSelection.h"
#include "hal/render/GLEnums.h"
#include "hal/render/vertex/VertexLayout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kPrimitiveIndexType = 0x1403;  // unsigned 16-bit

// A signed byte has no +128, so -128 becomes 127 instead of wrapping back to itself.
std::int8_t NegateByte(std::int8_t v) { return v == -128 ? std::int8_t{127} : static_cast<std::int8_t>(-v); }

// The cast truncates towards zero: 1.0 gives 127, -1.0 gives -127 and 0.5 gives 63. The clamp
// matters when rounding has pushed a component slightly past unit length, since converting a float
// outside the byte's range is undefined.
std::int8_t ToNormalByte(float v)
{
    return static_cast<std::int8_t>(std::clamp(v * 127.0f, -128.0f, 127.0f));
}

// v rotated by the unit quaternion q.
math::Vector3 RotateByQuaternion(const math::Quaternion& q, const math::Vector3& v)
{
    const math::Vector3 u{q.x, q.y, q.z};
    // Twice the cross product of u and v. The result is then v + w*t + u x t, which equals the
    // full quaternion product for a unit q and takes fewer multiplications. A q of another length
    // would also scale the vector.
    const math::Vector3 t{2.0f * (u.y * v.z - u.z * v.y), 2.0f * (u.z * v.x - u.x * v.z),
                          2.0f * (u.x * v.y - u.y * v.x)};
    return {v.x + q.w * t.x + (u.y * t.z - u.z * t.y), v.y + q.w * t.y + (u.z * t.x - u.x * t.z),
            v.z + q.w * t.z + (u.x * t.y - u.y * t.x)};
}

// Recent keys of one slot map while a primitive's vertices are built: a direct-mapped table by
// the key's low byte in front of the sorted map, so that runs of vertices on the same few bones
// skip the map's search. Results equal AssignSlot's.
template <class Counter>
class PrimitiveSlotCache {
public:
    PrimitiveSlotCache(IdRemapTable& map, Counter& counter, std::uint32_t limit, const char* what)
        : m_map(map), m_counter(counter), m_limit(limit), m_what(what)
    {
        // 0xFFFF marks an empty entry. It cannot be mistaken for a stored key, because Slot
        // returns on that key before it reads the table.
        std::fill(std::begin(m_keys), std::end(m_keys), std::uint16_t{0xFFFF});
    }

    // The slot of key; added tells whether the map took a new entry.
    std::uint16_t Slot(std::uint16_t key, bool* added = nullptr)
    {
        if (added)
            *added = false;
        // The key 0xFFFF stands for no bone or label. It maps to slot 0 without touching the map
        // or the counter, which is why the counters start at 1.
        if (key == 0xFFFF)
            return 0;
        // Keys 0x0105 and 0x0205 both land in entry 5 and evict each other. An evicted key still
        // has its slot in the map, so eviction costs a search but does not change the result.
        const std::size_t entry = key & 0xFFu;
        if (m_keys[entry] == key)
            return m_slots[entry];
        // AssignSlot does not report whether it added a key, so the map's size before and after
        // tells. A hit in the table above leaves added false, which is right because that key is
        // already in the map.
        const std::size_t before = m_map.size();
        const std::uint16_t slot = AssignSlot(m_map, key, m_counter, m_limit, m_what);
        if (added)
            *added = m_map.size() != before;
        m_keys[entry] = key;
        m_slots[entry] = slot;
        return slot;
    }

private:
    // The map and counter belong to the caller and must outlive the cache. Clearing or renumbering
    // the map while a cache is in use would leave stale slots in the table.
    IdRemapTable& m_map;
    Counter& m_counter;
    std::uint32_t m_limit;
    const char* m_what;
    std::uint16_t m_keys[256];
    std::uint16_t m_slots[256] = {};
};

// The positions a large primitive's bone walk met, by hash in a direct-mapped table: most lookups of
// a position shared by many vertices end here at one read instead of walking the map's chains.
// Values never change in the map during the walk, so a remembered value is the map's. Small
// primitives go to the map alone.
class RecentPositions {
public:
    struct Slot {
        math::Vector3 at{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};  // NaN equals nothing
        std::uint16_t value = 0;
    };

    explicit RecentPositions(std::size_t vertices)
    {
        constexpr std::size_t kFromVertices = 2048;
        constexpr std::size_t kMostSlots = 16384;
        if (vertices < kFromVertices)
            return;
        // The size is a power of two so that a shift can pick the slot. 3000 vertices give 4096
        // slots and a shift of 64 - 12 = 52, which keeps the top 12 bits of the product.
        const std::size_t size = std::bit_ceil(std::min(vertices, kMostSlots));
        m_slots.assign(size, Slot{});
        m_shift = 64 - std::countr_zero(size);
    }

    bool IsOn() const { return !m_slots.empty(); }
    // Multiplying spreads the hash into the high bits that the shift keeps. Call this only when
    // IsOn is true, since the table is empty otherwise. The slot returned may hold a different
    // position, so the caller compares before using its value.
    Slot& At(std::uint64_t hash) { return m_slots[static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> m_shift)]; }

private:
    std::vector<Slot> m_slots;
    int m_shift = 0;
};

template <class T>
void AppendVector(std::vector<T>& to, const std::vector<T>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

PrimitiveGpu::~PrimitiveGpu()
{
    // The input goes first because it holds pointers to the streams and the index buffer that are
    // destroyed below.
    input.Reset();
    for (render::VertexBuffer& stream : streams)
        stream.Destroy();
    indexBuffer.Destroy();
}

PrimitiveGeometry::PrimitiveGeometry() = default;

PrimitiveGeometry::PrimitiveGeometry(const PrimitiveGeometry& other)
    : PartCount<PrimitiveGeometry>(other),
      bounds(other.bounds),
      boneCounter(other.boneCounter),
      skinBoneCount(other.skinBoneCount),
      changed(other.changed),
      hasColours(other.hasColours),
      hasAlpha(other.hasAlpha),
      mergeClass(other.mergeClass),
      hidden(other.hidden),
      labelCounter(other.labelCounter),
      labelIds(other.labelIds),
      boneIds(other.boneIds),
      boneGroups(other.boneGroups),
      skinBoneIds(other.skinBoneIds),
      indices(other.indices),
      colours(other.colours),
      alphas(other.alphas),
      vertices(other.vertices),
      positions(other.positions),
      quantised(other.quantised),
      skins(other.skins)
{
    // Once quantised (working positions gone) or uploaded (stream 1 gone) the arrays cannot be
    // uploaded again: the copy draws with the same GPU buffers and needs the same scale.
    if (!other.quantised.empty() || other.gpu) {
        // Packed coordinates mean nothing without their scale: a stored 20000 with scale 2 is
        // 40000 in model units. A copy made while the float positions are still in use keeps the
        // initial scale and no GPU buffers.
        positionScale = other.positionScale;
        gpu = other.gpu;
    }
}

PrimitiveGeometry::~PrimitiveGeometry() = default;

// Running out of pool memory throws, so callers of this and MakeCopy need no null check.
kor::shared_ptr<PrimitiveGeometry> PrimitiveGeometry::Make()
{
    kor::shared_ptr<PrimitiveGeometry> made = ObjectPool<PrimitiveGeometry>::MakeShared();
    if (!made)
        throw std::bad_alloc();
    return made;
}

kor::shared_ptr<PrimitiveGeometry> PrimitiveGeometry::MakeCopy(const PrimitiveGeometry& other)
{
    kor::shared_ptr<PrimitiveGeometry> made = ObjectPool<PrimitiveGeometry>::MakeShared(other);
    if (!made)
        throw std::bad_alloc();
    return made;
}

// The arrays are dropped at different stages: packing empties positions, Upload empties vertices
// and ReleaseArrays can empty others. The longest one left gives the count, which falls to 0 once
// all four are gone.
std::size_t PrimitiveGeometry::GetVertexCount() const
{
    return std::max({positions.size(), quantised.size(), vertices.size(), skins.size()});
}

// Forgets which key each slot stands for, but leaves the slot numbers already stored in the
// vertices as they are. Both counters restart at 1, because slot 0 means none.
void PrimitiveGeometry::ResetSlots()
{
    labelIds.clear();
    boneIds.clear();
    skinBoneIds.clear();
    boneGroups.clear();
    labelCounter = 1;
    boneCounter = 1;
    skinBoneCount = 0;
}

// The block holds a 16-bit index count followed by that many indices into level. A refused block
// leaves the vertex and index arrays as they were, though the flags have already been taken over
// by then.
PrimitiveDecode PrimitiveGeometry::Decode(std::span<const std::uint8_t> block, std::uint32_t flags,
                                          std::span<const LevelVertex> level, std::size_t* consumed)
{
    if (consumed)
        *consumed = 0;
    changed = false;
    hasColours = (flags & kPrimitiveFlag_Colours) != 0;
    hasAlpha = (flags & kPrimitiveFlag_Alpha) != 0;
    hidden = (flags & kPrimitiveFlag_Hidden) != 0;
    if (block.size() < 2)
        return PrimitiveDecode::Malformed;
    std::uint16_t count;
    std::memcpy(&count, block.data(), 2);
    // Indices take 4 bytes once the level has more than 65535 vertices. A count of 300 makes the
    // block 2 + 300 * 2 = 602 bytes long, or 2 + 300 * 4 = 1202 when wide.
    const bool wide = level.size() > 65535;
    const std::size_t bytes = 2 + std::size_t{count} * (wide ? 4 : 2);
    // Set before the checks, so a caller can step over a block that is refused below. For a
    // truncated block this is the length it should have had, which is more than block holds.
    if (consumed)
        *consumed = bytes;
    if (count % 3 != 0)
        return PrimitiveDecode::NotTriangleList;
    if (block.size() < bytes)
        return PrimitiveDecode::Malformed;

    Int32Array selection;
    std::vector<std::uint16_t> local;
    bool selected;
    const std::uint8_t* p = block.data() + 2;
    if (wide) {
        std::vector<std::int32_t> levelIndices(count);
        // Wide indices are stored with the high byte first and are put together byte by byte,
        // whatever the host's order. The count and the narrow indices are copied as they stand, in
        // the host's order.
        for (std::size_t i = 0; i < count; ++i, p += 4)
            levelIndices[i] = static_cast<std::int32_t>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                                        std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]});
        selected = SelectPrimitiveVertices32(selection, local, levelIndices, level.size());
    } else {
        std::vector<std::uint16_t> levelIndices(count);
        std::memcpy(levelIndices.data(), p, std::size_t{count} * 2);
        selected = SelectPrimitiveVertices(selection, local, levelIndices, level.size());
    }
    if (!selected)
        return PrimitiveDecode::Malformed;
    // The index list is replaced only after the selection has succeeded. The local indices count
    // within selection, so they match the vertex arrays built next.
    indices.swap(local);
    BuildVertices(level, selection.Span(), flags);
    return PrimitiveDecode::Ok;
}

namespace {

// A triangle list over a vertex source as the vertex selection takes it; false when it is not one.
bool SignedPrimitiveIndices(std::span<const std::uint32_t> indices, std::vector<std::int32_t>& out)
{
    if (indices.size() % 3 != 0)
        return false;
    out.resize(indices.size());
    // The selection takes signed indices. A value too large for that becomes -1, which is not a
    // vertex number, instead of relying on how it would wrap.
    for (std::size_t i = 0; i < indices.size(); ++i)
        out[i] = indices[i] > 0x7FFFFFFFu ? -1 : static_cast<std::int32_t>(indices[i]);
    return true;
}

}  // namespace

// Builds one level vertex from a table row. Fields the table does not carry keep the defaults of
// LevelVertex, so a missing bone label or colour looks the same as one that was left unset.
LevelVertex::LevelVertex(const VertexTable& table, std::size_t i)
{
    const DecodedVertex& from = table[i];
    for (int axis = 0; axis < 3; ++axis) {
        position[axis] = from.position[axis];
        normal[axis] = static_cast<std::int8_t>(from.normal[axis]);
    }
    // The tangent comes from the table's colour field, converted to signed bytes.
    for (int k = 0; k < 4; ++k)
        tangent[k] = static_cast<std::int8_t>(from.colour[k]);
    uv[0] = from.texCoords[0];
    uv[1] = from.texCoords[1];
    if (table.hasBoneLabels)
        boneKey = from.boneLabel;
    // Bones and weights are separate lists that may differ in length. Only complete pairs are
    // taken, at most four, and the remaining entries keep their defaults.
    const std::size_t pairs = std::min<std::size_t>({from.skinBones.size(), from.skinWeights.size(), 4});
    for (std::size_t k = 0; k < pairs; ++k) {
        skinKeys[k] = from.skinBones[k];
        skinWeights[k] = from.skinWeights[k];
    }
    if (table.hasFaceColour)
        colour = from.faceColour;
    alpha = from.faceAlpha;
    if (table.hasSecondFaceValue)
        labelKey = from.secondFaceValue;
}

PrimitiveDecode PrimitiveGeometry::DecodeFromMesh(std::span<const std::uint32_t> levelIndices, std::uint32_t flags,
                                                  std::span<const LevelVertex> level)
{
    changed = false;
    hasColours = (flags & kPrimitiveFlag_Colours) != 0;
    hasAlpha = (flags & kPrimitiveFlag_Alpha) != 0;
    hidden = (flags & kPrimitiveFlag_Hidden) != 0;
    std::vector<std::int32_t> signedIndices;
    if (!SignedPrimitiveIndices(levelIndices, signedIndices))
        return PrimitiveDecode::NotTriangleList;
    Int32Array selection;
    std::vector<std::uint16_t> local;
    if (!SelectPrimitiveVertices32(selection, local, signedIndices, level.size()))
        return PrimitiveDecode::Malformed;
    indices.swap(local);
    BuildVertices(level, selection.Span(), flags);
    return PrimitiveDecode::Ok;
}

// Works like DecodeFromMesh, but sets the flags only after both checks have passed, so a refused
// list leaves the geometry entirely unchanged.
PrimitiveDecode PrimitiveGeometry::DecodeFromTable(std::span<const std::uint32_t> tableIndices, std::uint32_t flags,
                                                   const VertexTable& table)
{
    std::vector<std::int32_t> signedIndices;
    if (!SignedPrimitiveIndices(tableIndices, signedIndices))
        return PrimitiveDecode::NotTriangleList;
    Int32Array selection;
    std::vector<std::uint16_t> local;
    if (!SelectPrimitiveVertices32(selection, local, signedIndices, table.Count()))
        return PrimitiveDecode::Malformed;
    changed = false;
    hasColours = (flags & kPrimitiveFlag_Colours) != 0;
    hasAlpha = (flags & kPrimitiveFlag_Alpha) != 0;
    hidden = (flags & kPrimitiveFlag_Hidden) != 0;
    indices.swap(local);
    BuildVertices(table, selection.Span(), flags);
    return PrimitiveDecode::Ok;
}

void PrimitiveGeometry::BuildVertices(std::span<const LevelVertex> level, std::span<const std::int32_t> selection,
                                      std::uint32_t flags)
{
    // The callback returns a reference, so level vertices are read in place without a copy.
    BuildVerticesFrom(selection.size(), flags,
                      [&](std::size_t i) -> const LevelVertex& { return level[static_cast<std::size_t>(selection[i])]; });
}

void PrimitiveGeometry::BuildVertices(const VertexTable& table, std::span<const std::int32_t> selection,
                                      std::uint32_t flags)
{
    // Here each vertex is built when it is asked for, so the whole table need not be converted
    // first. Only the selected rows cost anything.
    BuildVerticesFrom(selection.size(), flags,
                      [&](std::size_t i) { return LevelVertex(table, static_cast<std::size_t>(selection[i])); });
}

// Builds all per-vertex arrays for n vertices, where vertexAt(i) gives the source of vertex i. The
// caller must already have set hasColours and hasAlpha, which are read here from the members and
// not from flags.
template <class VertexAt>
void PrimitiveGeometry::BuildVerticesFrom(std::size_t n, std::uint32_t flags, VertexAt vertexAt)
{
    ResetSlots();
    // The old GPU buffers and packed positions describe the previous contents. Left in place, they
    // would block the next Upload and feed stale triangles to the hit tests.
    gpu.Reset();
    quantised.clear();
    positionScale = 1.0f;
    positions.assign(n, VertexPosition());
    vertices.assign(n, ModelVertex());
    skins.assign(n, SkinRecord());
    // Colours and alphas get an entry for each vertex even when the primitive has none, which
    // keeps the arrays parallel for Reorder and Append.
    colours.assign(n, 0xFFFF);
    alphas.assign(n, 255);
    // The bone and skin caches have separate maps but share boneCounter. A slot number therefore
    // identifies one entry across both maps, and a skeleton can be indexed with either kind.
    PrimitiveSlotCache boneSlots(boneIds, boneCounter, kMaxBoneSlot, "bone");
    PrimitiveSlotCache skinSlots(skinBoneIds, boneCounter, kMaxBoneSlot, "skin bone");
    PrimitiveSlotCache labelSlots(labelIds, labelCounter, kMaxLabelSlot, "label");
    for (std::size_t i = 0; i < n; ++i) {
        // The const reference binds to a level vertex in place or keeps a returned temporary alive
        // until the end of the iteration, so both sources work.
        const auto& source = vertexAt(i);
        VertexPosition& position = positions[i];
        position.x = source.position[0];
        position.y = source.position[1];
        position.z = source.position[2];
        ModelVertex& v = vertices[i];
        v.uv[0] = source.uv[0];
        v.uv[1] = source.uv[1];
        std::copy(std::begin(source.normal), std::end(source.normal), v.normal);
        std::copy(std::begin(source.tangent), std::end(source.tangent), v.tangent);
        if (hasColours)
            colours[i] = source.colour;
        if (hasAlpha)
            alphas[i] = source.alpha;
        if (flags & kPrimitiveFlag_Bones)
            position.bone = static_cast<std::uint8_t>(boneSlots.Slot(source.boneKey));
        if (flags & kPrimitiveFlag_Labels)
            position.label = static_cast<std::uint8_t>(labelSlots.Slot(source.labelKey));
        SkinRecord& skin = skins[i];
        if (!(flags & kPrimitiveFlag_Skin)) {
            // An unskinned vertex puts its full weight on the first entry, whose bone keeps its
            // default.
            skin.weights[0] = 255;
            continue;
        }
        std::uint32_t sum = 0;
        for (int k = 0; k < 4; ++k) {
            // The list ends at the first key of 0xFFFF, at a weight of 0 or after four bones. With
            // weights 100 and 0, the first bone gets 100 and the second gets 255 - 100 = 155. The
            // slot is assigned before the weight is read, so the closing bone is counted too.
            const std::uint16_t key = source.skinKeys[k];
            if (key == 0xFFFF)
                break;
            bool added = false;
            skin.bones[k] = static_cast<std::uint8_t>(skinSlots.Slot(key, &added));
            // Counts distinct skin bones, not vertices. Upload sends the skin stream only when
            // this is not zero.
            if (added)
                ++skinBoneCount;
            const std::uint8_t weight = source.skinWeights[k];
            if (weight == 0) {
                // The rest of the 255 goes to the bone that ends the list (none when the earlier
                // weights already reach it).
                skin.weights[k] = static_cast<std::uint8_t>(sum >= 255 ? 0 : 255 - sum);
                break;
            }
            skin.weights[k] = weight;
            sum += weight;
        }
    }
    // The groups are derived from the bone slots in positions, so they can be built only after the
    // loop has set them all.
    if (flags & (kPrimitiveFlag_Bones | kPrimitiveFlag_Skin)) {
        boneGroups.Reserve(BoneVertexGroups::kPrimitiveReserve);
        boneGroups.Rebuild(std::span<const VertexPosition>(positions));
    }
}

// Writes the unlit and lit colours of the vertices used by indices [firstIndex, endIndex). The
// range counts indices, not vertices, and a vertex shared by several triangles is simply written
// again with the same result. It must run before Upload, which empties vertices.
void PrimitiveGeometry::ApplyColours(std::uint32_t firstIndex, std::uint32_t endIndex, std::uint8_t grey,
                                     std::int32_t greyWeight, std::int32_t brightness)
{
    const std::uint32_t* palette = math::BuildColourPaletteHsl();
    const std::size_t end = std::min<std::size_t>(endIndex, indices.size());
    for (std::size_t i = firstIndex; i < end; ++i) {
        const std::uint16_t vertex = indices[i];
        // Skips indices with no vertex behind them, which is all of them once the vertex array has
        // been released.
        if (vertex >= vertices.size())
            continue;
        // The mask drops the palette entry's top byte. An rgb of 0x336699 is then stored as 0x33,
        // 0x66, 0x99 in red, green, blue order.
        const std::uint32_t rgb = palette[vertex < colours.size() ? colours[vertex] : 0xFFFF] & 0xFFFFFFu;
        const std::uint32_t lit = math::BlendRgbTowardsGrey(rgb, grey, greyWeight, brightness);
        ModelVertex& v = vertices[vertex];
        v.unlitColour[0] = static_cast<std::uint8_t>(rgb >> 16);
        v.unlitColour[1] = static_cast<std::uint8_t>(rgb >> 8);
        v.unlitColour[2] = static_cast<std::uint8_t>(rgb);
        v.litColour[0] = static_cast<std::uint8_t>(lit >> 16);
        v.litColour[1] = static_cast<std::uint8_t>(lit >> 8);
        v.litColour[2] = static_cast<std::uint8_t>(lit);
        v.litColour[3] = vertex < alphas.size() ? alphas[vertex] : std::uint8_t{255};
    }
}

// Marks the vertices of triangles whose three normals are identical, byte for byte. Returns true
// when at least one vertex is left unmarked, so an empty primitive gives false.
bool PrimitiveGeometry::MarkFlatVertices(std::vector<std::uint8_t>& flat) const
{
    const std::size_t n = std::min(positions.size(), vertices.size());
    flat.assign(n, 0);
    const auto same = [this](std::uint16_t x, std::uint16_t y) {
        const std::int8_t* a = vertices[x].normal;
        const std::int8_t* b = vertices[y].normal;
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    };
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::uint16_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        if (a >= n || b >= n || c >= n)
            continue;
        // One flat triangle is enough: a vertex it shares with a curved one stays marked, and
        // SmoothNormals leaves it alone.
        if (same(a, b) && same(a, c))
            flat[a] = flat[b] = flat[c] = 1;
    }
    return std::find(flat.begin(), flat.end(), std::uint8_t{0}) != flat.end();
}

void PrimitiveGeometry::SmoothNormals(const PositionNormalMap& normals)
{
    std::vector<std::uint8_t> flat;
    if (!MarkFlatVertices(flat))
        return;
    for (std::size_t i = 0; i < flat.size(); ++i) {
        if (flat[i])
            continue;
        const auto* node = normals.Find({positions[i].x, positions[i].y, positions[i].z});
        // A position met once has no other normal to blend with, so the vertex keeps its own.
        if (!node || node->value.count <= 1)
            continue;
        math::Vector3 sum{node->value.sum[0], node->value.sum[1], node->value.sum[2]};
        // Opposite normals, such as those on the two sides of a thin sheet, can cancel out. A zero
        // sum has no direction and cannot be normalised, so the old normal stays.
        if (sum.LengthSquared() == 0.0f)
            continue;
        sum.Normalise();
        vertices[i].normal[0] = ToNormalByte(sum.x);
        vertices[i].normal[1] = ToNormalByte(sum.y);
        vertices[i].normal[2] = ToNormalByte(sum.z);
    }
}

// Moves whole ranges of vertices and indices into the given order. The order should name each
// range once: a range left out would lose its vertices, and one named twice would be duplicated.
void PrimitiveGeometry::Reorder(std::span<const GeometryRange> ranges, std::span<const std::uint32_t> order)
{
    const std::size_t vertexCount = GetVertexCount();
    if (!IsReorderNeeded(ranges, order, indices.size(), vertexCount))
        return;

    const auto reorder = [&](auto& array) {
        // Arrays that have been released or were not filled are skipped, since the range bounds do
        // not apply to them.
        if (array.size() != vertexCount)
            return;
        std::remove_reference_t<decltype(array)> fresh;
        fresh.reserve(array.size());
        for (std::uint32_t k : order)
            fresh.insert(fresh.end(), array.begin() + ranges[k].vertexStart, array.begin() + ranges[k].vertexEnd);
        array.swap(fresh);
    };
    std::vector<std::uint16_t> newIndices;
    newIndices.reserve(indices.size());
    std::uint32_t placed = 0;
    for (std::uint32_t k : order) {
        const GeometryRange& r = ranges[k];
        // How far the range's vertices move. With ranges at vertices 0 to 10 and 10 to 16 placed
        // in reverse, the second moves by 0 - 10 = -10, so index 12 becomes 2, and the first moves
        // by +6, so index 3 becomes 9.
        const auto shift = static_cast<std::int32_t>(placed) - static_cast<std::int32_t>(r.vertexStart);
        for (std::uint32_t i = r.indexStart; i < r.indexEnd; ++i)
            newIndices.push_back(static_cast<std::uint16_t>(indices[i] + shift));
        placed += r.vertexEnd - r.vertexStart;
    }
    indices.swap(newIndices);
    reorder(colours);
    reorder(alphas);
    reorder(vertices);
    reorder(positions);
    reorder(quantised);
    reorder(skins);
    // The groups follow vertex order, so they are rebuilt after a move. The counter starts at 1,
    // so a value above 2 means that at least two slots have been handed out.
    if (boneCounter > 2 && !positions.empty())
        boneGroups.Rebuild(std::span<const VertexPosition>(positions));
}

// Packs the float positions into 16-bit integers and frees them. Run it once per build: a second
// call finds no positions and would leave quantised empty.
void PrimitiveGeometry::QuantisePositions()
{
    float f = 1.0f;
    // Bounds that fit are stored at scale 1, which drops the fraction: 10.7 becomes 10. With
    // invalid bounds the factor also stays 1, and coordinates out of range are clamped.
    if (bounds.IsValid() && !bounds.FitsInt16()) {
        const float extent = std::max({bounds.maximum[0], bounds.maximum[1], bounds.maximum[2],
                                       std::fabs(bounds.minimum[0]), std::fabs(bounds.minimum[1]),
                                       std::fabs(bounds.minimum[2])});
        // Maps the largest coordinate to 32767. An extent of 65534 gives f = 0.5 and positionScale
        // = 2, so 40000 is stored as 20000 and read back as 40000.
        f = 32767.0f / extent;
        positionScale = 1.0f / f;
    }
    quantised.resize(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const VertexPosition& p = positions[i];
        PackedVertexPosition& q = quantised[i];
        q.x = static_cast<std::int16_t>(std::clamp(p.x * f, -32768.0f, 32767.0f));
        q.y = static_cast<std::int16_t>(std::clamp(p.y * f, -32768.0f, 32767.0f));
        q.z = static_cast<std::int16_t>(std::clamp(p.z * f, -32768.0f, 32767.0f));
        q.bone = p.bone;
        q.label = p.label;
    }
    // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
    std::vector<VertexPosition>().swap(positions);
}

// Bit 1 drops both kinds of positions, bit 2 the vertices with their colours, bit 4 the skins and
// bit 8 the indices. Without the packed positions, the hit tests report no hit.
void PrimitiveGeometry::ReleaseArrays(std::uint32_t mask)
{
    if (mask & 1) {
        std::vector<VertexPosition>().swap(positions);
        std::vector<PackedVertexPosition>().swap(quantised);
    }
    if (mask & 2) {
        std::vector<ModelVertex>().swap(vertices);
        std::vector<std::uint16_t>().swap(colours);
        std::vector<std::uint8_t>().swap(alphas);
    }
    if (mask & 4)
        std::vector<SkinRecord>().swap(skins);
    if (mask & 8)
        std::vector<std::uint16_t>().swap(indices);
}

// Adds other's triangles after this one's. Both must be at the same stage, with the same arrays
// filled, or the appended entries no longer line up by vertex number. The combined vertices must
// also stay within reach of a 16-bit index.
void PrimitiveGeometry::Append(const PrimitiveGeometry& other, bool remap)
{
    gpu.Reset();
    bounds.Unite(other.bounds);
    changed = changed || other.changed;
    hasColours = hasColours || other.hasColours;
    hasAlpha = hasAlpha || other.hasAlpha;
    hidden = hidden || other.hidden;

    // Taken before the arrays grow. With 100 vertices here, other's index 5 becomes 105.
    const std::size_t base = GetVertexCount();
    indices.reserve(indices.size() + other.indices.size());
    for (std::uint16_t index : other.indices)
        indices.push_back(static_cast<std::uint16_t>(index + base));
    AppendVector(colours, other.colours);
    AppendVector(alphas, other.alphas);
    AppendVector(vertices, other.vertices);
    AppendVector(positions, other.positions);
    AppendVector(quantised, other.quantised);
    AppendVector(skins, other.skins);

    // Without a remap, the slots of the two halves may stand for different keys, so the maps are
    // dropped. The slot bytes in the vertices are left as they are.
    if (!remap) {
        ResetSlots();
        return;
    }
    // Slots mean something only inside one primitive, so they are translated through the key. If
    // other's slot 3 stands for key 40 and key 40 has slot 7 here, the vertex gets 7. Only the
    // float positions are remapped, so this belongs before packing.
    const std::vector<std::uint16_t> boneKeys = KeysBySlot(other.boneIds);
    const std::vector<std::uint16_t> labelKeys = KeysBySlot(other.labelIds);
    const std::vector<std::uint16_t> skinKeys = KeysBySlot(other.skinBoneIds);
    for (std::size_t i = base; i < positions.size(); ++i) {
        VertexPosition& p = positions[i];
        p.bone = static_cast<std::uint8_t>(
            AssignSlot(boneIds, KeyOfSlot(boneKeys, p.bone), boneCounter, kMaxBoneSlot, "bone"));
        p.label = static_cast<std::uint8_t>(
            AssignSlot(labelIds, KeyOfSlot(labelKeys, p.label), labelCounter, kMaxLabelSlot, "label"));
    }
    for (std::size_t i = base; i < skins.size(); ++i) {
        for (std::uint8_t& slot : skins[i].bones) {
            const std::size_t before = skinBoneIds.size();
            slot = static_cast<std::uint8_t>(
                AssignSlot(skinBoneIds, KeyOfSlot(skinKeys, slot), boneCounter, kMaxBoneSlot, "skin bone"));
            if (skinBoneIds.size() != before)
                ++skinBoneCount;
        }
    }
    if (!positions.empty())
        boneGroups.Rebuild(std::span<const VertexPosition>(positions));
}

// Gives vertices at the same position the same bone across all primitives that pass through the
// same map. The first to reach a position records its bone key there, and later ones adopt it, so
// shared edges move together. The result therefore depends on the order in which primitives are
// passed.
void PrimitiveGeometry::AssignBoneSlots(PositionBoneMap& map)
{
    std::vector<std::uint16_t> keys = KeysBySlot(boneIds);
    PrimitiveSlotCache boneSlots(boneIds, boneCounter, kMaxBoneSlot, "bone");
    const std::size_t n = positions.size();
    RecentPositions recent(n);
    // What the positions a few vertices ahead are looked up in loads while this one is.
    constexpr std::size_t kAhead = 8;
    const auto hashAt = [this](std::size_t i) {
        const VertexPosition& p = positions[i];
        return PositionHash{}({p.x, p.y, p.z});
    };
    const auto prefetch = [&](std::uint64_t hash) {
        if (recent.IsOn())
            __builtin_prefetch(&recent.At(hash));
        else
            map.Prefetch(hash);
    };
    // A ring of the next eight hashes, so that each position is hashed once although it is used
    // twice, for the prefetch and for the lookup.
    std::uint64_t hashes[kAhead] = {};
    for (std::size_t i = 0; i < kAhead && i < n; ++i) {
        hashes[i] = hashAt(i);
        prefetch(hashes[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Read before the entry is reused. At i = 3, entry 3 gives this vertex's hash and then
        // takes the hash of vertex 11.
        const std::uint64_t hash = hashes[i % kAhead];
        if (i + kAhead < n) {
            hashes[i % kAhead] = hashAt(i + kAhead);
            prefetch(hashes[i % kAhead]);
        }
        VertexPosition& p = positions[i];
        const math::Vector3 at{p.x, p.y, p.z};
        RecentPositions::Slot* slot = recent.IsOn() ? &recent.At(hash) : nullptr;
        std::uint16_t shared;
        if (slot && PositionEqual{}(slot->at, at)) {
            shared = slot->value;
        } else if (const auto* node = map.FindHashed(at, hash)) {
            shared = node->value;
            if (slot)
                *slot = {at, shared};
        } else {
            // First time at this position: the vertex's own key becomes the shared one. Its slot
            // is already right, so the rest of the loop body is skipped.
            const auto inserted = map.InsertHashed(at, hash, KeyOfSlot(keys, p.bone));
            if (slot)
                *slot = {at, inserted.node->value};
            continue;
        }
        p.bone = static_cast<std::uint8_t>(boneSlots.Slot(shared));
        // A slot past the end of keys means the map has just taken a new bone, so the table is
        // rebuilt to cover it.
        if (p.bone >= keys.size())
            keys = KeysBySlot(boneIds);
    }
    boneGroups.Rebuild(std::span<const VertexPosition>(positions));
}

// Does for the four skin bones of a vertex what AssignBoneSlots does for the single bone. The
// slots come from the same boneCounter, so both calls use up the same limit.
void PrimitiveGeometry::AssignSkinSlots(PositionSkinMap& map)
{
    std::vector<std::uint16_t> keys = KeysBySlot(skinBoneIds);
    PrimitiveSlotCache skinSlots(skinBoneIds, boneCounter, kMaxBoneSlot, "skin bone");
    const std::size_t n = std::min(positions.size(), skins.size());
    for (std::size_t i = 0; i < n; ++i) {
        const math::Vector3 at{positions[i].x, positions[i].y, positions[i].z};
        SkinRecord& skin = skins[i];
        if (const auto* node = map.Find(at)) {
            for (int k = 0; k < 4; ++k) {
                bool added = false;
                skin.bones[k] = static_cast<std::uint8_t>(skinSlots.Slot(node->value.bones[k], &added));
                if (added) {
                    ++skinBoneCount;
                    // A later vertex at a new position turns its slots back into keys, so the
                    // table must keep up with the map.
                    keys = KeysBySlot(skinBoneIds);
                }
            }
        } else {
            SkinKeys record;
            for (int k = 0; k < 4; ++k) {
                record.bones[k] = KeyOfSlot(keys, skin.bones[k]);
                record.weights[k] = skin.weights[k];
            }
            map.Insert(at, record);
        }
    }
}

// Turns the float positions and, if asked, the normals and tangents. The tangent's fourth
// component stays, because a rotation does not change handedness. Going through bytes truncates
// the directions each time, so repeated turns lose precision.
void PrimitiveGeometry::Rotate(const math::Quaternion& rotation, bool withNormals)
{
    for (VertexPosition& p : positions) {
        const math::Vector3 r = RotateByQuaternion(rotation, {p.x, p.y, p.z});
        p.x = r.x;
        p.y = r.y;
        p.z = r.z;
    }
    if (withNormals) {
        for (ModelVertex& v : vertices) {
            const math::Vector3 n = RotateByQuaternion(
                rotation, {v.normal[0] / 127.0f, v.normal[1] / 127.0f, v.normal[2] / 127.0f});
            const math::Vector3 t = RotateByQuaternion(
                rotation, {v.tangent[0] / 127.0f, v.tangent[1] / 127.0f, v.tangent[2] / 127.0f});
            v.normal[0] = ToNormalByte(n.x);
            v.normal[1] = ToNormalByte(n.y);
            v.normal[2] = ToNormalByte(n.z);
            v.tangent[0] = ToNormalByte(t.x);
            v.tangent[1] = ToNormalByte(t.y);
            v.tangent[2] = ToNormalByte(t.z);
        }
    }
    // Recomputed from the points, because rotating the old box and enclosing it again would give a
    // looser one. Bounds that are not valid yet stay that way.
    if (bounds.IsValid())
        ComputeBounds();
    changed = true;
}

// Turns by quarter steps about the y axis. These only swap and negate components, so unlike Rotate
// nothing is rounded.
void PrimitiveGeometry::RotateQuarter(std::int32_t turns, bool withNormals)
{
    for (VertexPosition& p : positions)
        TurnQuarterXZ(p.x, p.z, turns);
    if (withNormals) {
        for (ModelVertex& v : vertices) {
            TurnQuarterXZ(v.normal[0], v.normal[2], turns, NegateByte);
            TurnQuarterXZ(v.tangent[0], v.tangent[2], turns, NegateByte);
        }
    }
    // A quarter turn keeps the box aligned to the axes, so turning its two corners is enough.
    // Negation can reverse an axis, with 2 to 5 becoming -2 to -5, and min and max put it back as
    // -5 to -2.
    if (bounds.IsValid()) {
        float x0 = bounds.minimum[0], z0 = bounds.minimum[2];
        float x1 = bounds.maximum[0], z1 = bounds.maximum[2];
        TurnQuarterXZ(x0, z0, turns);
        TurnQuarterXZ(x1, z1, turns);
        bounds.minimum[0] = std::min(x0, x1);
        bounds.maximum[0] = std::max(x0, x1);
        bounds.minimum[2] = std::min(z0, z1);
        bounds.maximum[2] = std::max(z0, z1);
    }
    changed = true;
}

// Reflects the primitive in z. Both float and packed positions are handled, so it works before and
// after QuantisePositions.
void PrimitiveGeometry::Mirror()
{
    // A reflection reverses the winding, so two corners of each triangle trade places to keep its
    // front side in front.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
        std::swap(indices[t + 1], indices[t + 2]);
    for (VertexPosition& p : positions)
        p.z = -p.z;
    for (PackedVertexPosition& q : quantised)
        q.z = q.z == -32768 ? std::int16_t{32767} : static_cast<std::int16_t>(-q.z);
    for (ModelVertex& v : vertices) {
        v.normal[2] = NegateByte(v.normal[2]);
        v.tangent[2] = NegateByte(v.tangent[2]);
        // The fourth component holds the sign that sets the third axis of the tangent frame, and a
        // reflection flips it. Any value other than 127 counts as negative here.
        v.tangent[3] = v.tangent[3] == 127 ? std::int8_t{-128} : std::int8_t{127};
    }
    if (bounds.IsValid()) {
        // The limits trade places: 2 to 10 becomes -10 to -2. The new minimum is saved first
        // because the next line overwrites the maximum it comes from.
        const float low = -bounds.maximum[2];
        bounds.maximum[2] = -bounds.minimum[2];
        bounds.minimum[2] = low;
    }
    changed = true;
}

namespace {

// Vertex v's position, unpacked and moved by its bone (the first skin bone, else its own) of a
// valid skeleton.
math::Vector3 PosedPosition(const PrimitiveGeometry& g, std::uint16_t v, const SlotSkeleton* skeleton)
{
    const PackedVertexPosition& q = g.quantised[v];
    math::Vector3 p{q.x * g.positionScale, q.y * g.positionScale, q.z * g.positionScale};
    if (skeleton && skeleton->valid) {
        // Slot 0 means no skin bone, so the vertex falls back to its own bone. Weights are not
        // blended: a skinned vertex follows its first bone entirely.
        const std::uint8_t skin = v < g.skins.size() ? g.skins[v].bones[0] : std::uint8_t{0};
        p = skeleton->Apply(skin != 0 ? skin : q.bone, p);
    }
    return p;
}

// Calls visit(a, b, c) with the vertices of each whole triangle of indices [firstIndex, endIndex)
// (from the first triangle start at or after firstIndex; endIndex 0x7FFFFFFF or more: to the end)
// whose corners are all in range, until visit returns false.
template <class Visit>
void ForEachTriangle(const PrimitiveGeometry& g, std::uint32_t firstIndex, std::uint32_t endIndex, Visit visit)
{
    const std::vector<std::uint16_t>& indices = g.indices;
    const std::size_t end = endIndex >= 0x7FFFFFFFu ? indices.size() : std::min<std::size_t>(endIndex, indices.size());
    const std::size_t count = g.quantised.size();
    // Rounds up to a multiple of three: 7 becomes 9, while 6 stays 6. A triangle cut by the end of
    // the range is dropped as well, so with an end of 11 the one starting at 9 is not visited.
    const std::size_t first = firstIndex + (3 - firstIndex % 3) % 3;
    for (std::size_t t = first; t + 2 < end && t + 2 < indices.size(); t += 3) {
        const std::uint16_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        if (a >= count || b >= count || c >= count)
            continue;
        if (!visit(a, b, c))
            return;
    }
}

}  // namespace

// Tests the posed triangles against a sphere. Each touched triangle adds its three corners to
// hits, if given, and outline is passed on to the triangle test. It returns false until the
// positions have been packed.
bool PrimitiveGeometry::IntersectSphere(const math::Vector3& centre, float radius, std::uint32_t tests,
                                        std::uint32_t firstIndex, std::uint32_t endIndex,
                                        const SlotSkeleton* skeleton, std::vector<math::Vector3>* outline,
                                        std::vector<math::Vector3>* hits) const
{
    if (hidden || quantised.empty())
        return false;
    // Neighbouring triangles share vertices, so each vertex is posed at most once and then reused.
    std::vector<math::Vector3> cache(quantised.size());
    std::vector<bool> cached(quantised.size(), false);
    const auto positionOf = [&](std::uint16_t v) {
        if (!cached[v]) {
            cache[v] = PosedPosition(*this, v, skeleton);
            cached[v] = true;
        }
        return cache[v];
    };
    bool hit = false;
    ForEachTriangle(*this, firstIndex, endIndex, [&](std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        const math::Vector3 pa = positionOf(a), pb = positionOf(b), pc = positionOf(c);
        if (math::IntersectSphereTriangle(centre, radius, pa, pb, pc, outline, tests) == math::SphereContact::None)
            return true;
        hit = true;
        if (hits) {
            hits->push_back(pa);
            hits->push_back(pb);
            hits->push_back(pc);
        }
        // Stops at the first contact when the caller wants only a yes or no, and goes on when
        // there is a list to fill.
        return outline || hits;
    });
    return hit;
}

// The caller sets nearest to its starting limit, and hits only ever lower it. With nearest at 50,
// a hit at 80 returns true and leaves 50, so one variable can be carried across several
// primitives.
bool PrimitiveGeometry::IntersectRay(const math::Vector3& origin, const math::Vector3& direction,
                                     std::uint32_t firstIndex, std::uint32_t endIndex, const SlotSkeleton* skeleton,
                                     float& nearest) const
{
    if (hidden || quantised.empty())
        return false;
    bool hit = false;
    ForEachTriangle(*this, firstIndex, endIndex, [&](std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        float distance = 0.0f;
        if (math::RayIntersectsTriangle(distance, origin, direction, PosedPosition(*this, a, skeleton),
                                        PosedPosition(*this, b, skeleton), PosedPosition(*this, c, skeleton))) {
            hit = true;
            nearest = std::min(nearest, distance);
        }
        // The list is in no order of distance, so a later triangle may be closer and all of them
        // are tested.
        return true;
    });
    return hit;
}

// Creates the GPU buffers once. Returns false when there are no indices or the buffers already
// exist. Stream 0 is filled from the packed positions, so QuantisePositions has to come first.
bool PrimitiveGeometry::Upload()
{
    if (indices.empty() || gpu)
        return false;
    auto made = kor::MakeShared<PrimitiveGpu>();
    PrimitiveGpu& g = *made;
    if (g.indexBuffer.Create("PrimitiveIndices", render::kElementArrayBuffer, render::kStaticDraw,
                             render::kStaticDraw, static_cast<std::uint32_t>(indices.size() * 2), 0, indices.data())) {
        g.indexBuffer.m_indexType = kPrimitiveIndexType;
        g.indexBuffer.UpdateIndexCount();
        g.indexCount = g.indexBuffer.m_indexCount;
    }
    g.streams[0].Create("PrimitivePositions", render::kArrayBuffer, render::kStaticDraw, render::kStaticDraw,
                        static_cast<std::uint32_t>(quantised.size() * sizeof(PackedVertexPosition)), 0,
                        quantised.data());
    g.streams[1].Create("PrimitiveVertices", render::kArrayBuffer, render::kStaticDraw, render::kStaticDraw,
                        static_cast<std::uint32_t>(vertices.size() * sizeof(ModelVertex)), 0, vertices.data());
    std::uint32_t streamCount = 2;
    // Without skin bones the third stream is neither created nor bound, and the input is given two
    // streams.
    if (skinBoneCount != 0) {
        g.streams[2].Create("PrimitiveSkins", render::kArrayBuffer, render::kStaticDraw, render::kStaticDraw,
                            static_cast<std::uint32_t>(skins.size() * sizeof(SkinRecord)), 0, skins.data());
        streamCount = 3;
    }
    // The input keeps pointers into the shared GPU object. They stay good when made is moved into
    // gpu, because that moves the owner and not the object.
    render::BufferInterface_OGL* streams[] = {&g.streams[0], &g.streams[1], &g.streams[2]};
    g.input.SetVertexBuffers(GetModelVertexLayout(), streamCount, streams);
    g.input.m_indexBuffer = &g.indexBuffer;
    g.input.RefreshBufferNames();
    gpu = std::move(made);
    // The GPU now holds this data. The packed positions and indices stay for the hit tests until
    // ReleaseArrays drops them.
    std::vector<ModelVertex>().swap(vertices);
    return true;
}

// Packed positions are scaled back first, so the bounds are in model units at either stage. With
// no positions at all, the bounds stay reset.
void PrimitiveGeometry::ComputeBounds()
{
    bounds.Reset();
    if (!quantised.empty()) {
        for (const PackedVertexPosition& q : quantised)
            bounds.Grow({q.x * positionScale, q.y * positionScale, q.z * positionScale});
        return;
    }
    for (const VertexPosition& p : positions)
        bounds.Grow({p.x, p.y, p.z});
}

// Begins a new batch. An id of -1 starts an empty one and ignores first. The slot counts begin at
// 1 because slot 0 is taken by none.
void PrimitiveBatchCounter::Start(const PrimitiveGeometry& first, std::int32_t id, bool skeleton)
{
    geometries.clear();
    batchId = id;
    withSkeleton = skeleton;
    indexCount = 0;
    vertexCount = 0;
    boneSlots = 1;
    labelSlots = 1;
    if (id != -1)
        Add(first);
}

// Adds up what a merge could need at most. Shared bones are not recognised: two primitives with
// the same 10 bones bring boneSlots to 21. The batch keeps only a pointer, so geometry must
// outlive it.
void PrimitiveBatchCounter::Add(const PrimitiveGeometry& geometry)
{
    indexCount += static_cast<std::uint32_t>(geometry.indices.size());
    vertexCount += static_cast<std::uint32_t>(geometry.GetVertexCount());
    if (withSkeleton) {
        boneSlots += static_cast<std::uint32_t>(geometry.boneIds.size() + geometry.skinBoneIds.size());
        labelSlots += static_cast<std::uint32_t>(geometry.labelIds.size());
    }
    geometries.push_back(&geometry);
}

}  // namespace kor::graphics

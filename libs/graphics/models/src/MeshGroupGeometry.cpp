/*
 * Holds a batch of billboard quads on the CPU, decodes it from a packed block, merges and reorders
 * it, tests it against a sphere and copies it into GL buffers. Each quad takes six indices, four
 * vertices, one colour and one alpha, and the methods keep these arrays in step. Vertices carry
 * small slot numbers for bone, joint, label and billboard label; the id maps and counters
 * translate keys into those slots. Bounds come from ComputeBounds or Append, not from DecodeQuads,
 * and must be current before Upload, which chooses the vertex layout by them.
 */
#include "graphics/models/MeshGroupGeometry.h"

#include "graphics/models/ModelVertexLayouts.h"
#include "hal/render/GLEnums.h"
#include "hal/render/vertex/VertexLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kor::graphics {
namespace {

// GL_UNSIGNED_SHORT, which matches the 16-bit elements of the index array.
constexpr std::uint32_t kUnsignedShortIndex = 0x1403;

// One billboard record of a group block as it lies in the record (little-endian).
struct GroupBillboard {
    float position[3];
    float halfWidth;
    float halfHeight;
    std::uint16_t colour;
    std::uint8_t alpha;
    std::uint16_t labelKey;
    std::uint16_t boneKey;
    std::uint16_t jointKey;
    std::uint16_t billboardLabelKey;
    std::int8_t depthOffset;
};

template <class T>
T ReadGroupValue(const std::uint8_t*& p)
{
    // Copied with memcpy because fields can lie at odd addresses: labelKey starts at byte 23 of
    // its record. The pointer is taken by reference and moves on, so the order of the calls is the
    // record format.
    T value;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

GroupBillboard ReadGroupBillboard(const std::uint8_t* p)
{
    // The fields take 32 packed bytes, but the struct has padding, so the record cannot be copied
    // into it in one piece. The caller must make sure that all 32 bytes are there.
    GroupBillboard b;
    for (float& c : b.position)
        c = ReadGroupValue<float>(p);
    b.halfWidth = ReadGroupValue<float>(p);
    b.halfHeight = ReadGroupValue<float>(p);
    b.colour = ReadGroupValue<std::uint16_t>(p);
    b.alpha = ReadGroupValue<std::uint8_t>(p);
    b.labelKey = ReadGroupValue<std::uint16_t>(p);
    b.boneKey = ReadGroupValue<std::uint16_t>(p);
    b.jointKey = ReadGroupValue<std::uint16_t>(p);
    b.billboardLabelKey = ReadGroupValue<std::uint16_t>(p);
    b.depthOffset = ReadGroupValue<std::int8_t>(p);
    return b;
}

// Label, bone and joint keys count with their low byte only; none stays none.
std::uint16_t LowByteKey(std::uint16_t key) { return key == 0xFFFF ? key : static_cast<std::uint16_t>(key & 0xFF); }

// Both tables are indexed by the same corner number, and v runs against the sign of y. With half
// width 3 and half height 2, corner 2 gets the offset (3, 2) and uv (1, 0).
constexpr float kCornerSigns[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
constexpr std::uint8_t kCornerUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// A slot of other's map translated to this geometry's map through its key (0 when the key is
// unknown to other).
std::uint16_t RemapGroupSlot(std::uint16_t slot, const std::vector<std::uint16_t>& keyOfSlot, IdRemapTable& map,
                             std::uint16_t& counter, std::uint32_t limit, const char* what, bool& added)
{
    // Slot 0 stands for none, and this early return leaves added untouched, so callers must
    // initialise it themselves.
    if (slot == 0 || slot >= keyOfSlot.size() || keyOfSlot[slot] == 0xFFFF)
        return 0;
    // The map grows only when the key is new to this geometry, which is how added tells a fresh
    // slot from a reused one.
    const std::size_t before = map.size();
    const std::uint16_t mapped = AssignSlot(map, keyOfSlot[slot], counter, limit, what);
    added = map.size() != before;
    return mapped;
}

}  // namespace

MeshGroupGpu::~MeshGroupGpu()
{
    // The input refers to the two buffers, so it lets go of them before they are destroyed.
    input.Reset();
    vertexBuffer.Destroy();
    indexBuffer.Destroy();
}

MeshGroupGeometry::MeshGroupGeometry() = default;

// The GPU buffers are left out: m_gpu has a single owner, so a copy starts without buffers and
// needs an Upload of its own. The list is written by hand, so a new data member must be added here
// or copies will silently get its default.
MeshGroupGeometry::MeshGroupGeometry(const MeshGroupGeometry& other)
    : PartCount<MeshGroupGeometry>(other),
      bounds(other.bounds),
      changed(other.changed),
      labelCounter(other.labelCounter),
      labelIds(other.labelIds),
      boneCounter(other.boneCounter),
      boneIds(other.boneIds),
      boneGroups(other.boneGroups),
      jointCount(other.jointCount),
      jointIds(other.jointIds),
      billboardLabelCounter(other.billboardLabelCounter),
      billboardLabelIds(other.billboardLabelIds),
      indices(other.indices),
      colours(other.colours),
      alphas(other.alphas),
      vertices(other.vertices),
      compressed(other.compressed)
{
}

MeshGroupGeometry::~MeshGroupGeometry() = default;

// The pool reports failure with an empty pointer; turning that into bad_alloc, here and in
// MakeCopy, means callers need no null check.
kor::shared_ptr<MeshGroupGeometry> MeshGroupGeometry::Make()
{
    kor::shared_ptr<MeshGroupGeometry> made = ObjectPool<MeshGroupGeometry>::MakeShared();
    if (!made)
        throw std::bad_alloc();
    return made;
}

kor::shared_ptr<MeshGroupGeometry> MeshGroupGeometry::MakeCopy(const MeshGroupGeometry& other)
{
    kor::shared_ptr<MeshGroupGeometry> made = ObjectPool<MeshGroupGeometry>::MakeShared(other);
    if (!made)
        throw std::bad_alloc();
    return made;
}

// An existing m_gpu is not enough, the index buffer must have a GL name as well. Upload makes the
// same test, so while the name is 0 a further call builds the buffers anew.
bool MeshGroupGeometry::IsUploaded() const { return m_gpu && m_gpu->indexBuffer.GetGLName() != 0; }

// Maps, groups and counters belong together and must be emptied together, otherwise new keys would
// get slots that clash with old entries. The slot counters start at 1 because slot 0 means none;
// jointCount is a plain count and starts at 0.
void MeshGroupGeometry::ResetSkeleton()
{
    labelIds.clear();
    boneIds.clear();
    jointIds.clear();
    billboardLabelIds.clear();
    boneGroups.clear();
    labelCounter = 1;
    boneCounter = 1;
    billboardLabelCounter = 1;
    jointCount = 0;
}

// Reads a 16-bit quad count and then that many records. A block that is too short returns false
// with consumed at 0 and the geometry unchanged, since both size checks come before the first
// write. On success the old contents are replaced and consumed tells the caller where the next
// data begins.
bool MeshGroupGeometry::DecodeQuads(std::span<const std::uint8_t> block, std::size_t* consumed)
{
    if (consumed)
        *consumed = 0;
    if (block.size() < 2)
        return false;
    std::uint16_t count;
    std::memcpy(&count, block.data(), 2);
    const std::size_t bytes = 2 + std::size_t{count} * kBillboardBytes;
    if (block.size() < bytes)
        return false;

    changed = false;
    const std::size_t n = count;
    indices.assign(6 * n, 0);
    colours.assign(n, 0);
    alphas.assign(n, 0);
    vertices.assign(4 * n, BillboardVertex());
    ResetSkeleton();

    for (std::size_t i = 0; i < n; ++i) {
        const GroupBillboard b = ReadGroupBillboard(block.data() + 2 + i * kBillboardBytes);
        colours[i] = b.colour;
        alphas[i] = b.alpha;
        const auto label = static_cast<std::uint8_t>(
            AssignSlot(labelIds, LowByteKey(b.labelKey), labelCounter, kMaxLabelSlot, "label"));
        const auto bone = static_cast<std::uint8_t>(
            AssignSlot(boneIds, LowByteKey(b.boneKey), boneCounter, kMaxBoneSlot, "bone"));
        const std::size_t jointsBefore = jointIds.size();
        // Joints have their own key map but draw from the bone counter, so bones and joints share
        // one range of slots and a slot number is never given to both. As that counter cannot tell
        // them apart, jointCount is raised separately whenever the joint map grows.
        const auto joint = static_cast<std::uint8_t>(
            AssignSlot(jointIds, LowByteKey(b.jointKey), boneCounter, kMaxBoneSlot, "joint"));
        if (jointIds.size() != jointsBefore)
            ++jointCount;
        // Unlike the three keys above, this one is used with all its 16 bits.
        const auto billboardLabel = static_cast<std::uint8_t>(AssignSlot(
            billboardLabelIds, b.billboardLabelKey, billboardLabelCounter, kMaxBillboardLabelSlot, "billboard label"));

        for (std::size_t c = 0; c < 4; ++c) {
            BillboardVertex& v = vertices[4 * i + c];
            // All four corners store the same centre position; only corner and uv tell them apart.
            // IntersectSphere relies on this when it looks at one vertex per quad.
            std::copy(std::begin(b.position), std::end(b.position), v.position);
            v.depthOffset = static_cast<float>(b.depthOffset);
            v.corner[0] = kCornerSigns[c][0] * b.halfWidth;
            v.corner[1] = kCornerSigns[c][1] * b.halfHeight;
            v.uv[0] = kCornerUv[c][0];
            v.uv[1] = kCornerUv[c][1];
            v.bone = bone;
            v.label = label;
            // Stored as twice the slot number; Append halves it before the lookup and doubles the
            // result again.
            v.billboardLabel = static_cast<std::uint8_t>(billboardLabel * 2);
            v.joint = joint;
            boneGroups.Append(bone, static_cast<std::uint16_t>(4 * i + c));
        }
        const auto a = static_cast<std::uint16_t>(4 * i);
        // Two triangles that share the diagonal from a to a + 2. For the second quad a is 4 and
        // the indices are 4, 6, 5 and 4, 7, 6.
        const std::uint16_t quad[6] = {a, static_cast<std::uint16_t>(a + 2), static_cast<std::uint16_t>(a + 1), a,
                                       static_cast<std::uint16_t>(a + 3), static_cast<std::uint16_t>(a + 2)};
        std::copy(std::begin(quad), std::end(quad), indices.begin() + static_cast<std::ptrdiff_t>(6 * i));
    }
    if (consumed)
        *consumed = bytes;
    return true;
}

void MeshGroupGeometry::ComputeBounds()
{
    bounds.Reset();
    for (const BillboardVertex& v : vertices) {
        const float h = std::max(std::fabs(v.corner[0]), std::fabs(v.corner[1])) * 0.5f;
        bounds.Grow({v.position[0], v.position[1], v.position[2]}, h);
    }
}

// Adds the quads of other behind the existing ones. With remap, the slots of the new vertices are
// translated by way of their keys, since the same key may have different slots in the two
// geometries: if key 7 is slot 1 in other and slot 3 here, a 1 becomes a 3. The other geometry
// must not be this object, because the index loop pushes into indices while it walks
// other.indices.
void MeshGroupGeometry::Append(const MeshGroupGeometry& other, bool remap)
{
    // The uploaded buffers no longer match the arrays, and dropping them lets Upload run again.
    m_gpu.reset();
    compressed = false;
    bounds.Unite(other.bounds);
    changed = changed || other.changed;

    // Must be taken before the vertices are inserted. With 8 vertices already here, index 2 of
    // other becomes 10.
    const std::size_t base = vertices.size();
    indices.reserve(indices.size() + other.indices.size());
    for (std::uint16_t index : other.indices)
        indices.push_back(static_cast<std::uint16_t>(index + base));
    colours.insert(colours.end(), other.colours.begin(), other.colours.end());
    alphas.insert(alphas.end(), other.alphas.begin(), other.alphas.end());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());

    if (!remap) {
        // Without remap the slot tables of both sides are given up, while the vertices keep the
        // slot bytes they came with.
        ResetSkeleton();
        return;
    }
    const bool bones = other.boneCounter > 1;
    const bool labels = other.labelCounter > 1;
    const bool billboardLabels = other.billboardLabelCounter > 1;
    const bool joints = other.jointCount != 0;
    // These tables turn the maps of other round, from slot back to key, so each vertex needs only
    // an index lookup.
    const std::vector<std::uint16_t> boneKeys = KeysBySlot(other.boneIds);
    const std::vector<std::uint16_t> labelKeys = KeysBySlot(other.labelIds);
    const std::vector<std::uint16_t> billboardLabelKeys = KeysBySlot(other.billboardLabelIds);
    const std::vector<std::uint16_t> jointKeys = KeysBySlot(other.jointIds);
    for (std::size_t i = base; i < vertices.size(); ++i) {
        BillboardVertex& v = vertices[i];
        bool added = false;
        v.bone = bones ? static_cast<std::uint8_t>(
                             RemapGroupSlot(v.bone, boneKeys, boneIds, boneCounter, kMaxBoneSlot, "bone", added))
                       : std::uint8_t{0};
        if (bones)
            boneGroups.Append(v.bone, static_cast<std::uint16_t>(i));
        // RemapGroupSlot takes a 16-bit counter by reference, so the 8-bit counter goes through a
        // local and is written back afterwards. The billboard label counter does the same.
        std::uint16_t labelCounter16 = labelCounter;
        v.label = labels ? static_cast<std::uint8_t>(RemapGroupSlot(v.label, labelKeys, labelIds, labelCounter16,
                                                                    kMaxLabelSlot, "label", added))
                         : std::uint8_t{0};
        labelCounter = static_cast<std::uint8_t>(labelCounter16);
        std::uint16_t billboardCounter16 = billboardLabelCounter;
        v.billboardLabel =
            billboardLabels
                ? static_cast<std::uint8_t>(2 * RemapGroupSlot(v.billboardLabel / 2, billboardLabelKeys,
                                                               billboardLabelIds, billboardCounter16,
                                                               kMaxBillboardLabelSlot, "billboard label", added))
                : std::uint8_t{0};
        billboardLabelCounter = static_cast<std::uint8_t>(billboardCounter16);
        // Cleared again because the bone and label lookups may have set it, and only a new joint
        // may raise jointCount.
        added = false;
        v.joint = joints ? static_cast<std::uint8_t>(
                               RemapGroupSlot(v.joint, jointKeys, jointIds, boneCounter, kMaxBoneSlot, "joint", added))
                         : std::uint8_t{0};
        if (added)
            ++jointCount;
    }
}

// Rebuilds the arrays with the ranges in the sequence given by order, whose elements are positions
// in ranges. The new arrays are filled aside and swapped in at the end, since the old ones are
// still the source while copying. Any range that ends inside a quad makes the call return with
// nothing changed.
void MeshGroupGeometry::Reorder(std::span<const GeometryRange> ranges, std::span<const std::uint32_t> order)
{
    if (!IsReorderNeeded(ranges, order, indices.size(), vertices.size()))
        return;
    // Ranges hold whole quads.
    for (const GeometryRange& r : ranges) {
        if (r.indexEnd % 6 != 0 || r.vertexEnd % 4 != 0)
            return;
    }

    std::vector<std::uint16_t> newIndices;
    std::vector<std::uint16_t> newColours;
    std::vector<std::uint8_t> newAlphas;
    std::vector<BillboardVertex> newVertices;
    newIndices.reserve(indices.size());
    newColours.reserve(colours.size());
    newAlphas.reserve(alphas.size());
    newVertices.reserve(vertices.size());
    for (std::uint32_t k : order) {
        const GeometryRange& r = ranges[k];
        // Signed, because a range can move to either side. A range that starts at vertex 8 and
        // lands at 0 has a shift of -8, so index 9 becomes 1.
        const auto shift = static_cast<std::int32_t>(newVertices.size()) - static_cast<std::int32_t>(r.vertexStart);
        for (std::uint32_t i = r.indexStart; i < r.indexEnd; ++i)
            newIndices.push_back(static_cast<std::uint16_t>(indices[i] + shift));
        // Colours and alphas exist once per quad, hence the division by 4: vertices 8 to 16 own
        // the entries 2 and 3.
        newColours.insert(newColours.end(), colours.begin() + r.vertexStart / 4, colours.begin() + r.vertexEnd / 4);
        newAlphas.insert(newAlphas.end(), alphas.begin() + r.vertexStart / 4, alphas.begin() + r.vertexEnd / 4);
        newVertices.insert(newVertices.end(), vertices.begin() + r.vertexStart, vertices.begin() + r.vertexEnd);
    }
    indices.swap(newIndices);
    colours.swap(newColours);
    alphas.swap(newAlphas);
    vertices.swap(newVertices);
    if (boneCounter > 2)
        boneGroups.Rebuild(std::span<const BillboardVertex>(vertices));
}

// Creates the GL buffers from the CPU arrays, which stay as they are. Returns false without doing
// anything when there are no indices or the index buffer already has a GL name.
bool MeshGroupGeometry::Upload()
{
    if (indices.empty() || (m_gpu && m_gpu->indexBuffer.GetGLName() != 0))
        return false;
    // Chosen before the buffers are made, because the vertex data and the layout passed to
    // SetVertexBuffers must agree on it. The compressed form is used when the bounds fit 16-bit
    // integers, and also when there are no valid bounds.
    compressed = !bounds.IsValid() || bounds.FitsInt16();
    m_gpu = std::make_unique<MeshGroupGpu>();
    MeshGroupGpu& gpu = *m_gpu;
    if (gpu.indexBuffer.Create("MeshGroupIndices", render::kElementArrayBuffer, render::kStaticDraw,
                               render::kStaticDraw, static_cast<std::uint32_t>(indices.size() * 2), 0,
                               indices.data())) {
        gpu.indexBuffer.m_indexType = kUnsignedShortIndex;
        gpu.indexBuffer.UpdateIndexCount();
    }
    bool created;
    if (!compressed) {
        created = gpu.vertexBuffer.Create("MeshGroupVertices", render::kArrayBuffer, render::kStaticDraw,
                                          render::kStaticDraw,
                                          static_cast<std::uint32_t>(vertices.size() * sizeof(BillboardVertex)), 0,
                                          vertices.data());
    } else {
        std::vector<CompressedBillboardVertex> packed(vertices.size());
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const BillboardVertex& v = vertices[i];
            CompressedBillboardVertex& c = packed[i];
            for (int k = 0; k < 3; ++k)
                c.positionDepth[k] = static_cast<std::int16_t>(v.position[k]);
            c.positionDepth[3] = static_cast<std::int16_t>(v.depthOffset);
            std::copy(std::begin(v.colour), std::end(v.colour), c.colour);
            c.corner[0] = v.corner[0];
            c.corner[1] = v.corner[1];
            c.materialSlot[0] = v.materialSlot[0];
            c.materialSlot[1] = v.materialSlot[1];
            c.uv[0] = v.uv[0];
            c.uv[1] = v.uv[1];
            c.bone = v.bone;
            c.label = v.label;
            c.billboardLabel = v.billboardLabel;
            c.joint = v.joint;
        }
        created = gpu.vertexBuffer.Create("MeshGroupVertices", render::kArrayBuffer, render::kStaticDraw,
                                          render::kStaticDraw,
                                          static_cast<std::uint32_t>(packed.size() * sizeof(CompressedBillboardVertex)),
                                          0, packed.data());
    }
    (void)created;
    render::BufferInterface_OGL* streams[] = {&gpu.vertexBuffer};
    gpu.input.SetVertexBuffers(GetBillboardVertexLayout(compressed), 1, streams);
    // The input keeps the address of a member of the same MeshGroupGpu. The object lives on the
    // heap behind m_gpu, so that address holds until m_gpu is replaced or reset.
    gpu.input.m_indexBuffer = &gpu.indexBuffer;
    gpu.input.RefreshBufferNames();
    return true;
}

// Treats each billboard as a sphere around its centre with the half width as radius, and tests it
// against the given sphere. The optional hits receive the centres that matched; the optional
// outline receives six points for each match, on the circle where the two surfaces meet. Both
// lists are appended to, not cleared.
bool MeshGroupGeometry::IntersectSphere(const math::Vector3& centre, float radius, std::uint32_t firstIndex,
                                        std::uint32_t endIndex, const SlotSkeleton* skeleton,
                                        std::vector<math::Vector3>* outline,
                                        std::vector<math::Vector3>* hits) const
{
    // An end of 0x7FFFFFFF or more means up to the last index; smaller values are capped at the
    // index count.
    const std::size_t end = endIndex >= 0x7FFFFFFFu ? indices.size() : std::min<std::size_t>(endIndex, indices.size());
    bool hit = false;
    // Starts at a quad boundary, and a quad that begins before firstIndex is skipped: for
    // firstIndex 8 the loop passes over 6 and tests from 12 on. Only the start of a quad is
    // compared with end, so one that straddles it is still tested.
    for (std::size_t i = firstIndex - firstIndex % 6; i < end; i += 6) {
        if (i < firstIndex)
            continue;
        const std::uint16_t first = indices[i];
        if (first >= vertices.size())
            continue;
        const BillboardVertex& v = vertices[first];
        math::Vector3 p{v.position[0], v.position[1], v.position[2]};
        // The joint transform is applied first and the bone transform to its result; swapping them
        // would give a different position.
        if (skeleton && skeleton->valid)
            p = skeleton->Apply(v.bone, skeleton->Apply(v.joint, p));
        const float u = std::fabs(v.corner[0]);
        const math::Vector3 d{centre.x - p.x, centre.y - p.y, centre.z - p.z};
        const float distance2 = d.LengthSquared();
        // Compares squares to avoid a root. Spheres that just touch count as a hit.
        if (distance2 > (u + radius) * (u + radius))
            continue;
        hit = true;
        if (hits)
            hits->push_back(p);
        // With coinciding centres there is no direction to build a circle around and the division
        // below would be by zero, so such a match appears in hits but has no outline.
        if (!outline || distance2 <= 0.0f)
            continue;
        // The share of the way from p to centre at which the plane of the circle lies. With u and
        // radius both 5 and a distance of 6, t is 0.5 and the circle radius is the root of 25 - 9,
        // which is 4.
        const float t = (u * u - radius * radius) / (2.0f * distance2) + 0.5f;
        const math::Vector3 circleCentre{p.x + d.x * t, p.y + d.y * t, p.z + d.z * t};
        // When one sphere lies inside the other the difference is negative; the clamp gives radius
        // 0, and the six points coincide.
        const float circleRadius = std::sqrt(std::max(0.0f, u * u - t * t * distance2));
        math::Vector3 n = d;
        n.Normalise();
        math::Vector3 a{0.0f, 1.0f, 0.0f};
        if (n.y >= 0.9f)
            a = {1.0f, 0.0f, 0.0f};
        math::Vector3 e1{n.y * a.z - n.z * a.y, n.z * a.x - n.x * a.z, n.x * a.y - n.y * a.x};
        e1.Normalise();
        math::Vector3 e2{n.y * e1.z - n.z * e1.y, n.z * e1.x - n.x * e1.z, n.x * e1.y - n.y * e1.x};
        e2.Normalise();
        for (int k = 0; k < 6; ++k) {
            // Steps of 60 degrees, from 0 to 300; the first point is not repeated to close the
            // ring.
            const float angle = 1.0471976f * static_cast<float>(k);
            const float c = std::cos(angle) * circleRadius;
            const float s = std::sin(angle) * circleRadius;
            outline->push_back({circleCentre.x + c * e1.x + s * e2.x, circleCentre.y + c * e1.y + s * e2.y,
                                circleCentre.z + c * e1.z + s * e2.z});
        }
    }
    return hit;
}

}  // namespace kor::graphics

/*
 * Edits a model's parts in place: moves, turns, scales, mirrors and recolours them, swaps
 * materials and fits them to ground heights. Small templates let one per-point function serve
 * primitive vertices, billboard vertices and attachment points, so the spatial edits keep
 * attachments aligned with the geometry. Ground fitting samples a height grid in integer
 * arithmetic, 512 units to a cell, and a mode decides how the sample changes y. Edits work on the
 * current positions, so their effects add up and their order matters.
 */
#include "graphics/models/ModelEdits.h"

#include "core/math/Quaternion.h"
#include "graphics/models/Model.h"
#include "graphics/models/QuarterTurn.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace kor::graphics {

namespace {

// Calls edit with each of the three points of an attachment (x, y, z as float bits).
template <class Edit>
void EditAttachmentPoints(std::int32_t (&blocks)[3][5], int first, int end, Edit edit)
{
    // Blocks from first up to but not including end are edited. The two integers behind the
    // coordinates stay as they are.
    for (int i = first; i < end; ++i) {
        float p[3] = {std::bit_cast<float>(blocks[i][0]), std::bit_cast<float>(blocks[i][1]),
                      std::bit_cast<float>(blocks[i][2])};
        edit(p);
        for (int k = 0; k < 3; ++k)
            blocks[i][k] = std::bit_cast<std::int32_t>(p[k]);
    }
}

math::Vector3 RotateEditPoint(const math::Quaternion& q, const float p[3])
{
    math::Vector3 out;
    math::RotateVectorByQuaternion(out, math::Vector3{p[0], p[1], p[2]}, q);
    return out;
}

// Draw ranges hold wider ids, so the 16-bit 0xFFFF becomes -1 and then matches ranges whose id is
// -1.
std::int32_t EditMaterialId(std::uint16_t id) { return id == 0xFFFF ? -1 : id; }

// The angle reduced to [0, 2 pi) and, with a non-zero limit, kept within limit of 0.
float LimitTiltAngle(float angle, float limit)
{
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    // The remainder keeps the sign of the angle, so a negative one needs a full turn added: -0.1
    // becomes about 6.183.
    angle = std::fmod(angle, kTwoPi);
    if (angle < 0.0f)
        angle += kTwoPi;
    // Angles above pi stand for negative tilts and are limited from the other end. With limit 0.2,
    // an angle of 0.5 becomes 0.2, while -0.5 arrives as 5.783 and is raised to 6.083, which is
    // -0.2.
    if (limit != 0.0f && angle != 0.0f)
        angle = angle > std::numbers::pi_v<float> ? std::max(kTwoPi - limit, angle) : std::min(limit, angle);
    return angle;
}

// m := m x r for the 3 x 3 part (groups are rows).
void MultiplyTiltRows(math::Matrix4& m, const float r[3][3])
{
    // The product goes into a copy because every element needs the old row of m. The copy also
    // carries the translation row over unchanged.
    math::Matrix4 out = m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = m.m[i][0] * r[0][j] + m.m[i][1] * r[1][j] + m.m[i][2] * r[2][j];
    }
    m = out;
}

}  // namespace

void TurnQuarterTurnsXZ(std::int32_t& x, std::int32_t& z, std::uint8_t turns) { TurnQuarterXZ(x, z, turns); }

std::int32_t SampleGroundHeight(std::int32_t dx, std::int32_t dz, std::int32_t sizeX, std::int32_t sizeZ,
                                std::uint8_t rotation, const GroundGrid& grid, std::int32_t baseHeight)
{
    // Callers compare with this marker where a missing grid has to leave the height alone.
    if (grid.IsEmpty())
        return kNoGroundHeight;
    // The offset is turned before the lookup, since the grid does not turn with the model.
    TurnQuarterTurnsXZ(dx, dz, rotation);
    // Adding half the size moves the origin from the centre to the edge, and 512 more skips one
    // border cell. With sizeX 1024, dx = -512 gives 512, which is column 1 with fraction 0. The
    // 64-bit type keeps the sums from overflowing.
    std::int64_t gx = static_cast<std::int64_t>(dx) + sizeX / 2 + 512;
    std::int64_t gz = static_cast<std::int64_t>(dz) + sizeZ / 2 + 512;
    // The upper bound keeps the next column inside the grid: 4 columns give 1535, which is column
    // 2 with fraction 511. A single column gives a bound of -1, so the clamp to 0 has to come
    // last.
    gx = std::max<std::int64_t>(0, std::min<std::int64_t>(gx, static_cast<std::int64_t>(grid.columns) * 512 - 513));
    gz = std::max<std::int64_t>(0, std::min<std::int64_t>(gz, static_cast<std::int64_t>(grid.rows) * 512 - 513));
    // The shift gives the cell and the low nine bits give the place within it, from 0 to 511.
    const auto i = static_cast<std::int32_t>(gx >> 9);
    const auto j = static_cast<std::int32_t>(gz >> 9);
    const std::int64_t fx = gx & 511;
    const std::int64_t fz = gz & 511;
    // A grid of one column or row has no next one: it repeats its last.
    const std::int32_t i1 = std::min(i + 1, grid.columns - 1);
    const std::int32_t j1 = std::min(j + 1, grid.rows - 1);
    // Blends along x in row j; the next line does the same in row j1. Heights 100 and 200 with fx
    // = 128 give (384 * 100 + 128 * 200) / 512 = 125.
    const std::int64_t top = ((512 - fx) * grid.At(i, j) + fx * grid.At(i1, j)) / 512;
    const std::int64_t bottom = (fx * grid.At(i1, j1) + (512 - fx) * grid.At(i, j1)) / 512;
    // The two rows are blended along z, and the result is made relative to baseHeight.
    return static_cast<std::int32_t>((top * (512 - fz) + fz * bottom) / 512 - baseHeight);
}

std::int32_t ConformHeight(std::int32_t mode, std::int32_t threshold, const GroundConformBlock& block,
                           const GroundGrid& ground, const GroundGrid& upper, std::int32_t x, std::int32_t y,
                           std::int32_t z)
{
    const auto sample = [&](const GroundGrid& grid) {
        return SampleGroundHeight(x, z, block.sizeX, block.sizeZ, block.rotation, grid, block.baseHeight);
    };
    switch (mode) {
    case 1:
        // Mode 1 adds the ground height under the point, so points above the same spot keep their
        // distances in y.
        return y + sample(ground);
    case 2: {
        // The point's share of the top height, with 65535 for the full height. A top of 0 would
        // divide by zero, so the share is then 0.
        const std::int64_t c = block.maxY == 0 ? 0 : static_cast<std::int64_t>(y) * 65535 / block.maxY;
        // Threshold 0 with a negative fraction has no share to fade: the height stays.
        if (c >= threshold || threshold == 0)
            return y;
        // The ground's influence fades from full at share 0 to none at the threshold. With maxY
        // 100, y 25 and threshold 32766 the share is 16383, so a ground height of 40 adds 20 and
        // the result is 45.
        return static_cast<std::int32_t>(y + static_cast<std::int64_t>(sample(ground)) * (threshold - c) / threshold);
    }
    case 4: {
        const std::int32_t u = sample(upper);
        if (u == kNoGroundHeight)
            return y;
        // Mode 4 hangs the model from the upper grid. With u = 300 and a height of 100, a point at
        // y 100 goes to 300 and one at y 0 goes to 200.
        return u + y - block.height;
    }
    case 5: {
        const std::int32_t u = sample(upper);
        if (u == kNoGroundHeight)
            return y;
        // The 64-bit type also widens the product in the stretch below, which could exceed 32
        // bits.
        const std::int64_t g = sample(ground);
        // A flat model has no height to stretch over, and dividing by it would fail.
        if (block.height == 0)
            return static_cast<std::int32_t>(g + y);
        // Mode 5 stretches the model between both grids, with the threshold as the gap below the
        // upper one. With g = 20, u = 220, threshold 10 and height 100, y 50 becomes 190 * 50 /
        // 100 + 20 = 115.
        return static_cast<std::int32_t>((u - g - threshold) * y / block.height + g);
    }
    default:
        return y;
    }
}

bool BuildGroundTiltMatrix(math::Matrix4& out, std::int32_t sizeX, std::int32_t sizeZ, float pitchLimit,
                           float rollLimit, std::uint8_t rotation, const GroundGrid& grid, std::int32_t baseHeight)
{
    const auto corner = [&](std::int32_t x, std::int32_t z) {
        return static_cast<float>(SampleGroundHeight(x, z, sizeX, sizeZ, rotation, grid, baseHeight));
    };
    // The corners a and b lie on the low z edge, c and d on the high one; a and c are on the high
    // x side.
    const float a = corner(sizeX / 2, -sizeZ / 2);
    const float b = corner(-sizeX / 2, -sizeZ / 2);
    const float c = corner(sizeX / 2, sizeZ / 2);
    const float d = corner(-sizeX / 2, sizeZ / 2);
    out = math::Matrix4{};
    // A size of zero has no slope to measure, so that tilt is left out.
    if (sizeZ != 0) {
        // The slope runs between the higher corners of the two opposite edges, so the lower corner
        // of an edge has no say. A limit of 0 leaves the angle unlimited.
        const float angle = LimitTiltAngle(std::atan2(std::max(b, a) - std::max(d, c), static_cast<float>(sizeZ)),
                                           pitchLimit);
        if (angle != 0.0f) {
            const float cs = std::cos(angle);
            const float sn = std::sin(angle);
            const float rx[3][3] = {{1, 0, 0}, {0, cs, sn}, {0, -sn, cs}};
            MultiplyTiltRows(out, rx);
        }
    }
    if (sizeX != 0) {
        // This is the same measure across x. Its rotation is multiplied on the right, and with row
        // vectors it therefore acts after the pitch.
        const float angle = LimitTiltAngle(std::atan2(std::max(c, a) - std::max(d, b), static_cast<float>(sizeX)),
                                           rollLimit);
        if (angle != 0.0f) {
            const float cs = std::cos(angle);
            const float sn = std::sin(angle);
            const float rz[3][3] = {{cs, sn, 0}, {-sn, cs, 0}, {0, 0, 1}};
            MultiplyTiltRows(out, rz);
        }
    }
    // The centre height is the higher midpoint of the two diagonals. With a = 10, d = 30, b = 0
    // and c = 20 the sums are 40 and 20, so h is 20.
    const float h = std::max(a + d, b + c) * 0.5f;
    // The lift follows the tilted y axis in row 1, not the world's vertical.
    for (int k = 0; k < 3; ++k)
        out.m[3][k] += h * out.m[1][k];
    return true;
}

// ---- Model edits ----

template <class PrimitiveVisit, class GroupVisit>
void Model::VisitEditParts(PrimitiveVisit primitiveVisit, GroupVisit groupVisit)
{
    // Primitives of every level come first, then the groups. All handles in the lists must be set,
    // because they are dereferenced directly.
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives)
            primitiveVisit(*primitive);
    }
    for (const MeshGroupHandle& group : meshGroups)
        groupVisit(*group);
}

template <class Edit>
void Model::EditAttachments(Edit edit, bool singlePointOnlyFirst)
{
    for (const auto& emitter : emitters)
        EditAttachmentPoints(emitter->blocks, 0, 3, edit);
    // A short emitter is placed by its first point alone in UpdateEmitters, so a caller may
    // restrict the edit to that point.
    for (const auto& emitter : shortEmitters)
        EditAttachmentPoints(emitter->blocks, 0, singlePointOnlyFirst ? 1 : 3, edit);
    for (const auto& effect : effects)
        EditAttachmentPoints(effect->blocks, 0, 3, edit);
}

namespace {

// Calls edit with every position of a primitive's or a group's geometry.
template <class Edit>
void EditGeometryPositions(PrimitiveGeometry& geometry, Edit edit)
{
    for (VertexPosition& p : geometry.positions) {
        // The named fields are copied into an array so that the same edit function also fits
        // billboard vertices and attachment points.
        float xyz[3] = {p.x, p.y, p.z};
        edit(xyz);
        p.x = xyz[0];
        p.y = xyz[1];
        p.z = xyz[2];
    }
}
template <class Edit>
void EditGeometryPositions(MeshGroupGeometry& geometry, Edit edit)
{
    for (BillboardVertex& v : geometry.vertices)
        edit(v.position);
}

template <class Geometry>
void TranslateEditGeometry(Geometry& geometry, const math::Vector3& offset)
{
    EditGeometryPositions(geometry, [&](float p[3]) {
        p[0] += offset.x;
        p[1] += offset.y;
        p[2] += offset.z;
    });
    // Moving a box by an offset is exact, so no pass over the vertices is needed. An invalid box
    // has no meaningful corners and is left alone.
    if (geometry.bounds.IsValid()) {
        for (int k = 0; k < 3; ++k) {
            geometry.bounds.minimum[k] += offset[k];
            geometry.bounds.maximum[k] += offset[k];
        }
    }
    geometry.changed = true;
}

void RotateEditGeometry(PrimitiveGeometry& geometry, const math::Quaternion& rotation)
{
    geometry.Rotate(rotation, true);
}
void RotateEditGeometry(MeshGroupGeometry& geometry, const math::Quaternion& rotation)
{
    EditGeometryPositions(geometry, [&](float p[3]) {
        const math::Vector3 r = RotateEditPoint(rotation, p);
        p[0] = r.x;
        p[1] = r.y;
        p[2] = r.z;
    });
    // A turn changes the extents along the axes, so a valid box is rebuilt from the moved
    // vertices. An invalid one is not made valid here.
    if (geometry.bounds.IsValid())
        geometry.ComputeBounds();
    geometry.changed = true;
}

// The mask reduces the count to 0 to 3 and handles negative ones as well: 5 becomes 1 and -1
// becomes 3.
void TurnEditGeometry(PrimitiveGeometry& geometry, std::int32_t turns) { geometry.RotateQuarter(turns & 3, true); }
void TurnEditGeometry(MeshGroupGeometry& geometry, std::int32_t turns)
{
    EditGeometryPositions(geometry, [&](float p[3]) { TurnQuarterXZ(p[0], p[2], static_cast<std::uint8_t>(turns)); });
    if (geometry.bounds.IsValid())
        geometry.ComputeBounds();
    geometry.changed = true;
}

// Positions through the matrix (rows: x, y, z axes, then the translation); a valid box becomes the
// box of its eight corners through it.
template <class Geometry>
void TransformEditGeometry(Geometry& geometry, const math::Matrix4& m)
{
    const auto through = [&m](float p[3]) {
        // The coordinates are copied first, as the loop overwrites p while later axes still need
        // the old values.
        const float x = p[0], y = p[1], z = p[2];
        for (int k = 0; k < 3; ++k)
            p[k] = x * m.m[0][k] + y * m.m[1][k] + z * m.m[2][k] + m.m[3][k];
    };
    EditGeometryPositions(geometry, through);
    if (geometry.bounds.IsValid()) {
        ModelBounds box;
        for (int corner = 0; corner < 8; ++corner) {
            float p[3];
            // Each bit of the corner number picks one end of an axis: corner 5, binary 101, takes
            // the maximum in x, the minimum in y and the maximum in z.
            for (int k = 0; k < 3; ++k)
                p[k] = (corner >> k & 1) ? geometry.bounds.maximum[k] : geometry.bounds.minimum[k];
            through(p);
            box.Grow({p[0], p[1], p[2]});
        }
        // The old box is replaced only after all eight corners have been read from it. The new one
        // encloses the geometry but can be larger than a box built from the vertices.
        geometry.bounds = box;
    }
    geometry.changed = true;
}

}  // namespace

void LodPrimitive::Transform(const math::Matrix4& matrix)
{
    if (PrimitiveGeometry* geometry = GetGeometry())
        TransformEditGeometry(*geometry, matrix);
}
void LodPrimitive::Translate(const math::Vector3& offset)
{
    if (PrimitiveGeometry* geometry = GetGeometry())
        TranslateEditGeometry(*geometry, offset);
}
void LodPrimitive::Rotate(const math::Quaternion& rotation)
{
    if (PrimitiveGeometry* geometry = GetGeometry())
        RotateEditGeometry(*geometry, rotation);
}
void LodPrimitive::TurnQuarter(std::int32_t turns)
{
    // Whole turns change nothing, so they return without marking the geometry as changed.
    if (PrimitiveGeometry* geometry = GetGeometry(); geometry && (turns & 3) != 0)
        TurnEditGeometry(*geometry, turns);
}

void MeshGroup::Transform(const math::Matrix4& matrix)
{
    if (geometry)
        TransformEditGeometry(*geometry, matrix);
}
void MeshGroup::Translate(const math::Vector3& offset)
{
    if (geometry)
        TranslateEditGeometry(*geometry, offset);
}
void MeshGroup::Rotate(const math::Quaternion& rotation)
{
    if (geometry)
        RotateEditGeometry(*geometry, rotation);
}
void MeshGroup::TurnQuarter(std::int32_t turns)
{
    // A count such as 4 or -4 is a whole turn and is skipped here too.
    if (geometry && (turns & 3) != 0)
        TurnEditGeometry(*geometry, turns);
}

void Model::Translate(const math::Vector3& offset)
{
    VisitGeometry([&](auto& geometry) { TranslateEditGeometry(geometry, offset); });
    EditAttachments([&](float p[3]) {
        p[0] += offset.x;
        p[1] += offset.y;
        p[2] += offset.z;
    });
    // The model's own box moves only if it is ordered on all three axes; an empty one must not be
    // shifted.
    if (boundsMax[0] >= boundsMin[0] && boundsMax[1] >= boundsMin[1] && boundsMax[2] >= boundsMin[2]) {
        for (int k = 0; k < 3; ++k) {
            boundsMin[k] += offset[k];
            boundsMax[k] += offset[k];
        }
        // The earlier radius belonged to the box before the move, so it gives way to a value that
        // no real radius has.
        radius = -1.0f;
    }
}

void Model::Rotate(const math::Quaternion& rotation)
{
    VisitGeometry([&](auto& geometry) { RotateEditGeometry(geometry, rotation); });
    EditAttachments([&](float p[3]) {
        const math::Vector3 r = RotateEditPoint(rotation, p);
        p[0] = r.x;
        p[1] = r.y;
        p[2] = r.z;
    });
}

void Model::RotateQuarterTurns(std::uint8_t turns)
{
    // Leaving early for whole turns keeps the geometry and the attachments untouched.
    if ((turns & 3) == 0)
        return;
    VisitGeometry([&](auto& geometry) { TurnEditGeometry(geometry, turns); });
    EditAttachments([&](float p[3]) { TurnQuarterXZ(p[0], p[2], turns); });
}

void Model::Scale(float x, float y, float z)
{
    const float factors[3] = {x, y, z};
    const auto scaleBounds = [&](ModelBounds& bounds) {
        if (!bounds.IsValid())
            return;
        for (int k = 0; k < 3; ++k) {
            const float a = bounds.minimum[k] * factors[k];
            const float b = bounds.maximum[k] * factors[k];
            // A negative factor swaps the ends of an axis, so they are sorted again: 2 to 5 with
            // factor -1 gives -2 and -5, stored as -5 to -2.
            bounds.minimum[k] = std::min(a, b);
            bounds.maximum[k] = std::max(a, b);
        }
        bounds.minimum[3] = -1.0f;
        bounds.maximum[3] = -1.0f;
    };
    VisitEditParts(
        [&](LodPrimitive& primitive) {
            PrimitiveGeometry* geometry = primitive.data ? primitive.data->geometry.Get() : nullptr;
            if (!geometry)
                return;
            // Skinned geometry keeps its vertices and its box. The factors go into the primitive's
            // skinning state instead, and the early return prevents scaling it twice.
            if (geometry->skinBoneCount != 0) {
                for (int k = 0; k < 3; ++k)
                    primitive.skinning.scale[k] = factors[k];
                return;
            }
            for (VertexPosition& p : geometry->positions) {
                p.x *= x;
                p.y *= y;
                p.z *= z;
            }
            geometry->changed = true;
            scaleBounds(geometry->bounds);
        },
        [&](MeshGroup& group) {
            if (!group.geometry)
                return;
            for (BillboardVertex& v : group.geometry->vertices) {
                for (int k = 0; k < 3; ++k)
                    v.position[k] *= factors[k];
            }
            group.geometry->changed = true;
            scaleBounds(group.geometry->bounds);
        });
    // Attachment points are scaled directly in every case, also when the primitives around them
    // are skinned.
    EditAttachments([&](float p[3]) {
        for (int k = 0; k < 3; ++k)
            p[k] *= factors[k];
    });
}

void Model::Mirror()
{
    VisitGeometry([&](auto& geometry) {
        using Geometry = std::decay_t<decltype(geometry)>;
        if constexpr (std::is_same_v<Geometry, PrimitiveGeometry>) {
            geometry.Mirror();
        } else {
            for (BillboardVertex& v : geometry.vertices)
                v.position[2] = -v.position[2];
            geometry.changed = true;
            if (geometry.bounds.IsValid()) {
                // The old minimum is saved because the next line overwrites it. Negating swaps the
                // ends: -10 to 30 becomes -30 to 10.
                const float low = geometry.bounds.minimum[2];
                geometry.bounds.minimum[2] = -geometry.bounds.maximum[2];
                geometry.bounds.maximum[2] = -low;
            }
        }
    });
    // Attachments are mirrored in z as well, so they stay on the same spot of the geometry.
    EditAttachments([](float p[3]) { p[2] = -p[2]; });
}

void Model::ReplaceColour(std::uint16_t colour, std::uint16_t newColour)
{
    VisitGeometry([&](auto& geometry) { std::replace(geometry.colours.begin(), geometry.colours.end(), colour, newColour); });
}

std::uint8_t Model::SetTilePositions(std::int32_t level, std::int32_t baseX, std::int32_t baseZ, std::int32_t minimumX,
                                     std::int32_t minimumZ, std::int32_t sizeX, std::int32_t sizeZ)
{
    // Only the low eight bits are kept, so 300 becomes 44 and -1 becomes 255.
    const auto low = [](std::int32_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
    const std::uint8_t base[2] = {low(baseX), low(baseZ)};
    const std::uint8_t minimum[2] = {low(minimumX), low(minimumZ)};
    const std::uint8_t size[2] = {low(sizeX), low(sizeZ)};
    for (const LodMeshHandle& mesh : lodMeshes)
        for (const LodPrimitiveHandle& primitive : mesh->primitives)
            primitive->SetTilePositions(low(level), base, minimum, size);
    tilePositions = true;
    // The caller gets the level as stored, which differs from the argument outside 0 to 255.
    return low(level);
}

void Model::Recolour(std::span<const std::uint16_t> from, std::span<const std::uint16_t> to)
{
    // Surplus entries in the longer list have no partner and are ignored.
    const std::size_t pairs = std::min(from.size(), to.size());
    // Pairs run one after another over the whole model, so a later pair also sees earlier results:
    // 1 to 2 followed by 2 to 3 turns 1 into 3.
    for (std::size_t i = 0; i < pairs; ++i)
        ReplaceColour(from[i], to[i]);
}

void Model::ReplaceMaterial(std::int32_t materialId, std::int32_t newId)
{
    VisitEditParts(
        [&](LodPrimitive& primitive) {
            for (DrawRange& range : primitive.drawRanges) {
                if (range.materialId == materialId)
                    range.materialId = newId;
            }
        },
        [&](MeshGroup& group) {
            for (DrawRange& range : group.drawRanges) {
                if (range.materialId == materialId)
                    range.materialId = newId;
                // The second id is tested by itself, so a range that uses the material twice has
                // both replaced.
                if (range.secondMaterialId == materialId)
                    range.secondMaterialId = newId;
            }
        });
}

void Model::Retexture(std::span<const std::uint16_t> from, std::span<const std::uint16_t> to)
{
    const std::size_t pairs = std::min(from.size(), to.size());
    // As in Recolour, the order of the pairs matters, because a later pair can match an id that an
    // earlier one has just written.
    for (std::size_t i = 0; i < pairs; ++i)
        ReplaceMaterial(EditMaterialId(from[i]), EditMaterialId(to[i]));
}

void Model::ScaleLightness(std::int32_t factor)
{
    // The factor is cut to 16 bits before use, so 65537 would act as 1.
    const auto n = static_cast<std::uint16_t>(factor);
    VisitGeometry([&](auto& geometry) {
        // Colours are rewritten from their current values, so repeated calls build on each other,
        // whereas the draw ranges below simply take the newest factor.
        for (std::uint16_t& colour : geometry.colours)
            colour = ScaleColourLightness(colour, n);
    });
    VisitEditParts(
        [&](LodPrimitive& primitive) {
            for (DrawRange& range : primitive.drawRanges)
                range.lightness = n;
        },
        [&](MeshGroup& group) {
            for (DrawRange& range : group.drawRanges)
                range.lightness = n;
        });
}

void Model::ConformToGround(std::int32_t mode, std::int32_t threshold, std::int32_t sizeX, std::int32_t sizeZ,
                            std::uint8_t rotation, const GroundGrid& ground, const GroundGrid& upper,
                            std::int32_t baseHeight)
{
    GroundConformBlock block;
    block.sizeX = sizeX;
    block.sizeZ = sizeZ;
    block.rotation = rotation;
    block.baseHeight = baseHeight;
    // The top and height come from the model's box, which must therefore be computed beforehand.
    // They are read once, before any vertex moves, so all parts are fitted against the same
    // measures. Fractions are cut off.
    block.maxY = static_cast<std::int32_t>(boundsMax[1]);
    block.height = static_cast<std::int32_t>(boundsMax[1] - boundsMin[1]);
    const auto conform = [&](float x, float y, float z) {
        // Coordinates are cut to whole units on the way in, 12.9 to 12 and -12.9 to -12, so the
        // new heights are whole numbers too.
        return static_cast<float>(ConformHeight(mode, threshold, block, ground, upper, static_cast<std::int32_t>(x),
                                                static_cast<std::int32_t>(y), static_cast<std::int32_t>(z)));
    };
    VisitGeometry([&](auto& geometry) {
        using Geometry = std::decay_t<decltype(geometry)>;
        if constexpr (std::is_same_v<Geometry, PrimitiveGeometry>) {
            // Only y changes. The old x and z select the ground sample and stay as they are.
            for (VertexPosition& p : geometry.positions)
                p.y = conform(p.x, p.y, p.z);
        } else {
            for (BillboardVertex& v : geometry.vertices)
                v.position[1] = conform(v.position[0], v.position[1], v.position[2]);
        }
        geometry.changed = true;
        // Points move by different amounts, so a valid box cannot just be shifted and is computed
        // again.
        if (geometry.bounds.IsValid())
            geometry.ComputeBounds();
    });
    // The last argument limits short emitters to their first point.
    EditAttachments([&](float p[3]) { p[1] = conform(p[0], p[1], p[2]); }, true);
}

namespace {

GroundGrid GroundGridOf(const HeightGrid& grid) { return {grid.columns, grid.rows, grid.heights}; }

}  // namespace

void Model::ContourGround(std::int32_t contourType, std::int32_t contourParameter, std::int32_t width,
                          std::int32_t length, std::uint8_t rotation, const HeightGrid& heightsA,
                          const HeightGrid& heightsB, std::int32_t groundParameter)
{
    // The first grid acts as the ground and the second as the upper surface. The last parameter is
    // the base height taken off each sample.
    ConformToGround(contourType, contourParameter, width, length, rotation, GroundGridOf(heightsA),
                    GroundGridOf(heightsB), groundParameter);
}

}  // namespace kor::graphics

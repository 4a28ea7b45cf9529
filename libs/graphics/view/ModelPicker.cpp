/*
 * Decides whether a screen point or a screen segment hits a model, by projecting vertices to the
 * screen and testing triangles there in 2D. IsModelPicked combines the model and camera matrices,
 * then tries the meshes until one is hit. For each mesh the bone matrices are set, the index
 * ranges of the wanted group are chosen, the vertices are projected, and the screen bounds reject
 * misses before any triangle is tested. The matrices, projected points and index ranges are
 * members reused from mesh to mesh, so these steps depend on their order and one picker cannot
 * serve two threads at once.
 */
#include "graphics/view/ModelPicker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kor::graphics {

namespace {

// Sign of the cross product of (b - a) and (c - a): 0 collinear, 1 one way, 2 the other.
int PickerOrientation(float ax, float ay, float bx, float by, float cx, float cy)
{
    // Uses c - b in place of c - a, which changes only the sign of the usual product. For a (0,0),
    // b (1,0), c (1,1) it is -1, so the answer is 2.
    const float cross = (by - ay) * (cx - bx) - (bx - ax) * (cy - by);
    if (cross == 0.0f)
        return 0;
    return cross > 0.0f ? 1 : 2;
}

// Whether c, collinear with a and b, lies within the box of a and b.
bool PickerWithinBox(float ax, float ay, float bx, float by, float cx, float cy)
{
    // The limits are inclusive, so touching an end point counts as a hit.
    return cx <= std::max(ax, bx) && cx >= std::min(ax, bx) && cy <= std::max(ay, by) && cy >= std::min(ay, by);
}

// The point (x, y, z, 1) through m.
void PickerTransform(const math::Matrix4& m, float x, float y, float z, float out[4])
{
    // The point is a row vector and the translation sits in row 3, so in a product a * b the
    // matrix a acts first.
    for (int j = 0; j < 4; ++j)
        out[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j];
}

}  // namespace

void MultiplyPickMatrices(math::Matrix4& out, const math::Matrix4& a, const math::Matrix4& b)
{
    // Built in a local so that out may be the same object as a or b.
    math::Matrix4 result;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            result.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    }
    out = result;
}

// Expands each record of 12 floats, four rows of three, to a 4x4 matrix with last column 0, 0, 0,
// 1 and joins it with combinedMatrix, which must already be set for this model. A partial record
// at the end is ignored: 30 floats give 2 bones. The vector never shrinks, so entries of an
// earlier mesh may remain past count.
void ModelPicker::SetBoneMatrices(std::span<const float> boneRecords)
{
    const std::size_t count = boneRecords.size() / 12;
    if (boneMatrices.size() < count)
        boneMatrices.resize(count);
    for (std::size_t bone = 0; bone < count; ++bone) {
        const float* record = boneRecords.data() + bone * 12;
        math::Matrix4 matrix;
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 3; ++column)
                matrix.m[row][column] = record[row * 3 + column];
            matrix.m[row][3] = row == 3 ? 1.0f : 0.0f;
        }
        MultiplyPickMatrices(boneMatrices[bone], matrix, combinedMatrix);
    }
}

bool ModelPicker::ProjectVertices(const PickMesh& mesh, std::uint32_t first, std::uint32_t end, bool bones,
                                  bool boundsOnly, PickRect& rect)
{
    // The group's range may reach past the mesh, so it is clamped before vertexData is read.
    end = static_cast<std::uint32_t>(std::min<std::size_t>(end, mesh.vertexCount));
    if (!boundsOnly)
        projected.resize(static_cast<std::size_t>(end > first ? end - first : 0) * 2);
    float minX = std::numeric_limits<float>::max();
    float minY = std::numeric_limits<float>::max();
    // The negated max is needed because min() of a float is the smallest positive value, not the
    // lowest.
    float maxX = -std::numeric_limits<float>::max();
    float maxY = -std::numeric_limits<float>::max();
    bool any = false;
    // Limited by this mesh's own records, since boneMatrices may still hold more from a larger
    // mesh.
    const std::size_t boneCount = bones ? std::min(boneMatrices.size(), mesh.boneRecords.size() / 12) : 0;
    // Without bones the position scale is folded into the matrix.
    math::Matrix4 scaled = combinedMatrix;
    // Row 3, the translation, is left out: only the position is scaled.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column)
            scaled.m[row][column] *= mesh.positionScale;
    }
    for (std::uint32_t vertex = first; vertex < end; ++vertex) {
        const std::uint8_t* record = mesh.vertexData + static_cast<std::size_t>(vertex) * mesh.vertexStride;
        std::int16_t position[3];
        // Copied rather than cast, so the vertex record needs no 16-bit alignment.
        std::memcpy(position, record, sizeof(position));
        float clip[4];
        if (boneCount > 0) {
            const std::uint8_t bone = record[mesh.boneOffset];
            // A bone index past the records falls back to bone 0.
            PickerTransform(boneMatrices[bone < boneCount ? bone : 0], position[0] * mesh.positionScale,
                            position[1] * mesh.positionScale, position[2] * mesh.positionScale, clip);
        } else {
            PickerTransform(scaled, position[0], position[1], position[2], clip);
        }
        // A vertex behind the camera, or on its plane, does not project; nor one before the near
        // plane (z / w < -1 with w > 0).
        if (!(clip[3] > 0.0f) || clip[2] < -clip[3]) {
            // The slot is filled even for a dropped vertex, because the triangle test finds points
            // by vertex number less first. With first 100, vertex 103 is at 6 and 7.
            if (!boundsOnly)
                projected[(vertex - first) * 2] = projected[(vertex - first) * 2 + 1] = kInvalid;
            continue;
        }
        const float inverseW = 1.0f / clip[3];
        // Maps -1..1 to 0..screenWidth: 0.5 on a width of 800 gives 600. The y below is not
        // flipped, so the pick position must count y in the same direction.
        const float sx = screenWidth * 0.5f * (clip[0] * inverseW + 1.0f);
        const float sy = screenHeight * 0.5f * (clip[1] * inverseW + 1.0f);
        minX = sx < minX ? sx : minX;
        minY = sy < minY ? sy : minY;
        maxX = sx > maxX ? sx : maxX;
        maxY = sy > maxY ? sy : maxY;
        any = true;
        if (!boundsOnly) {
            projected[(vertex - first) * 2] = sx;
            projected[(vertex - first) * 2 + 1] = sy;
        }
    }
    if (!any)
        return false;
    rect = PickRect{minX, minY, maxX - minX, maxY - minY};
    return true;
}

bool ModelPicker::SegmentsIntersect(const PickSegment& a, const PickSegment& b)
{
    const int o1 = PickerOrientation(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0);
    const int o2 = PickerOrientation(a.x0, a.y0, a.x1, a.y1, b.x1, b.y1);
    const int o3 = PickerOrientation(b.x0, b.y0, b.x1, b.y1, a.x0, a.y0);
    const int o4 = PickerOrientation(b.x0, b.y0, b.x1, b.y1, a.x1, a.y1);
    // The segments cross when each has its ends on different sides of the other. (0,0)-(4,4) and
    // (0,4)-(4,0) give 2, 1 and 1, 2, so they do.
    if (o1 != o2 && o3 != o4)
        return true;
    // Handles collinear segments, whose orientations are all 0: (0,0)-(4,0) and (2,0)-(6,0) meet
    // because (2,0) lies within the first.
    return (o1 == 0 && PickerWithinBox(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0)) ||
           (o2 == 0 && PickerWithinBox(a.x0, a.y0, a.x1, a.y1, b.x1, b.y1)) ||
           (o3 == 0 && PickerWithinBox(b.x0, b.y0, b.x1, b.y1, a.x0, a.y0)) ||
           (o4 == 0 && PickerWithinBox(b.x0, b.y0, b.x1, b.y1, a.x1, a.y1));
}

bool ModelPicker::SegmentIntersectsRect(const PickRect& rect, const PickSegment& s)
{
    const float left = rect.x;
    const float right = rect.x + rect.width;
    const float bottom = rect.y;
    const float top = rect.y + rect.height;
    // Both ends beyond the same side cannot reach the rectangle, which spares most of the work for
    // distant segments.
    if ((s.x0 < left && s.x1 < left) || (s.x0 > right && s.x1 > right) || (s.y0 < bottom && s.y1 < bottom) ||
        (s.y0 > top && s.y1 > top))
        return false;
    const auto inside = [&](float x, float y) { return x >= left && x <= right && y >= bottom && y <= top; };
    // Needed for a segment wholly inside, which crosses none of the four edges.
    if (inside(s.x0, s.y0) || inside(s.x1, s.y1))
        return true;
    return SegmentsIntersect(s, {left, bottom, right, bottom}) || SegmentsIntersect(s, {right, bottom, right, top}) ||
           SegmentsIntersect(s, {right, top, left, top}) || SegmentsIntersect(s, {left, top, left, bottom});
}

std::span<const PickGroup> PickMesh::GroupsOf(std::int32_t key) const
{
    // In these cases the whole list comes back unfiltered, so the caller must compare keys itself.
    // Otherwise the groups must be in ascending key order.
    if (key == -1 || !groupsByKey || groups.empty())
        return groups;
    // The first group not below key, by halving without branches (a merged batch's members are
    // asked for in no order a branch predictor could follow), then its run of equal keys.
    const PickGroup* first = groups.data();
    // For keys 2, 5, 5, 9 and key 5, the first step stays at 0 and the second moves to 1, giving
    // the two groups from index 1.
    for (std::size_t count = groups.size(); count > 1;) {
        const std::size_t half = count / 2;
        first = first[half - 1].key < key ? first + half : first;
        count -= half;
    }
    // The one candidate left may still be below key. With key 10 in that list, first moves to last
    // and the result is empty.
    first += first->key < key ? 1 : 0;
    const PickGroup* const last = groups.data() + groups.size();
    const PickGroup* end = first;
    while (end != last && end->key == key)
        ++end;
    return groups.subspan(static_cast<std::size_t>(first - groups.data()), static_cast<std::size_t>(end - first));
}

bool ModelPicker::IsModelPicked(const math::Matrix4& matrix, std::span<const PickMesh> meshes, bool boundsOnly,
                                bool boxMode, std::int32_t groupKey)
{
    if (noBoundsShortcut)
        boundsOnly = false;
    modelMatrix = matrix;
    // Must precede the mesh loop: both SetBoneMatrices and ProjectVertices read combinedMatrix.
    MultiplyPickMatrices(combinedMatrix, modelMatrix, cameraMatrix);
    for (const PickMesh& mesh : meshes) {
        if (!mesh.hidden && mesh.vertexData && IsMeshPicked(mesh, boundsOnly, boxMode, groupKey))
            return true;
    }
    return false;
}

bool ModelPicker::IsMeshPicked(const PickMesh& mesh, bool boundsOnly, bool boxMode, std::int32_t groupKey)
{
    const bool bones = mesh.hasBones && mesh.boneRecords.size() >= 12;
    if (bones)
        SetBoneMatrices(mesh.boneRecords);

    indexRanges.clear();
    std::uint32_t firstVertex = 0;
    std::uint32_t endVertex = static_cast<std::uint32_t>(mesh.vertexCount);
    const auto indexCount = static_cast<std::uint32_t>(mesh.indices.size());
    if (groupKey == -1) {
        indexRanges.emplace_back(0u, indexCount);
    } else {
        // Starts as an inverted range that the groups widen, so one projection covers all of them,
        // including vertices between them.
        firstVertex = std::numeric_limits<std::uint32_t>::max();
        endVertex = 0;
        for (const PickGroup& group : mesh.GroupsOf(groupKey)) {
            // Still required, as GroupsOf returns all groups when they are not ordered by key.
            if (group.key != groupKey)
                continue;
            indexRanges.emplace_back(std::min(group.indexStart, indexCount), std::min(group.indexEnd, indexCount));
            firstVertex = std::min(firstVertex, group.vertexStart);
            endVertex = std::max(endVertex, group.vertexEnd);
        }
    }
    // No group has the wanted key, so the mesh cannot be hit.
    if (indexRanges.empty())
        return false;

    PickRect rect;
    if (!ProjectVertices(mesh, firstVertex, endVertex, bones, boundsOnly, rect))
        return false;
    if (pointMode) {
        if (pickX < rect.x || pickX > rect.x + rect.width || pickY < rect.y || pickY > rect.y + rect.height)
            return false;
    } else if (!SegmentIntersectsRect(rect, segment)) {
        return false;
    }
    if (boundsOnly)
        return true;

    const std::uint32_t projectedCount = static_cast<std::uint32_t>(projected.size() / 2);
    const float* points = projected.data();
    const std::uint16_t* indices = mesh.indices.data();
    // The screen points of the triangle at i; false when a corner lies outside the projected range
    // (or, with checkValid, did not project).
    const auto corners = [&](std::uint32_t i, const float*& a, const float*& b, const float*& c, bool checkValid) {
        // An index below firstVertex wraps to a huge unsigned value, so the single upper-bound
        // test also rejects it: 98 - 100 becomes 4294967294.
        const std::uint32_t va = indices[i] - firstVertex;
        const std::uint32_t vb = indices[i + 1] - firstVertex;
        const std::uint32_t vc = indices[i + 2] - firstVertex;
        if (va >= projectedCount || vb >= projectedCount || vc >= projectedCount)
            return false;
        a = points + va * 2;
        b = points + vb * 2;
        c = points + vc * 2;
        // Testing x is enough, since ProjectVertices writes kInvalid to both coordinates together.
        return !checkValid || (!std::isnan(a[0]) && !std::isnan(b[0]) && !std::isnan(c[0]));
    };
    const float x = pickX;
    const float y = pickY;
    for (const auto& [begin, end] : indexRanges) {
        const float* a;
        const float* b;
        const float* c;
        if (pointMode && !boxMode) {
            // A corner that did not project is not a number: every edge function fails both signs.
            for (std::uint32_t i = begin; i + 3 <= end; i += 3) {
                if (!corners(i, a, b, c, false))
                    continue;
                // The point is inside when all three edge values have the same sign; accepting
                // either sign makes the winding irrelevant. For (0,0), (4,0), (0,4) and point
                // (1,1) they are -4, -8 and -4. A point exactly on an edge gives 0 and is no hit.
                const float e0 = (x - a[0]) * (b[1] - a[1]) - (y - a[1]) * (b[0] - a[0]);
                const float e1 = (x - b[0]) * (c[1] - b[1]) - (y - b[1]) * (c[0] - b[0]);
                const float e2 = (x - c[0]) * (a[1] - c[1]) - (y - c[1]) * (a[0] - c[0]);
                if ((e0 > 0.0f && e1 > 0.0f && e2 > 0.0f) || (e0 < 0.0f && e1 < 0.0f && e2 < 0.0f))
                    return true;
            }
            continue;
        }
        for (std::uint32_t i = begin; i + 3 <= end; i += 3) {
            if (!corners(i, a, b, c, true))
                continue;
            const float minX = std::min({a[0], b[0], c[0]});
            const float maxX = std::max({a[0], b[0], c[0]});
            const float minY = std::min({a[1], b[1], c[1]});
            const float maxY = std::max({a[1], b[1], c[1]});
            if (boxMode) {
                // Box mode accepts the triangle's bounding box, so in the triangle above (3,3)
                // hits although it lies outside the triangle itself.
                if (pointMode && x >= minX && x <= maxX && y >= minY && y <= maxY)
                    return true;
                if (pointMode)
                    continue;
            }
            // A cheap box comparison first, so that the three edge tests run only for triangles
            // near the segment.
            if (maxX < std::min(segment.x0, segment.x1) || minX > std::max(segment.x0, segment.x1) ||
                maxY < std::min(segment.y0, segment.y1) || minY > std::max(segment.y0, segment.y1))
                continue;
            if (SegmentsIntersect(segment, {a[0], a[1], b[0], b[1]}) ||
                SegmentsIntersect(segment, {b[0], b[1], c[0], c[1]}) ||
                SegmentsIntersect(segment, {c[0], c[1], a[0], a[1]}))
                return true;
        }
    }
    return false;
}

}  // namespace kor::graphics

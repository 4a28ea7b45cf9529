#pragma once

#include "core/math/Matrix.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kor::graphics {

// A draw range of a picked mesh: its key, its part of the index list and the vertices it uses.
struct PickGroup {
    std::int32_t key = -1;
    std::uint32_t indexStart = 0;
    std::uint32_t indexEnd = 0;
    std::uint32_t vertexStart = 0;
    std::uint32_t vertexEnd = 0;
};

// Orders draw ranges by key.
struct PickGroupKeyOrder {
    bool operator()(const PickGroup& a, const PickGroup& b) const { return a.key < b.key; }
};

// The triangles of one mesh as the picker reads them. Vertices are records of vertexStride bytes,
// each starting with three signed 16-bit positions (scaled by positionScale), with the vertex's
// bone byte at boneOffset when the mesh has bones. boneRecords holds 12 floats a bone (three
// rotation rows, then the translation row); bone byte 0 selects the vertex's default bone (record
// 0). With groupsByKey its groups stand in key order, and a key's ranges are found by a binary
// search instead of a walk over all of them (a merged batch has one or more for each member). The
// mesh only refers to its arrays.
struct PickMesh {
    const std::uint8_t* vertexData = nullptr;
    std::size_t vertexStride = 8;
    std::size_t vertexCount = 0;
    float positionScale = 1.0f;
    std::span<const std::uint16_t> indices;
    bool hasBones = false;
    std::size_t boneOffset = 6;
    std::span<const float> boneRecords;
    std::span<const PickGroup> groups;
    bool groupsByKey = false;
    bool hidden = false;

    // The groups that may hold key's ranges: with groupsByKey just key's, in their order; else (and
    // for key -1) all of them.
    std::span<const PickGroup> GroupsOf(std::int32_t key) const;
};

// A screen rectangle: minimum corner, width and height.
struct PickRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// A segment between two screen points.
struct PickSegment {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

// Decides whether a model on screen lies under the pointer: its triangles are projected with the
// picking camera and tested against the pick point or a pick segment. Screen coordinates are
// pixels from the bottom-left corner of the view (y up, as the projection gives them). The owner
// sets the camera, screen size and pick point or segment once per frame. Main thread; not shared.
class ModelPicker {
public:
    // The projected point of a vertex that did not project (not a number, so that no edge function
    // of its triangles has a sign).
    static constexpr float kInvalid = __builtin_nanf("");

    // Whether the model is picked: every mesh that is not hidden is projected (the ranges of key,
    // or every triangle for -1); the pick point must lie in the mesh's screen rectangle (the
    // segment must meet it), which alone answers with boundsOnly (unless noBoundsShortcut is set),
    // else a triangle must hold the point (strictly, or its screen box with boxMode) or the segment
    // must cross one of its edges. Triangles with a vertex that does not project are skipped.
    bool IsModelPicked(const math::Matrix4& modelMatrix, std::span<const PickMesh> meshes, bool boundsOnly,
                       bool boxMode, std::int32_t groupKey);

    // Bone records times the combined matrix into the bone matrices.
    void SetBoneMatrices(std::span<const float> boneRecords);
    // Projects the vertices [first, end) of mesh (through their bone matrices when bones is set)
    // and answers the screen rectangle of those that project (false: none did). Unless boundsOnly,
    // every vertex's screen point (or the invalid mark) goes to the projected points.
    bool ProjectVertices(const PickMesh& mesh, std::uint32_t first, std::uint32_t end, bool bones, bool boundsOnly,
                         PickRect& rect);

    static bool SegmentIntersectsRect(const PickRect& rect, const PickSegment& segment);
    static bool SegmentsIntersect(const PickSegment& a, const PickSegment& b);

    void SetCamera(const math::Matrix4& viewProjection, float width, float height)
    {
        cameraMatrix = viewProjection;
        screenWidth = width;
        screenHeight = height;
    }
    void SetPickPoint(float x, float y)
    {
        pickX = x;
        pickY = y;
        pointMode = true;
    }
    void SetPickSegment(const PickSegment& s)
    {
        segment = s;
        pointMode = false;
    }

    math::Matrix4 combinedMatrix;
    math::Matrix4 cameraMatrix;
    math::Matrix4 modelMatrix;
    float screenWidth = 1.0f;
    float screenHeight = 1.0f;
    float pickX = 0.0f;
    float pickY = 0.0f;
    PickSegment segment;
    bool pointMode = true;
    bool noBoundsShortcut = false;
    std::vector<math::Matrix4> boneMatrices;
    std::vector<float> projected;  // x, y pairs
    std::vector<std::pair<std::uint32_t, std::uint32_t>> indexRanges;

private:
    bool IsMeshPicked(const PickMesh& mesh, bool boundsOnly, bool boxMode, std::int32_t groupKey);
};

// out = a then b (row vectors: p a b).
void MultiplyPickMatrices(math::Matrix4& out, const math::Matrix4& a, const math::Matrix4& b);

}  // namespace kor::graphics

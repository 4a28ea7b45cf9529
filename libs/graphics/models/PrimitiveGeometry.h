#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "core/math/Quaternion.h"
#include "graphics/models/GeometryTables.h"
#include "graphics/models/ModelGeometryTypes.h"
#include "graphics/models/PartCount.h"
#include "graphics/models/PositionMaps.h"
#include "graphics/models/VertexTable.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/state/DrawState.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kor::graphics {
class PrimitiveGeometry;
}
KOR_OBJECT_POOL_TRAITS(kor::graphics::PrimitiveGeometry, 4096, true);

namespace kor::graphics {

// One vertex of a level's vertex block as the record decoder hands it to the primitives. Keys of
// 0xFFFF mean none; a skin list ends at its first 0xFFFF key.
struct LevelVertex {
    LevelVertex() = default;
    // A vertex-table record: optional values the table does not carry read as none.
    LevelVertex(const VertexTable& table, std::size_t i);

    float position[3] = {0.0f, 0.0f, 0.0f};
    std::int8_t normal[3] = {0, 0, 0};   // scaled by 127
    std::int8_t tangent[4] = {0, 0, 0, 0};
    std::uint16_t uv[2] = {0, 0};        // half floats, host order
    std::uint16_t boneKey = 0xFFFF;
    std::uint16_t skinKeys[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::uint8_t skinWeights[4] = {0, 0, 0, 0};
    std::uint16_t colour = 0xFFFF;  // packed HSL
    std::uint8_t alpha = 255;
    std::uint16_t labelKey = 0xFFFF;
};

// Decode flags of a primitive (the primitive record's flags).
inline constexpr std::uint32_t kPrimitiveFlag_Colours = 1u << 0;
inline constexpr std::uint32_t kPrimitiveFlag_Alpha = 1u << 1;
inline constexpr std::uint32_t kPrimitiveFlag_Labels = 1u << 2;
inline constexpr std::uint32_t kPrimitiveFlag_Bones = 1u << 3;
inline constexpr std::uint32_t kPrimitiveFlag_Hidden = 1u << 4;
inline constexpr std::uint32_t kPrimitiveFlag_Skin = 1u << 5;

// Stream 1 of the model vertex layout: 24 bytes per vertex.
struct ModelVertex {
    std::uint16_t uv[2] = {0, 0};  // half floats
    std::int8_t normal[3] = {0, 0, 0};
    std::uint8_t batchFlags = 0;
    std::int8_t tangent[4] = {0, 0, 0, 0};  // tangent[3]: handedness
    std::uint8_t litColour[4] = {0, 0, 0, 0};
    std::uint8_t unlitColour[3] = {0, 0, 0};
    std::uint8_t tileLevel = 0;
    std::uint8_t materialSlot[2] = {0, 0};
    std::uint8_t tile[2] = {0, 0};
};
static_assert(sizeof(ModelVertex) == 24);
static_assert(sizeof(SkinRecord) == 8);

// How a primitive block decoded.
enum class PrimitiveDecode : std::uint8_t {
    Ok,
    // The index count is not a multiple of 3: the primitive is dropped; consumed covers its
    // indices so that the next record can follow.
    NotTriangleList,
    // The block is shorter than its index count promises, or an index names no vertex of the
    // level: the record is broken.
    Malformed,
};

// The GPU side of an uploaded primitive: index buffer (16-bit), streams 0, 1 and 2 (2 only with
// skin bones) and the vertex input state binding them. Shared by the copies of an uploaded
// geometry.
struct PrimitiveGpu {
    render::IndexBuffer indexBuffer;
    render::VertexBuffer streams[3];
    render::VertexInputState input;
    std::uint32_t indexCount = 0;

    PrimitiveGpu() = default;
    PrimitiveGpu(const PrimitiveGpu&) = delete;
    PrimitiveGpu& operator=(const PrimitiveGpu&) = delete;
    ~PrimitiveGpu();
};

// The triangles of one model primitive: bounds, the three vertex streams of the model vertex
// layout, 16-bit indices, the slot maps of its skeleton keys and, once uploaded, its GPU buffers.
// Built and edited on the building thread; quantised and uploaded once on a thread with a GL
// context.
class PrimitiveGeometry : private PartCount<PrimitiveGeometry> {
public:
    using PartCount<PrimitiveGeometry>::Live;
    using PartCount<PrimitiveGeometry>::Peak;

    PrimitiveGeometry();
    // Bounds, flags, maps, lists and every array that exists. A geometry already quantised or
    // uploaded has no complete vertex data left: its copy shares the uploaded GPU buffers and
    // keeps its position scale; otherwise the copy's scale is 1 and it uploads on its own.
    PrimitiveGeometry(const PrimitiveGeometry& other);
    PrimitiveGeometry& operator=(const PrimitiveGeometry&) = delete;
    ~PrimitiveGeometry();

    static kor::shared_ptr<PrimitiveGeometry> Make();
    static kor::shared_ptr<PrimitiveGeometry> MakeCopy(const PrimitiveGeometry& other);

    // Reads a primitive block from its index count on (16-bit count I, then I indices: 32-bit
    // big-endian when the level has more than 65,535 vertices, else 16-bit) and builds the
    // vertices it uses from the level's. Anything but Ok leaves the arrays as they were.
    PrimitiveDecode Decode(std::span<const std::uint8_t> block, std::uint32_t flags,
                           std::span<const LevelVertex> level, std::size_t* consumed = nullptr);
    // The same from an index list already read (legacy records).
    PrimitiveDecode DecodeFromMesh(std::span<const std::uint32_t> levelIndices, std::uint32_t flags,
                                   std::span<const LevelVertex> level);
    // The same over a record's vertex table (the model's decode): the vertices the list uses, in
    // order of first use, straight from the table's records.
    PrimitiveDecode DecodeFromTable(std::span<const std::uint32_t> tableIndices, std::uint32_t flags,
                                    const VertexTable& table);
    // Fills the arrays from the level vertices named by selection (in order), with flags.
    void BuildVertices(std::span<const LevelVertex> level, std::span<const std::int32_t> selection, std::uint32_t flags);
    void BuildVertices(const VertexTable& table, std::span<const std::int32_t> selection, std::uint32_t flags);
    // Lit and unlit colours of the vertices named by indices [firstIndex, endIndex) from their
    // packed HSL colours: lit = blended towards grey by greyWeight / 256, brightened by
    // (brightness + 256) / 256.
    void ApplyColours(std::uint32_t firstIndex, std::uint32_t endIndex, std::uint8_t grey, std::int32_t greyWeight,
                      std::int32_t brightness);
    // Vertices not on a flat face take the normalised sum of the normals gathered at their
    // position when more than one vertex was there.
    void SmoothNormals(const PositionNormalMap& normals);
    // Marks (1) the vertices of triangles whose three normals are equal: those keep their normals
    // when smoothed. Answers whether any vertex is left unmarked.
    bool MarkFlatVertices(std::vector<std::uint8_t>& flat) const;
    void Reorder(std::span<const GeometryRange> ranges, std::span<const std::uint32_t> order);
    // 16-bit positions: scale 1 when the bounds fit, else 32767 / the largest extent (the position
    // scale is its inverse). Frees the working positions.
    void QuantisePositions();
    // Bit 0: working and quantised positions; bit 1: stream 1, colours, alphas; bit 2: stream 2;
    // bit 3: indices.
    void ReleaseArrays(std::uint32_t mask);
    void Append(const PrimitiveGeometry& other, bool remap);
    // Bone keys shared by position across a model's primitives (exact float match, buckets by
    // PositionHash): a vertex at a known position takes its key's slot (new keys only while the
    // counter is at most 128); an unknown position is recorded with the vertex's current key.
    void AssignBoneSlots(PositionBoneMap& map);
    void AssignSkinSlots(PositionSkinMap& map);
    void Rotate(const math::Quaternion& rotation, bool withNormals);
    // t quarter turns about the vertical axis: 1 maps (x, z) to (z, -x).
    void RotateQuarter(std::int32_t turns, bool withNormals);
    // Mirrors in z, keeping the winding (front faces stay front faces) and the tangent frame.
    void Mirror();
    // Triangles of indices [firstIndex, endIndex) (2^31 - 1 or more: to the end) against the
    // sphere through the triangle tests; positions are quantised positions times the scale,
    // posed by the skeleton when given. Without output lists the first hit ends the test.
    bool IntersectSphere(const math::Vector3& centre, float radius, std::uint32_t tests, std::uint32_t firstIndex,
                         std::uint32_t endIndex, const SlotSkeleton* skeleton, std::vector<math::Vector3>* outline,
                         std::vector<math::Vector3>* hits) const;
    // Triangles of indices [firstIndex, endIndex) (as IntersectSphere) against the ray origin + t *
    // direction, t >= 0, either face: whether one is hit, nearest lowered to the smallest t.
    bool IntersectRay(const math::Vector3& origin, const math::Vector3& direction, std::uint32_t firstIndex,
                      std::uint32_t endIndex, const SlotSkeleton* skeleton, float& nearest) const;
    // Creates the GPU buffers (a GL context must be current) and frees stream 1. Nothing happens
    // without indices or when already uploaded. True when it uploaded now.
    bool Upload();
    void ComputeBounds();

    std::size_t GetVertexCount() const;
    bool IsUploaded() const { return static_cast<bool>(gpu); }

    ModelBounds bounds;
    std::uint16_t boneCounter = 1;
    std::uint16_t skinBoneCount = 0;
    bool changed = false;
    bool hasColours = false;
    bool hasAlpha = false;
    std::uint8_t mergeClass = 0;
    bool hidden = false;
    float positionScale = 1.0f;
    std::uint8_t labelCounter = 1;
    IdRemapTable labelIds;
    IdRemapTable boneIds;
    BoneVertexGroups boneGroups;
    IdRemapTable skinBoneIds;
    std::vector<std::uint16_t> indices;
    std::vector<std::uint16_t> colours;
    std::vector<std::uint8_t> alphas;
    std::vector<ModelVertex> vertices;
    std::vector<VertexPosition> positions;
    std::vector<PackedVertexPosition> quantised;
    std::vector<SkinRecord> skins;
    // Set by Upload; shared with copies taken afterwards.
    kor::shared_ptr<PrimitiveGpu> gpu;

private:
    void ResetSlots();
    // Fills the arrays from n source vertices (vertexAt(i) gives the i-th as a LevelVertex).
    template <class VertexAt>
    void BuildVerticesFrom(std::size_t n, std::uint32_t flags, VertexAt vertexAt);
};

// Running totals of a batch of primitives merged into one (static batches): index and vertex
// counts and, with the skeleton, the slots the batch's maps will need (the none slot included).
struct PrimitiveBatchCounter {
    // Starts a batch with first (no first geometry when batchId is -1).
    void Start(const PrimitiveGeometry& first, std::int32_t batchId, bool withSkeleton);
    void Add(const PrimitiveGeometry& geometry);

    std::vector<const PrimitiveGeometry*> geometries;
    std::int32_t batchId = -1;
    bool withSkeleton = false;
    std::uint32_t indexCount = 0;
    std::uint32_t vertexCount = 0;
    // (bone-map plus skin-bone-map entries) + 1, and label-map entries + 1; 1 each without the
    // skeleton.
    std::uint32_t boneSlots = 1;
    std::uint32_t labelSlots = 1;
};

}  // namespace kor::graphics

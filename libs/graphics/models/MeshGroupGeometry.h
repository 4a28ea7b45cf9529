#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "graphics/models/GeometryTables.h"
#include "graphics/models/ModelGeometryTypes.h"
#include "graphics/models/PartCount.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/state/DrawState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kor::graphics {
class MeshGroupGeometry;
}
KOR_OBJECT_POOL_TRAITS(kor::graphics::MeshGroupGeometry, 64, true);

namespace kor::graphics {

// The 28-byte vertex of a group whose bounds fit 16-bit integers.
struct CompressedBillboardVertex {
    std::int16_t positionDepth[4] = {0, 0, 0, 0};
    std::uint8_t colour[4] = {0, 0, 0, 0};
    float corner[2] = {0.0f, 0.0f};
    std::uint8_t materialSlot[2] = {0, 0};
    std::uint8_t uv[2] = {0, 0};
    std::uint8_t bone = 0;
    std::uint8_t label = 0;
    std::uint8_t billboardLabel = 0;
    std::uint8_t joint = 0;
};
static_assert(sizeof(CompressedBillboardVertex) == 28);

// The GPU side of an uploaded group: one index buffer (16-bit), one vertex buffer and the
// vertex input state binding them.
struct MeshGroupGpu {
    render::IndexBuffer indexBuffer;
    render::VertexBuffer vertexBuffer;
    render::VertexInputState input;

    MeshGroupGpu() = default;
    MeshGroupGpu(const MeshGroupGpu&) = delete;
    MeshGroupGpu& operator=(const MeshGroupGpu&) = delete;
    // Releases the input state and both buffers.
    ~MeshGroupGpu();
};

// The camera-facing quads of one mesh group: bounds, quads as four corner vertices and six
// indices each, the slot maps of its skeleton keys and, once uploaded, its GPU buffers. Decoded
// and edited on the building thread, uploaded once on a thread with a GL context.
class MeshGroupGeometry : private PartCount<MeshGroupGeometry> {
public:
    using PartCount<MeshGroupGeometry>::Live;
    using PartCount<MeshGroupGeometry>::Peak;
    // Bytes of one billboard in a group block.
    static constexpr std::size_t kBillboardBytes = 32;
    static constexpr std::size_t kVertexBytes = sizeof(BillboardVertex);
    static constexpr std::size_t kCompressedVertexBytes = sizeof(CompressedBillboardVertex);

    MeshGroupGeometry();
    // Bounds, flags, maps, arrays and counters; the GPU objects are the copy's own (it uploads on
    // its own).
    MeshGroupGeometry(const MeshGroupGeometry& other);
    MeshGroupGeometry& operator=(const MeshGroupGeometry&) = delete;
    ~MeshGroupGeometry();

    static kor::shared_ptr<MeshGroupGeometry> Make();
    static kor::shared_ptr<MeshGroupGeometry> MakeCopy(const MeshGroupGeometry& other);

    // Reads the billboards of a group block: a 16-bit count B, then B records of 32 bytes.
    // consumed (when given) receives the bytes read. A block shorter than B promises is refused:
    // false, the geometry unchanged.
    bool DecodeQuads(std::span<const std::uint8_t> block, std::size_t* consumed = nullptr);
    // The box of every corner's position grown by half its larger corner offset.
    void ComputeBounds();
    // Appends other's quads (merging groups). remap: other's slots are translated to this
    // geometry's through their keys; otherwise the result carries no skeleton data.
    void Append(const MeshGroupGeometry& other, bool remap);
    // Rebuilds the arrays range by range: order[k] is the range placed k-th. Nothing happens when
    // every range keeps its place or the ranges do not tile the arrays.
    void Reorder(std::span<const GeometryRange> ranges, std::span<const std::uint32_t> order);
    // Creates the GPU buffers and the vertex input state (a GL context must be current). Does
    // nothing without quads or when already uploaded. True when it uploaded now.
    bool Upload();
    // Whether the sphere reaches the first corner of a quad whose first index lies in
    // [firstIndex, endIndex) (an end of 2^31 - 1 or more: all). Hit positions and six outline
    // points per hit are appended to the lists given.
    bool IntersectSphere(const math::Vector3& centre, float radius, std::uint32_t firstIndex, std::uint32_t endIndex,
                         const SlotSkeleton* skeleton, std::vector<math::Vector3>* outline,
                         std::vector<math::Vector3>* hits) const;

    std::size_t GetQuadCount() const { return colours.size(); }
    bool IsUploaded() const;
    // After Upload: whether the 28-byte form went up, the vertex input state and buffers.
    bool IsCompressed() const { return compressed; }
    MeshGroupGpu* GetGpu() const { return m_gpu.get(); }

    ModelBounds bounds;
    bool changed = false;
    std::uint8_t labelCounter = 1;
    IdRemapTable labelIds;
    std::uint16_t boneCounter = 1;
    IdRemapTable boneIds;
    BoneVertexGroups boneGroups;
    std::uint16_t jointCount = 0;
    IdRemapTable jointIds;
    std::uint8_t billboardLabelCounter = 1;
    IdRemapTable billboardLabelIds;
    std::vector<std::uint16_t> indices;
    std::vector<std::uint16_t> colours;
    std::vector<std::uint8_t> alphas;
    std::vector<BillboardVertex> vertices;
    bool compressed = false;

private:
    void ResetSkeleton();
    std::unique_ptr<MeshGroupGpu> m_gpu;
};

}  // namespace kor::graphics

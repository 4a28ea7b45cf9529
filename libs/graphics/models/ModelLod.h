#pragma once

#include "core/math/Matrix.h"
#include "graphics/models/UniformBufferHistory.h"
#include "graphics/shaders/FeatureMask.h"
#include "hal/render/queries/GpuQuery.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kor::graphics {

// One table of level-of-detail steps: levels grow with the view depth (in steps of depthRatio
// from depthBase) and as the projected size shrinks (in steps of sizeRatio below sizeBase).
struct LodTable {
    float depthBase;
    float depthRatio;
    float sizeBase;
    float sizeRatio;
    std::int32_t bias;

    // Level 0 .. 4 for a model whose nearest corner lies at nearestDepth along the view, whose
    // bounding sphere projects to projectedSize and has the given radius. With the camera inside
    // the sphere (nearestDepth <= radius) only the depth counts.
    std::int32_t SelectLevel(float nearestDepth, float projectedSize, float radius) const;
};

// The main, shadow and reflection tables. The reflection table's ratio of 1 makes its depth term
// all or nothing: 0 within its base, 10 beyond.
inline constexpr LodTable kMainLodTable{5000.0f, 1.56f, 0.032f, 1.538f, -2};
inline constexpr LodTable kShadowLodTable{12000.0f, 1.59f, 0.009f, 4.0f, 1};
inline constexpr LodTable kReflectionLodTable{23000.0f, 1.0f, 0.061f, 1.58f, 2};

// Scene pass types that choose levels.
inline constexpr std::uint32_t kLodPass_ShadowMap = 0;
inline constexpr std::uint32_t kLodPass_PointLightShadowMap = 1;
inline constexpr std::uint32_t kLodPass_Reflection = 2;
inline constexpr std::uint32_t kLodPass_Geometry = 3;
inline constexpr std::uint32_t kLodPass_ForwardLighting = 5;
inline constexpr std::uint32_t kLodPass_ObjectHighlight = 9;
inline constexpr std::uint32_t kLodPass_Query = 10;
inline constexpr std::uint32_t kMaxLodLevel = 4;

// What the level choice reads of a model and a view.
struct LodInputs {
    float nearestDepth = 0.0f;
    float projectedSize = 0.0f;
    float radius = 0.0f;
};

// The model's box (model space minimum and maximum) under its matrix seen by a camera: the nearest
// depth of the box's eight corners along depthRow (depth = dot(row.xyz, p) + row.w), the radius
// of the transformed half extents and the projected size of that sphere (its diameter over the
// distance of its centre, times the projection's vertical scale).
LodInputs ComputeLodInputs(const float boxMin[3], const float boxMax[3], const math::Matrix4& model,
                           const math::Vector4& depthRow, float projectionScale);

// A model's current main, shadow and reflection levels.
struct ModelLodLevels {
    std::uint32_t main = 0;
    std::uint32_t shadow = 0;
    std::uint32_t reflection = 0;

    // Once per view that has a GEOMETRY or FORWARD_LIGHTING pass: nothing under PAUSE_MODEL_LOD;
    // without MODEL_LOD every level 0; with FORCE_LOW_MODEL_LOD the main level 4 and the others
    // kept; else each from its table.
    void Update(const FeatureMask& viewFeatures, const LodInputs& inputs);
    // The level a pass draws, capped at levelCount - 1: shadow passes the shadow level, REFLECTION
    // the reflection level, GEOMETRY, FORWARD_LIGHTING and OBJECT_HIGHLIGHT the main level, QUERY
    // the main level with a query set and else the coarsest; any other pass 0.
    std::uint32_t ForPass(std::uint32_t passType, bool hasQuerySet, std::uint32_t levelCount) const;
};

// The tiles a model stands on in fine units (512 a tile): min x, min z, max x, max z of the
// inclusive rectangle of sizeX x sizeZ tiles centred on (x, z).
std::array<float, 4> ComputeTileFootprint(float x, float z, std::int32_t sizeX, std::int32_t sizeZ);

// The model's 96-byte draw block: its matrix, the light-index rectangle, the draw tag and the
// tile-positions switch (1: the program takes each vertex's map tile and level for its point
// lights, 0: the tile under the fragment at level 0).
struct ModelDrawBlock {
    float values[24] = {};

    void SetMatrix(const math::Matrix4& matrix);
    void SetLightRectangle(const std::array<float, 4>& rectangle);
    void SetDrawTag(std::int32_t tag) { values[20] = static_cast<float>(tag); }
    void SetTilePositions(bool on) { values[21] = on ? 1.0f : 0.0f; }
    bool operator==(const ModelDrawBlock&) const = default;
};
static_assert(sizeof(ModelDrawBlock) == 96);

// The point-light index rectangle of the map square that holds (x, z) (square key
// (int(z / 32768) << 8) | int(x / 32768)); false while the square's data is not complete.
using LightRectangleLookup = std::function<bool(std::uint32_t squareKey, std::array<float, 4>& rectangle)>;
std::uint32_t MapSquareKey(float x, float z);

// Adds to the process's count of draw-block buffers models keep (ModelActivity). Any thread.
void CountDrawBlocksKept(std::int64_t delta);

// The draw block of one model as uploaded: a new uniform buffer only when the bytes change.
class ModelDrawBlockUpload {
public:
    explicit ModelDrawBlockUpload(render::UniformBufferSource& source = render::UniformBufferSource::Pooled())
        : m_source(source)
    {
    }
    // A recorded frame may still bind the newest block: the buffers go once it has run.
    ~ModelDrawBlockUpload()
    {
        CountDrawBlocksKept(-static_cast<std::int64_t>(GetBufferCount()));
        if (m_history)
            m_history->Retire();
    }
    ModelDrawBlockUpload(const ModelDrawBlockUpload&) = delete;
    ModelDrawBlockUpload& operator=(const ModelDrawBlockUpload&) = delete;

    // Refreshes the block from the matrix, the tag, the tile-positions switch and the light
    // rectangle: the intersection of footprint with the square's rectangle when the lookup answers,
    // else the previous rectangle. True when a new buffer was uploaded.
    bool Update(const math::Matrix4& matrix, std::int32_t drawTag, const std::array<float, 4>& footprint,
                const LightRectangleLookup& lights, bool tilePositions = false);
    const ModelDrawBlock& GetBlock() const { return m_block; }
    // Buffers kept for frames that may still bind them (the newest included).
    std::size_t GetBufferCount() const { return m_history && m_history->GetQueue() ? m_history->GetQueue()->Size() : 0; }
    // The buffer draws bind (null before the first upload).
    render::BufferInterface_OGL* GetBuffer() const { return m_history ? m_history->Newest() : nullptr; }
    // Once per frame end: buffers no recorded frame reads any more go back.
    void OnFrameEnd()
    {
        if (!m_history)
            return;
        const std::size_t before = GetBufferCount();
        m_history->Trim();
        CountDrawBlocksKept(-static_cast<std::int64_t>(before - GetBufferCount()));
    }

private:
    render::UniformBufferSource& m_source;
    std::unique_ptr<UniformBufferHistory> m_history;
    ModelDrawBlock m_block;
    ModelDrawBlock m_uploaded;
    bool m_hasUpload = false;
};

// Runs of indices for one multi-draw: counts, first indices and byte offsets.
class IndexRunList {
public:
    // GL index types.
    static constexpr std::uint32_t kUnsignedByte = 5121;
    static constexpr std::uint32_t kUnsignedInt = 5125;
    static constexpr std::uint32_t kNoIndexType = 0xFFFFFFFFu;

    // Appends a run; the offset is firstIndex times the size of indexType (1 for bytes, 4 for
    // ints, 0 for kNoIndexType, 2 otherwise).
    void Add(std::uint32_t count, std::uint32_t firstIndex, std::uint32_t indexType);
    void Clear();
    std::size_t Size() const { return m_counts.size(); }
    const std::vector<std::int32_t>& Counts() const { return m_counts; }
    const std::vector<std::int32_t>& Firsts() const { return m_firsts; }
    const std::vector<std::uint64_t>& Offsets() const { return m_offsets; }

private:
    std::vector<std::int32_t> m_counts;
    std::vector<std::int32_t> m_firsts;
    std::vector<std::uint64_t> m_offsets;
};

// The GPU queries a model's primitives take in the QUERY pass, one per primitive, all of the set's
// kind (0 any samples passed, 1 samples passed, 2 time elapsed, 3 timestamp).
class ModelQuerySet {
public:
    explicit ModelQuerySet(std::uint32_t kind) : m_kind(kind) {}
    // Releases every query and makes count new ones; a kind outside 0 .. 3 releases everything and
    // answers false.
    bool Reserve(std::uint32_t count);
    void Release() { m_queries.Refill(0); }
    std::uint32_t GetKind() const { return m_kind; }
    std::size_t GetCount() const { return m_queries.GetCount(); }
    render::GpuQuerySet& GetQueries() { return m_queries; }

private:
    std::uint32_t m_kind;
    render::GpuQuerySet m_queries;
};

}  // namespace kor::graphics

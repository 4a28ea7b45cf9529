#pragma once

#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "graphics/forgeline7/terrain/TerrainMaterial.h"
#include "graphics/forgeline7/terrain/TerrainTileShape.h"
#include "graphics/ui/textures/MaterialAtlasSet.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace kor::render {
class BufferInterface_OGL;
class VertexBuffer;
}

namespace kor::graphics {

class BucketTable;
class Effect;
class EffectRegistry;
class RenderList;
class RenderObject;
struct Renderer;
class TerrainDrawCall;
class TextureManager;

// What a patch's submission reads of the view: its bucket tables and render list, its features,
// where programs come from, the terrain entity's fade and the square's point-light record lookup.
struct TerrainSubmitView {
    BucketTable* tables = nullptr;
    const RenderList* list = nullptr;
    FeatureMask features;
    TerrainProgramChoice choice;
    float fade = 0.0f;
    // Where water patches load their textures, with the format flags they ask for; null: nowhere.
    TextureManager* textures = nullptr;
    std::uint32_t waterTextureFlags = 16;
    // The drawable the bucket entries name (the terrain entity); may be null.
    RenderObject* source = nullptr;
    // Whether the square of key X | (Z << 8) has a complete point-light index record; null: none.
    bool (*findPointLights)(void* context, std::uint32_t key) = nullptr;
    // The square's point-light index effect under the same key; null: none.
    Effect* (*pointLightEffect)(void* context, std::uint32_t key) = nullptr;
    void* pointLightContext = nullptr;
    // The view's features and program source from the renderer and registry; the renderer's
    // terrain program finishes the programs.
    static TerrainSubmitView Of(BucketTable* tables, Renderer& renderer, const RenderList& list,
                                EffectRegistry& registry);
};

// The key of a model matrix's square in the point-light index records: X | (Z << 8) with X and Z
// the translation's x and z over 32768 (0x80000000 for values outside 32 bits).
std::uint32_t PointLightSquareKey(const math::Matrix4& model);

// One draw group of a patch: its vertices follow each other from first vertex.
struct TerrainBatch {
    std::int32_t id = 0;
    std::int32_t firstVertex = 0;
    std::int32_t tileCount = 0;
    std::int32_t triangleCount = 0;
    std::int32_t minTileX = 999;
    std::int32_t maxTileX = -2;
    std::int32_t minTileZ = 999;
    std::int32_t maxTileZ = -2;
};
using TerrainBatchTable = std::map<std::int32_t, TerrainBatch>;

// Stream 0: 32 bytes per vertex, little-endian.
struct TerrainGpuVertex {
    std::int16_t position[3] = {};
    std::uint16_t pad = 0;             // unbound; the water pass keeps the depth in its low byte
    std::uint8_t slots01[4] = {};      // column, row of corner 0, then of corner 1
    std::uint16_t slot2[2] = {};       // column, row of corner 2
    std::int8_t normalFog[4] = {};     // normal x, y, z and fog proportion, x 127
    std::uint8_t scaleWeight[4] = {};  // the corners' texture scale x 8, then this vertex's weight bit
    std::uint8_t colour[4] = {};       // R, G, B, A of the base colour
    std::uint8_t properties[4] = {};   // per corner tint and brightness nibbles, then the material bytes
};
static_assert(sizeof(TerrainGpuVertex) == 32);

// Stream 1: the position-only vertex of the depth passes.
struct TerrainPositionVertex {
    std::int16_t position[3] = {};
    std::uint16_t pad = 0;
};
static_assert(sizeof(TerrainPositionVertex) == 8);

struct TerrainFloatPosition {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The layers a blended corner at one grid point can take from the tiles sharing it.
struct CornerBlends {
    const game::TerrainLayer* layers[4] = {};
    bool equalWins[4] = {};
    std::uint8_t count = 0;
};

// The ground geometry of one level of a square, built from the level's corner records: triangles
// tile by tile through the tile shapes, in draw groups, with the patch bounds. The build form runs
// on an asset worker without GPU objects; CentreVertices then makes the 16-bit streams. The render
// form (main thread) takes finished streams over and uploads them as a resource job of the render
// device.
class TerrainPatch final : public TerrainVertexSource {
public:
    static constexpr std::uint32_t kCastsShadows = 1;

    // Where the streams are: on the CPU, on the way to the GPU, in GPU buffers, or dropped because
    // a buffer could not be made (the patch then draws nothing).
    enum class Upload : std::uint8_t { None, Pending, Uploaded, Failed };

    // Build form.
    TerrainPatch(std::int32_t level, shared_ptr<const game::TerrainMaterialMap> materials,
                 shared_ptr<const game::TerrainVertexGrid> grid, std::int32_t tilesPerSide, std::int32_t tileSize);
    // Render form: takes the streams and the batch table over (the sources are left empty); world
    // bounds = local bounds + origin. Call StartUpload to move the streams to the GPU.
    TerrainPatch(std::int32_t level, const math::AABB& localBounds, std::vector<TerrainGpuVertex>&& vertexData,
                 std::vector<TerrainPositionVertex>&& positionData, std::int32_t tilesPerSide, std::int32_t tileSize,
                 TerrainBatchTable&& batches, const float (&origin)[3]);
    // Never waits for the upload: a job still to run finds the patch gone and releases what it made.
    ~TerrainPatch() override;
    TerrainPatch(const TerrainPatch&) = delete;
    TerrainPatch& operator=(const TerrainPatch&) = delete;

    // Main thread. Hands the upload to the render device (at once there when it has no upload
    // threads); without a device the streams stay on the CPU and the patch counts as uploaded.
    void StartUpload();
    Upload GetUploadState() const;
    // The upload is over (made or failed): nothing more to wait for.
    bool IsUploadDone() const;
    // Both streams are in GPU buffers; the GL names (0 when none).
    bool HasGpuData() const { return GetUploadState() == Upload::Uploaded; }
    std::uint32_t GetBufferName(std::int32_t stream) const;
    // Releases both GPU buffers.
    void ReleaseGpuData();

    // Adds a draw call of the patch to each pass of the view it takes part in (with its program
    // chosen and its sort key), drawing the batches of filter (empty: all). Nothing while the
    // upload is unfinished or failed, or the view runs none of the patch's passes.
    void Submit(const TerrainSubmitView& view, std::span<const std::uint8_t> filter = {});
    // Whether a submission to pass would draw now: the upload is over and the pass's program for
    // the view's features (asked for here while missing) is built. A failed upload or program, a
    // view without a program source, or a pass the patch takes no part in has nothing to wait for.
    bool IsReadyFor(std::uint32_t pass, const TerrainSubmitView& view);
    // The uploaded buffer of a stream (0 full vertices, 1 positions), or null.
    render::BufferInterface_OGL* GetGpuBuffer(std::int32_t stream) const;
    TerrainMaterial& GetMaterial() { return m_material; }
    const TerrainMaterial& GetMaterial() const { return m_material; }
    // The level's materials in the atlas (none: the ground draws its vertex colours) and the
    // viewport-map texture of its first material that names one (-1: none); the pass programs
    // take both into their masks at their next choice.
    void SetMaterials(MaterialSetRef set, std::int32_t viewportMapId);
    const MaterialSetRef& GetMaterialSet() const { return m_materialSet; }
    // The world position of the streams' origin (render form).
    const math::Vector3& GetOrigin() const { return m_origin; }
    // The patch's model matrix (identity unless set).
    math::Matrix4 m_modelMatrix;
    // The square's irradiance lighting, seven rows in the irradiance block's layout, which the
    // patch's draws take in place of the frame's block; the frame's block until it is set.
    using LightingRows = std::array<math::Vector4, 7>;
    void SetLighting(const LightingRows& rows)
    {
        m_lighting = rows;
        m_lit = true;
    }
    const LightingRows* GetLighting() const { return m_lit ? &m_lighting : nullptr; }

    void Rebuild();
    // The middle of the bounds; positions become centre-relative 16-bit coordinates (clamped).
    void CentreVertices(float (&centre)[3]);

    // The record at (row, column), or null outside the grid.
    const game::TerrainVertex* GetGridPoint(std::int32_t row, std::int32_t column) const;

    void MakeCornerVertex(TerrainCornerVertex& out, std::int32_t a, std::int32_t b,
                          const game::TerrainLayer& material) override;
    void MakeInteriorVertex(TerrainCornerVertex& out, const game::TerrainVertex& tile, std::int32_t a, std::int32_t b,
                            float s, float t, const game::TerrainLayer& material) override;

    std::uint32_t GetFlags() const { return m_flags; }
    const math::AABB& GetBounds() const { return m_bounds; }
    const math::AABB& GetLocalBounds() const { return m_localBounds; }
    std::int32_t GetLevel() const { return m_level; }
    std::int32_t GetTileSize() const { return m_tileSize; }
    std::uint32_t GetTriangleCount() const { return m_triangleCount; }
    std::vector<TerrainGpuVertex>& GetVertexData() { return m_vertexData; }
    std::vector<TerrainPositionVertex>& GetPositionData() { return m_positionData; }
    std::vector<TerrainFloatPosition>& GetPositions() { return m_positions; }
    TerrainBatchTable& GetBatches() { return m_batches; }
    const TerrainBatchTable& GetBatches() const { return m_batches; }
    // Centred coordinates that did not fit 16 bits (clamped) since construction.
    std::uint32_t GetClampedCount() const { return m_clamped; }

private:
    void AddTileTriangles(const game::TerrainVertex& tile, std::int32_t k, std::int32_t j, TerrainBatch& batch);
    void GridNormal(std::int32_t a, std::int32_t b, float (&normal)[3]) const;
    void ComputeGridNormal(std::int32_t a, std::int32_t b, float (&normal)[3]) const;
    void UpdateShadowFlag();
    // The layers the tiles around grid point (a, b) offer a blended corner there, in the order
    // MakeCornerVertex weighs them: visible, blending, each with whether an equal priority wins.
    void FindCornerBlends(std::int32_t a, std::int32_t b, CornerBlends& out) const;

    // What the upload job and the patch share: the streams until they are on the GPU and the two
    // buffers. The lock keeps the job and the patch's release apart.
    struct GpuData {
        GpuData();
        ~GpuData();
        // Runs where GL calls are allowed; a buffer that cannot be made drops both.
        void MakeBuffers();
        void Release();

        std::mutex lock;
        std::vector<TerrainGpuVertex> vertexData;
        std::vector<TerrainPositionVertex> positionData;
        std::unique_ptr<render::VertexBuffer> buffers[2];
        std::atomic<Upload> state{Upload::None};
        bool dropped = false;
    };

    std::uint32_t m_flags = 2;
    math::AABB m_bounds = math::AABB::Empty();
    math::AABB m_localBounds = math::AABB::Empty();
    std::int32_t m_level;
    std::int32_t m_tilesPerSide;
    std::int32_t m_tileSize;
    shared_ptr<const game::TerrainVertexGrid> m_grid;
    shared_ptr<const game::TerrainMaterialMap> m_materials;
    TerrainBatchTable m_batches;
    std::uint32_t m_triangleCount = 0;
    std::uint32_t m_clamped = 0;
    std::vector<TerrainGpuVertex> m_vertexData;
    std::vector<TerrainPositionVertex> m_positionData;
    std::vector<TerrainFloatPosition> m_positions;
    // The grid normal of every grid point, worked out once per build.
    std::vector<std::array<float, 3>> m_normals;
    // The blend candidates of every grid point, worked out once per Rebuild and kept for its length.
    std::vector<CornerBlends> m_cornerBlends;
    // Render form only.
    shared_ptr<GpuData> m_gpu;
    math::Vector3 m_origin;
    TerrainMaterial m_material;
    MaterialSetRef m_materialSet;
    LightingRows m_lighting{};
    bool m_lit = false;
    // The point-light record lookup ran (once per patch) and what it found.
    bool m_pointLightsLooked = false;
    bool m_pointLightsFound = false;
    // The pooled draw call the patch fills again at each submission once the last frame's entries
    // let it go (a submission while they still hold it takes another from the pool).
    TerrainDrawCall* m_drawCall = nullptr;
    // The upload was seen finished (an uploaded patch stays so): later submissions skip the shared state.
    bool m_uploadSeen = false;
};

}  // namespace kor::graphics

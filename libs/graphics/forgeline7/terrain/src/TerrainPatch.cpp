/*
 * Turns a grid of terrain corners into the vertex streams of one patch and puts them on the GPU.
 * Rebuild caches normals and blend candidates, sorts the tiles into batches and lets the tile
 * shapes produce triangles; CentreVertices then makes the positions relative to the centre of the
 * bounds, so that they fit 16 bits. A patch can also be made from finished streams, which
 * StartUpload sends to a resource job. The patch and that job share a GpuData block, whose lock
 * guards the buffers and whose atomic state tells readers when the buffers may be used.
 */
#include "graphics/forgeline7/terrain/TerrainPatch.h"

#include "graphics/forgeline7/terrain/TerrainDrawCall.h"

#include "core/log/Logger.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace kor::graphics {
namespace {

using game::TerrainLayer;
using game::TerrainVertex;

// Least height difference, in height units, at which a level 0 patch casts shadows; see
// UpdateShadowFlag.
constexpr float kShadowRelief = 1850.0f;

// Each of these problems is reported once per run, however many patches meet it.
std::atomic<bool> g_terrainClampReported{false};
std::atomic<bool> g_terrainUploadFailureReported{false};

// The atomic exchange lets exactly one caller see false, so the message is written once even when
// several threads meet the problem together.
void ReportTerrainPatchOnce(std::atomic<bool>& reported, const std::string& text)
{
    if (!reported.exchange(true))
        core::Logger::Get().Write(text, kLogWarning);
}

// Maps -1 to 1 onto -127 to 127 and truncates toward zero, so 0.5 becomes 63. The input must stay
// within about one unit, or the narrowing no longer keeps the value.
std::int8_t Unit127(float value) { return static_cast<std::int8_t>(static_cast<std::int32_t>(value * 127.0f)); }

// Stores the scale in eighths: 1.0 becomes 8 and 0.3 becomes 2. The largest scale a byte can hold
// this way is 31.875.
std::uint8_t ScaleByte(float scale) { return static_cast<std::uint8_t>(static_cast<std::int32_t>(scale * 8.0f)); }

// A centred coordinate as 16 bits; values outside the range are clamped and counted.
// The value truncates into the range exactly when it lies strictly between -32,769 and 32,768; the
// conversion itself truncates (no library call for std::trunc per coordinate).
std::int16_t ToInt16(float value, std::uint32_t& clamped)
{
    // Written as a negated range test so that NaN also lands here, since a comparison with NaN is
    // false. NaN then takes the minimum, because it is not greater than 0 either.
    if (!(value > -32769.0f && value < 32768.0f)) {
        ++clamped;
        return value > 0.0f ? std::numeric_limits<std::int16_t>::max() : std::numeric_limits<std::int16_t>::min();
    }
    return static_cast<std::int16_t>(static_cast<std::int32_t>(value));
}

// std::floor without its library call (three a vertex): the same value, a zero's sign included.
// Magnitudes from 2^23 up, infinities and NaN are already whole and come back as they are.
float TerrainFloor(float value)
{
    if (!(std::fabs(value) < 8388608.0f))
        return value;
    const float whole = static_cast<float>(static_cast<std::int32_t>(value));
    // Truncation moves negative fractions up, so they need one step down: -2.5 truncates to -2,
    // which is greater than -2.5, and gives -3.
    if (whole > value)
        return whole - 1.0f;
    // Multiplying by zero keeps the sign, so -0.0 stays -0.0 and 0.5 gives 0.0.
    return whole == 0.0f ? value * 0.0f : whole;
}

}  // namespace

// The side is limited to 64 tiles because the grid has 66 corners a side and the patch also reads
// one corner beyond its tiles in both directions. The grid and the materials must be in place
// before Rebuild reads them.
TerrainPatch::TerrainPatch(std::int32_t level, shared_ptr<const game::TerrainMaterialMap> materials,
                           shared_ptr<const game::TerrainVertexGrid> grid, std::int32_t tilesPerSide,
                           std::int32_t tileSize)
    : m_level(level), m_tilesPerSide(std::clamp(tilesPerSide, 0, game::kTerrainGridSize - 2)), m_tileSize(tileSize),
      m_grid(std::move(grid)), m_materials(std::move(materials))
{
    Rebuild();
}

// Takes finished streams whose positions are already relative to origin. The caller's containers
// are emptied, and StartUpload still has to be called to send the data.
TerrainPatch::TerrainPatch(std::int32_t level, const math::AABB& localBounds,
                           std::vector<TerrainGpuVertex>&& vertexData,
                           std::vector<TerrainPositionVertex>&& positionData, std::int32_t tilesPerSide,
                           std::int32_t tileSize, TerrainBatchTable&& batches, const float (&origin)[3])
    : m_flags(0), m_level(level), m_tilesPerSide(std::clamp(tilesPerSide, 0, game::kTerrainGridSize - 2)),
      m_tileSize(tileSize), m_gpu(MakeShared<GpuData>()), m_origin{origin[0], origin[1], origin[2]}
{
    // An inverted box marks an empty patch. Adding the origin to it would give meaningless bounds,
    // so m_bounds then keeps its initial value.
    const bool valid = localBounds.min.x <= localBounds.max.x && localBounds.min.y <= localBounds.max.y &&
                       localBounds.min.z <= localBounds.max.z;
    if (valid) {
        const math::Vector3 offset{origin[0], origin[1], origin[2]};
        m_bounds.min = localBounds.min + offset;
        m_bounds.max = localBounds.max + offset;
        m_bounds.radiusCache = -1.0f;
    }
    m_localBounds = localBounds;
    m_batches = std::move(batches);
    batches.clear();
    // Read before the vertices are moved away; afterwards the size would no longer be reliable.
    // Three vertices make a triangle, as no indices are used.
    m_triangleCount = static_cast<std::uint32_t>(vertexData.size() / 3);
    m_gpu->vertexData = std::move(vertexData);
    m_gpu->positionData = std::move(positionData);
    vertexData.clear();
    positionData.clear();
    UpdateShadowFlag();
}

TerrainPatch::~TerrainPatch()
{
    // Entries of this frame may still hold the call: it then goes back with the last of them.
    if (m_drawCall != nullptr)
        m_drawCall->SetKept(false);
    if (m_gpu) {
        // Waits for an upload job that is already making buffers and then releases what it made. A
        // job that has not started finds dropped set and makes nothing.
        const std::lock_guard<std::mutex> guard(m_gpu->lock);
        m_gpu->dropped = true;
        m_gpu->Release();
    }
}

TerrainPatch::GpuData::GpuData() = default;
TerrainPatch::GpuData::~GpuData() = default;

// Skips empty slots, so it can be called repeatedly. The lock must be held by the caller, because
// readers look at the same slots under it.
void TerrainPatch::GpuData::Release()
{
    for (auto& buffer : buffers)
        if (buffer) {
            buffer->Destroy();
            buffer.reset();
        }
}

// Runs inside the resource job with the lock held. Both streams succeed or neither remains: a
// failure of one releases the other as well.
void TerrainPatch::GpuData::MakeBuffers()
{
    const auto make = [this](std::int32_t stream, const void* data, std::size_t bytes) {
        // An empty stream counts as made and leaves its slot null.
        if (bytes == 0)
            return true;
        auto buffer = std::make_unique<render::VertexBuffer>();
        // The size is tested first because Create takes 32 bits; a larger stream would otherwise
        // be cut to a wrong length without notice.
        const bool made = bytes <= std::numeric_limits<std::uint32_t>::max() &&
                          buffer->Create(stream == 0 ? "TerrainVertices" : "TerrainPositions", render::kArrayBuffer,
                                         render::kStaticDraw, render::kStaticDraw,
                                         static_cast<std::uint32_t>(bytes), 0, data);
        // Kept even when Create failed, so that Release below also destroys the half-made buffer.
        buffers[stream] = std::move(buffer);
        return made;
    };
    const std::size_t vertices = vertexData.size();
    const bool made = make(0, vertexData.data(), vertices * sizeof(TerrainGpuVertex)) &&
                      make(1, positionData.data(), positionData.size() * sizeof(TerrainPositionVertex));
    if (!made) {
        // Not fatal: this level of the square is not drawn; the next build of the square tries again.
        Release();
        state.store(Upload::Failed, std::memory_order_release);
        ReportTerrainPatchOnce(g_terrainUploadFailureReported,
                               "terrain: could not make the vertex buffers of a terrain patch (" +
                                   std::to_string(vertices) + " vertices); it is not drawn");
        return;
    }
    vertexData = {};
    positionData = {};
    // Published last. A reader that sees Uploaded through an acquire load is then sure to find the
    // buffers filled in.
    state.store(Upload::Uploaded, std::memory_order_release);
}

void TerrainPatch::SetMaterials(MaterialSetRef set, std::int32_t viewportMapId)
{
    // Must come before the move, which takes the reference out of set. The flag decides whether
    // the material may ask for the atlas, and a viewport map id of -1 turns VIEWPORTMAP off.
    m_material.m_hasMaterialSet = static_cast<bool>(set);
    m_material.m_viewportMapId = viewportMapId;
    m_materialSet = std::move(set);
}

// Starts the upload at most once: when the state has left None, further calls do nothing, even
// after a failure.
void TerrainPatch::StartUpload()
{
    if (!m_gpu || m_gpu->state.load(std::memory_order_acquire) != Upload::None)
        return;
    render::RenderDevice* device = render::RenderDevice::Get();
    if (!device || (m_gpu->vertexData.empty() && m_gpu->positionData.empty())) {
        // Nothing to upload, or no GL here (tools and tests): the streams stay on the CPU.
        m_gpu->state.store(Upload::Uploaded, std::memory_order_release);
        return;
    }
    // Set before the job is queued. The other way round, a job that finished quickly could have
    // its Uploaded or Failed overwritten by Pending, and the patch would seem to wait for ever.
    m_gpu->state.store(Upload::Pending, std::memory_order_release);
    // The job holds the shared data, so the patch may go while it waits; the future is dropped.
    shared_ptr<GpuData> gpu = m_gpu;
    (void)device->RunResourceTask([gpu](render::RenderContext*) {
        // Held while the buffers are made, so the destructor either sets dropped before the job
        // looks or waits until the buffers exist.
        const std::lock_guard<std::mutex> guard(gpu->lock);
        if (gpu->dropped)
            return;
        gpu->MakeBuffers();
    });
}

TerrainPatch::Upload TerrainPatch::GetUploadState() const
{
    return m_gpu ? m_gpu->state.load(std::memory_order_acquire) : Upload::None;
}

// A failed upload counts as done, so code that waits for a patch does not wait for ever. Whether
// there is something to draw must be asked separately.
bool TerrainPatch::IsUploadDone() const
{
    const Upload state = GetUploadState();
    return state == Upload::Uploaded || state == Upload::Failed;
}

// Stream 0 is the full vertex and stream 1 the position alone. The answer is 0 for another stream,
// before the upload is done, after a failure or when the buffer is empty.
std::uint32_t TerrainPatch::GetBufferName(std::int32_t stream) const
{
    if (!m_gpu || stream < 0 || stream > 1 || GetUploadState() != Upload::Uploaded)
        return 0;
    const std::lock_guard<std::mutex> guard(m_gpu->lock);
    const auto& buffer = m_gpu->buffers[stream];
    return buffer ? buffer->GetGLName() : 0;
}

// The lock covers the lookup only. The buffer stays owned by the shared data, so the pointer must
// not be used after ReleaseGpuData or the end of the patch.
render::BufferInterface_OGL* TerrainPatch::GetGpuBuffer(std::int32_t stream) const
{
    if (!m_gpu || stream < 0 || stream > 1 || GetUploadState() != Upload::Uploaded)
        return nullptr;
    const std::lock_guard<std::mutex> guard(m_gpu->lock);
    return m_gpu->buffers[stream].get();
}

// Frees the buffers but leaves the state as it is. An uploaded patch therefore still reports
// Uploaded while its buffer names turn to 0, and StartUpload does not fill it again.
void TerrainPatch::ReleaseGpuData()
{
    if (!m_gpu)
        return;
    const std::lock_guard<std::mutex> guard(m_gpu->lock);
    m_gpu->Release();
}

// Valid indices run from 0 to the tile count plus 1, so the border corners are included: 0 to 65
// for 64 tiles. Callers rely on null for a neighbour outside that range.
const TerrainVertex* TerrainPatch::GetGridPoint(std::int32_t row, std::int32_t column) const
{
    if (!m_grid || row < 0 || column < 0 || row > m_tilesPerSide + 1 || column > m_tilesPerSide + 1)
        return nullptr;
    return &(*m_grid)[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// Builds everything from the grid again in a fixed order: caches, batch of each tile, triangles
// batch by batch, shadow flag. Positions stay uncentred until CentreVertices is called. Without a
// grid the patch ends up with no triangles and the single batch 0.
void TerrainPatch::Rebuild()
{
    m_bounds = math::AABB::Empty();
    m_localBounds = math::AABB::Empty();
    m_vertexData.clear();
    m_positionData.clear();
    m_positions.clear();
    // Room for four triangles a tile, which is 49,152 vertices for 64 x 64 tiles. It only saves
    // reallocation; shapes with more triangles still fit.
    const auto reserve = static_cast<std::size_t>(m_tilesPerSide) * static_cast<std::size_t>(m_tilesPerSide) * 12;
    m_vertexData.reserve(reserve);
    m_positions.reserve(reserve);
    m_triangleCount = 0;
    m_batches.clear();
    // Batch 0 exists even when no tile falls into it.
    m_batches[0].id = 0;
    const std::int32_t side = m_tilesPerSide + 2;
    m_normals.clear();
    m_cornerBlends.clear();
    if (m_grid) {
        m_normals.resize(static_cast<std::size_t>(side * side));
        m_cornerBlends.resize(static_cast<std::size_t>(side * side));
        // Filled for the whole grid before triangles are made, because neighbouring tiles ask for
        // the same corners and would otherwise repeat the work.
        for (std::int32_t a = 0; a < side; ++a)
            for (std::int32_t b = 0; b < side; ++b) {
                float normal[3];
                ComputeGridNormal(a, b, normal);
                const auto at = static_cast<std::size_t>(a * side + b);
                m_normals[at] = {normal[0], normal[1], normal[2]};
                FindCornerBlends(a, b, m_cornerBlends[at]);
            }
    }

    // The batch of every tile: its draw group, replaced by its roof region when it has one. The
    // grid is shared and read-only, so the ids stay here.
    const std::int32_t n = m_tilesPerSide;
    std::vector<std::int32_t> tileBatch(static_cast<std::size_t>(n * n), -1);
    for (std::int32_t j = 1; j <= n; ++j) {
        for (std::int32_t k = 1; k <= n; ++k) {
            const TerrainVertex* tile = GetGridPoint(k, j);
            if (!tile || !tile->a.present)
                continue;
            // The roof region wins over the draw group, and a negative group becomes 0. Region 5
            // with group 1 gives batch 5; region -1 with group -1 gives batch 0.
            const std::int32_t id = tile->region != -1 ? tile->region : std::max(tile->group, 0);
            TerrainBatch& batch = m_batches[id];
            batch.id = id;
            ++batch.tileCount;
            tileBatch[static_cast<std::size_t>((j - 1) * n + (k - 1))] = id;
        }
    }
    // In ascending id order, each batch's tiles in the same walk: its vertices follow each other.
    for (auto& [id, batch] : m_batches) {
        // Taken before the batch adds its tiles. Together with the triangle count it describes one
        // unbroken range of vertices.
        batch.firstVertex = static_cast<std::int32_t>(m_vertexData.size());
        for (std::int32_t j = 1; j <= n; ++j) {
            for (std::int32_t k = 1; k <= n; ++k) {
                if (tileBatch[static_cast<std::size_t>((j - 1) * n + (k - 1))] != id)
                    continue;
                const std::int32_t before = batch.triangleCount;
                AddTileTriangles(*GetGridPoint(k, j), k, j, batch);
                // A tile that produced no triangles must not widen the batch's tile range.
                if (batch.triangleCount == before)
                    continue;
                // Grid indices start with the border at 0, so the patch's first tile has k = 1 and
                // is recorded as tile 0.
                batch.minTileX = std::min(batch.minTileX, k - 1);
                batch.maxTileX = std::max(batch.maxTileX, k - 1);
                batch.minTileZ = std::min(batch.minTileZ, j - 1);
                batch.maxTileZ = std::max(batch.maxTileZ, j - 1);
            }
        }
    }
    // Later calls from outside read the grid as it is then.
    m_cornerBlends.clear();
    UpdateShadowFlag();
}

// Asks the tile's shape for corners and writes three vertices for every triangle. m_positions and
// m_vertexData must grow in step, because CentreVertices pairs them by index. A tile without a
// shape adds nothing.
void TerrainPatch::AddTileTriangles(const TerrainVertex& tile, std::int32_t k, std::int32_t j, TerrainBatch& batch)
{
    if (!tile.shape)
        return;
    // The shape's list is its own working vector: only const shape calls happen until it is used.
    auto* shape = const_cast<TerrainTileShape*>(tile.shape);
    const std::vector<TerrainCornerVertex>& corners =
        shape->BuildTriangles(tile, tile.b.present ? &tile.b : nullptr, tile.c.present ? &tile.c : nullptr, k, j,
                              *this);
    for (std::size_t first = 0; first + 3 <= corners.size(); first += 3) {
        const TerrainCornerVertex* triangle[3] = {&corners[first], &corners[first + 1], &corners[first + 2]};
        // Atlas slot and material bytes per corner: the material map's where it has the texture.
        std::uint32_t slot[3];
        std::uint8_t byteA[3], byteB[3];
        for (int c = 0; c < 3; ++c) {
            const game::TerrainLayer& m = triangle[c]->material;
            slot[c] = m.atlasSlot;
            byteA[c] = m.materialA;
            byteB[c] = m.materialB;
            if (m.texture == -1 || !m_materials)
                continue;
            const auto found = m_materials->find(m.texture);
            if (found == m_materials->end())
                continue;
            slot[c] = found->second.cell;
            byteA[c] = found->second.byteA;
            byteB[c] = found->second.byteB;
        }
        // Values that all three vertices of the triangle carry alike: the atlas slots, scales and
        // properties of all three corners. Each vertex thus knows the materials of the other two.
        TerrainGpuVertex shared;
        // The low byte is the column and the high byte the row, so slot 0x0203 is stored as 3, 2.
        shared.slots01[0] = static_cast<std::uint8_t>(slot[0] & 0xFF);
        shared.slots01[1] = static_cast<std::uint8_t>((slot[0] >> 8) & 0xFF);
        shared.slots01[2] = static_cast<std::uint8_t>(slot[1] & 0xFF);
        shared.slots01[3] = static_cast<std::uint8_t>((slot[1] >> 8) & 0xFF);
        shared.slot2[0] = static_cast<std::uint16_t>(slot[2] & 0xFF);
        shared.slot2[1] = static_cast<std::uint16_t>((slot[2] >> 8) & 0xFF);
        for (int c = 0; c < 3; ++c) {
            const game::TerrainLayer& m = triangle[c]->material;
            shared.scaleWeight[c] = ScaleByte(m.textureScale);
            // Packs two high nibbles into a byte: tint 0xAB and brighten 0xCD give 0xAC.
            shared.properties[c] = static_cast<std::uint8_t>((m.tint & 0xF0) | (m.brighten >> 4));
        }
        // With bytes of 0 or 1, bit 0 tells whether any corner has byteA, and bits 1 to 3 hold
        // byteB of corners 0 to 2. For byteB 1, 0, 1 and byteA 0, 1, 0 the result is 2 * 5 + 1 =
        // 11.
        shared.properties[3] =
            static_cast<std::uint8_t>(2 * (byteB[0] + 2 * byteB[1] + 4 * byteB[2]) + (byteA[0] | byteA[1] | byteA[2]));
        // The corners are written in reverse, which turns the winding of the shape's triangle
        // round. The index c still names the original corner, so it goes on matching the slots
        // stored above.
        for (int c = 2; c >= 0; --c) {
            const TerrainCornerVertex& corner = *triangle[c];
            const TerrainFloatPosition position{TerrainFloor(corner.x - static_cast<float>(m_tileSize)),
                                                TerrainFloor(corner.y),
                                                TerrainFloor(corner.z - static_cast<float>(m_tileSize))};
            m_positions.push_back(position);
            // Grown with the shifted and floored position, the same value CentreVertices later
            // subtracts the centre from.
            m_bounds.ExtendPoint({position.x, position.y, position.z});
            TerrainGpuVertex& vertex = m_vertexData.emplace_back(shared);
            vertex.normalFog[0] = Unit127(corner.nx);
            vertex.normalFog[1] = Unit127(corner.ny);
            vertex.normalFog[2] = Unit127(corner.nz);
            vertex.normalFog[3] = Unit127(corner.material.fogProportion);
            // One bit names the vertex's own corner: 1, 2 or 4 for corners 0, 1 and 2.
            vertex.scaleWeight[3] = static_cast<std::uint8_t>(1u << c);
            const std::uint32_t colour = corner.material.rawColour;
            vertex.colour[0] = static_cast<std::uint8_t>(colour >> 24);
            vertex.colour[1] = static_cast<std::uint8_t>(colour >> 16);
            vertex.colour[2] = static_cast<std::uint8_t>(colour >> 8);
            vertex.colour[3] = static_cast<std::uint8_t>(colour);
        }
        ++m_triangleCount;
        ++batch.triangleCount;
    }
}

// Collects the layers that could replace a corner's own material, from up to four tiles around the
// point. Priorities are not compared here, because the result is shared by callers with different
// materials of their own.
void TerrainPatch::FindCornerBlends(std::int32_t a, std::int32_t b, CornerBlends& out) const
{
    out = {};
    // The tiles sharing the point, each with the corner it touches the point with.
    const std::int32_t tiles[4][3] = {{a, b, 0}, {a - 1, b - 1, 2}, {a, b - 1, 1}, {a - 1, b, 3}};
    bool earlierExisted = false;
    for (int i = 0; i < 4; ++i) {
        const TerrainVertex* tile = GetGridPoint(tiles[i][0], tiles[i][1]);
        if (!tile || !tile->a.present)
            continue;
        // Only the first tile present may win with an equal priority; later ones need a higher
        // one. It counts as present even when it has no shape or offers no usable layer.
        const bool equalEnough = i == 0 || !earlierExisted;
        earlierExisted = true;
        if (!tile->shape)
            continue;
        const TerrainLayer* candidate =
            tile->shape->PickCornerMaterial(*tile, tile->b.present ? &tile->b : nullptr,
                                            tile->c.present ? &tile->c : nullptr, 4 + tiles[i][2]);
        // Only a visible layer that blends can replace the corner's own material.
        if (!candidate || !candidate->IsVisible() || !candidate->blend)
            continue;
        out.layers[out.count] = candidate;
        out.equalWins[out.count] = equalEnough;
        ++out.count;
    }
}

// Makes the vertex at grid point (a, b), with position, normal and the strongest blending material
// around it. During Rebuild the candidates and normals come from the caches. Coordinates still
// include the border tile, which AddTileTriangles takes off.
void TerrainPatch::MakeCornerVertex(TerrainCornerVertex& out, std::int32_t a, std::int32_t b,
                                    const TerrainLayer& material)
{
    const TerrainLayer* chosen = &material;
    const std::int32_t side = m_tilesPerSide + 2;
    // Guards the caches: for a point outside the grid the index computed below is meaningless and
    // must not be used.
    const bool onGrid = a >= 0 && b >= 0 && a < side && b < side;
    const auto at = static_cast<std::size_t>(a * side + b);
    if (material.blend) {
        CornerBlends found;
        const CornerBlends* blends = &found;
        if (onGrid && !m_cornerBlends.empty())
            blends = &m_cornerBlends[at];
        else
            FindCornerBlends(a, b, found);
        for (std::uint8_t i = 0; i < blends->count; ++i) {
            const TerrainLayer* candidate = blends->layers[i];
            // Compared with the best so far, not with the original material. Starting from
            // priority 3, a candidate of 3 that may win ties is taken, a following 3 that may not
            // is ignored, and a 5 then replaces both.
            if (candidate->priority > chosen->priority ||
                (blends->equalWins[i] && candidate->priority == chosen->priority))
                chosen = candidate;
        }
    }
    const TerrainVertex* point = GetGridPoint(a, b);
    out.x = static_cast<float>(a * m_tileSize);
    out.z = static_cast<float>(b * m_tileSize);
    out.y = point ? static_cast<float>(point->height) : 0.0f;
    if (onGrid && !m_normals.empty()) {
        const std::array<float, 3>& normal = m_normals[at];
        out.nx = normal[0];
        out.ny = normal[1];
        out.nz = normal[2];
    } else {
        float normal[3];
        ComputeGridNormal(a, b, normal);
        out.nx = normal[0];
        out.ny = normal[1];
        out.nz = normal[2];
    }
    out.material = *chosen;
}

// Makes a vertex inside tile (a, b), where s and t run from -1 to 1 across it. Height, normal and
// fog are blended from the four corners, while the material is the one given.
void TerrainPatch::MakeInteriorVertex(TerrainCornerVertex& out, const TerrainVertex&, std::int32_t a, std::int32_t b,
                                      float s, float t, const TerrainLayer& material)
{
    const float size = static_cast<float>(m_tileSize);
    out.x = size * (s + 1.0f) / 2.0f + static_cast<float>(a) * size;
    out.z = size * (t + 1.0f) / 2.0f + static_cast<float>(b) * size;
    // Bilinear weights that add up to 4. In the middle, s = t = 0, each is 1; at s = 1, t = -1 the
    // second corner has 4 and the others 0.
    const float weights[4] = {(1 - t) * (1 - s), (1 - t) * (1 + s), (1 + t) * (1 + s), (1 - s) * (1 + t)};
    const std::int32_t offsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const TerrainVertex* corners[4];
    bool allUnderWater = true;
    for (int i = 0; i < 4; ++i) {
        const TerrainVertex* corner = GetGridPoint(a + offsets[i][0], b + offsets[i][1]);
        // A missing corner is left out of the weighted sums.
        corners[i] = corner && corner->a.present ? corner : nullptr;
        // A corner of weight 0 has no say, so a point on a tile edge depends only on the two ends
        // of that edge.
        if (corners[i] && weights[i] > 0.0f && !(corners[i]->height < corners[i]->waterHeight))
            allUnderWater = false;
    }
    float weightSum = 0.0f, height = 0.0f, fog = 0.0f, normal[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        if (!corners[i])
            continue;
        const float w = weights[i];
        // Fully under water the real ground is kept. Otherwise corners below the water are lifted
        // to its surface: grounds 100 and 300 under and above water at 200, weighted equally, give
        // 250 instead of 200.
        const std::int32_t contribution =
            allUnderWater ? corners[i]->height : std::max(corners[i]->height, corners[i]->waterHeight);
        weightSum += w;
        height += w * static_cast<float>(contribution);
        fog += w * corners[i]->a.fogProportion;
        float cornerNormal[3];
        GridNormal(a + offsets[i][0], b + offsets[i][1], cornerNormal);
        for (int axis = 0; axis < 3; ++axis)
            normal[axis] += w * cornerNormal[axis];
    }
    // Dividing by the weights actually used keeps the height right when a corner is missing. With
    // no usable corner the height is 0.
    out.y = weightSum > 0.0f ? height / weightSum : 0.0f;
    out.nx = 0.25f * normal[0];
    out.ny = 0.25f * normal[1];
    out.nz = 0.25f * normal[2];
    out.material = material;
    // Replaces the fog copied with the material just before, so this order matters.
    out.material.fogProportion = weightSum > 0.0f ? fog / weightSum : 0.0f;
}

void TerrainPatch::GridNormal(std::int32_t a, std::int32_t b, float (&normal)[3]) const
{
    const std::int32_t side = m_tilesPerSide + 2;
    if (a >= 0 && b >= 0 && a < side && b < side && !m_normals.empty()) {
        const std::array<float, 3>& cached = m_normals[static_cast<std::size_t>(a * side + b)];
        normal[0] = cached[0];
        normal[1] = cached[1];
        normal[2] = cached[2];
        return;
    }
    ComputeGridNormal(a, b, normal);
}

// Derives the normal from the height difference between the neighbours on either side. Both must
// be present, or the slope along that axis counts as flat.
void TerrainPatch::ComputeGridNormal(std::int32_t a, std::int32_t b, float (&normal)[3]) const
{
    const std::int32_t last = m_tilesPerSide + 1;
    auto heightAt = [this](std::int32_t row, std::int32_t column, bool& exists) {
        const TerrainVertex* point = GetGridPoint(row, column);
        exists = point && point->a.present;
        return exists ? point->height : 0;
    };
    bool before = false, after = false;
    float dx = 0.0f, dz = 0.0f;
    if (a < last) {
        const std::int32_t h0 = heightAt(a - 1, b, before), h1 = heightAt(a + 1, b, after);
        if (before && after)
            dx = static_cast<float>(h0 - h1);
    }
    if (b < last) {
        const std::int32_t h0 = heightAt(a, b - 1, before), h1 = heightAt(a, b + 1, after);
        if (before && after)
            dz = static_cast<float>(h0 - h1);
    }
    // The first and last corner lines of the patch's own tiles get no slope across the border, so
    // the normals there do not depend on heights beyond it.
    if (a == 1 || a == last)
        dx = 0.0f;
    if (b == 1 || b == last)
        dz = 0.0f;
    // The two neighbours lie two tiles apart. With a tile size of 512 and a drop of 1,024 toward
    // higher a, the vector is (1024, 1024, 0), a normal leaning 45 degrees toward higher a.
    const float y = 2.0f * static_cast<float>(m_tileSize);
    const float length = std::sqrt(dx * dx + y * y + dz * dz);
    normal[0] = length > 0.0f ? dx / length : 0.0f;
    normal[1] = length > 0.0f ? y / length : 0.0f;
    normal[2] = length > 0.0f ? dz / length : 0.0f;
}

// Moves the origin to the middle of the bounds, returns that middle in centre and fills the
// position stream. It reads the uncentred m_positions, so it has to follow Rebuild. Empty bounds
// give a centre of 0.
void TerrainPatch::CentreVertices(float (&centre)[3])
{
    centre[0] = centre[1] = centre[2] = 0.0f;
    if (!m_bounds.IsEmpty()) {
        const math::Vector3 middle = m_bounds.Centre();
        centre[0] = middle.x;
        centre[1] = middle.y;
        centre[2] = middle.z;
        m_localBounds.min = m_bounds.min - middle;
        m_localBounds.max = m_bounds.max - middle;
    }
    m_positionData.clear();
    m_positionData.reserve(m_positions.size());
    // Starts from the earlier count, so the total goes on growing over repeated calls.
    std::uint32_t clamped = m_clamped;
    for (std::size_t i = 0; i < m_positions.size() && i < m_vertexData.size(); ++i) {
        const TerrainFloatPosition& position = m_positions[i];
        TerrainPositionVertex stream1;
        stream1.position[0] = ToInt16(position.x - centre[0], clamped);
        stream1.position[1] = ToInt16(position.y - centre[1], clamped);
        stream1.position[2] = ToInt16(position.z - centre[2], clamped);
        // Both streams get the same integers, so passes that read positions alone place the
        // surface exactly where the full vertices do.
        std::copy(std::begin(stream1.position), std::end(stream1.position), m_vertexData[i].position);
        m_positionData.push_back(stream1);
    }
    m_clamped = clamped;
    if (m_clamped != 0)
        ReportTerrainPatchOnce(g_terrainClampReported,
                               "terrain: " + std::to_string(m_clamped) +
                                   " vertex coordinates of a level " + std::to_string(m_level) +
                                   " patch lie too far from its centre and were clamped to 16 bits");
}

// Levels above 0 always cast shadows. Level 0 does so only when its highest and lowest points are
// at least 1850 apart, so flat ground is left out.
void TerrainPatch::UpdateShadowFlag()
{
    if (m_level == 0 && !(m_bounds.max.y - m_bounds.min.y >= kShadowRelief))
        m_flags &= ~kCastsShadows;
    else
        m_flags |= kCastsShadows;
}

// Turns the point's offset from the centre with the volume's quaternion and compares the result
// with the half extents. The height plays no part.
bool IsPointInWaterBody(const game::WaterVolume& volume, std::uint32_t x, std::uint32_t z, float margin)
{
    // Converted to float before subtracting, since unsigned arithmetic would wrap for a point
    // below the centre: 5 against 8 must give -3.
    const float dx = static_cast<float>(x) - volume.centreX;
    const float dz = static_cast<float>(z) - volume.centreZ;
    const float* q = volume.orientation;
    const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // A quaternion of length 0 has no direction and could not be divided by, so no point lies in
    // such a volume.
    if (!(n > 0.0f))
        return false;
    const float u[3] = {-q[0] / n, -q[1] / n, -q[2] / n};
    const float s = q[3] / n;
    const float d[3] = {dx, 0.0f, dz};
    // First u x d, then u x (u x d): the two cross products of the usual quaternion rotation. For
    // a quarter turn about y, the offset (3, 0) becomes (0, -3) and is tested against the depth.
    const float t[3] = {u[1] * d[2] - u[2] * d[1], u[2] * d[0] - u[0] * d[2], u[0] * d[1] - u[1] * d[0]};
    const float ut[3] = {u[1] * t[2] - u[2] * t[1], u[2] * t[0] - u[0] * t[2], u[0] * t[1] - u[1] * t[0]};
    const float rx = d[0] + 2.0f * (ut[0] - s * t[0]);
    const float rz = d[2] + 2.0f * (ut[2] - s * t[2]);
    // The margin is added to each half, so a width of 10 with margin 1 reaches 6 to either side.
    // Points exactly on the edge count as inside.
    const float halfWidth = volume.width / 2.0f + margin;
    const float halfDepth = volume.depth / 2.0f + margin;
    return -halfWidth <= rx && rx <= halfWidth && -halfDepth <= rz && rz <= halfDepth;
}

}  // namespace kor::graphics

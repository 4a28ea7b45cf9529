/*
 * Holds one map square's terrain, scenery containers, occupancy counts and ambient light. Update,
 * Unload and OnChunkMapChanged pass their work to the load step if there is one. While terrain is
 * reloaded, the old one stays as m_previousTerrain, so GetGroundHeight can go on answering until
 * the new one is ready. Occupancy changes go straight into the current terrain's grids. The
 * ambient light is packed into seven rows of four values, which SquareLightingTransition blends
 * over time.
 */
#include "game/forgeline5/world/MapSquare.h"

#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/SceneryPlacementLoader.h"
#include "game/forgeline5/world/SquareEnvironmentZones.h"
#include "game/forgeline5/world/SquareLights.h"
#include "game/forgeline5/world/SquareLoader.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <algorithm>

namespace kor::game {
namespace {

// The ambient light of a square before its probes are captured.
constexpr float kDefaultRed[9] = {1.3302392f,   -0.44519386f, 0.019381201f, 0.093586482f, -0.032141857f,
                                  -0.014313024f, 0.09865848f,  0.037541632f, 0.27928373f};
constexpr float kDefaultGreen[9] = {1.9653078f,  -0.69436967f, 0.0075910781f, 0.14445055f, -0.050623804f,
                                    0.014076753f, 0.19546963f,  0.02476755f,    0.520908f};
constexpr float kDefaultBlue[9] = {2.5657918f,   -1.1702732f, 0.052266583f,  0.060212087f, 0.068840407f,
                                   0.049855206f, 0.24441338f, -0.013941364f, 0.5907138f};

}  // namespace

// Scales nine spherical harmonics coefficients per colour channel and arranges them in rows. The
// factors a, b and c weight the constant, linear and quadratic bands, so 1, 1, 1 keeps the light
// as it is. Rows 0 to 2 hold the constant and linear parts, rows 3 to 5 four quadratic terms, and
// row 6 the last term of all three channels.
SquareIrradiance PackIrradiance(const float (&red)[9], const float (&green)[9], const float (&blue)[9], float a,
                                float b, float c)
{
    constexpr float c0 = 0.2820765f, c1 = 0.3257139f, c2 = 0.27311942f, c3 = 0.23652834f, c4 = 0.07884278f,
                    c5 = 0.13655971f;
    SquareIrradiance out;
    const float* channels[3] = {red, green, blue};
    for (int k = 0; k < 3; ++k) {
        const float* s = channels[k];
        float* linear = out.rows[k];
        linear[0] = -c1 * b * s[3];
        linear[1] = -c1 * b * s[1];
        linear[2] = c1 * b * s[2];
        // The s[6] basis has the form 3z² - 1. Its constant part is subtracted here and its z²
        // part goes to quadratic[2], which is why c3 is three times c4.
        linear[3] = c0 * a * s[0] - c4 * c * s[6];
        float* quadratic = out.rows[3 + k];
        quadratic[0] = c2 * c * s[4];
        quadratic[1] = -c2 * c * s[5];
        quadratic[2] = c3 * c * s[6];
        quadratic[3] = -c2 * c * s[7];
    }
    out.rows[6][0] = c5 * c * red[8];
    out.rows[6][1] = c5 * c * green[8];
    out.rows[6][2] = c5 * c * blue[8];
    out.rows[6][3] = 1.0f;
    return out;
}

SquareIrradiance SquareLightingTransition::Sample(std::uint64_t now) const
{
    // An end time of 0 marks a change without a transition, which shows its target at once.
    if (m_endTime == 0 || now >= m_endTime)
        return m_to;
    if (now < m_startTime)
        return m_from;
    // The tests above leave start <= now < end, so the divisor is positive and the factor stays
    // below 1. From 1000 to 3000, a time of 1500 gives 0.25.
    return BlendIrradiance(m_from, m_to,
                           static_cast<float>(now - m_startTime) / static_cast<float>(m_endTime - m_startTime));
}

SquareIrradiance BlendIrradiance(const SquareIrradiance& a, const SquareIrradiance& b, float factor)
{
    SquareIrradiance out;
    for (int r = 0; r < 7; ++r)
        for (int k = 0; k < 4; ++k)
            out.rows[r][k] = a.rows[r][k] + (b.rows[r][k] - a.rows[r][k]) * factor;
    return out;
}

void SquareLightingTransition::Start(const SquareIrradiance& value, std::int64_t durationMs, std::uint64_t now)
{
    std::uint64_t end = 0;
    if (durationMs > 0) {
        // Begins at the light shown right now, so a change during a running transition does not
        // jump. It must be read before m_to and m_endTime are overwritten.
        m_from = Sample(now);
        m_startTime = now;
        end = now + static_cast<std::uint64_t>(durationMs);
    }
    m_to = value;
    m_endTime = end;
}

MapSquare::MapSquare(graphics::SceneNode* node, shared_ptr<WorldServices> world, std::uint32_t squareX,
                     std::uint32_t squareZ, shared_ptr<SquareChunkTable> table, SquareLoadStep* step)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::MapSquare), -1),
      m_step(step), m_squareX(squareX), m_squareZ(squareZ), m_chunkTable(std::move(table))
{
    if (m_node) {
        math::AABB box;
        box.min = {0.0f, 0.0f, 0.0f};
        box.max = {32768.0f, 32768.0f, 32768.0f};
        m_node->SetLocalBounds(box);
        m_node->NotifyListeners();
        m_node->MarkDirtyRecursive(graphics::SceneNode::kWorldBoxStale);
    }
    // A duration of 0 makes the default light complete at once.
    m_lighting.Start(PackIrradiance(kDefaultRed, kDefaultGreen, kDefaultBlue, 1.0f, 1.0f, 1.0f), 0, 0);
}

MapSquare::~MapSquare()
{
    m_previousTerrain.reset();
    m_containers.clear();
    m_contentRequest.Reset();
    m_previousContentRequest.Reset();
    m_zones.reset();
    m_terrain.reset();
    m_chunkTable.Reset();
}

std::int32_t MapSquare::Update(const SquareUpdateArgs& args) { return m_step ? m_step->Update(*this, args) : 1; }

void MapSquare::Unload()
{
    if (m_step)
        m_step->Unload(*this);
}

void MapSquare::OnChunkMapChanged(const shared_ptr<SquareChunkTable>& table, std::int32_t mode)
{
    if (m_step)
        m_step->OnChunkMapChanged(*this, table, mode);
    else
        m_chunkTable = table;
}

// Takes ownership, so the terrain is destroyed when the call returns. Its node is detached first,
// while the terrain can still name it.
void MapSquare::DropTerrain(std::unique_ptr<MapSquareTerrain> terrain)
{
    if (!terrain)
        return;
    terrain->ReleaseFromWorld();
    DetachChild(terrain->GetNode());
}

void MapSquare::DetachChild(graphics::SceneNode* node)
{
    if (!node)
        return;
    if (graphics::SceneNode* parent = node->GetParent())
        parent->RemoveChild(node);
    node->MarkDirtyRecursive(0x47);
}

void MapSquare::RetireTerrain()
{
    if (!m_terrain)
        return;
    // The older terrain is dropped before its place is taken, so no more than two terrains are
    // held.
    DropTerrain(std::move(m_previousTerrain));
    m_previousTerrain = std::move(m_terrain);
    m_lightProbesQueued = 0;
}

void MapSquare::RefreshTerrain(std::uint8_t floorBlend)
{
    m_squareDetailStamp = floorBlend;
    RetireTerrain();
    // With the state back at the start, the square loads again while the retired terrain answers
    // height queries.
    SetLoadState(kNothingLoaded);
}

// Returns true for the first call with a given tick and false for repeats, so a caller can limit
// work to once per tick.
bool MapSquare::TakeSceneryTick(std::int32_t tick)
{
    if (m_sceneryTick == tick)
        return false;
    m_sceneryTick = tick;
    return true;
}

void MapSquare::MoveTerrainToPrevious()
{
    if (m_terrain)
        m_previousTerrain = std::move(m_terrain);
}

const LoadResult& MapSquare::GetGroundHeight(std::int32_t& out, std::int32_t level, std::int32_t x, std::int32_t z,
                                             bool useWaterSurface, std::int32_t occupancyType) const
{
    if (m_terrain && m_terrain->IsLoadReady())
        return m_terrain->GetGroundHeight(out, level, x, z, useWaterSurface, occupancyType);
    if (m_previousTerrain && m_previousTerrain->IsLoadReady()) {
        const LoadResult& result = m_previousTerrain->GetGroundHeight(out, level, x, z, useWaterSurface, occupancyType);
        // A height of -1 from the old terrain is reported as pending, because the terrain being
        // loaded may still have an answer.
        return out == -1 ? LoadResult::Pending() : result;
    }
    out = -1;
    return LoadResult::Pending();
}

void MapSquare::AddOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                             std::int32_t depth, std::int16_t first, std::int16_t second)
{
    ChangeOccupancy(level, tileX, tileZ, width, depth, first, second, 1);
}

void MapSquare::RemoveOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                                std::int32_t depth, std::int16_t first, std::int16_t second)
{
    ChangeOccupancy(level, tileX, tileZ, width, depth, first, second, -1);
}

void MapSquare::ChangeOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                                std::int32_t depth, std::int32_t first, std::int32_t second, std::int32_t sign)
{
    // The cast also turns negative levels into large numbers, so one comparison rejects both ends.
    if (!m_terrain || (first == 0 && second == 0) || static_cast<std::uint32_t>(level) > 3)
        return;
    OccupancyGrid& grid = m_terrain->GetOccupancyGrid(level);
    // Offsets below 0 would index before the grid: the rectangle is clipped to the square's tiles.
    const std::int32_t startX = std::max(tileX, 0);
    const std::int32_t startZ = std::max(tileZ, 0);
    // The sum is 64-bit so that a large width cannot overflow. A tileX of -2 with width 5 changes
    // columns 0 to 2.
    const std::int32_t endX = std::min<std::int64_t>(static_cast<std::int64_t>(tileX) + width, kTiles);
    const std::int32_t endZ = std::min<std::int64_t>(static_cast<std::int64_t>(tileZ) + depth, kTiles);
    // The second offset applies only where nothing raises the tile's first value.
    const std::int32_t firstApplied = sign * first;
    // The test uses the unsigned amount, so adding and removing take the same branch. With 3 and
    // 5, adding applies 3 and 0, and removing applies -3 and 0; testing the signed amount would
    // take away a 5 that was never added.
    const std::int32_t secondApplied = first <= 0 ? sign * second : 0;
    for (std::int32_t x = startX; x < endX; ++x) {
        for (std::int32_t z = startZ; z < endZ; ++z) {
            OccupancyCell& cell = grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(z)];
            // The cast wraps instead of clamping, so removing the same amount restores the old
            // count even after it passed the 16-bit range.
            cell.first = static_cast<std::int16_t>(static_cast<std::uint16_t>(cell.first + firstApplied));
            cell.second = static_cast<std::int16_t>(static_cast<std::uint16_t>(cell.second + secondApplied));
        }
    }
}

// Never returns null: positions outside the grid, or any position before the grid exists, get the
// shared empty slot. That slot is reset by the next call, so nothing should be stored in it.
MapSquare::ContainerSlot* MapSquare::GetSceneryCell(std::int32_t tileX, std::int32_t tileZ)
{
    static ContainerSlot nullSlot;
    // A caller's slot from the shared null slot must not keep what an earlier caller stored there.
    nullSlot.reset();
    if (tileX < 0 || tileZ < 0 || m_containers.empty())
        return &nullSlot;
    // A container covers 8 tiles a side with a chunk table and 16 without, so tile 35 falls in
    // column 4 or column 2.
    const std::int32_t cell = m_chunkTable ? 8 : 16;
    const auto column = static_cast<std::size_t>(tileX / cell);
    const auto row = static_cast<std::size_t>(tileZ / cell);
    if (column >= m_containers.size() || row >= m_containers[column].size())
        return &nullSlot;
    return &m_containers[column][row];
}

void MapSquare::CreateContainerGrid()
{
    // Either count spans 64 tiles: 8 containers of 8 or 4 of 16. GetSceneryCell derives its cell
    // size from the same pointer, so the grid must be created again when a chunk table appears or
    // goes away.
    const std::size_t count = m_chunkTable ? 8 : 4;
    m_containers.clear();
    m_containers.resize(count);
    for (auto& column : m_containers)
        column.resize(count);
    m_containersCreated = 1;
}

}  // namespace kor::game

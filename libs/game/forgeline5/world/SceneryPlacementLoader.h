#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/LocationChange.h"

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace kor {
class Kx5Client;
}
namespace kor::config {
class DefinitionManager;
}

namespace kor::game {

class SquareChunkTable;
class WorldTileFlags;

// The placement files of a square's group in archive 5: file 0 (primary) and file 1.
inline constexpr std::uint32_t kPrimaryPlacementFile = 0;
inline constexpr std::uint32_t kSecondaryPlacementFile = 1;

// The scenery definitions placements resolve to, with their footprint test. Main thread.
class SceneryDefinitionSource {
public:
    virtual ~SceneryDefinitionSource() = default;
    // Ready with out set, Pending while the definition is on its way, Failed when there is none.
    virtual const LoadResult& Find(shared_ptr<const SceneryPlacementDefinition>& out, std::int32_t id) = 0;
    // The definition's footprint test at the placement's world tile over the tile flags.
    virtual std::uint8_t TestFootprint(const SceneryPlacement&, const WorldTileFlags*, std::int32_t /*worldX*/,
                                       std::int32_t /*worldZ*/)
    {
        return 0;
    }
};

// The scenery list (config type 6) of a definition manager, asked only in its running state
// (Pending before, Failed without a manager or the list). Each definition's placement data is made once.
class LocDefinitionSource final : public SceneryDefinitionSource {
public:
    explicit LocDefinitionSource(config::DefinitionManager* manager) : m_manager(manager) {}
    const LoadResult& Find(shared_ptr<const SceneryPlacementDefinition>& out, std::int32_t id) override;
    void SetManager(config::DefinitionManager* manager)
    {
        m_manager = manager;
        m_made.clear();
    }

private:
    config::DefinitionManager* m_manager;
    std::map<std::int32_t, shared_ptr<const SceneryPlacementDefinition>> m_made;
};

// The definition placements take when theirs cannot be found (one shared record).
const shared_ptr<const SceneryPlacementDefinition>& EmptySceneryDefinition();

// The scenery placements of one square, read from its placement files (for a square shown from
// chunks of other squares, from each source square's files, each chunk's placements turned and
// moved into place). Load is one resumable step of the square's loading: false while a file or a
// definition is on its way, keeping what it has read. Main thread.
class SceneryPlacementLoader {
public:
    // table: the square's chunk table when it is shown from a region map, else null.
    SceneryPlacementLoader(std::int32_t squareX, std::int32_t squareZ, shared_ptr<SquareChunkTable> table);

    bool Load(std::vector<shared_ptr<SceneryPlacement>>& output, Kx5Client& content,
              SceneryDefinitionSource& definitions, const WorldTileFlags* tileFlags);
    // Files 0 and 1 of square (x, z): Pending while either is on its way, else both decoded into
    // placements (a failed or missing file adds nothing).
    const LoadResult& LoadSource(std::vector<shared_ptr<SceneryPlacement>>& placements, Kx5Client& content,
                                 std::int32_t sourceX, std::int32_t sourceZ);
    // Decodes one placement file into placements; a truncated file keeps the placements read before
    // the cut, levels of 4 or more are dropped.
    void DecodeFile(std::vector<shared_ptr<SceneryPlacement>>& placements, std::span<const std::uint8_t> bytes,
                    bool primary);

    bool IsDone() const { return m_done != 0; }
    // Placements dropped for a level of 4 or more, files cut short.
    std::uint32_t GetDroppedLevels() const { return m_droppedLevels; }
    std::uint32_t GetTruncatedFiles() const { return m_truncatedFiles; }

    // Where a chunk turned r quarter turns moves the tile (t, u) of an object sizeX x sizeZ (already
    // swapped for odd rotations of the object).
    static void RotateInChunk(std::int32_t& t, std::int32_t& u, std::int32_t r, std::int32_t sizeX,
                              std::int32_t sizeZ);
    // The wall table's index of a tile of a source square (levels 0..3).
    static std::size_t WallIndex(std::int32_t level, std::int32_t x, std::int32_t z)
    {
        return static_cast<std::size_t>(level << 12 | x << 6 | z);
    }

private:
    bool IsUnderBridge(const WorldTileFlags* flags, std::int32_t worldX, std::int32_t worldZ) const;
    void Assemble(std::vector<shared_ptr<SceneryPlacement>>& output, const WorldTileFlags* tileFlags);

    std::uint8_t m_decoded = 0;
    shared_ptr<SquareChunkTable> m_chunkSources;
    std::int32_t m_squareX;
    std::int32_t m_squareZ;
    std::uint8_t m_done = 0;
    std::vector<std::vector<shared_ptr<SceneryPlacement>>> m_sources;
    std::vector<std::uint8_t> m_sourceRead;
    // The first wall on each tile of the source being read (held by the source's placements).
    std::vector<const SceneryPlacement*> m_wallsByTile;
    std::vector<shared_ptr<SceneryPlacement>> m_decorations;
    // Each decoration read so far with the first wall on its tile in its own source (or none); the
    // walls are held by the sources until the step completes.
    std::vector<std::pair<shared_ptr<SceneryPlacement>, const SceneryPlacement*>> m_wallPairs;
    std::uint32_t m_droppedLevels = 0;
    std::uint32_t m_truncatedFiles = 0;
};

}  // namespace kor::game

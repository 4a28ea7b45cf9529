/*
 * Turns the placement files of a map square into a list of scenery placements. Load is called
 * repeatedly until it returns true: it first decodes the files of every source square, then
 * resolves each placement's definition, then applies wall offsets and footprint tests, and only
 * then writes the output. A square without a chunk table is its own single source, while one with
 * a table is put together by Assemble from rotated 8 by 8 tile chunks. Progress is held in members
 * between calls, so finished work is not repeated.
 */
#include "game/forgeline5/world/SceneryPlacementLoader.h"

#include "content/kx5/Kx5Client.h"
#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/net/ScheduledReader.h"
#include "game/forgeline5/world/SquareChunkTable.h"
#include "game/forgeline5/world/SquareEnvironmentLoader.h"

#include <atomic>
#include <string>

namespace kor::game {
namespace {

constexpr std::int32_t kLocTypeList = 6;
// Valid levels are 0 to 3; DecodeFile drops placements above them, and the wall table is sized by
// this count.
constexpr std::int32_t kPlacementLevels = 4;

// One short smart: a byte below 0x80, else two bytes less 0x8000. Reads nothing once the reader failed.
std::int32_t ReadPlacementSmart(io::ByteReader& reader)
{
    if (reader.Remaining() == 0) {
        reader.ReadUInt8();  // fails the reader
        return 0;
    }
    // Looks at the byte without consuming it, which is why an empty reader has to be handled
    // first. A two-byte value of 0x8105 yields 261, and the largest result is 0x7FFF.
    const std::uint8_t first = reader.Data()[reader.Position()];
    if (first < 0x80)
        return reader.ReadUInt8();
    return static_cast<std::int32_t>(reader.ReadUInt16()) - 0x8000;
}

bool IsWallShape(std::uint8_t shape) { return shape <= 3 || shape == 9 || shape == 23; }
bool TakesWallOffset(std::uint8_t shape) { return shape == 5 || shape == 6 || shape == 8; }

// The caller owns the flag, so each kind of problem is reported once in total, not once per
// square.
void LogPlacementProblemOnce(std::atomic<bool>& logged, const std::string& text)
{
    if (!logged.exchange(true))
        core::Logger::Get().Write(text, kLogWarning);
}

shared_ptr<SceneryPlacement> CopyPlacement(const SceneryPlacement& from)
{
    return ObjectPool<SceneryPlacement>::MakeShared(from);
}

// The placements of a file take their pool's slots a run at a time, one hold of the pool's lock per
// run rather than per placement; the slots left over go back when the file is read.
class PlacementSlotRun {
public:
    PlacementSlotRun() = default;
    // Two copies would hand the same slots back twice.
    PlacementSlotRun(const PlacementSlotRun&) = delete;
    PlacementSlotRun& operator=(const PlacementSlotRun&) = delete;
    ~PlacementSlotRun()
    {
        // Only slots from m_next up to m_count are still unused; earlier ones already belong to
        // placements.
        for (; m_next < m_count; ++m_next)
            Pool().ReturnSlot(m_slots[m_next]);
    }

    // A new placement (a copy of from when given); empty only when the pool can hold no more.
    shared_ptr<SceneryPlacement> Make(const SceneryPlacement* from = nullptr)
    {
        if (m_next == m_count) {
            m_next = 0;
            // The pool may give fewer than a full run. With none, both counters are 0 and the next
            // call asks the pool again.
            m_count = Pool().TakeSlots(m_slots, kRun);
            if (m_count == 0)
                return {};
        }
        // The index moves on before construction, so the destructor will not return a slot that is
        // in use.
        void* slot = m_slots[m_next++];
        return from ? Pool().CreateInSlot(slot, *from) : Pool().CreateInSlot(slot);
    }

private:
    static constexpr std::size_t kRun = 64;
    static ObjectPool<SceneryPlacement>& Pool() { return ObjectPool<SceneryPlacement>::GetBlockList(); }

    void* m_slots[kRun] = {};
    std::size_t m_count = 0;
    std::size_t m_next = 0;
};

}  // namespace

const shared_ptr<const SceneryPlacementDefinition>& EmptySceneryDefinition()
{
    // One shared instance stands in for definitions that can't be had, so later steps can
    // dereference a placement's definition without a null test.
    static const shared_ptr<const SceneryPlacementDefinition> empty = MakeShared<SceneryPlacementDefinition>();
    return empty;
}

const LoadResult& LocDefinitionSource::Find(shared_ptr<const SceneryPlacementDefinition>& out, std::int32_t id)
{
    if (!m_manager)
        return LoadResult::Failed();
    if (m_manager->GetState() != config::DefinitionManager::kLoaded)
        return LoadResult::Pending();
    // Each id is converted once, and its placements then share the same definition object.
    if (auto made = m_made.find(id); made != m_made.end()) {
        out = made->second;
        return LoadResult::Ready();
    }
    auto* list = dynamic_cast<config::LocTypeList*>(m_manager->GetList(kLocTypeList));
    if (!list || id < 0)
        return LoadResult::Failed();
    const LoadResult* status = &LoadResult::Ready();
    const shared_ptr<config::LocType>& type = list->Get(id, &status);
    // A missing type is Pending only while its data is still on the way; otherwise it is Failed,
    // and Load then uses the empty definition. Nothing is written to out in either case.
    if (!type)
        return status->IsPending() ? LoadResult::Pending() : LoadResult::Failed();
    auto definition = MakeShared<SceneryPlacementDefinition>();
    if (!definition)
        return LoadResult::Pending();
    definition->sizeX = type->sizeX;
    definition->sizeZ = type->sizeZ;
    definition->contourMode = type->contourMode;
    definition->decorationOffset = type->decorOffset;
    out = definition;
    m_made.emplace(id, std::move(definition));
    return LoadResult::Ready();
}

SceneryPlacementLoader::SceneryPlacementLoader(std::int32_t squareX, std::int32_t squareZ,
                                               shared_ptr<SquareChunkTable> table)
    : m_chunkSources(std::move(table)), m_squareX(squareX), m_squareZ(squareZ)
{
}

// A file is a list of ids, each followed by its list of positions. Both are stored as increases
// over the previous value and both lists end with a zero. Files of one source square share
// m_wallsByTile, which Load clears between squares.
void SceneryPlacementLoader::DecodeFile(std::vector<shared_ptr<SceneryPlacement>>& placements,
                                        std::span<const std::uint8_t> bytes, bool primary)
{
    static std::atomic<bool> loggedLevel{false};
    io::ByteReader reader(bytes);
    PlacementSlotRun slots;
    // Room for 4 levels of 64 by 64 tiles, 16384 entries. At an unchanged size this keeps the
    // walls found in the square's previous file.
    m_wallsByTile.resize(static_cast<std::size_t>(kPlacementLevels) << 12);
    // Starting at -1 lets a first increase of 1 mean id 0.
    std::int32_t id = -1;
    for (;;) {
        std::int32_t total = 0;
        std::int32_t step = 0;
        // A step of 0x7FFF means that more follows, so 0x7FFF and then 5 adds up to 32772.
        do {
            step = ReadPlacementSmart(reader);
            total += step;
        } while (step == 0x7FFF && !reader.HasFailed());
        if (reader.HasFailed() || total == 0)
            break;
        id += total;
        std::int32_t packed = 0;
        for (;;) {
            const std::int32_t delta = ReadPlacementSmart(reader);
            if (reader.HasFailed() || delta == 0)
                break;
            // One is taken off because zero ends the list: a delta of 1 puts another placement of
            // this id at the same position.
            packed += delta - 1;
            const std::uint8_t attributes = reader.ReadUInt8();
            PlacementTransform transform;
            // The identity transform: no rotation, no translation and a scale of one. It stays in
            // place when the attribute byte has no 0x80 bit.
            transform.rows = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
            if (attributes & 0x80) {
                net::Transform read;
                net::ReadTransform(read, reader);
                // Negating translation y together with rotation components 0 and 2 mirrors the
                // stored transform in y.
                transform.rows = {-read.rotation[0],   read.rotation[1], -read.rotation[2], read.rotation[3],
                                  read.translation[0], -read.translation[1], read.translation[2], 0.0f,
                                  read.scale[0],       read.scale[1],    read.scale[2],     0.0f};
            }
            if (reader.HasFailed())
                break;
            const std::int32_t level = packed >> 12;
            // The attributes and any transform are already consumed here, so skipping the
            // placement leaves the reader at the next delta.
            if (level >= kPlacementLevels) {
                ++m_droppedLevels;
                LogPlacementProblemOnce(loggedLevel, "scenery placements of square (" + std::to_string(m_squareX) +
                                                         ", " + std::to_string(m_squareZ) + "): level " +
                                                         std::to_string(level) + " dropped");
                continue;
            }
            shared_ptr<SceneryPlacement> made = slots.Make();
            if (!made)
                continue;
            SceneryPlacement& placement = *made;
            placement.locationId = id;
            // The position holds z in bits 0 to 5, x in bits 6 to 11 and the level above them:
            // 4293 is level 1, x 3, z 5.
            placement.tileZ = packed & 0x3F;
            placement.tileX = (packed >> 6) & 0x3F;
            placement.level = level;
            // Bits 0 and 1 are the rotation and bits 2 to 6 the shape, so 0x29 is shape 10 with
            // rotation 1.
            placement.rotation = attributes & 3;
            placement.shape = (attributes >> 2) & 0x1F;
            placement.transform = transform;
            placement.hasTransform = (attributes & 0x80) != 0;
            placement.primary = primary ? 1 : 0;
            placement.isWallCorner = placement.shape == 2 ? 1 : 0;
            placement.isDiagonalDecoration = placement.shape == 8 ? 1 : 0;
            if (IsWallShape(placement.shape)) {
                const SceneryPlacement*& wall = m_wallsByTile[WallIndex(level, placement.tileX, placement.tileZ)];
                // The first wall on a tile is kept. The raw pointer stays valid because the
                // placement itself is stored in placements below.
                if (!wall)
                    wall = made.Get();
            }
            // Has to happen before made is moved into the list.
            if (TakesWallOffset(placement.shape))
                m_decorations.push_back(made);
            if (placement.shape == 2 || placement.shape == 8) {
                // Shapes 2 and 8 are stored once but need two pieces. The second piece of shape 2
                // is a 23 turned one quarter further, so rotation 3 becomes 0; that of shape 8 is
                // a 24 turned by half.
                SceneryPlacement other = placement;
                other.shape = placement.shape == 2 ? 23 : 24;
                other.rotation = static_cast<std::uint8_t>((placement.rotation + (placement.shape == 2 ? 1 : 2)) & 3);
                placements.push_back(std::move(made));
                if (shared_ptr<SceneryPlacement> copy = slots.Make(&other))
                    placements.push_back(std::move(copy));
            } else {
                placements.push_back(std::move(made));
            }
        }
        if (reader.HasFailed())
            break;
    }
    // Placements read before the cut stay in the list; the file is only counted and logged.
    if (reader.HasFailed()) {
        static std::atomic<bool> loggedCut{false};
        ++m_truncatedFiles;
        LogPlacementProblemOnce(loggedCut, "scenery placements of square (" + std::to_string(m_squareX) + ", " +
                                               std::to_string(m_squareZ) + "): a placement file ends early");
    }
}

const LoadResult& SceneryPlacementLoader::LoadSource(std::vector<shared_ptr<SceneryPlacement>>& placements,
                                                     Kx5Client& content, std::int32_t sourceX, std::int32_t sourceZ)
{
    const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kSquareArchive);
    // Emptied first, so trying a source again can't list its placements twice.
    placements.clear();
    // A source outside the 128 by 128 map, or a missing archive, counts as an empty square and not
    // as an error.
    if (!archive || sourceX < 0 || sourceZ < 0 || sourceX >= 128 || sourceZ >= 128)
        return LoadResult::Ready();
    // Square (50, 51) is group 51 * 128 + 50 = 6578.
    const auto group = static_cast<std::uint32_t>(sourceZ) << 7 | static_cast<std::uint32_t>(sourceX);
    Kx5BufferRef files[2];
    const LoadResult* results[2];
    for (std::uint32_t file = 0; file < 2; ++file)
        results[file] = &content.GetGroup(files[file], *archive, group, file, 1, 1, false, false);
    // Nothing is decoded until both files have settled, so a square is never half filled. A file
    // that failed or is empty is skipped and the other still counts.
    if (results[0]->IsPending() || results[1]->IsPending())
        return LoadResult::Pending();
    for (std::uint32_t file = 0; file < 2; ++file)
        if (results[file]->IsReady() && files[file] && !files[file]->IsEmpty())
            DecodeFile(placements, {files[file]->Data(), files[file]->Size()}, file == kPrimaryPlacementFile);
    return LoadResult::Ready();
}

bool SceneryPlacementLoader::IsUnderBridge(const WorldTileFlags* flags, std::int32_t worldX,
                                           std::int32_t worldZ) const
{
    if (!flags)
        return false;
    // The flag is read from level 1 whatever level the placement is on; -1 means there are no
    // flags for the tile.
    const std::int32_t value = flags->GetTileFlags(1, worldX, worldZ);
    return value != -1 && (value & WorldTileFlags::kBridge) != 0;
}

// Turns the low corner of a footprint by r quarter turns inside an 8 by 8 chunk. The size is
// subtracted so that the result is again the low corner: a 2 by 1 footprint at (1, 3) turned once
// lands at (3, 5). A footprint that overhangs the chunk can give a negative coordinate, which
// Assemble checks for.
void SceneryPlacementLoader::RotateInChunk(std::int32_t& t, std::int32_t& u, std::int32_t r, std::int32_t sizeX,
                                           std::int32_t sizeZ)
{
    const std::int32_t t0 = t;
    const std::int32_t u0 = u;
    switch (r & 3) {
    case 1:
        t = u0;
        u = 8 - sizeX - t0;
        break;
    case 2:
        t = 8 - sizeX - t0;
        u = 8 - sizeZ - u0;
        break;
    case 3:
        t = 8 - sizeZ - u0;
        u = t0;
        break;
    default:
        break;
    }
}

bool SceneryPlacementLoader::Load(std::vector<shared_ptr<SceneryPlacement>>& output, Kx5Client& content,
                                  SceneryDefinitionSource& definitions, const WorldTileFlags* tileFlags)
{
    // Once done, further calls return true and leave output alone.
    if (m_done)
        return true;
    if (!m_decoded) {
        const std::size_t count = m_chunkSources ? m_chunkSources->GetSources().size() : 1;
        m_sources.resize(count);
        m_sourceRead.resize(count, 0);
        bool pending = false;
        for (std::size_t i = 0; i < count; ++i) {
            // Sources read in an earlier call are kept; only those still pending are asked for
            // again.
            if (m_sourceRead[i])
                continue;
            const SquarePosition source =
                m_chunkSources ? m_chunkSources->GetSources()[i] : SquarePosition{m_squareX, m_squareZ};
            // Cleared for each source, so a decoration can't pair with a wall from another square.
            m_wallsByTile.assign(static_cast<std::size_t>(kPlacementLevels) << 12, nullptr);
            const std::size_t firstDecoration = m_decorations.size();
            if (LoadSource(m_sources[i], content, source.x, source.z).IsPending()) {
                m_decorations.resize(firstDecoration);
                pending = true;
                continue;
            }
            m_sourceRead[i] = 1;
            // A decoration takes the offset of the wall on its tile in its own source square: the
            // wall is remembered now (its definition is known only later).
            for (std::size_t d = firstDecoration; d < m_decorations.size(); ++d) {
                const SceneryPlacement& decoration = *m_decorations[d];
                m_wallPairs.emplace_back(m_decorations[d],
                                         m_wallsByTile[WallIndex(decoration.level, decoration.tileX, decoration.tileZ)]);
            }
            m_decorations.resize(firstDecoration);
        }
        // Frees the table between calls; the assign above rebuilds it for the next source.
        m_wallsByTile.clear();
        m_wallsByTile.shrink_to_fit();
        if (pending)
            return false;
        m_decoded = 1;
    }

    // The loop goes on after a pending definition, so one pass asks for all that are unresolved. A
    // resolved placement is skipped next time.
    bool missing = false;
    for (auto& source : m_sources) {
        for (const shared_ptr<SceneryPlacement>& placement : source) {
            if (placement->definition)
                continue;
            shared_ptr<const SceneryPlacementDefinition> found;
            const LoadResult& result = definitions.Find(found, placement->locationId);
            if (result.IsPending())
                missing = true;
            else
                placement->definition = result.IsReady() && found ? found : EmptySceneryDefinition();
        }
    }
    if (missing)
        return false;

    // Must wait until every definition is set, because the wall's definition is dereferenced here.
    for (const auto& [decoration, wall] : m_wallPairs)
        if (wall)
            decoration->wallOffset = wall->definition->decorationOffset;
    m_wallPairs.clear();

    const std::int32_t baseX = m_squareX * 64;
    const std::int32_t baseZ = m_squareZ * 64;
    // Footprints are tested where each placement stands in its own square.
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        const SquarePosition source =
            m_chunkSources ? m_chunkSources->GetSources()[i] : SquarePosition{m_squareX, m_squareZ};
        // Done before Assemble, whose copies carry the result along, and before a bridge lowers
        // any level.
        for (const shared_ptr<SceneryPlacement>& placement : m_sources[i])
            placement->footprintResult = definitions.TestFootprint(
                *placement, tileFlags, placement->tileX + source.x * 64, placement->tileZ + source.z * 64);
    }

    if (m_chunkSources) {
        Assemble(output, tileFlags);
    } else {
        output = std::move(m_sources[0]);
        for (const shared_ptr<SceneryPlacement>& placement : output)
            if (IsUnderBridge(tileFlags, placement->tileX + baseX, placement->tileZ + baseZ))
                --placement->level;
    }
    // The source lists can go now: output shares the placements it needs, and Assemble made its
    // own copies.
    m_done = 1;
    m_sources.clear();
    m_sources.shrink_to_fit();
    return true;
}

// Fills each of the 8 by 8 chunks per level from the source chunk the table names, and appends to
// output. The table counts chunks from 1, while tile offsets start at 0.
void SceneryPlacementLoader::Assemble(std::vector<shared_ptr<SceneryPlacement>>& output,
                                      const WorldTileFlags* tileFlags)
{
    const std::int32_t baseX = m_squareX * 64;
    const std::int32_t baseZ = m_squareZ * 64;
    for (std::int32_t level = 0; level < kPlacementLevels; ++level) {
        for (std::int32_t i = 1; i <= 8; ++i) {
            for (std::int32_t j = 1; j <= 8; ++j) {
                const ChunkSource* chunk = m_chunkSources->Find(level, i, j);
                if (!chunk || chunk->IsEmpty() || chunk->sourceIndex < 0 ||
                    static_cast<std::size_t>(chunk->sourceIndex) >= m_sources.size())
                    continue;
                const std::int32_t ox = (i - 1) * 8;
                const std::int32_t oz = (j - 1) * 8;
                // The low three bits pick the chunk within its source square.
                const std::int32_t cx = chunk->chunkX & 7;
                const std::int32_t cz = chunk->chunkZ & 7;
                for (const shared_ptr<SceneryPlacement>& from : m_sources[static_cast<std::size_t>(chunk->sourceIndex)]) {
                    if (from->level != chunk->level || from->tileX < 8 * cx || from->tileX > 8 * cx + 7 ||
                        from->tileZ < 8 * cz || from->tileZ > 8 * cz + 7)
                        continue;
                    std::int32_t t = from->tileX & 7;
                    std::int32_t u = from->tileZ & 7;
                    const SceneryPlacementDefinition& definition = *from->definition;
                    // An odd rotation swaps the footprint's sides, so a 2 by 1 object covers 1 by
                    // 2 tiles before the chunk is turned.
                    const bool odd = (from->rotation & 1) != 0;
                    RotateInChunk(t, u, chunk->rotation, odd ? definition.sizeZ : definition.sizeX,
                                  odd ? definition.sizeX : definition.sizeZ);
                    // Shapes 10 and 11 are kept even if the turned corner falls outside the chunk;
                    // other shapes are dropped there.
                    if (from->shape != 10 && from->shape != 11 && (t < 0 || t > 7 || u < 0 || u > 7))
                        continue;
                    // A copy is needed because several chunks may draw on the same source
                    // placement, each with its own position and rotation.
                    shared_ptr<SceneryPlacement> copy = CopyPlacement(*from);
                    if (!copy)
                        continue;
                    // The bridge test uses the destination tile, not the tile in the source
                    // square.
                    copy->level = IsUnderBridge(tileFlags, ox + t + baseX, oz + u + baseZ) ? level - 1 : level;
                    copy->tileX = ox + t;
                    copy->tileZ = oz + u;
                    // Quarter turns add up and wrap: 3 and 2 give 1.
                    copy->rotation = static_cast<std::uint8_t>((chunk->rotation + from->rotation) & 3);
                    output.push_back(std::move(copy));
                }
            }
        }
    }
}

}  // namespace kor::game

/*
 * Gives map squares their environment settings, read from the square archive. An ordinary square
 * gets one record, while a square built from a region map gets one per chunk, taken from the
 * chunk's source square. All source files are fetched before the square is changed, so a pending
 * file leaves it as it was and a later call can try again.
 */
#include "game/forgeline5/world/SquareEnvironmentLoader.h"

#include "content/kx5/Kx5Client.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/world/FramePreparation.h"
#include "game/forgeline5/world/World.h"

#include <map>

namespace kor::game {
namespace {

// Callers cast coordinates to unsigned, so a negative one also fails this limit and gets the
// default record.
constexpr std::uint32_t kSquareLimit = 128;

// Ready with the record of a source square (the default one without a file); Pending while the
// file is on its way.
const LoadResult& FetchRecord(Kx5Client& content, std::uint32_t x, std::uint32_t z,
                              shared_ptr<EnvironmentSettings>& out)
{
    // Set first, so an early return, a failed file or a record that can't be parsed still leaves
    // the default environment.
    out = DefaultEnvironment();
    const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kSquareArchive);
    if (!archive || x >= kSquareLimit || z >= kSquareLimit)
        return LoadResult::Ready();
    Kx5BufferRef file;
    const LoadResult& result = content.GetGroup(file, *archive, z << 7 | x, kAreaEnvironmentFile, 1, 1, false, false);
    if (result.IsPending())
        return result;
    if (result.IsReady() && file && !file->IsEmpty()) {
        io::ByteReader reader(file->Data(), file->Size());
        shared_ptr<EnvironmentSettings> record = MakeShared<EnvironmentSettings>(reader);
        if (!reader.HasFailed())
            out = std::move(record);
    }
    return LoadResult::Ready();
}

}  // namespace

const LoadResult& LoadSquareEnvironment(Kx5Client& content, MapSquare& square)
{
    const shared_ptr<SquareChunkTable>& table = square.GetChunkTable();
    if (!table || !table->IsFromRegionMap()) {
        shared_ptr<EnvironmentSettings> record;
        const LoadResult& result = FetchRecord(content, square.GetSquareX(), square.GetSquareZ(), record);
        // While the file is pending the square stays untouched.
        if (result.IsReady())
            square.GetEnvironment().SetWhole(std::move(record));
        return result;
    }
    // Every source square's file first, so a pending one leaves the square without data.
    std::map<std::pair<std::int32_t, std::int32_t>, shared_ptr<EnvironmentSettings>> sources;
    for (std::int32_t level = 0; level < SquareEnvironment::kLevels; ++level) {
        for (std::int32_t i = 1; i <= SquareEnvironment::kChunks; ++i) {
            for (std::int32_t j = 1; j <= SquareEnvironment::kChunks; ++j) {
                const ChunkSource* entry = table->Find(level, i, j);
                if (!entry || entry->IsEmpty())
                    continue;
                // Eight chunks make a square, so chunk 403 belongs to square 50.
                const std::pair<std::int32_t, std::int32_t> source{entry->chunkX >> 3, entry->chunkZ >> 3};
                // Many chunks can share a source square; its file is fetched and parsed once.
                if (sources.count(source))
                    continue;
                shared_ptr<EnvironmentSettings> record;
                const LoadResult& result = FetchRecord(content, static_cast<std::uint32_t>(source.first),
                                                       static_cast<std::uint32_t>(source.second), record);
                if (!result.IsReady())
                    return result;
                sources.emplace(source, std::move(record));
            }
        }
    }
    SquareEnvironment& environment = square.GetEnvironment();
    // Only now, with every record at hand, is the old environment dropped.
    environment.Clear();
    for (std::int32_t level = 0; level < SquareEnvironment::kLevels; ++level) {
        for (std::int32_t i = 1; i <= SquareEnvironment::kChunks; ++i) {
            for (std::int32_t j = 1; j <= SquareEnvironment::kChunks; ++j) {
                const ChunkSource* entry = table->Find(level, i, j);
                // Chunks without a source get the default record, so no table entry is left empty.
                shared_ptr<EnvironmentSettings> record = DefaultEnvironment();
                if (entry && !entry->IsEmpty())
                    record = sources[{entry->chunkX >> 3, entry->chunkZ >> 3}];
                // The chunk table counts from 1 and the environment from 0.
                environment.SetChunk(level, i - 1, j - 1, std::move(record));
            }
        }
    }
    return LoadResult::Ready();
}

void LoadSquareEnvironments(Kx5Client& content, World& world)
{
    world.ForEachLoadedSquare([&content](SquareSlot& slot) {
        // The result is not needed: a square that is still pending has no data yet, so the next
        // call picks it up again.
        if (!slot.square->GetEnvironment().HasData())
            LoadSquareEnvironment(content, *slot.square);
    });
}

}  // namespace kor::game

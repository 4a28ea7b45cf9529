/*
 * Answers world-loading calls from tables that a test fills in and logs what was asked. The square
 * step looks up a code per square and, for code 0, sees to its terrain and moves the square to its
 * target state. Both Record methods also copy the call to a shared log when one is set, which
 * gives one order across the step and the renderer side. Substitution tables are made by encoding
 * squares and chunks and decoding the bytes again.
 */
#include "game/forgeline5/world/testing/WorldFakes.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/world/scene/SceneNode.h"

namespace kor::game::testing {
namespace {

std::string Where(const MapSquare& square)
{
    return std::to_string(square.GetSquareX()) + "," + std::to_string(square.GetSquareZ());
}

}  // namespace

std::int32_t ScriptedSquareStep::Update(MapSquare& square, const SquareUpdateArgs& args)
{
    Record("update " + Where(square));
    updates.push_back(args);
    const auto it = codes.find({static_cast<std::int32_t>(square.GetSquareX()), static_cast<std::int32_t>(square.GetSquareZ())});
    const std::int32_t code = it != codes.end() ? it->second : defaultCode;
    // A non-zero code leaves terrain and load state as they were, though the call and its
    // arguments are already recorded.
    if (code != 0)
        return code;
    const bool terrainWanted =
        buildTerrain && !withoutTerrain.count({static_cast<std::int32_t>(square.GetSquareX()),
                                               static_cast<std::int32_t>(square.GetSquareZ())});
    // A square that already has a terrain keeps it, so repeated updates do not replace it.
    if (terrainWanted && !square.GetTerrain() && makeTerrain) {
        std::unique_ptr<MapSquareTerrain> terrain = makeTerrain(square);
        terrain->SetLoadState(0);
        terrain->SetTargetLoadState(0);
        square.SetTerrain(std::move(terrain));
    } else if (terrainWanted && !square.GetTerrain()) {
        auto terrain = std::make_unique<ScriptedTerrain>(graphics::SceneNode::Create(0), square.GetOwnerWorld());
        // These heights replace the -1 defaults, for which ScriptedTerrain answers Pending.
        for (std::int32_t level = 0; level < 4; ++level)
            terrain->heights[level] = 100 * (level + 1);
        terrain->SetLoadState(0);
        terrain->SetTargetLoadState(0);
        square.SetTerrain(std::move(terrain));
    }
    square.SetLoadState(square.GetTargetLoadState());
    return 0;
}

void ScriptedSquareStep::Record(std::string call)
{
    // The shared log is written first, because the move below gives the string away.
    if (sharedLog)
        sharedLog->push_back(call);
    calls.push_back(std::move(call));
}

void RecordingRendererSide::Record(std::string call)
{
    if (sharedLog)
        sharedLog->push_back(call);
    calls.push_back(std::move(call));
}

void ScriptedSquareStep::Unload(MapSquare& square) { Record("unload " + Where(square)); }

void ScriptedSquareStep::OnChunkMapChanged(MapSquare& square, const shared_ptr<SquareChunkTable>& table,
                                           std::int32_t mode)
{
    Record("chunks " + Where(square) + " " + std::to_string(mode));
    square.SetChunkTable(table);
}

void RecordingRendererSide::QueueSquareLightProbes(std::uint8_t x, std::uint8_t z)
{
    Record("probe " + std::to_string(x) + "," + std::to_string(z));
}

const LoadResult& FakeZoneSource::GetSquare(shared_ptr<config::SquareZoneRecord>& out, std::uint32_t x,
                                            std::uint32_t z)
{
    ++asked;
    // Cleared first, so that a Pending or Failed answer cannot leave the caller's earlier record
    // in place.
    out.Reset();
    const auto it = squares.find({static_cast<std::int32_t>(x), static_cast<std::int32_t>(z)});
    if (it == squares.end())
        return LoadResult::Failed();
    if (it->second.first->IsReady())
        out = it->second.second;
    return *it->second.first;
}

void FakeZoneSource::SetReady(std::int32_t x, std::int32_t z, std::int32_t zone, std::int32_t whole)
{
    auto record = MakeShared<config::SquareZoneRecord>();
    record->entries.fill(zone);
    // Must follow the fill, which would overwrite the whole-square id.
    record->entries[config::SquareZoneRecord::kZones] = whole;
    squares[{x, z}] = {&LoadResult::Ready(), record};
}

void FakeZoneSource::SetResult(std::int32_t x, std::int32_t z, const LoadResult& result)
{
    // Only the address is kept, so result must outlive its entry; a Ready result set here comes
    // with a null record.
    squares[{x, z}] = {&result, {}};
}

shared_ptr<RegionChunkMap> MakeSubstitutionTable(std::uint32_t key, const std::vector<SubstituteSquare>& squares,
                                                 const std::vector<ChunkOverride>& chunks)
{
    auto table = ObjectPool<RegionChunkMap>::MakeShared(nullptr, 0);
    const std::vector<std::uint8_t> bytes = EncodeSubstitutionTable(key, squares, chunks);
    io::ByteReader reader(bytes.data(), bytes.size());
    table->DecodeAll(reader);
    return table;
}

}  // namespace kor::game::testing

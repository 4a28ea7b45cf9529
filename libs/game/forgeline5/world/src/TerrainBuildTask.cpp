/*
 * Gathers what a terrain build needs before the build itself can run: terrain files, the floor
 * definitions their tiles name, and the material records of the textures those floors use. Prepare
 * is a resumable sequence that returns pending until each stage is done, and it publishes the
 * input only at the end. Material registration runs on the render side and hands its results back
 * through a shared Registration object. After the build, Finish attaches the registered material
 * sets to the finished levels.
 */
#include "game/forgeline5/world/TerrainBuildTask.h"

#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/Kx5Client.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"

#include <algorithm>

namespace kor::game {
namespace {

// Keeps the list ascending and free of duplicates: adding 5 to {3, 8} gives {3, 5, 8}, and adding
// it again changes nothing. Collecting the same file twice is therefore harmless.
void InsertSorted(std::vector<std::int32_t>& set, std::int32_t id)
{
    const auto at = std::lower_bound(set.begin(), set.end(), id);
    if (at == set.end() || *at != id)
        set.insert(at, id);
}

TerrainFloorDefinition FromUnderlay(const config::FloorUnderlayType& type)
{
    TerrainFloorDefinition out;
    out.id = type.GetId();
    out.texture = type.textureId;
    out.scale = type.scale;
    return out;
}

TerrainFloorDefinition FromOverlay(const config::FloorOverlayType& type)
{
    TerrainFloorDefinition out;
    out.id = type.GetId();
    out.texture = type.textureId;
    out.scale = type.scale;
    out.colour = static_cast<std::uint32_t>(type.colour);
    out.materialValue = type.settingE1;
    out.ownBlend = type.flagF ? 1 : 0;
    return out;
}

// One kind of floor definitions for every level's ids: true once each is present or known absent
// (absent ids count as none, logged once per task).
template <class Def, class Convert>
bool ResolveKind(config::DefinitionManager& manager, std::int32_t type,
                 const std::array<std::vector<std::int32_t>, 4>& ids, std::vector<TerrainFloorDefinition>& out,
                 std::array<std::vector<std::int32_t>, 4>& textures, std::vector<std::int32_t>& reported,
                 bool allLevels, Convert convert)
{
    // A missing list or policy leaves both status and found null below, so each id is then treated
    // as absent rather than pending.
    config::DefinitionList* list = manager.GetList(type);
    config::DefinitionCachePolicy<Def>* policy = list ? list->GetPolicyOf<Def>() : nullptr;
    bool all = true;
    for (std::size_t level = 0; level < 4; ++level) {
        for (std::int32_t id : ids[level]) {
            const LoadResult* status = nullptr;
            const shared_ptr<Def>* found = policy ? &policy->Get(id, &status) : nullptr;
            // The loop goes on after a pending id, so one call visits the whole list. The next
            // call visits it again, which is why the output and the log check for ids handled
            // earlier.
            if (status && status->IsPending()) {
                all = false;
                continue;
            }
            if (!found || !*found) {
                // The type sits above the low 24 bits of the id, so overlays and underlays can
                // share one reported list: type 1 with id 5 gives 0x01000005.
                const std::int32_t key = type << 24 | (id & 0xFFFFFF);
                if (std::find(reported.begin(), reported.end(), key) == reported.end()) {
                    reported.push_back(key);
                    core::Logger::Get().Write("terrain: floor definition " + std::to_string(id) + " of type " +
                                                  std::to_string(type) + " does not exist; its tiles have no floor",
                                              kLogWarning);
                }
                continue;
            }
            const Def& definition = **found;
            // An assembled square's chunks may move between levels: its textures go to all four.
            if (definition.textureId != -1)
                for (std::size_t into = 0; into < 4; ++into)
                    if (into == level || allLevels)
                        InsertSorted(textures[into], definition.textureId);
            // The same id can occur on several levels and come back on later passes, but the
            // builder needs a single entry for it.
            const bool listed = std::any_of(out.begin(), out.end(), [id](const auto& d) { return d.id == id; });
            if (!listed)
                out.push_back(convert(definition));
        }
    }
    return all;
}

}  // namespace

TerrainMaterialSide& TerrainMaterialSide::Null()
{
    class NoRenderer final : public TerrainMaterialSide {
    public:
        bool HasMaterialRecords() const override { return true; }
    };
    static NoRenderer side;
    return side;
}

// The registration shares ownership of the build input, because the render-side step writes the
// material records straight into it and may outlive the task.
TerrainBuildTask::TerrainBuildTask(TerrainMaterialSide* materials, std::int32_t priority,
                                   const MapSquareTerrainInput& input)
    : AssetTask(kAssetKindTerrain, priority), m_materials(materials ? materials : &TerrainMaterialSide::Null()),
      m_registration(MakeShared<Registration>()), m_buildInput(MakeShared<TerrainBuildInput>())
{
    m_buildInput->squareX = input.squareX;
    m_buildInput->squareZ = static_cast<std::int32_t>(input.squareZ);
    m_buildInput->targetLoadState = input.targetLoadState;
    m_buildInput->chunkMap = input.chunkMap;
    m_buildInput->waterVolumes = input.waterVolumes;
    m_buildInput->environmentId = input.environmentId;
    m_buildInput->floorBlend = input.floorBlend;
    m_registration->input = m_buildInput;
}

// The acquire load pairs with the release store at the end of the render-side step: once this
// returns true, the records and sets written there are visible to the caller.
bool TerrainBuildTask::AreMaterialsRegistered() const { return m_registration->done.load(std::memory_order_acquire); }

// Meant to be called repeatedly until it stops returning pending. Stages already finished are
// skipped through the filled file list, the collected flag, the resolved flags and the request
// flag, so a later call resumes at the first open stage. The order matters: ids come from the
// files, textures from the definitions, and records from the textures.
const LoadResult& TerrainBuildTask::Prepare(Kx5Client* contentClient, config::DefinitionManager* definitions)
{
    if (!m_buildInput)
        return LoadResult::Failed();
    if (m_buildInput->terrainFiles.empty()) {
        const LoadResult& fetched = FetchTerrainFiles(contentClient);
        if (!fetched.IsReady())
            return fetched;
    }
    if (!m_idsCollected) {
        const LoadResult& collected = CollectFloorIds();
        if (!collected.IsReady())
            return collected;
    }
    const LoadResult& resolved = ResolveFloorDefinitions(definitions);
    if (!resolved.IsReady())
        return resolved;
    const bool anyTexture =
        std::any_of(m_textureIds.begin(), m_textureIds.end(), [](const auto& ids) { return !ids.empty(); });
    if (anyTexture && !AreMaterialsRegistered()) {
        // The request flag keeps later calls from queuing the step again. While the material side
        // has no records yet, nothing is queued and the task stays pending.
        if (!m_materialsRequested && m_materials->HasMaterialRecords()) {
            m_materialsRequested = true;
            // The step holds its own handles: the task may be dropped while it runs.
            shared_ptr<Registration> registration = m_registration;
            // Captured as a plain pointer, so the material side has to stay alive until the queued
            // step has run.
            TerrainMaterialSide* side = m_materials;
            const std::array<std::vector<std::int32_t>, 4> textureIds = m_textureIds;
            side->RunOnRenderSide([registration, side, textureIds]() {
                auto& records = registration->input->materialRecords;
                for (std::size_t level = 0; level < 4; ++level) {
                    for (std::int32_t id : textureIds[level]) {
                        // Inserting at the lower bound keeps the records sorted by id, which the
                        // binary searches in BuildMaterialMaps and in the builder's
                        // FindMaterialRecord depend on. A texture used on several levels is stored
                        // once.
                        const auto at = std::lower_bound(records.begin(), records.end(), id,
                                                         [](const auto& e, std::int32_t v) { return e.first < v; });
                        if (at != records.end() && at->first == id)
                            continue;
                        TerrainMaterialRecord record;
                        if (id == -1 || !side->GetMaterialRecord(id, record))
                            record = side->GetDefaultRecord();
                        records.insert(at, {id, record});
                    }
                    if (!textureIds[level].empty())
                        registration->sets[level] = side->AddMaterialSet(textureIds[level]);
                }
                // Must stay the last statement of the step, since the task starts reading the
                // records and sets as soon as it sees this flag.
                registration->done.store(true, std::memory_order_release);
            });
        }
        if (!AreMaterialsRegistered())
            return LoadResult::Pending();
    }
    if (!m_materialMapsBuilt)
        BuildMaterialMaps();
    // The input is published only when complete, so the work does not start from a half-filled
    // one.
    m_input = m_buildInput;
    return LoadResult::Ready();
}

// Asks for the terrain file of each source square and keeps those that have arrived in m_fetched,
// so a later call requests only the missing ones. The files are copied in the order of the
// sources; the builder picks a decoded file by a chunk's sourceIndex, so that order must not
// change.
const LoadResult& TerrainBuildTask::FetchTerrainFiles(Kx5Client* contentClient)
{
    const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kTerrainArchive);
    if (!contentClient || !archive) {
        m_error = "no content client for the terrain archive";
        return LoadResult::Failed();
    }
    std::vector<SquarePosition> sources;
    if (m_buildInput->chunkMap)
        sources = m_buildInput->chunkMap->GetSources();
    else
        sources.push_back({static_cast<std::int32_t>(m_buildInput->squareX), m_buildInput->squareZ});
    if (sources.empty()) {
        // Nothing to build from (a job without a result would be scheduled again and again).
        m_error = "the square's chunk map names no source square";
        return LoadResult::Failed();
    }
    m_fetched.resize(sources.size());
    bool pending = false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (m_fetched[i])
            continue;
        const SquarePosition& square = sources[i];
        if (square.x < 0 || square.x >= 128 || square.z < 0 || square.z >= 128) {
            m_error = "square outside the terrain archive's groups";
            return LoadResult::Failed();
        }
        // Groups are numbered row by row with 128 squares to a row: x 50 and z 40 give 40 * 128 +
        // 50 = 5170. The range check above keeps x from running into the next row.
        const auto group = static_cast<std::uint32_t>(square.z * 128 + square.x);
        Kx5BufferRef file;
        const LoadResult& result = contentClient->GetGroup(file, *archive, group, kTerrainFile, 1, 1, false, false);
        // A ready result without a file counts as a failure, because the copy loop below
        // dereferences each fetched buffer.
        if (result.IsFailed() || (result.IsReady() && !file)) {
            m_error = "the content store has no terrain file for group " + std::to_string(group);
            return LoadResult::Failed();
        }
        if (result.IsPending()) {
            pending = true;
            continue;
        }
        m_fetched[i] = std::move(file);
    }
    if (pending)
        return LoadResult::Pending();
    for (const Kx5BufferRef& file : m_fetched)
        m_buildInput->terrainFiles.emplace_back(file->Data(), file->Data() + file->Size());
    // The bytes now live in the build input, so the content buffers can be released.
    m_fetched.clear();
    return LoadResult::Ready();
}

// Merges the floor ids of all the files level by level, so a definition used by many tiles or
// squares is looked up once per level.
const LoadResult& TerrainBuildTask::CollectFloorIds()
{
    for (const auto& file : m_buildInput->terrainFiles) {
        TerrainFloorIds ids;
        if (!ScanTerrainFloorIds(file, ids, &m_error))
            return LoadResult::Failed();
        for (std::size_t level = 0; level < 4; ++level) {
            for (std::int32_t id : ids.overlays[level])
                InsertSorted(m_overlayIds[level], id);
            for (std::int32_t id : ids.underlays[level])
                InsertSorted(m_underlayIds[level], id);
        }
    }
    m_idsCollected = true;
    return LoadResult::Ready();
}

const LoadResult& TerrainBuildTask::ResolveFloorDefinitions(config::DefinitionManager* definitions)
{
    if (m_overlaysResolved && m_underlaysResolved)
        return LoadResult::Ready();
    if (!definitions || definitions->GetState() != config::DefinitionManager::kLoaded)
        return LoadResult::Pending();
    // Both kinds are tried in the same call, so a pending overlay does not hold back the
    // underlays. A kind that is done is not visited again.
    if (!m_overlaysResolved)
        m_overlaysResolved = ResolveKind<config::FloorOverlayType>(
            *definitions, kOverlayType, m_overlayIds, m_buildInput->overlays, m_textureIds, m_reportedAbsent,
            static_cast<bool>(m_buildInput->chunkMap), FromOverlay);
    if (!m_underlaysResolved)
        m_underlaysResolved = ResolveKind<config::FloorUnderlayType>(
            *definitions, kUnderlayType, m_underlayIds, m_buildInput->underlays, m_textureIds, m_reportedAbsent,
            static_cast<bool>(m_buildInput->chunkMap), FromUnderlay);
    return m_overlaysResolved && m_underlaysResolved ? LoadResult::Ready() : LoadResult::Pending();
}

// Joins each texture's record with its slot in the level's material set. A texture whose record is
// missing or not loaded gets no entry, and a level without textures still receives an empty map.
// It reads the registration's data without a lock, so it may run only after AreMaterialsRegistered
// is true or when there are no textures.
void TerrainBuildTask::BuildMaterialMaps()
{
    const auto& records = m_buildInput->materialRecords;
    for (std::size_t level = 0; level < 4; ++level) {
        auto map = MakeShared<TerrainMaterialMap>();
        const shared_ptr<AssetObject>& set = m_registration->sets[level];
        for (std::int32_t id : m_textureIds[level]) {
            const auto at = std::lower_bound(records.begin(), records.end(), id,
                                             [](const auto& e, std::int32_t v) { return e.first < v; });
            if (at == records.end() || at->first != id || !at->second.loaded || !set)
                continue;
            TerrainMaterialEntry entry;
            entry.cell = m_materials->GetSlot(*set, id);
            entry.byteA = at->second.bytes[0];
            entry.byteB = at->second.bytes[1];
            entry.value = at->second.value;
            map->emplace(id, entry);
        }
        m_buildInput->levelMaterialMaps[level] = std::move(map);
    }
    m_materialMapsBuilt = true;
}

shared_ptr<AssetWorkItem> TerrainBuildTask::CreateWork() { return MakeShared<TerrainBuilder>(); }

// The worker's result carries no material sets, so they are attached here. A null result, or one
// of another type, passes through unchanged.
shared_ptr<AssetObject> TerrainBuildTask::Finish(const shared_ptr<AssetObject>& workResult)
{
    if (auto* result = dynamic_cast<TerrainBuildResult*>(workResult.Get()))
        for (std::size_t level = 0; level < 4; ++level)
            if (result->levels[level])
                result->levels[level]->materialSet = m_registration->sets[level];
    return workResult;
}

}  // namespace kor::game

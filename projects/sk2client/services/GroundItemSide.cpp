/*
 * Supplies ground item piles with models, item data, terrain answers and lighting from the
 * client's own parts, and advances the piles on each tick. A model is built once per item and
 * quantity and then copied for use; a copy collects square lighting and highlight values, which
 * reach the renderer only when it is prepared and submitted. Submissions of copies raise a counter
 * in the environment, which the tick reads to log the first drawn pile. Lookups go through the
 * host on each call, and an absent or unloaded part gives an empty or default answer, so the
 * question can be asked again later.
 */
#include "sk2client/services/GroundItemSide.h"

#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/entities/moving/GroundQueries.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelViewSubmit.h"
#include "core/log/Logger.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"
#include "ui/components/models/ModelSources.h"

#include <string>

namespace kor {

namespace {

// Fine units to square indexes (0x8000 a square), as the world's grid counts them.
constexpr std::int32_t kGroundSquareShift = 15;

}  // namespace

math::AABB ClientGroundItemModel::GetLocalBounds() const
{
    // The cast gives null both for an empty model pointer and for an asset that is not a
    // graphics::Model, so one test covers both cases.
    const auto* model = dynamic_cast<const graphics::Model*>(m_model.Get());
    if (!model)
        return math::AABB::Empty();
    return {{model->boundsMin[0], model->boundsMin[1], model->boundsMin[2]},
            {model->boundsMax[0], model->boundsMax[1], model->boundsMax[2]}};
}

void ClientGroundItemModel::Submit(const math::Matrix4& world, graphics::BucketTable* tables,
                                   graphics::Renderer& renderer, const graphics::RenderList& list,
                                   graphics::EffectRegistry& registry)
{
    auto* model = dynamic_cast<graphics::Model*>(m_model.Get());
    if (!model)
        return;
    // The highlight travels in the placement rather than in the model: the stored intensity
    // becomes the width, the flag the silhouette value, and x, y, z, w the colour slots 0 to 3.
    graphics::ModelViewPlacement placement;
    placement.world = world;
    placement.highlightColour[0] = m_highlightColour.x;
    placement.highlightColour[1] = m_highlightColour.y;
    placement.highlightColour[2] = m_highlightColour.z;
    placement.highlightColour[3] = m_highlightColour.w;
    placement.highlightWidth = m_highlightIntensity;
    placement.highlightSilhouette = m_highlightFlag;
    graphics::SubmitModelToView(*model, placement, tables, renderer, list, registry);
    // BuildModel passes no counter to the model it makes, hence the test. Copies from Instantiate
    // point at the environment's own counter, so the environment must outlive any copy that is
    // still submitted. It counts submissions, not models: one copy submitted twice adds 2.
    if (m_submitted)
        ++*m_submitted;
}

// Only stores the values; a change shows from the next Submit on.
void ClientGroundItemModel::SetHighlight(float intensity, float flag, const math::Vector4& colour)
{
    m_highlightIntensity = intensity;
    m_highlightFlag = flag;
    m_highlightColour = colour;
}

void ClientGroundItemModel::PrepareForDraw()
{
    auto* model = dynamic_cast<graphics::Model*>(m_model.Get());
    // Until CopySquareLighting has sampled a square, the graphics model keeps the lighting it
    // already has instead of receiving rows that were never filled.
    if (!model || !lit)
        return;
    for (std::size_t row = 0; row < graphics::ModelLighting::kRows; ++row)
        model->lighting.rows[row] = {lighting.rows[row][0], lighting.rows[row][1], lighting.rows[row][2],
                                     lighting.rows[row][3]};
    model->lighting.set = true;
}

void ClientGroundItemEnvironment::AddModelToPrepare(const shared_ptr<game::GroundItemModel>& model)
{
    ++m_preparedModels;
    m_toPrepare.emplace_back(model);
}

std::size_t ClientGroundItemEnvironment::PrepareListedModels()
{
    std::size_t prepared = 0;
    std::size_t lit = 0;
    for (const weak_ptr<game::GroundItemModel>& listed : m_toPrepare) {
        // The list holds weak references, so a model released after it was listed is skipped here,
        // and the lock keeps a living one alive while it is prepared. The list is not emptied in
        // this method: a second call prepares the same models again.
        const shared_ptr<game::GroundItemModel> model = listed.Lock();
        auto* copy = dynamic_cast<ClientGroundItemModel*>(model.Get());
        if (!copy)
            continue;
        copy->PrepareForDraw();
        ++prepared;
        lit += copy->lit ? 1 : 0;
    }
    // Waits for the first pass with a lit model: 3 prepared and 0 lit logs nothing and leaves the
    // flag clear for a later pass.
    if (!m_loggedPrepared && lit > 0) {
        m_loggedPrepared = true;
        core::Logger::Get().Write("ground items: the game view prepares " + std::to_string(prepared) +
                                      " pile models, " + std::to_string(lit) + " lit by their square",
                                  kLogInfo);
    }
    return prepared;
}

game::GroundItemInfo ClientGroundItemEnvironment::GetItem(std::int32_t itemId)
{
    auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
    if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
        return {};
    auto* items = dynamic_cast<config::ItemTypeList*>(manager->GetList(kItemConfigType));
    if (!items)
        return {};
    const LoadResult* status = nullptr;
    const shared_ptr<config::ItemType>& item = items->Get(itemId, &status);
    // A non-null item is not enough; its fields are read only once its load status is ready. Until
    // then the caller gets default info.
    if (!item || !status || !status->IsReady())
        return {};
    return {true, item->value, item->stackMode, item->scatterOnGround != 0};
}

// Meant to be called repeatedly until model is set. While the sources are absent or the build is
// pending, model stays untouched and the next call continues with the same slot. Equal item and
// quantity pairs share one build: two piles of item 10 x 5 use one entry, while 10 x 6 gets its
// own.
void ClientGroundItemEnvironment::BuildModel(std::int32_t itemId, std::uint32_t quantity,
                                             shared_ptr<game::GroundItemModel>& model)
{
    Build& build = m_builds[{itemId, quantity}];
    if (!build.done) {
        auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        ui::ModelSources* sources = interfaces ? interfaces->GetModelSources() : nullptr;
        if (!sources)
            return;
        std::int32_t variant = -1;
        const LoadResult& result = sources->BuildItem(itemId, quantity, false, build.slot, variant);
        if (result.IsPending())
            return;
        // Set for failure as well as success, so an item without a model is neither built nor
        // logged again; later calls then leave model as it was.
        build.done = true;
        if (result.IsReady() && build.slot.resource)
            build.built = MakeShared<ClientGroundItemModel>(build.slot.resource);
        build.slot.task.Reset();
        core::Logger::Get().Write("ground items: item " + std::to_string(itemId) + " x " + std::to_string(quantity) +
                                      (build.built ? " model built" : " has no model"),
                                  build.built ? kLogInfo : kLogWarning);
    }
    if (build.built)
        model = build.built;
}

// Gives each caller its own graphics model, because PrepareForDraw writes lighting into it: piles
// in differently lit squares would overwrite each other on a shared one. Null when built is of
// another type, has no model or cannot be copied.
shared_ptr<game::GroundItemModel> ClientGroundItemEnvironment::Instantiate(const game::GroundItemModel& built)
{
    const auto* source = dynamic_cast<const ClientGroundItemModel*>(&built);
    if (!source || !source->GetModel())
        return {};
    shared_ptr<graphics::AssetModel> copy = source->GetModel()->Copy(true);
    return copy ? shared_ptr<game::GroundItemModel>(ObjectPool<ClientGroundItemModel>::MakeShared(std::move(copy), &m_submittedCopies))
                : shared_ptr<game::GroundItemModel>();
}

const game::HighlightContext* ClientGroundItemEnvironment::GetHighlightContext()
{
    return HighlightFrameOf(&m_host).context;
}

float ClientGroundItemEnvironment::GetFrameSeconds() { return HighlightFrameOf(&m_host).seconds; }

std::uint32_t ClientGroundItemEnvironment::GetTick() { return HighlightFrameOf(&m_host).tick; }

game::World* ClientGroundItemEnvironment::CurrentWorld()
{
    auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    return side ? side->GetHolder().GetCurrentWorld() : nullptr;
}

bool ClientGroundItemEnvironment::IsGroundReady(std::int32_t fineX, std::int32_t fineZ)
{
    game::World* world = CurrentWorld();
    // The shift rounds down, so fine x 70000 lies in square 2 and -1 in square -1. A missing
    // world, slot, square or terrain counts as ground that is not ready.
    const game::SquareSlot* slot =
        world ? world->PeekSquareSlot(fineX >> kGroundSquareShift, fineZ >> kGroundSquareShift) : nullptr;
    if (!slot || !slot->square)
        return false;
    const game::MapSquareTerrain* terrain = slot->square->GetTerrain();
    return terrain && terrain->IsLoadReady();
}

float ClientGroundItemEnvironment::GetGroundHeightAt(const game::Entity& entity, std::int32_t dx, std::int32_t dz,
                                                     std::int32_t kind)
{
    return game::GetGroundHeightAt(entity, dx, dz, kind);
}

std::int32_t ClientGroundItemEnvironment::GetEffectiveLevel(const game::Entity& entity, std::int32_t fineX,
                                                            std::int32_t fineZ)
{
    return game::GetEffectiveLevel(entity, fineX, fineZ);
}

std::int32_t ClientGroundItemEnvironment::GetRoofLevelBelow(std::int32_t level, std::int32_t tileX, std::int32_t tileZ)
{
    game::World* world = CurrentWorld();
    return world ? world->GetGround().GetRoofLevelBelow(level, tileX, tileZ) : 4;
}

bool ClientGroundItemEnvironment::OrientToGround(std::int32_t level, const math::AABB& bounds, math::Matrix4& matrix)
{
    game::World* world = CurrentWorld();
    // The negated comparisons also catch inverted and NaN bounds. With a world, such a box answers
    // true and leaves matrix unchanged; without a world the answer is false.
    if (!world || !(bounds.min.x < bounds.max.x) || !(bounds.min.z < bounds.max.z))
        return world != nullptr;  // a model without a footprint stands as placed
    return world->GetGround().GetGroundOrientation(level, bounds.min.x, 0.0f, bounds.min.z, bounds.max.x,
                                                   bounds.max.z, matrix, 0);
}

void ClientGroundItemEnvironment::CopySquareLighting(float x, float z, game::GroundItemModel& model)
{
    game::World* world = CurrentWorld();
    auto* copy = dynamic_cast<ClientGroundItemModel*>(&model);
    if (!world || !copy)
        return;
    // Square indexes round toward zero, as the placement's translation is cut.
    const game::SquareSlot* slot = world->PeekSquareSlot(static_cast<std::int32_t>(x) / 0x8000,
                                                         static_cast<std::int32_t>(z) / 0x8000);
    // When the square is not there, the copy keeps its earlier lighting and lit value. The sample
    // is taken for the host's current time and stays on the copy until PrepareForDraw hands it to
    // the graphics model.
    if (slot && slot->square) {
        copy->lighting = slot->square->GetLighting().Sample(m_host.NowMs());
        copy->lit = true;
    }
}

void ClientGroundItems::Tick()
{
    if (!m_loggedDrawn && environment.GetSubmittedCopies() > 0) {
        m_loggedDrawn = true;
        core::Logger::Get().Write("ground items: the game view draws a pile", kLogInfo);
    }
    environment.StartTick();
    map.Tick();
    // Forgets piles that have left the map, so a new pile on the same tile is logged again. A pile
    // that only leaves the area stays remembered. Erasing returns the next iterator, which keeps
    // the loop valid.
    for (auto it = m_loggedPlaced.begin(); it != m_loggedPlaced.end();)
        it = map.Find(*it) ? std::next(it) : m_loggedPlaced.erase(it);
    for (const auto& [key, pile] : map.GetPiles()) {
        if (!map.IsInArea(key))
            continue;
        pile->PrepareModel();
        // PrepareModel runs on each tick for piles in the area, logged or not. The placed test
        // comes first so that a key is inserted only once its pile stands; the other way round, a
        // pile still waiting for its place would be marked as logged and never reported.
        if (!pile->IsPlaced() || !m_loggedPlaced.insert(key).second)
            continue;
        std::size_t shown = 0;
        // Counts only entries that have their own model instance: a draw list of 3 entries with
        // one model still absent reports 2.
        for (const game::GroundItemPile::Entry& entry : pile->GetDrawList())
            shown += entry.modelInstance ? 1 : 0;
        const math::Vector3 at = pile->GetPosition();
        core::Logger::Get().Write("ground items: pile at tile (" + std::to_string(key.level) + ", " +
                                      std::to_string(key.x) + ", " + std::to_string(key.z) + ") placed at height " +
                                      std::to_string(static_cast<std::int32_t>(at.y)) + " with " +
                                      std::to_string(shown) + " models",
                                  kLogInfo);
    }
}

}  // namespace kor

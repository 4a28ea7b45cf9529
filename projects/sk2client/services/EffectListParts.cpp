/*
 * Connects the effect lists (projectiles, spot animations, hints, markers and tile paths) to the
 * rest of the client. The environment answers their questions about world, entities, ground and
 * roofs by looking up the host's parts at the time of the call, and gives a neutral answer when a
 * part is absent. Model files go through one decode step and are wrapped in small adapters that
 * submit them to the view and share the environment's draw count. A separate pass projects hint
 * and marker positions to the screen and draws their icons. The last functions count the lists,
 * word the log line and create the parts.
 */
#include "sk2client/services/EffectListParts.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/BodyKitType.h"
#include "game/forgeline5/config/ModelBuilding.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/SpriteSetCache.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelViewSubmit.h"
#include "graphics/ui/gui/GuiCanvas.h"
#include "sk2client/services/ClientSpotAnimServices.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"

namespace kor {

// Hands out a shared handle, which a caller may store; CurrentWorld below gives a plain pointer
// for use within one call.
shared_ptr<game::WorldServices> ClientEffectEnvironment::GetCurrentWorld()
{
    auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    if (!side)
        return {};
    return side->GetHolder().GetCurrentWorldHandle();
}

game::Entity* ClientEffectEnvironment::FindNpc(std::uint16_t index)
{
    auto* part = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    return part ? part->GetNpcList().Find(index).Get() : nullptr;
}

game::Entity* ClientEffectEnvironment::FindPlayer(std::uint16_t slot)
{
    game::PlayerList* list = PlayerListOf(m_host);
    return list ? list->Find(slot).Get() : nullptr;
}

game::Entity* ClientEffectEnvironment::GetLocalPlayer()
{
    // A negative index means there is no local player yet, so the list is not searched and the
    // answer is null.
    const std::int32_t index = LocalPlayerIndexOf(m_host);
    game::PlayerList* list = index >= 0 ? PlayerListOf(m_host) : nullptr;
    return list ? list->Find(index).Get() : nullptr;
}

const game::WorldGroundQuery* ClientEffectEnvironment::GetGroundQuery()
{
    game::World* world = CurrentWorld();
    return world ? world->GetGroundQuery() : nullptr;
}

const game::WorldTileFlags* ClientEffectEnvironment::GetTileFlags()
{
    game::World* world = CurrentWorld();
    return world ? world->GetTileFlagsQuery() : nullptr;
}

// Answers 0 when there is no world or the height is not ready, so 0 alone does not prove that the
// ground is there; IsTerrainLoadedAt tells the two apart. The coordinates lose their fraction
// before the query.
std::int32_t ClientEffectEnvironment::GetGroundHeight(std::int32_t level, float x, float z)
{
    const game::WorldGroundQuery* ground = GetGroundQuery();
    std::int32_t height = 0;
    if (!ground || !ground->GetGroundHeight(height, level, static_cast<std::int32_t>(x), static_cast<std::int32_t>(z),
                                            0, 0).IsReady())
        return 0;
    return height;
}

// Runs the same height query on level 0 and keeps only whether it was ready.
bool ClientEffectEnvironment::IsTerrainLoadedAt(float x, float z)
{
    const game::WorldGroundQuery* ground = GetGroundQuery();
    std::int32_t height = 0;
    return ground && ground->GetGroundHeight(height, 0, static_cast<std::int32_t>(x), static_cast<std::int32_t>(z), 0, 0)
                         .IsReady();
}

// Gives the level whose ground the object stands on: its own, or one higher where the tile is
// flagged as a bridge. An object on level 0 over a bridge tile gets 1. From level 3 up no step is
// made, so the answer never passes 3 because of a bridge.
std::int32_t ClientEffectEnvironment::GetGroundLevelAt(const game::SceneObject& object, const math::Vector3& worldPosition)
{
    const std::int32_t level = object.GetLevel();
    const game::WorldTileFlags* flags = GetTileFlags();
    if (!flags || level >= 3)
        return level;
    // The bridge flag is read on level 1 whatever the object's own level. Dividing by 512 turns a
    // world position into a tile number: x 1300 is tile 2.
    const std::int32_t bits = flags->GetTileFlags(1, static_cast<std::int32_t>(worldPosition.x) / 512,
                                                  static_cast<std::int32_t>(worldPosition.z) / 512);
    // An answer of -1 has all its bits set and would pass the bridge test, so it is ruled out
    // first.
    return bits != -1 && (bits & game::WorldTileFlags::kBridge) ? level + 1 : level;
}

// Null without a world holder part or a current world; the callers here test it on each use and do
// not store it.
game::World* ClientEffectEnvironment::CurrentWorld() const
{
    auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    return side ? side->GetHolder().GetCurrentWorld() : nullptr;
}

std::int32_t ClientEffectEnvironment::FindRoofLevelBelow(std::int32_t level, std::int32_t tileX, std::int32_t tileZ)
{
    game::World* world = CurrentWorld();
    return world ? world->GetGround().GetRoofLevelBelow(level, tileX, tileZ) : 4;
}

bool ClientEffectEnvironment::IsRoofSearchOn()
{
    game::World* world = CurrentWorld();
    return world && world->GetRoofGrid().IsEnabled();
}

bool ClientEffectEnvironment::IsInRoofArea(std::int32_t level, std::int32_t tileX, std::int32_t tileZ)
{
    game::World* world = CurrentWorld();
    return world && world->GetRoofGrid().IsTileHidden(level, tileX, tileZ);
}

// Splits the request in two: where the animation stands comes from params, how it plays from
// options. Without the spot animation services nothing is made and the caller gets null. The
// entity reference is not used.
game::SpotAnimation* ClientEffectEnvironment::Make(graphics::SceneNode* node, shared_ptr<game::WorldServices> world,
                                                  const game::SpotAnimParams& params,
                                                  const game::SpotAnimOptions& options, game::EntityRef)
{
    if (!m_spotAnims)
        return nullptr;
    return game::CreateSpotAnimEntity(*m_spotAnims, node, std::move(world), game::SpotAnimEntity::PlacementOf(params),
                                      game::SpotAnimEntity::PlaybackOf(options));
}

// Counterpart of Make: the pointer is cast back to the entity type that Make creates. An animation
// of another type arrives at the destroy call as null.
void ClientEffectEnvironment::Release(game::SpotAnimation* animation)
{
    game::DestroySpotAnimEntity(dynamic_cast<game::SpotAnimEntity*>(animation));
}

std::uint64_t ClientEffectEnvironment::NowMs() { return m_host.NowMs(); }

namespace {

// The model build context belongs to the interface manager part, so effect models cannot be
// decoded until that part exists.
const config::ModelBuildContext* EffectModelContext(ShellHost& host)
{
    auto* interfaces = host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
    return interfaces ? interfaces->GetModelBuildContext() : nullptr;
}

// A model's own box; empty for anything but a built model.
math::AABB EffectModelBounds(const graphics::AssetModel* asset)
{
    // The cast also gives null for a null asset, so callers may pass one and get the empty box.
    const auto* model = dynamic_cast<const graphics::Model*>(asset);
    if (!model)
        return math::AABB::Empty();
    return {{model->boundsMin[0], model->boundsMin[1], model->boundsMin[2]},
            {model->boundsMax[0], model->boundsMax[1], model->boundsMax[2]}};
}

// The model submitted at the world matrix; the first one an environment's models submit is logged.
void SubmitEffectModel(graphics::AssetModel* asset, ClientEffectEnvironment::DrawnModels& drawn,
                       const math::Matrix4& world, graphics::BucketTable* tables, graphics::Renderer& renderer,
                       const graphics::RenderList& list, graphics::EffectRegistry& registry)
{
    // An asset that is not a built model is skipped and does not count as drawn.
    auto* model = dynamic_cast<graphics::Model*>(asset);
    if (!model)
        return;
    graphics::ModelViewPlacement placement;
    placement.world = world;
    graphics::SubmitModelToView(*model, placement, tables, renderer, list, registry);
    // The count is tested before it is raised, so the line is written for the first submit alone
    // while the count goes on.
    if (drawn.submitted++ == 0)
        core::Logger::Get().Write(std::string("effects: the game view draws a ") + drawn.kind, kLogInfo);
}

// What the program's path, companion and marker models hold: a decoded model file (or a copy of
// one over the same geometry) and the draw count of the environment that made it.
struct EffectModelCore {
    shared_ptr<graphics::AssetModel> model;
    // Points into the environment that made the model and is used without a null check, so it must
    // be set, and the environment must outlive the model and its copies.
    ClientEffectEnvironment::DrawnModels* drawn = nullptr;

    void Submit(const math::Matrix4& world, graphics::BucketTable* tables, graphics::Renderer& renderer,
                const graphics::RenderList& list, graphics::EffectRegistry& registry) const
    {
        SubmitEffectModel(model.Get(), *drawn, world, tables, renderer, list, registry);
    }
    // A model of the kind over a copy; null when the model gives none.
    template <class Kind>
    shared_ptr<Kind> CopyAs() const
    {
        // model must be set here; the loaders wrap a model only after a ready decode. The copy
        // takes the same draw count pointer, so copies and originals are counted together.
        shared_ptr<graphics::AssetModel> copy = model->Copy(true);
        return copy ? MakeShared<Kind>(EffectModelCore{std::move(copy), drawn}) : shared_ptr<Kind>();
    }
};

// Base is one of the game's model interfaces. They ask for the same two calls, so a single body
// serves the path, companion and marker kinds, and the derived classes add only their own way of
// copying.
template <class Base>
class ProgramEffectModel : public Base {
public:
    explicit ProgramEffectModel(EffectModelCore core) : m_core(std::move(core)) {}
    void Submit(const math::Matrix4& world, graphics::BucketTable* tables, graphics::Renderer& renderer,
                const graphics::RenderList& list, graphics::EffectRegistry& registry) override
    {
        m_core.Submit(world, tables, renderer, list, registry);
    }
    math::AABB GetLocalBounds() const override { return EffectModelBounds(m_core.model.Get()); }

protected:
    EffectModelCore m_core;
};

using ProgramCompanionModel = ProgramEffectModel<game::HintCompanionModel>;

// Every tile of a path draws a copy of its own.
class ProgramPathModel final : public ProgramEffectModel<game::TilePathModel> {
public:
    using ProgramEffectModel::ProgramEffectModel;
    shared_ptr<game::TilePathModel> CopyForTile() const override
    {
        // The copy is made as the program's own class, so a tile's copy can itself be submitted
        // and copied again; it is null when the copy fails.
        return shared_ptr<game::TilePathModel>(m_core.CopyAs<ProgramPathModel>());
    }
};

class ProgramMarkerModel final : public ProgramEffectModel<game::MarkerModel> {
public:
    using ProgramEffectModel::ProgramEffectModel;
    // An object of this class is made only from a decoded file or a copy of one, so there is no
    // undecoded state to report.
    bool IsDecoded() const override { return true; }
    shared_ptr<game::MarkerModel> Copy() const override
    {
        return shared_ptr<game::MarkerModel>(m_core.CopyAs<ProgramMarkerModel>());
    }
};

}  // namespace

// True only when the build context exists and reports itself ready; DecodeModelFile checks just
// the first of these.
bool ClientEffectEnvironment::CanDecodeModels()
{
    const config::ModelBuildContext* context = EffectModelContext(m_host);
    return context && config::IsReadyToBuild(*context);
}

// Shared first step of the three loaders. model is written only when the answer is ready; on
// pending or failed it keeps what the caller had.
const LoadResult& ClientEffectEnvironment::DecodeModelFile(std::int32_t id, shared_ptr<graphics::AssetModel>& model)
{
    // The context is tested before the id, so even a negative id reads as pending until the
    // interface manager is there, and as failed afterwards.
    const config::ModelBuildContext* context = EffectModelContext(m_host);
    if (!context)
        return LoadResult::Pending();
    if (id < 0)
        return LoadResult::Failed();
    // Filled in by the decode call. It is read only when no model came back, and then holds the
    // reason, which goes to the caller unchanged.
    const LoadResult* status = nullptr;
    shared_ptr<graphics::AssetModel> decoded = config::DecodeSharedNow(*context, id, status);
    if (!decoded)
        return *status;
    model = std::move(decoded);
    return LoadResult::Ready();
}

const LoadResult& ClientEffectEnvironment::LoadPathModel(std::int32_t id, shared_ptr<game::TilePathModel>& model)
{
    shared_ptr<graphics::AssetModel> decoded;
    const LoadResult& answer = DecodeModelFile(id, decoded);
    // The file is decoded into a local first, so the caller's path model is replaced only on
    // success and a pending answer can simply be asked again.
    if (answer.IsReady())
        model = MakeShared<ProgramPathModel>(EffectModelCore{std::move(decoded), &m_drawn});
    return answer;
}

const LoadResult& ClientEffectEnvironment::LoadCompanionModel(std::int32_t id,
                                                              shared_ptr<game::HintCompanionModel>& model)
{
    shared_ptr<graphics::AssetModel> decoded;
    const LoadResult& answer = DecodeModelFile(id, decoded);
    if (answer.IsReady())
        model = MakeShared<ProgramCompanionModel>(EffectModelCore{std::move(decoded), &m_drawn});
    return answer;
}

const LoadResult& ClientEffectEnvironment::LoadModel(std::int32_t modelId, shared_ptr<game::MarkerModel>& model)
{
    shared_ptr<graphics::AssetModel> decoded;
    const LoadResult& answer = DecodeModelFile(modelId, decoded);
    // As with the path model, the wrapper gets the address of this environment's draw count, not a
    // count of its own.
    if (answer.IsReady())
        model = MakeShared<ProgramMarkerModel>(EffectModelCore{std::move(decoded), &m_drawn});
    return answer;
}

math::AABB ClientEffectEnvironment::GetModelBounds(const game::AnimatedModel& model)
{
    // Only the client's own animated model class exposes a model to measure; another kind falls
    // through as null and yields the empty box.
    const auto* animated = dynamic_cast<const EntityAnimatedModel*>(&model);
    return EffectModelBounds(animated ? animated->GetModel() : nullptr);
}

void ClientEffectEnvironment::ListAnimatedModel(game::AnimatedModel& model)
{
    // Models of another class are left out silently, so they are not added to the tick list.
    if (auto* animated = dynamic_cast<EntityAnimatedModel*>(&model))
        TickAnimatedModels().Add(*animated);
}

namespace {

// A marker icon from the sprite archive: the first picture of the id's set, asked of the program's
// sprite-set cache until the set has loaded (no size before, so nothing is drawn).
class SpriteSetMarkerIcon final : public game::MarkerIcon {
public:
    // Stores the id only; nothing is requested until a size or the sprite is first asked for.
    SpriteSetMarkerIcon(ShellHost& host, std::int32_t id) : m_host(host), m_id(id) {}

    std::int32_t GetFrameWidth() const override
    {
        const game::SpriteSetEntry* frame = Frame();
        return frame ? frame->width : 0;
    }
    std::int32_t GetFrameHeight() const override
    {
        const game::SpriteSetEntry* frame = Frame();
        return frame ? frame->height : 0;
    }
    graphics::SpriteRef GetSprite() const override
    {
        const game::SpriteSetEntry* frame = Frame();
        return frame ? frame->sprite : graphics::SpriteRef();
    }

private:
    const game::SpriteSetEntry* Frame() const
    {
        // Asks the cache again on each call until it returns a set, then keeps that set and stops
        // asking. A set that arrives without pictures gives null from then on. The returned
        // pointer refers into m_set, so it is valid only while the icon holds it.
        if (!m_set) {
            auto* part = m_host.PartAs<SharedObjectCachesPart>(ClientPart::SharedObjectCaches);
            if (game::SpriteSetCache* sets = part ? part->GetSpriteSets() : nullptr)
                m_set = sets->Get(m_id, true);
        }
        return m_set && !m_set->entries.empty() ? &m_set->entries.front() : nullptr;
    }

    // Held by reference, so the host must outlive the icon.
    ShellHost& m_host;
    std::int32_t m_id;
    // Mutable because the const getters load it on first use; the shared handle keeps the pictures
    // alive while the icon exists.
    mutable shared_ptr<game::SpriteSet> m_set;
};

}  // namespace

shared_ptr<game::MarkerIcon> ClientEffectEnvironment::GetIcon(std::int32_t spriteId)
{
    // An icon is returned at once even if its sprite has not loaded or the id has no set, so a
    // non-null answer does not mean there is a picture to draw.
    return MakeShared<SpriteSetMarkerIcon>(m_host, spriteId);
}

void WorldMarkersPart::SetScriptedLook(std::int32_t spriteId, std::int32_t modelId)
{
    // Once this is set, TakeDefaultLook leaves the list alone, so the default cannot overwrite a
    // look chosen by script, whichever order the calls come in.
    m_scriptedLook = true;
    m_list.SetAppearance(spriteId, modelId);
}

void WorldMarkersPart::TakeDefaultLook(const game::SpriteSetCache* sets)
{
    if (m_scriptedLook)
        return;
    // The default look is a sprite with no model. Without a sprite-set cache the sprite id is -1
    // too, and a later call with a cache can still fill it in.
    m_list.SetAppearance(sets ? sets->GetSlotId(kWalkFlagSlot) : -1, -1);
}

void EffectIconPass::Draw(ShellHost& host, graphics::GuiCanvas& canvas, std::uint32_t cycle, std::uint64_t nowMs) const
{
    auto* caches = host.PartAs<SharedObjectCachesPart>(ClientPart::SharedObjectCaches);
    game::SpriteSetCache* sets = caches ? caches->GetSpriteSets() : nullptr;
    auto* hints = host.PartAs<HintSlotsPart>(ClientPart::FixedHolderA);
    // Hint icons come from a shared sprite set and need the cache. Markers carry their own icons,
    // so they are drawn below even when the cache is absent.
    if (hints && sets)
        DrawHints(hints->GetSlots(), *sets, canvas, cycle);
    if (auto* markers = host.PartAs<WorldMarkersPart>(ClientPart::FadingObjects))
        DrawMarkers(markers->GetList(), canvas, nowMs);
}

void EffectIconPass::DrawHints(game::HintMarkerSlots& hints, game::SpriteSetCache& sets, graphics::GuiCanvas& canvas,
                               std::uint32_t cycle) const
{
    // Until the hint icon set is available, no hint is drawn in this pass; the next pass asks
    // again.
    const shared_ptr<game::SpriteSet> icons = sets.GetSlot(kHintIconSlot);
    if (!icons)
        return;
    for (std::int32_t slot = 0; slot < game::HintMarkerSlots::kSlots; ++slot) {
        game::HintMarker* marker = hints.GetMarker(slot);
        math::Vector3 anchor;
        // A marker can exist without an icon position for this cycle; anchor is used only after
        // the call succeeds.
        if (!marker || !marker->GetIconAnchor(cycle, anchor))
            continue;
        const auto index = static_cast<std::size_t>(marker->GetIconIndex());
        // The icon index comes from the marker and is checked against the loaded set before use:
        // negative, past the end or without a sprite means this slot is skipped and the loop goes
        // on.
        if (marker->GetIconIndex() < 0 || index >= icons->entries.size() || !icons->entries[index].sprite)
            continue;
        const game::SpriteSetEntry& icon = icons->entries[index];
        // An anchor with no screen point draws nothing. Otherwise the icon is centred across the
        // point with its top edge on it: at x 100 a 24 wide icon starts at 88.
        if (const auto point = WorldSpaceHud::Project(m_view, anchor, m_rect))
            canvas.DrawSprite((*point)[0] - icon.width / 2, (*point)[1], icon.width, icon.height, 0xFFFFFFFFu,
                              icon.sprite, 1);
    }
}

void EffectIconPass::DrawMarkers(game::WorldMarkerList& markers, graphics::GuiCanvas& canvas,
                                 std::uint64_t nowMs) const
{
    for (std::size_t i = 0; i < markers.Size(); ++i) {
        game::WorldMarker& marker = markers.At(i);
        graphics::SceneNode* node = marker.GetNode();
        // A marker whose node has no parent is not attached to a scene, so its icon is left out.
        if (!node || !node->GetParent())
            continue;
        math::Vector3 anchor = node->GetWorldPosition();
        // The shift is made on a local copy before projection, so the node stays put and the
        // icon's offset on screen scales with the view.
        anchor.y += kMarkerIconRise;
        if (const auto point = WorldSpaceHud::Project(m_view, anchor, m_rect))
            marker.DrawIcon(canvas, static_cast<float>((*point)[0]), static_cast<float>((*point)[1]), nowMs);
    }
}

EffectListCounts EffectListCounts::Of(ShellHost& host)
{
    // Counts of absent parts keep their default values, so this can be called while parts are
    // still being made.
    EffectListCounts counts;
    if (auto* part = host.PartAs<ProjectilesPart>(ClientPart::Projectiles))
        counts.projectiles = part->GetList().Size();
    if (auto* part = host.PartAs<SpotAnimsPart>(ClientPart::SpotAnims)) {
        // Two figures are taken because the list may keep records for animations that are no
        // longer live.
        counts.spotAnims = part->GetList().GetLiveCount();
        counts.spotAnimRecords = part->GetList().GetRecordCount();
    }
    if (auto* part = host.PartAs<WorldMarkersPart>(ClientPart::FadingObjects))
        counts.worldMarkers = part->GetList().Size();
    if (auto* part = host.PartAs<HintSlotsPart>(ClientPart::FixedHolderA))
        counts.hints = part->GetSlots().GetMarkerCount();
    if (auto* part = host.PartAs<TilePathSlotsPart>(ClientPart::FixedHolderB))
        counts.tilePaths = part->GetSlots().GetCount();
    return counts;
}

std::string EffectListCountLog::Note(const EffectListCounts& counts)
{
    // An empty string means nothing changed since the last note, so calling this often yields one
    // line per change, not one per call.
    if (counts == m_last)
        return {};
    m_last = counts;
    return "effects: " + std::to_string(counts.projectiles) + " projectiles, " + std::to_string(counts.spotAnims) +
           " spot animations (" + std::to_string(counts.spotAnimRecords) + " kept), " +
           std::to_string(counts.worldMarkers) + " world markers, " + std::to_string(counts.hints) + " hints, " +
           std::to_string(counts.tilePaths) + " tile paths";
}

SubsystemHandle MakeEffectListPart(ClientPart part, ShellHost& host)
{
    switch (part) {
    case ClientPart::Projectiles:
        return std::make_unique<ProjectilesPart>(host);
    case ClientPart::FixedHolderA:
        return std::make_unique<HintSlotsPart>(host);
    case ClientPart::FixedHolderB:
        return std::make_unique<TilePathSlotsPart>(host);
    case ClientPart::SpotAnims:
        return std::make_unique<SpotAnimsPart>(host);
    case ClientPart::FadingObjects:
        return std::make_unique<WorldMarkersPart>(host);
    default:
        // Null tells the caller that the part is not one of the five made here.
        return nullptr;
    }
}

}  // namespace kor

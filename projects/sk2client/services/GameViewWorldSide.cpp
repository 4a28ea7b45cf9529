#include "sk2client/services/GameViewWorldSide.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/entities/GroundItems.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/WorldObjectQuery.h"
#include "hal/render/view/ViewTransforms.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/GroundItemSide.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ProgramWorldHud.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor {
namespace {

// The definition manager's NPC type list.
constexpr std::int32_t kPickNpcTypeList = 9;

// Clip coordinates of a point: x, y, z, w.
std::array<float, 4> PickClip(const math::Matrix4& viewProjection, const math::Vector3& point)
{
    const float p[4] = {point.x, point.y, point.z, 1.0f};
    std::array<float, 4> clip{};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            clip[static_cast<std::size_t>(j)] += p[i] * viewProjection.m[i][j];
    return clip;
}

// The loaded definition list of a config type; null while the definitions are not loaded.
config::DefinitionList* PickDefinitionList(ShellHost& host, std::int32_t type)
{
    auto* part = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = part ? part->GetManager() : nullptr;
    return manager && manager->GetState() == config::DefinitionManager::kLoaded ? manager->GetList(type) : nullptr;
}

// Whether (x, y) lies inside the convex quadrilateral of points taken in order (either winding).
bool PickInsideQuad(const std::array<std::array<float, 2>, 4>& points, float x, float y)
{
    bool negative = false;
    bool positive = false;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::array<float, 2>& a = points[i];
        const std::array<float, 2>& b = points[(i + 1) % 4];
        const float cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
        negative |= cross < 0.0f;
        positive |= cross > 0.0f;
    }
    return !(negative && positive);
}

}  // namespace

std::optional<game::SceneObject::ScreenShape> StandingPickShape(const math::Vector3& feet, std::int32_t size,
                                                                const math::Matrix4& viewProjection,
                                                                std::int32_t width, std::int32_t height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    math::Vector3 head = feet;
    head.y += static_cast<float>(PathingHudEntity::kHeight * std::max(size, 1));
    const std::array<float, 4> a = PickClip(viewProjection, feet);
    const std::array<float, 4> b = PickClip(viewProjection, head);
    if (!(a[3] > 0.0f) || !(b[3] > 0.0f))
        return std::nullopt;
    game::SceneObject::ScreenShape shape;
    shape.capsule = true;
    shape.x0 = (a[0] / a[3] + 1.0f) * 0.5f * static_cast<float>(width);
    shape.y0 = (a[1] / a[3] + 1.0f) * 0.5f * static_cast<float>(height);
    shape.x1 = (b[0] / b[3] + 1.0f) * 0.5f * static_cast<float>(width);
    shape.y1 = (b[1] / b[3] + 1.0f) * 0.5f * static_cast<float>(height);
    const float length = std::hypot(shape.x1 - shape.x0, shape.y1 - shape.y0);
    shape.radius = std::max(2.0f, length / 3.0f);
    if (!std::isfinite(shape.x0) || !std::isfinite(shape.y0) || !std::isfinite(shape.x1) ||
        !std::isfinite(shape.y1) || !std::isfinite(shape.radius))
        return std::nullopt;
    return shape;
}

game::World* ProgramGameViewWorld::CurrentWorld() const
{
    auto* holder = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    return holder ? holder->GetHolder().GetCurrentWorld() : nullptr;
}

const ui::MenuSceneView* ProgramGameViewWorld::GetSceneView()
{
    auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    const render::ViewTransforms* transforms = scene ? scene->GetGameViewTransforms() : nullptr;
    if (!transforms || !CurrentWorld())
        return nullptr;
    // Depth along the view's third column, as the HUD measures it: larger is farther.
    const math::Matrix4& view = transforms->uViewMatrix;
    m_view.viewProjection = transforms->uViewProjMatrix;
    m_view.depthAxis = {view.m[0][2], view.m[1][2], view.m[2][2]};
    m_view.depthOffset = view.m[3][2];
    return &m_view;
}

std::int32_t ProgramGameViewWorld::GetGroundHeight(std::int32_t level, std::int32_t x, std::int32_t z)
{
    game::World* world = CurrentWorld();
    const game::WorldGroundQuery* ground = world ? world->GetGroundQuery() : nullptr;
    std::int32_t height = 0;
    if (!ground || !ground->GetGroundHeight(height, level, x, z, 0, 0).IsReady())
        return std::numeric_limits<std::int32_t>::min();
    return height;
}

std::int32_t ProgramGameViewWorld::GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ)
{
    game::World* world = CurrentWorld();
    const game::WorldTileFlags* flags = world ? world->GetTileFlagsQuery() : nullptr;
    return flags ? flags->GetTileFlags(level, tileX, tileZ) : -1;
}

const ui::MenuNpcType* ProgramGameViewWorld::NpcMenuType(std::int32_t definitionId)
{
    if (const auto found = m_npcTypes.find(definitionId); found != m_npcTypes.end())
        return &found->second;
    auto* types = dynamic_cast<config::NpcTypeList*>(PickDefinitionList(m_host, kPickNpcTypeList));
    if (!types)
        return nullptr;
    const LoadResult* status = nullptr;
    const shared_ptr<config::NpcType> type = types->Get(definitionId, &status);
    if (!type || (status && !status->IsReady()))
        return nullptr;
    ui::MenuNpcType menu;
    menu.name = type->name;
    menu.options = type->options;
    menu.hasCursors = !type->optionCursors.empty();
    for (std::size_t i = 0; i < menu.cursors.size() && i < type->optionCursors.size(); ++i)
        menu.cursors[i] = type->optionCursors[i];
    menu.quests = type->questIds;
    menu.level = type->combatLevel;
    return &m_npcTypes.emplace(definitionId, std::move(menu)).first->second;
}

const ui::MenuItemType* ProgramGameViewWorld::FindItemType(std::int32_t itemId)
{
    if (const auto found = m_itemTypes.find(itemId); found != m_itemTypes.end())
        return &found->second;
    auto* items = dynamic_cast<config::ItemTypeList*>(PickDefinitionList(m_host, kItemConfigType));
    const shared_ptr<config::ItemType> item = items && itemId >= 0 ? items->Get(itemId) : shared_ptr<config::ItemType>();
    if (!item)
        return nullptr;
    ui::MenuItemType menu;
    menu.name = item->name;
    menu.nameColour = item->hasNameColour ? static_cast<std::int32_t>(item->nameColour & 0xFFFFFF) : -1;
    menu.groundOptions = item->groundOptions;
    return &m_itemTypes.emplace(itemId, std::move(menu)).first->second;
}

void ProgramGameViewWorld::CollectPiles(std::int32_t level, float x, float y, const math::Matrix4& viewProjection,
                                        std::int32_t width, std::int32_t height,
                                        std::vector<kor::shared_ptr<ui::GameViewEntity>>& out)
{
    ClientGroundItems* items = m_host.GetGroundItems();
    if (!items || width <= 0 || height <= 0)
        return;
    const float pointerUp = static_cast<float>(height) - y;
    std::unordered_map<std::uint64_t, Kept> kept;
    for (const auto& [key, pile] : items->map.GetPiles()) {
        if (!pile || key.level != level || pile->GetEntries().empty())
            continue;
        const math::Vector3 corner = pile->GetPosition();
        std::array<std::array<float, 2>, 4> quad{};
        bool shown = true;
        const float offsets[4][2] = {{0.0f, 0.0f}, {512.0f, 0.0f}, {512.0f, 512.0f}, {0.0f, 512.0f}};
        float groundY = 0.0f;
        for (std::size_t i = 0; i < 4 && shown; ++i) {
            const float px = corner.x + offsets[i][0];
            const float pz = corner.z + offsets[i][1];
            const std::int32_t ground = GetGroundHeight(level, static_cast<std::int32_t>(px), static_cast<std::int32_t>(pz));
            const float gy = ground == std::numeric_limits<std::int32_t>::min() ? corner.y : static_cast<float>(ground);
            groundY += gy * 0.25f;
            const std::array<float, 4> clip = PickClip(viewProjection, {px, gy, pz});
            shown = clip[3] > 0.0f;
            if (shown)
                quad[i] = {(clip[0] / clip[3] + 1.0f) * 0.5f * static_cast<float>(width),
                           (clip[1] / clip[3] + 1.0f) * 0.5f * static_cast<float>(height)};
        }
        if (!shown || !PickInsideQuad(quad, x, pointerUp))
            continue;
        const std::uint64_t packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.level)) << 56) ^
                                     (static_cast<std::uint64_t>(key.x) << 28) ^ key.z;
        Kept entry = m_piles[packed];
        if (entry.source != pile.Get() || !entry.entity) {
            entry.source = pile.Get();
            entry.entity = kor::MakeShared<ui::GameViewEntity>();
        }
        ui::GameViewEntity& entity = *entry.entity;
        entity.kind = 3;
        entity.x = corner.x + 256.0f;
        entity.y = groundY;
        entity.z = corner.z + 256.0f;
        entity.level = level;
        entity.items.clear();
        for (const game::GroundItemPile::Entry& item : pile->GetEntries())
            entity.items.push_back(item.itemId);
        out.push_back(entry.entity);
        kept.emplace(packed, std::move(entry));
    }
    // Only the piles under the pointer keep their menu entities.
    m_piles = std::move(kept);
}

kor::shared_ptr<ui::GameViewEntity> ProgramGameViewWorld::NpcEntity(game::Npc& npc)
{
    auto* client = dynamic_cast<ClientNpc*>(&npc);
    const ui::MenuNpcType* type = client && client->IsDefinitionBound() ? NpcMenuType(client->GetDefinitionId()) : nullptr;
    Kept& kept = m_npcs[npc.GetIndex()];
    if (kept.source != &npc || !kept.entity) {
        kept.source = &npc;
        kept.entity = kor::MakeShared<ui::GameViewEntity>();
    }
    ui::GameViewEntity& entity = *kept.entity;
    const math::Vector3 position = npc.GetPosition();
    entity.kind = 1;
    entity.x = position.x;
    entity.y = position.y;
    entity.z = position.z;
    entity.size = npc.GetSize();
    entity.level = npc.GetCurrentPosition().level;
    entity.index = npc.GetIndex();
    entity.npc = type;
    entity.name = !npc.displayName.empty() ? npc.displayName : type ? type->name : std::string();
    entity.combatLevel = npc.combatLevel >= 0 ? npc.combatLevel : type ? std::max(type->level, 0) : 0;
    return kept.entity;
}

kor::shared_ptr<ui::GameViewEntity> ProgramGameViewWorld::PlayerEntity(game::Player& player)
{
    Kept& kept = m_players[player.GetIndex()];
    if (kept.source != &player || !kept.entity) {
        kept.source = &player;
        kept.entity = kor::MakeShared<ui::GameViewEntity>();
    }
    ui::GameViewEntity& entity = *kept.entity;
    const math::Vector3 position = player.GetPosition();
    entity.kind = 2;
    entity.x = position.x;
    entity.y = position.y;
    entity.z = position.z;
    entity.size = player.GetSize();
    entity.level = player.GetCurrentPosition().level;
    entity.index = player.GetIndex();
    entity.name = player.GetDisplayName();
    entity.combatLevel = player.combatLevel;
    entity.combatLevelExtra = player.levelWithBonus;
    entity.range = player.levelRange;
    entity.skillTotal = player.skillTotal;
    entity.team = player.team;
    return kept.entity;
}

kor::shared_ptr<ui::GameViewEntity> ProgramGameViewWorld::GetLocalPlayer()
{
    game::PlayerList* players = PlayerListOf(m_host);
    const shared_ptr<game::Player> local = players ? players->Find(LocalPlayerIndexOf(m_host)) : shared_ptr<game::Player>();
    return local ? PlayerEntity(*local) : kor::shared_ptr<ui::GameViewEntity>();
}

kor::shared_ptr<ui::GameViewEntity> ProgramGameViewWorld::GetNpcAt(std::size_t position)
{
    auto* part = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    if (!part)
        return {};
    game::NpcList& list = part->GetNpcList();
    const std::span<const std::int32_t> local = list.GetLocalIndexes();
    // Positions count the NPCs present, in list order.
    std::size_t present = 0;
    for (const std::int32_t index : local)
        if (const shared_ptr<game::Npc> npc = list.Find(index))
            if (present++ == position)
                return NpcEntity(*npc);
    return {};
}

void ProgramGameViewWorld::ForEachPlayer(const std::function<void(const kor::shared_ptr<ui::GameViewEntity>&)>& visit)
{
    game::PlayerList* players = PlayerListOf(m_host);
    if (!players)
        return;
    for (const std::int32_t index : players->GetActive())
        if (const shared_ptr<game::Player> player = players->Find(index))
            visit(PlayerEntity(*player));
}

void ProgramGameViewWorld::KeepFrameShapes(game::World& world, std::int32_t width, std::int32_t height)
{
    std::vector<shared_ptr<game::SceneObject>>& frame = world.GetFrameObjects();
    frame.clear();
    const auto keep = [&](const shared_ptr<game::SceneObject>& object, game::PathingEntity& entity,
                          KeptPickShape& kept) {
        const std::optional<game::SceneObject::ScreenShape> shape =
            StandingPickShape(entity.GetPosition(), entity.GetSize(), m_view.viewProjection, width, height);
        kept.KeepPickShape(shape);
        if (shape)
            frame.push_back(object);
    };
    if (auto* part = m_host.PartAs<NpcListPart>(ClientPart::NpcMap)) {
        game::NpcList& list = part->GetNpcList();
        for (const std::int32_t index : list.GetLocalIndexes())
            if (const shared_ptr<game::Npc> npc = list.Find(index))
                if (auto* client = dynamic_cast<ClientNpc*>(npc.Get()))
                    keep(npc, *npc, *client);
    }
    if (game::PlayerList* players = PlayerListOf(m_host)) {
        for (const std::int32_t index : players->GetActive())
            if (const shared_ptr<game::Player> player = players->Find(index))
                if (auto* client = dynamic_cast<ClientPlayer*>(player.Get()))
                    keep(player, *player, *client);
    }
}

void ProgramGameViewWorld::LogUnderPointer(const std::vector<kor::shared_ptr<ui::GameViewEntity>>& found)
{
    std::string line;
    for (const kor::shared_ptr<ui::GameViewEntity>& entity : found)
        line += (line.empty() ? "" : ", ") +
                (entity->kind == 3 ? "ground items on tile (" + std::to_string(static_cast<std::int32_t>(entity->x) / 512) +
                                         ", " + std::to_string(static_cast<std::int32_t>(entity->z) / 512) + ")"
                                   : std::string(entity->kind == 1 ? "npc " : "player ") +
                                         std::to_string(entity->index) + " \"" + entity->name + "\"");
    if (line == m_underPointer)
        return;
    m_underPointer = line;
    core::Logger::Get().Write("game view: under the pointer: " + (line.empty() ? std::string("nothing") : line),
                              kLogInfo);
}

void ProgramGameViewWorld::CollectInRect(std::uint32_t tick, const ui::MenuSceneView& view, std::int32_t mouseX,
                                         std::int32_t mouseY, std::int32_t width, std::int32_t height,
                                         std::vector<kor::shared_ptr<ui::GameViewEntity>>& out)
{
    game::World* world = CurrentWorld();
    if (!world || width <= 0 || height <= 0)
        return;
    m_view = view;
    KeepFrameShapes(*world, width, height);
    auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    const render::ViewTransforms* transforms = scene ? scene->GetGameViewTransforms() : nullptr;
    const math::Matrix4 cameraRows = transforms ? transforms->uViewMatrix : math::Matrix4{};
    m_picked.clear();
    game::WorldObjectQuery::CollectInRect(m_picked, tick, *world, mouseX, mouseY, 0, width, height,
                                          {0, 0, width, height}, cameraRows, game::WorldObjectQuery::GetPool());
    // The shapes hold for this query only: the entities move on, and the frame list must not keep
    // an entity that leaves the lists.
    for (const shared_ptr<game::SceneObject>& object : world->GetFrameObjects())
        if (auto* kept = dynamic_cast<KeptPickShape*>(object.Get()))
            kept->KeepPickShape(std::nullopt);
    world->GetFrameObjects().clear();
    for (const shared_ptr<game::SceneObject>& object : m_picked) {
        kor::shared_ptr<ui::GameViewEntity> entity;
        if (auto* npc = dynamic_cast<game::Npc*>(object.Get()))
            entity = NpcEntity(*npc);
        else if (auto* player = dynamic_cast<game::Player*>(object.Get()))
            entity = PlayerEntity(*player);
        if (entity)
            out.push_back(std::move(entity));
    }
    if (const kor::shared_ptr<ui::GameViewEntity> local = GetLocalPlayer())
        CollectPiles(local->level, static_cast<float>(mouseX), static_cast<float>(mouseY), view.viewProjection, width,
                     height, out);
    LogUnderPointer(out);
    // Entities that left the lists let go of their menu entities.
    const auto drop = [](std::unordered_map<std::int32_t, Kept>& kept, auto&& present) {
        for (auto it = kept.begin(); it != kept.end();)
            it = present(it->first, it->second.source) ? std::next(it) : kept.erase(it);
    };
    auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    drop(m_npcs, [npcs](std::int32_t index, const game::SceneObject* source) {
        return npcs && npcs->GetNpcList().Find(index).Get() == source;
    });
    game::PlayerList* players = PlayerListOf(m_host);
    drop(m_players, [players](std::int32_t index, const game::SceneObject* source) {
        return players && players->Find(index).Get() == source;
    });
}

}  // namespace kor

#include "sk2client/services/SubjectCommandSide.h"

#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/entities/GroundItems.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/GroundItemSide.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "ui/InterfaceManager.h"
#include "ui/minimenu/MiniMenu.h"

#include <algorithm>

namespace kor {
namespace {

constexpr std::int32_t kSubjectNpcConfigType = 9;
constexpr std::int32_t kDefaultCharacterHeight = 200;

class ProgramSubjectSide final : public opcode::SubjectSide {
public:
    explicit ProgramSubjectSide(ShellHost& host) : m_host(host) {}

    shared_ptr<game::Entity> FindLocation(std::int32_t, const opcode::TileCoordinate&) override { return {}; }
    std::optional<std::string> LocationName(const game::Entity&) override { return std::nullopt; }

    std::vector<shared_ptr<game::Entity>> PilesNear(const opcode::TileCoordinate& tile, std::int32_t radius,
                                                    std::int32_t itemId) override
    {
        std::vector<shared_ptr<game::Entity>> found;
        if (ClientGroundItems* items = m_host.GetGroundItems())
            for (shared_ptr<game::GroundItemPile>& pile : items->map.FindInRadius(tile.level, tile.x, tile.z, radius, itemId))
                found.push_back(shared_ptr<game::Entity>(std::move(pile)));
        return found;
    }
    shared_ptr<game::Entity> PileOnTile(const opcode::TileCoordinate& tile) override
    {
        ClientGroundItems* items = m_host.GetGroundItems();
        const auto it = items ? items->map.GetPiles().find(PileKey(tile)) : decltype(items->map.GetPiles().end()){};
        if (!items || it == items->map.GetPiles().end())
            return {};
        return shared_ptr<game::Entity>(it->second);
    }
    shared_ptr<game::Entity> PlayerAtIndex(std::int32_t index) override
    {
        auto* part = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots);
        return part ? shared_ptr<game::Entity>(part->GetPlayerList().Find(index)) : shared_ptr<game::Entity>();
    }
    // A pile lives while the map holds it at its tile; NPCs and players while their lists do.
    bool IsAlive(const game::Entity& entity) override
    {
        if (const auto* pile = dynamic_cast<const game::GroundItemPile*>(&entity)) {
            const math::Vector3 position = pile->GetPosition();
            const shared_ptr<game::Entity> held = PileOnTile(
                {pile->GetLevel(), static_cast<std::int32_t>(position.x / opcode::kTileSize),
                 static_cast<std::int32_t>(position.z / opcode::kTileSize)});
            return held.Get() == &entity;
        }
        return true;
    }
    std::vector<opcode::PileEntryView> PileEntries(const game::Entity& entity) override
    {
        std::vector<opcode::PileEntryView> entries;
        if (const auto* pile = dynamic_cast<const game::GroundItemPile*>(&entity))
            for (const game::GroundItemPile::Entry& entry : pile->GetEntries())
                entries.push_back({entry.itemId, static_cast<std::int32_t>(entry.quantity)});
        return entries;
    }
    std::optional<opcode::GroundItemDefinitionView> GroundItem(std::int32_t itemId) override
    {
        auto* items = dynamic_cast<config::ItemTypeList*>(LoadedList(kItemConfigType));
        const config::ItemType* item = items && itemId >= 0 ? items->Get(itemId).Get() : nullptr;
        if (!item)
            return std::nullopt;
        return opcode::GroundItemDefinitionView{item->name, item->groundOptions};
    }
    std::array<std::string, 2> OptionWords() override
    {
        ui::MiniMenu* menu = Menu();
        if (!menu || !menu->m_texts[8] || !menu->m_texts[9])
            return {};
        return {std::string(menu->Text(8)), std::string(menu->Text(9))};
    }
    void WalkToPile(const shared_ptr<game::Entity>&, std::int32_t level, std::int32_t fineX, std::int32_t fineZ) override
    {
        if (ui::MiniMenu* menu = Menu())
            menu->SetDestination(fineX, fineZ, level);
    }
    std::string NpcName(const game::Entity& entity) override
    {
        const auto* npc = dynamic_cast<const ClientNpc*>(&entity);
        config::DefinitionList* list = npc && npc->GetDefinitionId() >= 0 ? LoadedList(kSubjectNpcConfigType) : nullptr;
        auto* policy = list ? list->GetPolicyOf<config::NpcType>() : nullptr;
        const shared_ptr<config::NpcType> type = policy ? policy->Get(npc->GetDefinitionId()) : nullptr;
        return type ? type->name : std::string();
    }
    std::string PlayerDisplayName(const game::Entity& entity) override
    {
        const auto* player = dynamic_cast<const game::Player*>(&entity);
        return player ? player->GetDisplayName() : std::string();
    }
    std::optional<game::EntityRef> LocalPlayerRef() override
    {
        const std::int32_t index = LocalPlayerIndexOf(m_host);
        if (index < 0)
            return std::nullopt;
        return game::EntityRef{static_cast<std::uint16_t>(index), 2};
    }
    std::int32_t CharacterHeight(const game::Entity&) override { return kDefaultCharacterHeight; }
    opcode::WorldViewSnapshot WorldView(const game::Entity*) override
    {
        opcode::WorldViewSnapshot view;
        ui::InterfaceManager* interfaces = Interfaces();
        if (interfaces && interfaces->m_gameView)
            view.viewport = {0.0f, 0.0f, static_cast<float>(interfaces->m_gameView->GetWidth()),
                             static_cast<float>(interfaces->m_gameView->GetHeight())};
        return view;
    }
    std::optional<float> GroundHeight(std::int32_t, float, float) override { return std::nullopt; }
    // The shape an entity kept when it was drawn, as its rectangle.
    opcode::EntityScreenRect ScreenRect(const game::Entity& entity) override
    {
        game::SceneObject::ScreenShape shape;
        if (!entity.GetScreenShape(shape))
            return {};
        const float x1 = shape.capsule ? std::min(shape.x0, shape.x1) : shape.x0;
        const float x2 = shape.capsule ? std::max(shape.x0, shape.x1) : shape.x0;
        const float y1 = shape.capsule ? std::min(shape.y0, shape.y1) : shape.y0;
        const float y2 = shape.capsule ? std::max(shape.y0, shape.y1) : shape.y0;
        return {true, x1, y1, x2, y2, shape.radius};
    }
    std::optional<opcode::ScreenCircle> CubeOnScreen(const math::Vector3&, float) override { return std::nullopt; }
    std::optional<std::array<float, 2>> CameraDirection() override { return std::nullopt; }
    opcode::WorldViewReveal* Reveal() override { return &m_reveal; }
    // The fading-object list keeps no resources yet: the ids are only kept.
    void SetFadingIds(std::int32_t first, std::int32_t second) override { m_fadingIds = {first, second}; }

private:
    static game::TileKey PileKey(const opcode::TileCoordinate& tile)
    {
        return {tile.level, static_cast<std::uint32_t>(tile.x), static_cast<std::uint32_t>(tile.z)};
    }
    config::DefinitionList* LoadedList(std::int32_t configType)
    {
        auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        config::DefinitionManager* manager = part && part->IsReady() ? part->GetManager() : nullptr;
        if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
            return nullptr;
        return manager->GetList(configType);
    }
    ui::InterfaceManager* Interfaces()
    {
        auto* part = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        return part ? part->GetManager() : nullptr;
    }
    ui::MiniMenu* Menu()
    {
        ui::InterfaceManager* interfaces = Interfaces();
        return interfaces ? dynamic_cast<ui::MiniMenu*>(interfaces->GetMiniMenu()) : nullptr;
    }

    ShellHost& m_host;
    opcode::WorldViewReveal m_reveal;
    std::array<std::int32_t, 2> m_fadingIds{-1, -1};
};

class ProgramMountWorld final : public ui::MountSubjectWorld {
public:
    explicit ProgramMountWorld(ShellHost& host) : m_host(host) {}

    shared_ptr<game::Entity> FindNpc(std::int32_t index) override
    {
        auto* part = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
        return part ? shared_ptr<game::Entity>(part->GetNpcList().Find(index)) : shared_ptr<game::Entity>();
    }
    shared_ptr<game::Entity> FindPlayer(std::int32_t index) override
    {
        auto* part = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots);
        return part ? shared_ptr<game::Entity>(part->GetPlayerList().Find(index)) : shared_ptr<game::Entity>();
    }
    shared_ptr<game::Entity> GetLocalPlayer() override
    {
        const std::int32_t index = LocalPlayerIndexOf(m_host);
        return index >= 0 ? FindPlayer(index) : shared_ptr<game::Entity>();
    }
    ui::SceneryMountLookup FindScenery(const ui::SceneryMountKey&, std::int32_t, std::int32_t, std::int32_t,
                                       std::int32_t) override
    {
        return {};
    }
    shared_ptr<game::Entity> FindPile(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override
    {
        ClientGroundItems* items = m_host.GetGroundItems();
        if (!items || tileX < 0 || tileZ < 0)
            return {};
        const auto& piles = items->map.GetPiles();
        const auto it = piles.find(game::TileKey{level, static_cast<std::uint32_t>(tileX), static_cast<std::uint32_t>(tileZ)});
        return it == piles.end() ? shared_ptr<game::Entity>() : shared_ptr<game::Entity>(it->second);
    }
    bool PileHolds(const game::Entity& entity, std::int32_t itemId) override
    {
        const auto* pile = dynamic_cast<const game::GroundItemPile*>(&entity);
        if (!pile)
            return false;
        const auto& entries = pile->GetEntries();
        return std::any_of(entries.begin(), entries.end(),
                           [itemId](const game::GroundItemPile::Entry& entry) { return entry.itemId == itemId; });
    }
    void RunTrigger(std::int32_t type, std::int32_t interfaceId, const shared_ptr<game::Entity>& subject, Slot slot,
                    std::int64_t argument) override
    {
        auto* scripts = m_host.PartAs<ScriptRunnerPart>(ClientPart::ScriptRunner);
        ScriptRunner* runner = scripts ? scripts->GetRunner() : nullptr;
        if (!runner)
            return;
        const auto runnerSlot = slot == Slot::Character  ? ScriptRunner::SubjectSlot::Character
                                : slot == Slot::Location ? ScriptRunner::SubjectSlot::Location
                                                         : ScriptRunner::SubjectSlot::ItemPile;
        runner->RunSubjectTrigger(game::GetScriptTrigger(type), static_cast<std::uint32_t>(interfaceId), subject,
                                  runnerSlot, argument);
    }

private:
    ShellHost& m_host;
};

}  // namespace

std::unique_ptr<ui::MountSubjectWorld> MakeProgramMountWorld(ShellHost& host)
{
    return std::make_unique<ProgramMountWorld>(host);
}

std::unique_ptr<opcode::SubjectSide> MakeProgramSubjectSide(ShellHost& host)
{
    return std::make_unique<ProgramSubjectSide>(host);
}

}  // namespace kor

/*
 * Finds the world entity an interface is mounted on and runs the mount's trigger for it. Each
 * UpdateSubject looks the subject up afresh and returns false when it cannot be found. The trigger
 * call names the slot the entity fills and an id that goes with it.
 */
#include "ui/SubjectMounts.h"

namespace kor::ui {

namespace {
constexpr std::int32_t kSceneryObjectForm = 1;
constexpr std::int32_t kSceneryInstanceForm = 3;
constexpr std::int32_t kSquareShift = 6;
constexpr std::int32_t kCellMask = 63;
constexpr float kFineToTile = 0.001953125f;  // 2^-9
}  // namespace

bool NpcMount::UpdateSubject()
{
    const kor::shared_ptr<game::Entity> npc = m_world.FindNpc(m_npcIndex);
    if (!npc)
        return false;
    m_world.RunTrigger(kTrigger, m_interfaceId, npc, MountSubjectWorld::Slot::Character, m_npcIndex);
    return true;
}

bool PlayerMount::UpdateSubject()
{
    kor::shared_ptr<game::Entity> player;
    // An index outside the player slots, or one with no player, falls back to the local player.
    // The trigger still receives the original index.
    if (m_playerIndex >= 0 && m_playerIndex < kPlayerSlots)
        player = m_world.FindPlayer(m_playerIndex);
    if (!player)
        player = m_world.GetLocalPlayer();
    if (!player)
        return false;
    m_world.RunTrigger(kTrigger, m_interfaceId, player, MountSubjectWorld::Slot::Character, m_playerIndex);
    return true;
}

bool SceneryMount::UpdateSubject()
{
    // Splits each tile coordinate into a 64-tile square and a cell within it: 3222 becomes square
    // 50 and cell 22.
    const SceneryMountLookup found = m_world.FindScenery(m_key, m_key.tileX >> kSquareShift, m_key.tileZ >> kSquareShift,
                                                         m_key.tileX & kCellMask, m_key.tileZ & kCellMask);
    if (!found.found || (found.form != kSceneryObjectForm && found.form != kSceneryInstanceForm))
        return false;
    // Scenery without an entity still counts as found, but runs no trigger.
    if (found.entity)
        m_world.RunTrigger(kTrigger, m_interfaceId, found.entity, MountSubjectWorld::Slot::Location, found.definitionId);
    return true;
}

bool GroundItemMount::UpdateSubject()
{
    if (m_level < 0)
        return false;
    // Positions have 512 units to a tile, so 1664 gives 3.25 and is cut to tile 3.
    const auto tileX = static_cast<std::int32_t>(m_x * kFineToTile);
    const auto tileZ = static_cast<std::int32_t>(m_z * kFineToTile);
    const kor::shared_ptr<game::Entity> pile = m_world.FindPile(m_level, tileX, tileZ);
    // The pile alone is not enough: it must still hold the mounted item.
    if (!pile || !m_world.PileHolds(*pile, m_itemId))
        return false;
    m_world.RunTrigger(kTrigger, m_interfaceId, pile, MountSubjectWorld::Slot::ItemPile, m_itemId);
    return true;
}

}  // namespace kor::ui

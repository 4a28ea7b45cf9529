/*
 * Draws the marks laid over a minimap: dots for marked entities, NPCs and players, then hint
 * arrows and the destination flag. DrawMarks runs the whole sequence, pulling each list from
 * m_source into a member vector that it clears first. It stores the focus in m_focus before
 * anything else because the NPC and hint-arrow helpers read it from there. The destination is kept
 * between calls and changes through SetDestination, ApplyDestination, Reset or arrival during
 * drawing.
 */
#include "game/forgeline5/maps/minimap/MiniMapMarks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kor::game {

namespace {

constexpr std::int32_t kLocalPlayerMark = 8;

}  // namespace

// Returns {dot sprite, mark type}. The first matching test wins, while the type sets the drawing
// order, which differs from the order of the tests: a player with groupMiniMapFlag and markKind 1
// gets {1, 1} and is drawn beneath one with markKind 1 alone, whose type is 4.
std::array<std::int32_t, 2> MiniMapMarks::ChoosePlayerMark(const MiniMapPlayerInfo& player, std::int32_t localTeam)
{
    if (player.local)
        return {2, kLocalPlayerMark};
    if (player.groupMiniMapFlag)
        return {1, 1};
    if (player.markKind == 1)
        return {8, 4};
    if (player.markKind == 2)
        return {6, 3};
    // Team 0 never matches, so two players who both have 0 do not count as one team.
    if (localTeam != 0 && localTeam == player.team)
        return {4, 2};
    if (player.statusByte)
        return {3, 7};
    if (player.statusFlag)
        return {7, 5};
    if (player.channelMember)
        return {5, 6};
    return {2, 0};
}

void MiniMapMarks::DrawMarks(MiniMap& minimap, const MiniMapCoord& focus)
{
    m_focus = focus;

    m_marked.clear();
    m_source.GetMarkedEntities(m_marked);
    for (const MiniMapCoord& marked : m_marked) {
        if (marked.level == focus.level)
            DrawIconMark(minimap, 0, marked.x, marked.z);
    }

    m_npcs.clear();
    m_source.GetNpcs(m_npcs);
    for (const MiniMapNpcInfo& npc : m_npcs)
        DrawNpcMark(minimap, npc);

    m_queue.clear();
    m_players.clear();
    m_source.GetPlayers(m_players);
    const std::int32_t team = m_source.GetLocalTeam();
    for (const MiniMapPlayerInfo& player : m_players) {
        if (player.hidden || player.level != focus.level)
            continue;
        const std::array<std::int32_t, 2> mark = ChoosePlayerMark(player, team);
        m_queue.push_back({mark[0], mark[1], player.x, player.y, player.z});
    }
    // Ascending type puts plain players (0) at the bottom and the local player (8) on top;
    // std::sort leaves the order within one type unspecified.
    std::sort(m_queue.begin(), m_queue.end(),
              [](const MinimapMarkEntry& a, const MinimapMarkEntry& b) { return a.type < b.type; });
    const float p = static_cast<float>(minimap.GetFinalSize());
    // Scales the local player's square with zoom: a parameter of 1 gives k = 1 and a side of 4,
    // while 4 gives k = 2 and a side of 8.
    const float k = (minimap.GetZoomParameter() - 1.0f) / 3.0f + 1.0f;
    for (const MinimapMarkEntry& entry : m_queue) {
        if (entry.type == kLocalPlayerMark) {
            const std::int32_t side = static_cast<std::int32_t>(std::round(4.0f * k));
            // Centred on the image, whatever the entry's coordinates: with p = 512 and k = 2 the
            // corner is 252, so the 8 pixels run from 252 to 259.
            const std::int32_t corner = static_cast<std::int32_t>(std::round(p / 2.0f - 2.0f * k));
            minimap.GetCanvas().FillRect(corner, corner, side, side, 0xFFFFFFFFu);
        } else {
            DrawIconMark(minimap, entry.sprite, entry.x, entry.z);
        }
    }

    m_markers.clear();
    m_source.GetWorldMarkers(m_markers);
    for (const MiniMapMarkerInfo& marker : m_markers)
        DrawHintArrow(minimap, marker);

    DrawDestinationFlag(minimap);
}

void MiniMapMarks::DrawIconMark(MiniMap& minimap, std::int32_t sprite, float x, float z)
{
    const std::vector<MiniMapSetSprite>& dots = m_source.GetMapDots();
    // A set with fewer sprites than the index leaves the mark out.
    if (sprite < 0 || static_cast<std::size_t>(sprite) >= dots.size())
        return;
    minimap.DrawEntityMark(dots[static_cast<std::size_t>(sprite)].frame, static_cast<std::int32_t>(x),
                           static_cast<std::int32_t>(z));
}

void MiniMapMarks::DrawNpcMark(MiniMap& minimap, const MiniMapNpcInfo& npc)
{
    if (!npc.hasDefinition || !npc.miniMapFlag || !npc.secondFlag || npc.level != m_focus.level)
        return;
    if (npc.elementId == -1) {
        DrawIconMark(minimap, 1, npc.x, npc.z);
        return;
    }
    // An id that resolves to null draws nothing; there is no fallback to the dot.
    if (const MiniMapElement* element = m_source.ResolveElement(npc.elementId))
        minimap.DrawMapElement(*element, static_cast<std::int32_t>(npc.x), static_cast<std::int32_t>(npc.z));
}

void MiniMapMarks::DrawHintArrow(MiniMap& minimap, const MiniMapMarkerInfo& marker)
{
    // Makes the hint blink: shown for remainders 0 to 10, hidden for 11 to 19.
    if (m_source.GetTick() % 20 > 10)
        return;
    if ((marker.targetKind == 1 || marker.targetKind == 10) && marker.targetIndex != -1 && !marker.targetPresent)
        return;
    const MiniMapCoord& focus = minimap.GetFocus();
    const float bearing = std::atan2(marker.x - m_focus.x, marker.z - m_focus.z);
    const float y = minimap.GetYaw();
    const float s = minimap.GetScale();
    const float dx = marker.x - focus.x;
    const float dz = marker.z - focus.z;
    const float u = std::cos(y) * dx - std::sin(y) * dz;
    const float v = std::cos(y) * dz + std::sin(y) * dx;
    // u and v are the offset turned by the yaw, so they can be tested against an upright
    // rectangle. Each half extent is size * 32 / scale: a width of 200 at scale 2 reaches 3200
    // units to either side.
    const bool inside = std::fabs(u) <= static_cast<float>(minimap.GetWidth()) * 0.125f * 512.0f * 0.5f / s &&
                        std::fabs(v) <= static_cast<float>(minimap.GetHeight()) * 0.125f * 512.0f * 0.5f / s;
    const std::size_t index = static_cast<std::size_t>(marker.sprite);
    if (inside) {
        const std::vector<MiniMapSetSprite>& sprites = m_source.GetMarkerSprites();
        if (marker.sprite >= 0 && index < sprites.size())
            minimap.DrawEntityMark(sprites[index].frame, static_cast<std::int32_t>(marker.x),
                                   static_cast<std::int32_t>(marker.z));
        return;
    }
    const std::vector<MiniMapSetSprite>& arrows = m_source.GetMarkerArrows();
    if (marker.sprite >= 0 && index < arrows.size())
        minimap.DrawEdgeArrow(bearing, arrows[index].frame, arrows[index].width, arrows[index].height, marker.x,
                              marker.z);
}

void MiniMapMarks::DrawDestinationFlag(MiniMap& minimap)
{
    if (!HasDestination())
        return;
    // Arrival is a square test on both axes: 511 units off clears the destination, 512 keeps it.
    // Without a local position the test is skipped and the flag can still be drawn.
    if (const std::optional<std::array<float, 2>> player = m_source.GetLocalPosition()) {
        if (std::abs(static_cast<std::int32_t>((*player)[0]) - m_destinationX) < 512 &&
            std::abs(static_cast<std::int32_t>((*player)[1]) - m_destinationZ) < 512) {
            m_destinationX = -1;
            m_destinationZ = -1;
            m_flagVariant = 0;
            m_source.PostDestinationUpdate();
            return;
        }
    }
    const std::vector<MiniMapSetSprite>& flags = m_source.GetDestinationFlags();
    if (flags.size() <= m_flagVariant)
        return;
    const std::array<float, 2> anchor = m_source.GetFlagAnchor();
    minimap.DrawFlag(flags[m_flagVariant].frame, m_destinationX, m_destinationZ, anchor[0], anchor[1]);
}

// Accepts null, in which case only the destination is dropped. Unlike arrival, it posts no
// destination update itself.
void MiniMapMarks::Reset(MiniMap* minimap)
{
    m_destinationX = -1;
    m_destinationZ = -1;
    m_flagVariant = 0;
    if (minimap != nullptr) {
        minimap->ResetCachesAtAnchor();
        minimap->SetZoom(minimap->GetSquaresAcross());
        minimap->SetClearSquareImage();
    }
}

void MiniMapMarks::SetDestination(std::int32_t x, std::int32_t z)
{
    ApplyDestination(x, z);
    m_source.PostDestinationUpdate();
}

// Changes the stored values without posting, whereas SetDestination also posts once they are in
// place.
void MiniMapMarks::ApplyDestination(std::int32_t x, std::int32_t z)
{
    m_destinationX = x;
    m_destinationZ = z;
    m_flagVariant = 0;
}

}  // namespace kor::game

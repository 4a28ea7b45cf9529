#pragma once

#include "game/forgeline5/maps/minimap/MiniMapMarks.h"
#include "sk2client/services/GameSubsystem.h"
#include "ui/components/MiniMapView.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kor::graphics {
class GUIManager;
}
namespace kor::config {
class MapElementType;
class NpcType;
struct MapElementPolygon;
}
namespace kor::game {
struct ChannelMember;
class Player;
struct CoordFine;
struct NpcDefinitionInfo;
class SquareChunkTable;
}

namespace kor {

class ShellHost;

// Part MiniMapMarks: the client's minimap state (the view's ClientMiniMap) and its marks with the
// walk destination. The marks read the entities through the source the minimap side installs;
// without one they find none. Main thread.
class ClientMiniMapPart final : public GameSubsystem, public game::MiniMapMarkSource {
public:
    ClientMiniMapPart() : m_marks(*this) {}

    ui::ClientMiniMap& GetClientMiniMap() { return m_client; }
    game::MiniMapMarks& GetMarks() { return m_marks; }
    // source may be null; it must outlive its installation.
    void SetSource(game::MiniMapMarkSource* source) { m_source = source; }

    void GetMarkedEntities(std::vector<game::MiniMapCoord>& out) override;
    void GetNpcs(std::vector<game::MiniMapNpcInfo>& out) override;
    void GetPlayers(std::vector<game::MiniMapPlayerInfo>& out) override;
    std::int32_t GetLocalTeam() const override;
    std::optional<std::array<float, 2>> GetLocalPosition() const override;
    void GetWorldMarkers(std::vector<game::MiniMapMarkerInfo>& out) override;
    const std::vector<game::MiniMapSetSprite>& GetMapDots() override;
    const std::vector<game::MiniMapSetSprite>& GetDestinationFlags() override;
    const std::vector<game::MiniMapSetSprite>& GetMarkerSprites() override;
    const std::vector<game::MiniMapSetSprite>& GetMarkerArrows() override;
    std::array<float, 2> GetFlagAnchor() const override;
    std::uint32_t GetTick() const override;
    void PostDestinationUpdate() override;
    const game::MiniMapElement* ResolveElement(std::int32_t elementId) override;

private:
    ui::ClientMiniMap m_client;
    game::MiniMapMarkSource* m_source = nullptr;
    game::MiniMapMarks m_marks;
    std::vector<game::MiniMapSetSprite> m_none;
};

SubsystemHandle MakeClientMiniMapPart();

// The region messages' reset of the minimap the view drew last: its window queued again and its
// square image cleared on the next pass. False without one.
bool ResetClientMiniMap(ShellHost& host);
// The walk destination of part MiniMapMarks in fine units (-1, -1: none), posting its pending update
// (kind 14); false without the part.
bool SetClientMiniMapDestination(ShellHost& host, std::int32_t fineX, std::int32_t fineZ);
// The destination an applied pending update (kind 14) brings, set without posting another; false
// without the part.
bool ApplyClientMiniMapDestination(ShellHost& host, std::int32_t fineX, std::int32_t fineZ);
// A location change for the minimap the view drew last (square queued again, depth cleared under
// the change). False without one.
bool InvalidateClientMiniMapSquare(ShellHost& host, const game::MiniMapLocationChange& change);

// An NPC at a position as the marks read it: its definition's map-dot flags and map element; no
// definition bound yet, no mark.
game::MiniMapNpcInfo MiniMapNpcOf(const game::NpcDefinitionInfo* definition, const game::CoordFine& at);
// A player at its position as the marks read it: its map mark kind, team, friend mark (the status
// byte), group membership (the status flag), whether its name is a member's of the chat channel
// (the channel's members, compared as names are) and, for a player shown as an NPC (npcForm, null
// for none), that NPC definition's map dot.
game::MiniMapPlayerInfo MiniMapPlayerOf(const game::Player& player, bool local,
                                        std::span<const game::ChannelMember> channel = {},
                                        const config::NpcType* npcForm = nullptr);
// The level's copied chunks of a square's table as the minimap's icon collection reads them (64
// entries, chunk x major; source level -1 where the table shows no chunk); false when the table
// has no such level.
bool MiniMapChunksOf(const game::SquareChunkTable& table, std::int32_t level, std::array<game::MiniMapChunk, 64>& out);
// A pile's mark position: the centre of its tile, in fine units.
game::MiniMapCoord MiniMapPileCoord(std::int32_t level, std::uint32_t tileX, std::uint32_t tileZ);

// A map element definition as the minimap draws it: shown on the minimap by bit 1 of its opcode
// 7, its scale percentage (opcode 28) and alignments (29 and 30), its polygon (polygon, or null
// without one) and sprite frame (sprite).
game::MiniMapElement MiniMapElementOf(const config::MapElementType& definition,
                                      const game::MiniMapElement::Polygon* polygon, const game::MiniMapFrame& sprite);
// A definition's polygon: points in fine units from the element's position, triangles, fill, edge
// colours and tile bounds.
game::MiniMapElement::Polygon MiniMapPolygonOf(const config::MapElementPolygon& polygon);

// The program's side of the minimap view: the camera in charge and the local player from the scene
// manager, the current world of the world holder, images from the scene renderer's render-target
// pool drawn through the interface drawing's 2-D renderer (gui), the client's state and marks from
// part MiniMapMarks. Main thread.
std::unique_ptr<ui::MiniMapSide> MakeProgramMiniMapSide(ShellHost& host, std::function<graphics::GUIManager*()> gui);

}  // namespace kor

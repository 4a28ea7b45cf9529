#pragma once

#include "game/forgeline5/maps/minimap/MiniMap.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kor::game {

// A player mark waiting to be drawn; the queue is drawn in type order.
struct MinimapMarkEntry {
    std::int32_t sprite = 0;
    std::int32_t type = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// A player as the marks read it.
struct MiniMapPlayerInfo {
    bool local = false;
    bool hidden = false;
    std::int32_t level = 0;
    bool groupMiniMapFlag = false;  // the group record exists and shows on the minimap
    std::int32_t markKind = 0;
    std::int32_t team = 0;
    bool statusByte = false;
    bool statusFlag = false;
    bool channelMember = false;  // the name matches a member of the current chat channel
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// An NPC with an entity as the marks read it.
struct MiniMapNpcInfo {
    bool hasDefinition = false;
    bool miniMapFlag = true;   // cleared by opcode 93
    bool secondFlag = true;    // cleared by opcode 107
    std::int32_t level = 0;
    std::int32_t elementId = -1;  // opcode 142
    float x = 0.0f;
    float z = 0.0f;
};

// A world marker of the client's eight slots.
struct MiniMapMarkerInfo {
    std::int32_t targetKind = 0;  // 1 NPC, 10 player
    std::int32_t targetIndex = -1;
    bool targetPresent = true;  // the NPC record or player slot holds an entity
    std::int32_t sprite = 0;
    float x = 0.0f;
    float z = 0.0f;
};

// A sprite of a set with its size in pixels (the arrows give theirs).
struct MiniMapSetSprite {
    MiniMapFrame frame;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What the marks read of the client's entities and sprite sets. Main thread.
class MiniMapMarkSource {
public:
    virtual ~MiniMapMarkSource() = default;
    // The marked entities (level and fine position), in map order.
    virtual void GetMarkedEntities(std::vector<MiniMapCoord>& out) = 0;
    virtual void GetNpcs(std::vector<MiniMapNpcInfo>& out) = 0;
    virtual void GetPlayers(std::vector<MiniMapPlayerInfo>& out) = 0;
    virtual std::int32_t GetLocalTeam() const = 0;
    // The local player's fine position, none without an entity.
    virtual std::optional<std::array<float, 2>> GetLocalPosition() const = 0;
    virtual void GetWorldMarkers(std::vector<MiniMapMarkerInfo>& out) = 0;
    // The sprite sets (empty while not loaded).
    virtual const std::vector<MiniMapSetSprite>& GetMapDots() = 0;
    virtual const std::vector<MiniMapSetSprite>& GetDestinationFlags() = 0;
    virtual const std::vector<MiniMapSetSprite>& GetMarkerSprites() = 0;
    virtual const std::vector<MiniMapSetSprite>& GetMarkerArrows() = 0;
    virtual std::array<float, 2> GetFlagAnchor() const = 0;
    virtual std::uint32_t GetTick() const = 0;
    // Posts the pending update of kind 14, id 0.
    virtual void PostDestinationUpdate() = 0;
    virtual const MiniMapElement* ResolveElement(std::int32_t elementId) = 0;
};

// The client's minimap marks: the walk destination with its flag, and the marks drawn on the final
// image after the icons (marked entities, NPCs, players in type order, the local player's white
// square, world-marker hints, the flag). Main thread.
class MiniMapMarks {
public:
    explicit MiniMapMarks(MiniMapMarkSource& source) : m_source(source) {}

    // Marks handler of MiniMap::Draw.
    void DrawMarks(MiniMap& minimap, const MiniMapCoord& focus);
    // No destination; the minimap (when given) queues its window again and clears its image.
    void Reset(MiniMap* minimap);
    // A walk destination in fine units (flag variant 0); posts the kind-14 update.
    void SetDestination(std::int32_t x, std::int32_t z);
    // The destination an applied kind-14 update brings (-1, -1: none): set without posting one.
    void ApplyDestination(std::int32_t x, std::int32_t z);
    bool HasDestination() const { return m_destinationX != -1 || m_destinationZ != -1; }
    std::array<std::int32_t, 2> GetDestination() const { return {m_destinationX, m_destinationZ}; }
    const std::vector<MinimapMarkEntry>& GetQueue() const { return m_queue; }

    // The player rule: (sprite, type).
    static std::array<std::int32_t, 2> ChoosePlayerMark(const MiniMapPlayerInfo& player, std::int32_t localTeam);

private:
    void DrawIconMark(MiniMap& minimap, std::int32_t sprite, float x, float z);
    void DrawNpcMark(MiniMap& minimap, const MiniMapNpcInfo& npc);
    void DrawHintArrow(MiniMap& minimap, const MiniMapMarkerInfo& marker);
    void DrawDestinationFlag(MiniMap& minimap);

    MiniMapMarkSource& m_source;
    std::int32_t m_destinationX = -1;
    std::int32_t m_destinationZ = -1;
    std::uint8_t m_flagVariant = 0;
    MiniMapCoord m_focus;
    std::vector<MinimapMarkEntry> m_queue;
    std::vector<MiniMapCoord> m_marked;
    std::vector<MiniMapNpcInfo> m_npcs;
    std::vector<MiniMapPlayerInfo> m_players;
    std::vector<MiniMapMarkerInfo> m_markers;
};

}  // namespace kor::game

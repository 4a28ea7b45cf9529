#pragma once

#include "core/SharedPtr.h"
#include "ui/SubInterfaceMount.h"

#include <cstdint>

namespace kor::game {
class Entity;
}

namespace kor::ui {

// A scenery object as a mount names it: definition, shape and rotation on a level and tile.
struct SceneryMountKey {
    std::int32_t definitionId = -1;
    std::int32_t shape = 0;
    std::int32_t rotation = 0;
    std::int32_t level = 0;
    std::int32_t tileX = 0;
    std::int32_t tileZ = 0;
};

// What a scenery search found: the object's form (1 an object, 2 a group, 3 a pooled instance) and
// its shared handle (empty when its self-reference can no longer give one).
struct SceneryMountLookup {
    bool found = false;
    std::int32_t form = 0;
    kor::shared_ptr<game::Entity> entity;
    std::int32_t definitionId = -1;
};

// Where the subject mounts find their subjects and run their trigger scripts: the client's NPC
// map, player slots, current world and ground item map, and its script runner. Main thread.
class MountSubjectWorld {
public:
    enum class Slot : std::uint8_t { Character, Location, ItemPile };

    virtual ~MountSubjectWorld() = default;
    virtual kor::shared_ptr<game::Entity> FindNpc(std::int32_t index) = 0;
    // The entity of a player slot (0 to 2047); empty for an empty slot.
    virtual kor::shared_ptr<game::Entity> FindPlayer(std::int32_t index) = 0;
    virtual kor::shared_ptr<game::Entity> GetLocalPlayer() = 0;
    // The object of the key in cell (cellX, cellZ) of map square (squareX, squareZ) of the current
    // world (objects not yet removed count too); not found without a world, square, cell or object.
    virtual SceneryMountLookup FindScenery(const SceneryMountKey& key, std::int32_t squareX, std::int32_t squareZ,
                                           std::int32_t cellX, std::int32_t cellZ) = 0;
    virtual kor::shared_ptr<game::Entity> FindPile(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) = 0;
    // Whether one of the pile's entries holds the item.
    virtual bool PileHolds(const game::Entity& pile, std::int32_t itemId) = 0;
    // Runs the trigger script of a type for the interface (its own, else the type's default) with
    // the subject in its slot and the int argument; nothing while it is missing or loading or a
    // script is suspended (not queued).
    virtual void RunTrigger(std::int32_t type, std::int32_t interfaceId, const kor::shared_ptr<game::Entity>& subject,
                            Slot slot, std::int64_t argument) = 0;
};

// The sub-interfaces the server binds to a subject: they stay while the subject is present and run
// the interface's subject trigger on every walk that passes them.
class SubjectMountBase : public SubInterfaceMount {
public:
    SubjectMountBase(MountSubjectWorld& world, std::int32_t interfaceId, std::int32_t parentId, std::int32_t mountType)
        : SubInterfaceMount(interfaceId, parentId, mountType, false), m_world(world)
    {
    }

protected:
    MountSubjectWorld& m_world;
};

class NpcMount final : public SubjectMountBase {
public:
    static constexpr std::int32_t kTrigger = 24;
    NpcMount(MountSubjectWorld& world, std::int32_t interfaceId, std::int32_t parentId, std::int32_t mountType,
             std::int32_t npcIndex)
        : SubjectMountBase(world, interfaceId, parentId, mountType), m_npcIndex(npcIndex)
    {
    }
    bool UpdateSubject() override;

    std::int32_t m_npcIndex;
};

// Index -1, an empty slot and indexes past the slots (2,048 and above) bind the local player.
class PlayerMount final : public SubjectMountBase {
public:
    static constexpr std::int32_t kTrigger = 25;
    static constexpr std::int32_t kPlayerSlots = 2048;
    PlayerMount(MountSubjectWorld& world, std::int32_t interfaceId, std::int32_t parentId, std::int32_t mountType,
                std::int32_t playerIndex)
        : SubjectMountBase(world, interfaceId, parentId, mountType), m_playerIndex(playerIndex)
    {
    }
    bool UpdateSubject() override;

    std::int32_t m_playerIndex;
};

// An object found without a shared handle keeps the mount open and runs nothing.
class SceneryMount final : public SubjectMountBase {
public:
    static constexpr std::int32_t kTrigger = 26;
    SceneryMount(MountSubjectWorld& world, std::int32_t interfaceId, std::int32_t parentId, std::int32_t mountType,
                 const SceneryMountKey& key)
        : SubjectMountBase(world, interfaceId, parentId, mountType), m_key(key)
    {
    }
    bool UpdateSubject() override;

    SceneryMountKey m_key;
};

// Position: level (-1 without a coordinate) and fine x, y, z (tile x 512). The trigger's int
// argument is the sought item id, the item of the entry that matched.
class GroundItemMount final : public SubjectMountBase {
public:
    static constexpr std::int32_t kTrigger = 27;
    GroundItemMount(MountSubjectWorld& world, std::int32_t interfaceId, std::int32_t parentId, std::int32_t mountType,
                    std::int32_t itemId, std::int32_t level, float x, float y, float z)
        : SubjectMountBase(world, interfaceId, parentId, mountType), m_itemId(itemId), m_level(level), m_x(x), m_y(y),
          m_z(z)
    {
    }
    bool UpdateSubject() override;

    std::int32_t m_itemId;
    std::int32_t m_level;
    float m_x;
    float m_y;
    float m_z;
};

}  // namespace kor::ui

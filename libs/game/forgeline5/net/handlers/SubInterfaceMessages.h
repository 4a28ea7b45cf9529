#pragma once

#include "game/forgeline5/net/ScheduledReader.h"

#include <cstdint>

namespace kor::net {

class ServerConnection;

// What a mounted interface is bound to: nothing, a player or an NPC (by index), a scenery object
// (id, shape, rotation and transform on a tile) or a ground item (item id at a fine position).
struct MountSubject {
    enum class Kind : std::uint8_t { None, Player, Npc, Scenery, GroundItem };
    Kind kind = Kind::None;
    std::int32_t index = -1;  // player or NPC index
    std::int32_t id = -1;     // scenery or item id
    std::int32_t shape = 0;
    std::int32_t rotation = 0;
    Transform transform;
    // Scenery: level and tile; ground item: level and fine position (tile * 512). Level -1: none.
    std::int32_t level = -1;
    std::int32_t x = 0;
    std::int32_t z = 0;
};

struct MountRequest {
    std::int32_t interfaceId = -1;
    std::int32_t parent = -1;  // packed component id
    std::int32_t mountType = 0;
    MountSubject subject;
};

// Where the interface and sub-interface messages act: the client's interface manager. Main thread.
class SubInterfaceMessageSink {
public:
    virtual ~SubInterfaceMessageSink() = default;

    // One more update to acknowledge.
    virtual void CountUpdate() = 0;
    // A root interface is loaded (mounts wait for it).
    virtual bool HasRootInterface() = 0;
    // The interface exists (loaded now when it was not).
    virtual bool HasInterface(std::int32_t interfaceId) = 0;
    virtual void OpenSubInterface(const MountRequest& request) = 0;
    // Whether an interface is mounted under the component and not closing.
    virtual bool IsMounted(std::int32_t parent) = 0;
    // Closes what is mounted under the component; release drops its interface from the cache.
    virtual void CloseSubInterface(std::int32_t parent, bool release) = 0;
    virtual void MoveSubInterface(std::int32_t oldParent, std::int32_t newParent) = 0;
    // Clears the component reference that component commands set.
    virtual void ClearTarget() = 0;
    // Restarts the interface's model animations and makes it the root.
    virtual void SetRootInterface(std::int32_t interfaceId) = 0;
    // Hook 40 on every component of the root interface, when there is one.
    virtual void RaiseRootRefreshHook() = 0;
    // Mask (mode 0) or target (mode 1) of the component's sub-indices first..last.
    virtual void SetComponentEvents(std::int32_t component, std::int32_t first, std::int32_t last, std::int32_t mask,
                                    std::int32_t target, std::int32_t mode) = 0;
};

// Attaches the handlers of the interface and sub-interface messages. Mounts defer while no root
// interface is loaded and are given up for an interface that does not exist; a payload too short
// for its fields is dropped. sink must outlive the handlers' use.
void AttachSubInterfaceHandlers(ServerConnection& server, SubInterfaceMessageSink& sink);

}  // namespace kor::net

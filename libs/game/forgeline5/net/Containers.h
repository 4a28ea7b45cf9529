#pragma once

#include "core/Variant.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kor::net {
class ServerConnection;
}

namespace kor::game {

class ChangeTracker;

// One object slot of a container; object -1 is empty.
struct ContainerSlot {
    std::int32_t object = -1;
    std::int32_t count = 0;
};

// An object container the server fills (inventories, equipment, banks): its slots and, for slots
// that carry them, parameter maps (key to value). Main thread.
class Container {
public:
    // Largest slot index the wire can name (a two-byte smart index).
    static constexpr std::int32_t kMaxSlotIndex = 32767;

    explicit Container(std::int32_t id) : m_id(id) {}

    std::int32_t GetId() const { return m_id; }
    const std::vector<ContainerSlot>& GetSlots() const { return m_slots; }
    // The parameter map of a slot; null when the slot has none.
    const std::map<std::int32_t, Variant>* GetParameters(std::int32_t index) const;

    // Grows the slot list (and with hasParameters the map list) to the larger of index + 1 and
    // definitionSize when index is not present yet; sets slot index and empties its map. An index
    // outside 0..32767 is ignored (false).
    bool SetSlot(std::int32_t index, std::int32_t object, std::int32_t count, bool hasParameters,
                 std::int32_t definitionSize);
    // Stores a parameter of a slot whose map exists.
    void SetParameter(std::int32_t index, std::int32_t key, const Variant& value);
    void Clear();

private:
    std::int32_t m_id;
    std::vector<ContainerSlot> m_slots;
    std::vector<std::map<std::int32_t, Variant>> m_parameters;
};

// The client's containers, kept sorted by key = id * 2 + flag and found by bisection. Main thread.
class KeyedTable {
public:
    Container* Find(std::int32_t id, bool flag);
    const Container* Find(std::int32_t id, bool flag) const { return const_cast<KeyedTable*>(this)->Find(id, flag); }
    // Finds or inserts the container; inserted ones are empty.
    Container& FindOrInsert(std::int32_t id, bool flag);
    // Finds or inserts the container and empties it.
    Container& Reset(std::int32_t id, bool flag);
    // Removes it; false when missing.
    bool Remove(std::int32_t id, bool flag);
    std::size_t Count() const { return m_entries.size(); }

private:
    struct Entry {
        std::int64_t key;
        Container container;
    };
    std::vector<Entry>::iterator LowerBound(std::int64_t key);
    std::vector<Entry> m_entries;
};

// What the container and preload messages (2, 114, 119, 121) reach outside the protocol.
struct ContainerMessageServices {
    ChangeTracker* tracker = nullptr;
    KeyedTable* containers = nullptr;
    // The container size its definition gives, 0 while the definitions are not loaded.
    std::function<std::int32_t(std::int32_t containerId)> definitionSize;
    // Asks the interface registry for an interface (loads it on the first call).
    std::function<void(std::int32_t interfaceId)> getInterface;
    // Counts one server update towards the acknowledgement (client message 1).
    std::function<void()> acknowledge;
    // A container was filled, updated (present) or deleted (null), after the message was applied.
    std::function<void(std::int32_t containerId, bool flag, const Container* container)> changed;
};

// Attaches the handlers of messages 2, 114, 119 and 121; services must outlive the connection.
void AttachContainerHandlers(net::ServerConnection& connection, ContainerMessageServices& services);

}  // namespace kor::game

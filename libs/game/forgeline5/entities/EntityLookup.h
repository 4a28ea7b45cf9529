#pragma once

#include <cstdint>

namespace kor::game {

class Entity;

// The NPC list and the player slots as the server-placed effects reach them. Main thread.
class EntityLookup {
public:
    static constexpr std::int32_t kPlayerSlots = 2048;

    virtual ~EntityLookup() = default;
    // Null when the list holds no entity there.
    virtual Entity* FindNpc(std::uint16_t index) = 0;
    virtual Entity* FindPlayer(std::uint16_t slot) = 0;

    // Wire values: slot 0 is never assigned and there are 2,048 slots; NPC indexes are 16-bit.
    Entity* FindPlayerSlot(std::int64_t slot)
    {
        return slot >= 1 && slot < kPlayerSlots ? FindPlayer(static_cast<std::uint16_t>(slot)) : nullptr;
    }
    Entity* FindNpcIndex(std::int64_t index)
    {
        return index >= 0 && index <= 0xffff ? FindNpc(static_cast<std::uint16_t>(index)) : nullptr;
    }
};

}  // namespace kor::game

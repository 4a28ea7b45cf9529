#pragma once

#include <array>
#include <cstdint>

namespace kor::hal {

// One touch position; also the shape of every gesture record's points.
struct TouchPoint {
    // Marks an empty point.
    static constexpr std::uint64_t kNone = 0xFFFFFFFFu;

    std::uint64_t id = kNone;
    float x = 0.0f;
    float y = 0.0f;
    std::uint64_t time = 0;  // milliseconds of the handler's clock

    bool IsNone() const { return id == kNone; }
    friend bool operator==(const TouchPoint&, const TouchPoint&) = default;
};

// The touches that are down on one input handler: a count and 256 slots indexed by touch id. Ids of
// 256 or more are ignored by the slots. Not locked itself: its handler guards it (see InputHandler).
class TouchState {
public:
    static constexpr std::size_t kSlots = 256;

    std::int32_t GetDownCount() const { return m_down; }
    // The slot of id; a free point (id none) for a free slot or an id beyond the table.
    TouchPoint GetSlot(std::uint64_t id) const;
    bool IsInUse(std::uint64_t id) const { return !GetSlot(id).IsNone(); }

    void Press(std::uint64_t id, float x, float y, std::uint64_t time);
    // Lowers the count (never below 0) without freeing the slot.
    void LowerCount();
    void Free(std::uint64_t id);
    void Reset();

private:
    std::int32_t m_down = 0;
    std::array<TouchPoint, kSlots> m_slots = FreeSlots();

    static std::array<TouchPoint, kSlots> FreeSlots();
};

}  // namespace kor::hal

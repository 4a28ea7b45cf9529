#pragma once

#include <atomic>
#include <cstdint>

namespace kor::hal {

enum class PointerButton { Left, Middle, Right };

struct PointerPosition {
    float x = 0.0f;
    float y = 0.0f;
};

// The process-wide mouse state that the input thread writes and the game reads on the main thread
// (the free camera reads the middle button and the position, developer windows the left button).
// Lock-free; the position is stored as one word so a reader never sees x of one event with y of
// another.
class PointerState {
public:
    bool IsHeld(PointerButton button) const;
    void SetHeld(PointerButton button, bool held);
    void ReleaseAll();

    PointerPosition GetPosition() const;
    void SetPosition(float x, float y);

private:
    std::atomic<std::uint8_t> m_held[3] = {};
    std::atomic<std::uint64_t> m_position{0};
};

// The process-wide state; lives until the process ends.
PointerState& GlobalPointer();

}  // namespace kor::hal

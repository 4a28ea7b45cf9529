#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace kor::hal {

// Which keys are down, by key code. Written by the input thread, read by the game on the main thread
// (modifier tests, free camera, preferences): every call takes the table's own mutex.
class HeldKeyTable {
public:
    // An absent key counts as not held.
    bool IsHeld(std::int32_t key) const;
    void MarkHeld(std::int32_t key);
    void MarkReleased(std::int32_t key);
    // The held keys in ascending order.
    std::vector<std::int32_t> GetHeldKeys() const;
    void Clear();

private:
    std::map<std::int32_t, std::uint8_t> m_keys;
    mutable std::mutex m_mutex;
};

// The process-wide table; lives until the process ends.
HeldKeyTable& HeldKeys();

}  // namespace kor::hal

#pragma once

#include <array>
#include <cstdint>

namespace kor::game {

// What the server messages and the client tick changed, for the interface layer's hooks: six
// change rings of the last 64 ids each with a running count, and eleven markers stamped with the
// generation (the client tick) of their last change. A reader keeps the count it saw and reads
// the ids from there to the current count; one more than 64 behind fires without looking. Main
// thread only.
class ChangeTracker {
public:
    static constexpr std::uint32_t kRingCount = 6;
    static constexpr std::uint32_t kRingSize = 64;
    static constexpr std::uint32_t kMarkerCount = 11;

    // Rings by role.
    static constexpr std::uint32_t kClientVarRing = 0;
    static constexpr std::uint32_t kContainerRing = 4;
    // The camera's marker: the camera state message and the game camera's moves stamp it.
    static constexpr std::uint32_t kCameraMarker = 9;

    // Pushes an id on a ring (ring < 6, asserted): slot count mod 64, then the count grows.
    void Push(std::uint32_t ring, std::int32_t id);
    // Raises a ring's count without an id (message 9 adds 65 so that every watcher fires).
    void AddToCount(std::uint32_t ring, std::uint32_t amount);
    // Stamps a marker (marker < 11, asserted) with the current generation.
    void Mark(std::uint32_t marker);

    // The client tick sets this once per tick, after the pending updates were applied.
    void SetGeneration(std::uint32_t generation) { m_generation = generation; }
    std::uint32_t GetGeneration() const { return m_generation; }

    std::uint32_t GetCount(std::uint32_t ring) const;
    // The id pushed as number n of the ring (valid for the last 64 numbers below the count).
    std::int32_t GetId(std::uint32_t ring, std::uint32_t n) const;
    std::uint32_t GetMarker(std::uint32_t marker) const;
    // A reader that last saw seenCount is more than a ring behind and fires without the ids.
    bool IsOverrun(std::uint32_t ring, std::uint32_t seenCount) const
    {
        return GetCount(ring) - seenCount > kRingSize;
    }

    // Main-state listener: entering 10 or 20 sets every ring count and marker to 0.
    void OnMainStateChanged(std::int32_t oldState, std::int32_t newState);

private:
    std::uint32_t m_generation = 1;
    std::array<std::array<std::int32_t, kRingSize>, kRingCount> m_rings{};
    std::array<std::uint32_t, kRingCount> m_counts{};
    std::array<std::uint32_t, kMarkerCount> m_markers{};
};

}  // namespace kor::game

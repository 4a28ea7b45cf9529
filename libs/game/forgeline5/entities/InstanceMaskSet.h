#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor::game {

// One instance's entry of a mask set: hidden bits 1 removed by the server, 2 hidden by the level
// or roof rule, 4 hidden by the switchable rule; highlight bits 1 candidate, 2 the highlighted one.
struct InstanceMaskEntry {
    std::int32_t key = 0;
    std::uint8_t hiddenBits = 0;
    std::uint8_t highlightBits = 0;
};

// The per-instance visibility flags of one draw category of a scenery group, by instance key. The
// entries stay sorted by key and an entry exists only while one of its bytes is non-zero, so a
// change is one binary search and at most one insertion or erasure. Main thread.
class InstanceMaskSet {
public:
    static constexpr std::uint8_t kRemoved = 1;
    static constexpr std::uint8_t kHiddenByLevel = 2;
    static constexpr std::uint8_t kSwitchedOff = 4;
    static constexpr std::uint8_t kHighlightCandidate = 1;
    static constexpr std::uint8_t kHighlighted = 2;

    explicit InstanceMaskSet(std::size_t reserve = 0) { m_entries.reserve(reserve); }

    // The entry of the key, inserted with both bytes 0 when there was none (the caller sets a bit:
    // an entry left with both bytes 0 is dropped by the next clear of that key).
    InstanceMaskEntry& FindOrInsert(std::int32_t key);
    // Sets hidden bits; whether any was not set before.
    bool SetHidden(std::int32_t key, std::uint8_t bits);
    // Clears the hidden bits when all of them are set; the entry goes once both bytes are 0.
    // Whether anything changed.
    bool ClearHidden(std::int32_t key, std::uint8_t bits);
    // Clears the highlight bits when any of them is set; the entry goes once both bytes are 0.
    bool ClearHighlight(std::int32_t key, std::uint8_t bits);
    // Whether the key's entry has any of the hidden bits.
    bool TestHidden(std::int32_t key, std::uint8_t bits) const;
    const InstanceMaskEntry* Find(std::int32_t key) const;
    bool HasHidden() const;

    const std::vector<InstanceMaskEntry>& GetEntries() const { return m_entries; }
    std::vector<InstanceMaskEntry>& GetEntries() { return m_entries; }

    // Set when the level or roof rule changed an entry.
    std::uint8_t levelDirty = 0;
    // The switchable rule as last applied (0 or 1).
    std::uint8_t switchMode = 0;
    // Set when the set changed since the last emitter update.
    std::uint8_t dirty = 1;

private:
    std::vector<InstanceMaskEntry>::iterator LowerBound(std::int32_t key);
    std::vector<InstanceMaskEntry>::const_iterator LowerBound(std::int32_t key) const;

    std::vector<InstanceMaskEntry> m_entries;
};

}  // namespace kor::game

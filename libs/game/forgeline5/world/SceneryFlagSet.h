#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor::game {

// Two flag bytes per entity index, kept sorted by index; an entry exists only while one of its
// bytes is non-zero. Used by scenery groups for their instances. Main thread.
class SceneryFlagSet {
public:
    // Six bytes, unpadded: an edit moves every entry after the one it inserts or erases.
    struct [[gnu::packed]] Entry {
        std::int32_t key = 0;
        std::uint8_t flagsA = 0;
        std::uint8_t flagsB = 0;
    };
    static_assert(sizeof(Entry) == 6);

    // As a group's instance masks use them: flags A are the hidden bits, flags B the highlight bits.
    static constexpr std::uint8_t kRemoved = 1;
    static constexpr std::uint8_t kHiddenByLevel = 2;
    static constexpr std::uint8_t kSwitchedOff = 4;
    static constexpr std::uint8_t kHighlightCandidate = 1;
    static constexpr std::uint8_t kHighlighted = 2;

    SceneryFlagSet() = default;
    explicit SceneryFlagSet(std::size_t reserve) { m_entries.reserve(reserve); }

    // ORs the masks into the entry (made when absent); zero masks make nothing. Whether a bit of
    // mask A was not set before.
    bool Set(std::int32_t key, std::uint8_t maskA, std::uint8_t maskB);
    // Clears the mask from flags A only when every bit of it is set there; true when cleared.
    bool ClearA(std::int32_t key, std::uint8_t mask);
    // Clears the mask's set bits from flags B when any of them is set; true when cleared.
    bool ClearB(std::int32_t key, std::uint8_t mask);
    bool TestA(std::int32_t key, std::uint8_t mask) const;
    // Flags A of the entry (0 without one).
    std::uint8_t GetA(std::int32_t key) const;
    const std::vector<Entry>& GetEntries() const { return m_entries; }

    // A group's mask state: the level or roof rule changed an entry; the switchable rule as last
    // applied; the set changed since the last emitter update.
    std::uint8_t levelDirty = 0;
    std::uint8_t switchMode = 0;
    std::uint8_t dirty = 1;

private:
    std::vector<Entry>::iterator Find(std::int32_t key);
    void RemoveIfEmpty(std::vector<Entry>::iterator entry);

    std::vector<Entry> m_entries;
};

// The same set under the name the scenery group code uses.
using InstanceMaskSet = SceneryFlagSet;

// A sound emitter's distance fade.
struct SceneryFadeEmitter {
    static constexpr float kDistanceFaded = -2.0f;
    float squaredDistance = 0.0f;
    float weight = 1.0f;
    float marker = 0.0f;
};
struct SceneryFadeDefinition {
    float maximumSquaredDistance = 0.0f;
    float startDistance = 0.0f;
    float minimumSquaredDistance = 0.0f;
};

// The distance fade factor of a scenery sound under the fade object's mode (3 = off).
struct SceneryFade {
    static constexpr std::uint8_t kModeOff = 3;
    static constexpr std::uint8_t kModeDistance = 1;
    std::uint8_t mode = 0;

    float Factor(const SceneryFadeEmitter& emitter, const SceneryFadeDefinition& definition, float fallback) const;
};

}  // namespace kor::game

#pragma once

#include "core/SharedPtr.h"
#include "core/math/TimedValue.h"
#include "graphics/ui/sprites/Sprite.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::game {

// One icon of a loaded head-icon set: its two values and its sprite.
struct HeadIconImage {
    std::int32_t first = 0;
    std::int32_t second = 0;
    graphics::SpriteRef sprite;
};

// The head-icon sets the overhead drawing shows. Main thread.
class HeadIconSets {
public:
    virtual ~HeadIconSets() = default;
    // The icon of the set, or null while the set is not loaded (or has no such icon).
    virtual const HeadIconImage* Find(std::int32_t setId, std::int32_t iconIndex) = 0;
};

// One slot of a player's head icons.
struct HeadIconSlot {
    std::int32_t setId = -1;
    // -1: the slot is empty.
    std::int32_t iconIndex = -1;
    // Bit 0: fade in when shown; bit 1: fade out when removed.
    std::int32_t flags = 0;
    std::int32_t fadeOutTime = 0;
    std::int32_t value = 0;
    math::TimedFloat fade{0, 0.0f, 0, 1.0f};
};

// What the overhead drawing shows in one slot: empty has no sprite and opacity 0.
struct HeadIconDisplay {
    std::int32_t first = 0;
    std::int32_t second = 0;
    graphics::SpriteRef sprite;
    float opacity = 0.0f;
};

// The eight head-icon slots of a player, set by the player update's head-icon block (and by its
// saved copy when the player comes back into view). Times are milliseconds of the caller's clock.
// Main thread.
class HeadIconSlots {
public:
    static constexpr std::size_t kCount = 8;
    static constexpr std::int32_t kFadeIn = 1;
    static constexpr std::int32_t kFadeOut = 2;

    // Reads one block: a mask byte (none left reads as 0), then for each slot whose bit is set its
    // icon index (byte), set id (16 bits, 0xFFFF none) and four big smarts (flags, fade-in time,
    // fade-out time, value). A block cut short changes no slot and answers false; the reader has
    // failed then.
    bool Decode(io::ByteReader& reader, std::uint64_t now);

    // out becomes the eight display entries; slots whose fade-out has ended are emptied first.
    void GetHeadIcons(std::vector<HeadIconDisplay>& out, HeadIconSets& sets, std::uint64_t now);

    const HeadIconSlot& operator[](std::size_t slot) const { return m_slots[slot]; }

private:
    std::array<HeadIconSlot, kCount> m_slots;
};

}  // namespace kor::game

#pragma once

#include "core/SharedPtr.h"
#include "core/Variant.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kor::config {
class ItemCustomisation;
}
namespace kor::io {
class ByteReader;
}

namespace kor::game {

// What the appearance block's decoders read of the definitions. Main thread.
class AppearanceDefinitions {
public:
    virtual ~AppearanceDefinitions() = default;
    // The worn-slot layout, one flag per slot: 1 not sent, 0 sent and customisable, else sent.
    virtual std::span<const std::int32_t> GetSlotFlags() const = 0;
    // The number of colours of each colour slot and of each texture-colour slot; empty when the
    // configuration has no such lists.
    virtual std::span<const std::int32_t> GetColourCounts() const = 0;
    virtual std::span<const std::int32_t> GetTextureColourCounts() const = 0;
    // The team byte of an item (0 without one or without the definition).
    virtual std::int32_t GetItemTeam(std::int32_t item) const = 0;
    // An item's customisation record from the reader; null when the item has no definition (its
    // length is unknown) or the record does not fit.
    virtual shared_ptr<config::ItemCustomisation> DecodeCustomisation(std::int32_t item, io::ByteReader& reader) = 0;
    // The value of the title id in the first or second title enumeration (its default when the id
    // is missing); none when the enumeration is not known.
    virtual std::optional<Variant> GetTitle(bool second, std::int32_t id) const = 0;
    // A privileged local player (rights above 1) in the live environment sees every player: the
    // blocks' visibility bytes read as 0.
    virtual bool SeesEveryPlayer() const { return false; }
};

// The body of an appearance block: worn slots, customisations, colours, the base-animation set and
// an optional NPC form.
struct AppearanceBody {
    // Wire values from kKitBase are body kits, from kItemBase items.
    static constexpr std::int32_t kKitBase = 256;
    static constexpr std::int32_t kItemBase = 2048;
    // A worn slot: the kit id (low 32 bits) and item id (high 32 bits), -1 each when absent.
    static constexpr std::int64_t kEmptySlot = -1;
    static std::int64_t Kit(std::int32_t kit) { return static_cast<std::int64_t>(0xffffffff00000000ull | static_cast<std::uint32_t>(kit)); }
    static std::int64_t Item(std::int32_t item)
    {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(item)) << 32 | 0xffffffffull);
    }

    bool bodyType = false;
    std::int32_t team = 0;
    std::int32_t baseAnimationSet = -1;
    std::int32_t npcId = -1;
    std::vector<std::int64_t> wornSlots;
    std::vector<shared_ptr<config::ItemCustomisation>> customisations;
    std::vector<std::uint8_t> colours;
    std::vector<std::uint8_t> textureColours;

    // Reads the body at the reader's position; false (the reader failed) when it runs past the
    // reader's end or a customisation cannot be read.
    bool Decode(io::ByteReader& reader, AppearanceDefinitions& definitions, bool body);
};

// One received appearance block, decoded: flags, title, pairs, visibility, the body, the name,
// levels and ambient sounds. Every read stays inside the block.
struct AppearanceRecord {
    std::uint8_t flags = 0;
    std::int32_t titleId = -1;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> pairs;
    std::int32_t visibility = 0;
    AppearanceBody body;
    std::string name;
    std::int32_t combatLevel = 0;
    std::int32_t skillTotal = 0;
    std::int32_t levelWithBonus = 0;
    std::int32_t levelRange = -1;
    std::int32_t soundRadius = 0;
    std::array<std::int32_t, 4> soundIds{-1, -1, -1, -1};
    std::int32_t soundVolume = -1;
    // The title's text and where its "<name>" mark starts (npos: none).
    std::string title;
    std::size_t titleNamePosition = std::string::npos;
    // The title enumeration's value was not a string: no title.
    bool titleNotText = false;

    // Size in tiles, from flag bits 3 to 5.
    std::int32_t GetSize() const { return ((flags >> 3) & 7) + 1; }
    bool HasAmbientSounds() const
    {
        for (const std::int32_t id : soundIds)
            if (id != -1)
                return true;
        return false;
    }

    // Decodes a whole block; false when it is malformed (cut short), and the record is not to be
    // used then.
    bool Decode(std::span<const std::uint8_t> block, AppearanceDefinitions& definitions);
};

}  // namespace kor::game

/*
 * Decodes a player's appearance block into plain fields that can be applied later. The outer
 * record reads its flags, optional title id, pairs and visibility, then hands the same reader to
 * the body decoder, and goes on with name, levels and sounds from where that stopped. Fields
 * follow one another without lengths, so a field misread shifts everything after it. Both decoders
 * return false once the reader has failed, leaving fields partly filled, so a failed record must
 * be discarded.
 */
#include "game/forgeline5/entities/PlayerAppearanceRecord.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/PlayerAppearance.h"

namespace kor::game {

bool AppearanceBody::Decode(io::ByteReader& r, AppearanceDefinitions& definitions, bool body)
{
    bodyType = body;
    npcId = -1;
    team = 0;
    const std::span<const std::int32_t> layout = definitions.GetSlotFlags();
    wornSlots.assign(layout.size(), kEmptySlot);
    customisations.assign(layout.size(), nullptr);
    bool npcForm = false;
    for (std::size_t slot = 0; slot < layout.size() && !r.HasFailed(); ++slot) {
        // Slots flagged 1 take no bytes in the block and stay empty.
        if (layout[slot] == 1)
            continue;
        // An empty slot is a single zero byte. Otherwise a second byte follows as the low half:
        // 0x12 then 0x34 gives 0x1234.
        const std::int32_t first = r.ReadUInt8();
        if (first == 0)
            continue;
        const std::int32_t value = first << 8 | r.ReadUInt8();
        // This mark in slot 0 replaces the worn slots by an npc id and team. No further slots and
        // no customisation mask follow it.
        if (slot == 0 && value == 0xffff) {
            npcForm = true;
            npcId = r.ReadBigSmartOrNone();
            team = r.ReadUInt8();
            break;
        }
        if (value < kItemBase) {
            wornSlots[slot] = Kit(value - kKitBase);
        } else {
            const std::int32_t item = value - kItemBase;
            wornSlots[slot] = Item(item);
            // The last worn item that has a team decides it, and items without one leave it alone.
            if (const std::int32_t itemTeam = definitions.GetItemTeam(item); itemTeam != 0)
                team = itemTeam;
        }
    }
    if (!npcForm && !r.HasFailed()) {
        const std::uint32_t mask = r.ReadUInt16();
        std::uint32_t number = 0;
        for (std::size_t slot = 0; slot < layout.size() && !r.HasFailed(); ++slot) {
            // Mask bits count just the slots flagged 0: with flags 0, 1, 0, slot 2 has bit 1.
            if (layout[slot] != 0)
                continue;
            // Only 16 customisable slots have a mask bit.
            const bool listed = number < 16 && (mask >> number & 1);
            ++number;
            if (!listed)
                continue;
            const std::int64_t worn = wornSlots[slot];
            // The item id is the upper half of the packed slot value. A listed slot without an
            // item ends in the failure below.
            const std::int32_t item = worn == kEmptySlot ? -1 : static_cast<std::int32_t>(worn >> 32);
            customisations[slot] = item >= 0 ? definitions.DecodeCustomisation(item, r) : nullptr;
            // A record that cannot be read has no known length: the rest of the block is lost.
            if (!customisations[slot])
                r.MarkFailed();
        }
    }
    auto readChoices = [&](std::span<const std::int32_t> counts, std::vector<std::uint8_t>& out) {
        out.assign(counts.size(), 0);
        for (std::size_t i = 0; i < counts.size() && !r.HasFailed(); ++i) {
            const std::uint8_t choice = r.ReadUInt8();
            // A choice outside its range falls back to 0: of 5 colours, 4 is kept and 5 becomes 0.
            out[i] = choice < counts[i] ? choice : 0;
        }
    };
    readChoices(definitions.GetColourCounts(), colours);
    readChoices(definitions.GetTextureColourCounts(), textureColours);
    baseAnimationSet = r.ReadInt16();
    return !r.HasFailed();
}

bool AppearanceRecord::Decode(std::span<const std::uint8_t> block, AppearanceDefinitions& definitions)
{
    io::ByteReader r(block.data(), block.size());
    flags = r.ReadUInt8();
    titleId = flags & 0x40 ? r.ReadSmart() : -1;
    pairs.clear();
    if (flags & 0x02) {
        const std::int32_t count = r.ReadUInt8();
        for (std::int32_t i = 0; i < count && !r.HasFailed(); ++i) {
            const std::uint16_t key = r.ReadUInt16();
            const std::uint8_t value = r.ReadUInt8();
            pairs.emplace_back(key, value);
        }
    }
    visibility = r.ReadUInt8();
    // The byte is read before it is overridden, which keeps the reader in step.
    if (definitions.SeesEveryPlayer())
        visibility = 0;
    if (r.HasFailed() || !body.Decode(r, definitions, flags & 0x01))
        return false;
    name.clear();
    r.ReadString(name);
    combatLevel = r.ReadUInt8();
    // This bit selects between two layouts: a two-byte total, or a level and a range of one byte
    // each. The largest value, 65535 or 255, stands for none and becomes -1.
    if (flags & 0x04) {
        const std::int32_t total = r.ReadUInt16();
        skillTotal = total == 0xffff ? -1 : total;
        levelWithBonus = combatLevel;
        levelRange = -1;
    } else {
        skillTotal = 0;
        levelWithBonus = r.ReadUInt8();
        const std::int32_t range = r.ReadUInt8();
        levelRange = range == 255 ? -1 : range;
    }
    soundRadius = r.ReadUInt8();
    soundIds = {-1, -1, -1, -1};
    soundVolume = -1;
    // A radius of 0 means that neither the ids nor the volume are in the block.
    if (soundRadius != 0) {
        for (std::int32_t& id : soundIds) {
            const std::int32_t v = r.ReadUInt16();
            id = v == 0xffff ? -1 : v;
        }
        soundVolume = r.ReadUInt8();
    }
    // No bytes are read after this point, so a missing title does not fail the record.
    if (r.HasFailed())
        return false;

    title.clear();
    titleNamePosition = std::string::npos;
    titleNotText = false;
    if (titleId != -1) {
        const std::optional<Variant> value = definitions.GetTitle(flags & 0x80, titleId);
        // For the title "Sir <name>" the position is 4, and a title without the mark gets npos. A
        // value that is not a string leaves the title empty and is noted in titleNotText.
        if (value && value->GetType() == Variant::Type::String) {
            title = value->GetString();
            titleNamePosition = title.find("<name>");
        } else if (value) {
            titleNotText = true;
        }
    }
    // No title shows the name alone, its mark at the start.
    if (title.empty())
        titleNamePosition = 0;
    return true;
}

}  // namespace kor::game

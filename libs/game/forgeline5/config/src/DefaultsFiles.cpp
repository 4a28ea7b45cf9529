/*
 * Turns the numbered files of defaults into typed records. DecodeDefaultsRecord picks the decoder
 * for a file, and each decoder makes its record with the built-in defaults and then lets
 * ForEachOpcode hand it one opcode at a time, so a field whose opcode does not occur keeps its
 * default. Some opcodes depend on values set by earlier ones, and some results are worked out
 * after the loop, when the order of the opcodes no longer matters. Bytes that end too early do not
 * give null: the record comes back with what had been set by then.
 */
#include "game/forgeline5/config/DefaultsFiles.h"

#include "core/io/ByteReader.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kor::config {

namespace {

// The opcode loop of a defaults file: 0 or the end of the bytes ends it, and so does a payload cut
// short (what the failed opcode read is the decoder's to drop).
template <class OnOpcode>
void ForEachOpcode(std::span<const std::uint8_t> bytes, OnOpcode onOpcode)
{
    io::ByteReader reader(bytes);
    // This check guarantees the opcode byte exists, and each pass takes at least that byte, so the
    // loop ends even for opcodes without a payload.
    while (reader.Remaining() != 0) {
        const std::uint8_t opcode = reader.ReadUInt8();
        if (opcode == 0)
            return;
        onOpcode(reader, opcode);
        if (reader.HasFailed())
            return;
    }
}

// Fills the ten slots in file order: for each target of a slot a 16-bit target, a 16-bit count and
// that many 16-bit colours. There is no slot number in the data, so one wrong count would shift
// everything after it.
void ReadPalettes(io::ByteReader& reader, std::array<GameplayDefaults::PaletteSlot, 10>& slots)
{
    for (auto& slot : slots) {
        for (auto& target : slot) {
            target.target = reader.ReadInt16();
            const std::uint16_t count = reader.ReadUInt16();
            // The count is checked before memory is taken for it. With 9 bytes left at most 9 / 2
            // = 4 colours fit, so a count of 5 marks the reader failed, which also ends the opcode
            // loop.
            if (count > reader.Remaining() / 2) {
                reader.MarkFailed();
                return;
            }
            target.palette.assign(count, 0);
            for (auto& colour : target.palette)
                colour = reader.ReadInt16();
        }
    }
}

// Reads a one-byte count and then that many bytes, each widened to 32 bits; a count of 0 gives an
// empty list. The count cannot pass 255, so the list is sized without first checking it against
// the bytes left.
std::vector<std::int32_t> ReadByteList(io::ByteReader& reader)
{
    const std::uint8_t count = reader.ReadUInt8();
    std::vector<std::int32_t> out(count);
    for (auto& value : out)
        value = reader.ReadUInt8();
    return out;
}

// Reads a kind byte and then the payload of that kind. The kinds differ in length, so a caller
// that has no use for the condition must still call this to reach the next opcode.
InputKeyCondition ReadKeyCondition(io::ByteReader& reader)
{
    InputKeyCondition condition;
    const std::uint8_t kind = reader.ReadUInt8();
    switch (kind) {
    case 0:
        condition.button = reader.ReadInt8();
        condition.minCount = reader.ReadUInt8();
        condition.keys = ReadByteList(reader);
        break;
    case 1:
        condition.keyCode = reader.ReadUInt8();
        condition.modifiers = reader.ReadUInt8();
        break;
    case 2:
        condition.keys = ReadByteList(reader);
        break;
    default:
        // No condition of that kind: only the kind byte is taken.
        return condition;
    }
    // Set only after the whole payload has been read, so a condition cut short is not marked
    // present although some of its fields may be filled.
    condition.present = !reader.HasFailed();
    condition.kind = kind;
    return condition;
}

// Moves the top byte to the bottom, turning ARGB order into RGBA: 0x11223344 becomes 0x22334411.
std::int32_t RotateColour(std::uint32_t argb) { return static_cast<std::int32_t>(std::rotl(argb, 8)); }

}  // namespace

std::unique_ptr<GameplayDefaults> DecodeGameplayDefaults(std::span<const std::uint8_t> bytes)
{
    auto record = std::make_unique<GameplayDefaults>();
    GameplayDefaults& d = *record;
    bool offsetsRead = false;
    ForEachOpcode(bytes, [&](io::ByteReader& reader, std::uint8_t opcode) {
        switch (opcode) {
        case 1:
            // The number of pairs is not in this payload but is the current slot count, so opcode
            // 3 has to come before this one whenever it changes the count.
            for (std::int32_t slot = 0; slot < d.markSlotCount; ++slot) {
                d.markX[static_cast<std::size_t>(slot)] = reader.ReadInt16();
                d.markY[static_cast<std::size_t>(slot)] = reader.ReadInt16();
            }
            offsetsRead = true;
            break;
        case 2:
            d.settingA2 = reader.ReadBigSmartOrNone();
            break;
        case 3:
            d.markSlotCount = reader.ReadUInt8();
            // Both arrays are resized along with the count, because the loops over the slots index
            // them without a bounds check. This also zeroes offsets that were read earlier.
            d.markX.assign(static_cast<std::size_t>(d.markSlotCount), 0);
            d.markY.assign(static_cast<std::size_t>(d.markSlotCount), 0);
            break;
        case 4:
            d.openSingleEntryMenus = false;
            break;
        case 5:
            d.settingB2 = static_cast<std::int32_t>(reader.ReadUInt24());
            break;
        case 6:
            d.settingC2 = static_cast<std::int32_t>(reader.ReadUInt24());
            break;
        case 7:
            ReadPalettes(reader, d.colourPalettes);
            break;
        case 8:
            d.flagF2 = false;
            break;
        case 9:
            d.settingG2 = reader.ReadUInt8();
            break;
        case 10:
            d.flagH2 = false;
            break;
        case 11:
            d.settingJ2 = reader.ReadUInt8();
            break;
        case 12:
            d.settingR2 = reader.ReadUInt16();
            d.settingS2 = reader.ReadUInt16();
            break;
        case 13:
            d.settingU2 = reader.ReadUInt8();
            break;
        case 14:
            d.settingT2 = reader.ReadUInt8();
            break;
        case 15:
            d.settingV2 = reader.ReadUInt8();
            break;
        case 16:
            d.cameraFlag = true;
            break;
        case 17:
            d.amountColours[0] = reader.ReadInt32();
            break;
        case 18:
            d.amountColours[1] = reader.ReadInt32();
            break;
        case 19:
            d.amountColours[2] = reader.ReadInt32();
            break;
        case 20:
            d.settingD2 = reader.ReadUInt16();
            d.settingE2 = reader.ReadUInt8();
            break;
        case 21:
            d.settingW2 = reader.ReadUInt8();
            break;
        case 22:
            // The payload has no counts of its own: the sizes of the id arrays in the record
            // decide how many ids are read, so changing a size changes the file format.
            for (auto& id : d.markerIds)
                id = reader.ReadBigSmartOrNone();
            d.flagOffsetX = reader.ReadInt8();
            d.flagOffsetY = reader.ReadInt8();
            d.markerId = reader.ReadBigSmartOrNone();
            for (auto& id : d.markerIds4)
                id = reader.ReadBigSmartOrNone();
            for (auto& id : d.markerIds2)
                id = reader.ReadBigSmartOrNone();
            break;
        case 23:
            ReadPalettes(reader, d.materialPalettes);
            break;
        case 24:
            d.settingX2 = reader.ReadInt32();
            break;
        case 25:
            for (auto& id : d.defaultIds)
                id = reader.ReadBigSmartOrNone();
            break;
        case 26:
            d.amountColours[3] = reader.ReadInt32();
            break;
        case 27:
            d.amountColours[4] = reader.ReadInt32();
            break;
        case 28:
            d.amountColours[5] = reader.ReadInt32();
            break;
        case 29:
            d.menuSettings[0] = reader.ReadInt32();
            d.menuSettings[1] = reader.ReadInt32();
            break;
        default:
            // An opcode not listed here takes no payload bytes, so the byte after it is read as
            // the next opcode.
            break;
        }
    });
    // Without explicit offsets the slots are stacked 20 apart: slots 0, 1 and 2 get y 0, 20 and
    // 40, all at x 0. This waits until after the loop because opcode 3 may still change the count.
    if (!offsetsRead)
        for (std::int32_t slot = 0; slot < d.markSlotCount; ++slot) {
            d.markX[static_cast<std::size_t>(slot)] = 0;
            d.markY[static_cast<std::size_t>(slot)] = static_cast<std::int16_t>(slot * 20);
        }
    return record;
}

std::unique_ptr<AppearanceLayout> DecodeAppearanceLayout(std::span<const std::uint8_t> bytes)
{
    auto record = std::make_unique<AppearanceLayout>();
    AppearanceLayout& d = *record;
    ForEachOpcode(bytes, [&](io::ByteReader& reader, std::uint8_t opcode) {
        switch (opcode) {
        case 1:
            d.slotKinds = ReadByteList(reader);
            // The counts are derived from the list and must be renewed with it: kinds 0, 2, 0, 1
            // give two slots of kind zero and one of kind two.
            d.kindZeroSlots = static_cast<std::int32_t>(std::count(d.slotKinds.begin(), d.slotKinds.end(), 0));
            d.kindTwoSlots = static_cast<std::int32_t>(std::count(d.slotKinds.begin(), d.slotKinds.end(), 2));
            break;
        case 3:
            d.settingY2 = reader.ReadUInt8();
            break;
        case 4:
            d.settingZ2 = reader.ReadUInt8();
            break;
        case 5:
            d.hiddenB3 = ReadByteList(reader);
            break;
        case 6:
            d.hiddenC3 = ReadByteList(reader);
            break;
        case 7:
            // The list has one value per slot kind and no count, so opcode 1 must come first;
            // otherwise no bytes are taken here and the values would be read as opcodes. Each byte
            // is stored less one, so 0 becomes -1 and 5 becomes 4.
            d.slotValues.assign(d.slotKinds.size(), 0);
            for (auto& value : d.slotValues)
                value = reader.ReadUInt8() - 1;
            break;
        default:
            break;
        }
    });
    return record;
}

std::unique_ptr<InputDefaults> DecodeInputDefaults(std::span<const std::uint8_t> bytes)
{
    auto record = std::make_unique<InputDefaults>();
    InputDefaults& d = *record;
    // Opcodes map to array places by their distance from the first of their range: 3 fills
    // conditions[2] and 6 fills keyGroups[1]. Opcodes 8 to 10 hold conditions that are read only
    // to step over them.
    ForEachOpcode(bytes, [&](io::ByteReader& reader, std::uint8_t opcode) {
        if (opcode >= 1 && opcode <= 4)
            d.conditions[opcode - 1u] = ReadKeyCondition(reader);
        else if (opcode >= 5 && opcode <= 7)
            d.keyGroups[opcode - 5u] = ReadByteList(reader);
        else if (opcode >= 8 && opcode <= 10)
            ReadKeyCondition(reader);
        else if (opcode == 11)
            d.flagA3 = true;
        else if (opcode == 12)
            d.valueB4 = reader.ReadInt32();
        else if (opcode == 13)
            d.valueC4 = reader.ReadInt32();
    });
    return record;
}

// Builds the table on first use and shares it from then on. Level tables without values of their
// own point to it, so the reference stays valid until the program ends.
const std::vector<std::uint32_t>& LevelTables::BuiltInTable()
{
    static const std::vector<std::uint32_t> s_table = [] {
        std::vector<std::uint32_t> table(kTableSize);
        std::uint32_t sum = 0;
        for (std::uint32_t i = 1; i <= kTableSize; ++i) {
            // The running sum keeps quarter units and is divided by 4 only when stored, so the
            // fractions add up. The steps 332, 367 and 406 give 83, 174 and 276; dividing each
            // step first would give 275 for the third.
            sum += static_cast<std::uint32_t>(std::floor(static_cast<double>(i) + 300.0 * std::pow(2.0, i / 7.0)));
            table[i - 1] = sum >> 2;
        }
        return table;
    }();
    return s_table;
}

std::unique_ptr<LevelTables> DecodeLevelTables(std::span<const std::uint8_t> bytes)
{
    auto record = std::make_unique<LevelTables>();
    LevelTables& d = *record;
    // Table indexes as read; resolved once the whole file is known.
    std::vector<std::int32_t> tableIndexes;
    ForEachOpcode(bytes, [&](io::ByteReader& reader, std::uint8_t opcode) {
        if (opcode == 1) {
            const std::uint8_t count = reader.ReadUInt8();
            for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i) {
                LevelTables::Entry entry;
                entry.index = reader.ReadUInt8();
                entry.levelCap = reader.ReadUInt16();
                // The flags decide which optional bytes follow, in the order cap level, table,
                // first level. Flags 11 (1 + 2 + 8) mean capped, with a cap level and a first
                // level but no table byte, so the table index stays -1.
                const std::uint8_t flags = reader.ReadUInt8();
                entry.capLevel = (flags & 2) ? reader.ReadUInt8() : 0;
                const std::int32_t table = (flags & 4) ? reader.ReadUInt8() : -1;
                entry.firstLevel = (flags & 8) ? reader.ReadUInt8() : 1;
                entry.flagE3 = reader.ReadUInt8() == 1;
                entry.capped = (flags & 1) != 0;
                if (reader.HasFailed())
                    break;
                // An index beyond the entries grows them.
                const auto at = static_cast<std::size_t>(entry.index);
                if (at >= d.entries.size()) {
                    d.entries.resize(at + 1);
                    // Both vectors keep the same length, since the final pass uses one index for
                    // both. Entries skipped over get -1 and so the built-in table.
                    tableIndexes.resize(at + 1, -1);
                }
                d.entries[at] = entry;
                tableIndexes[at] = table;
            }
        } else if (opcode == 2) {
            const std::uint8_t count = reader.ReadUInt8();
            // Each declared table starts as a copy of the built-in one, so a table without a block
            // below still has values.
            d.tables.assign(count, LevelTables::BuiltInTable());
            while (!reader.HasFailed()) {
                const std::uint8_t index = reader.ReadUInt8();
                // 255 ends the blocks. It cannot clash with a declared table, because a count of
                // at most 255 gives indexes up to 254.
                if (index == 255)
                    break;
                const std::uint16_t n = reader.ReadUInt16();
                if (n > reader.Remaining() / 4) {
                    reader.MarkFailed();
                    break;
                }
                std::vector<std::uint32_t> values(n);
                for (auto& value : values)
                    value = reader.ReadUInt32();
                // A block naming no declared table is read and dropped.
                if (!reader.HasFailed() && index < d.tables.size())
                    d.tables[index] = std::move(values);
            }
        }
    });
    // Entries hold pointers into d.tables, so they are resolved only now: an opcode 2 after opcode
    // 1 would replace the vector and leave them dangling. For the same reason the tables must not
    // be resized once the record is returned.
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
        LevelTables::Entry& entry = d.entries[i];
        const std::int32_t table = tableIndexes[i];
        // An unknown table index takes the built-in table.
        entry.table = table >= 0 && static_cast<std::size_t>(table) < d.tables.size()
                          ? &d.tables[static_cast<std::size_t>(table)]
                          : &LevelTables::BuiltInTable();
        if (!entry.capped) {
            entry.maximumValue = -1;
            entry.capLevel = -1;
            continue;
        }
        // Counts the levels gained from the first level to the lower of the two caps. With first
        // level 1 and a lower cap of 3, m is 2, and the built-in table gives 10 * 174 = 1740. An m
        // beyond the table uses its last value.
        const auto m = static_cast<std::uint32_t>(std::min(entry.levelCap, entry.capLevel) - entry.firstLevel);
        const std::size_t size = entry.table->size();
        // An empty table gives 0 rather than reading before its start.
        if (m == 0 || size == 0)
            entry.maximumValue = 0;
        else
            entry.maximumValue =
                static_cast<std::int32_t>(10u * (*entry.table)[std::min<std::size_t>(size, m) - 1]);
    }
    return record;
}

std::unique_ptr<ColourDefaults> DecodeColourDefaults(std::span<const std::uint8_t> bytes)
{
    auto record = std::make_unique<ColourDefaults>();
    ColourDefaults& d = *record;
    // Opcodes 1 to 7 store at values[opcode - 1], and three of them are rotated from ARGB to RGBA
    // on the way.
    ForEachOpcode(bytes, [&](io::ByteReader& reader, std::uint8_t opcode) {
        switch (opcode) {
        case 1:
        case 6:
            d.values[opcode - 1] = reader.ReadInt32();
            return;
        case 2:
        case 3:
        case 7:
            d.values[opcode - 1] = RotateColour(reader.ReadUInt32());
            return;
        case 4:
        case 5:
            d.values[opcode - 1] = reader.ReadUInt8();
            return;
        default:
            break;
        }
        if (opcode >= 100) {
            // From 100 on the opcode itself holds the position: 117 gives 17 % 8 = 1 and 17 / 8 =
            // 2, so it fills table[1][2].
            const std::uint32_t c = (opcode - 100u) % 8u;
            const std::uint32_t r = (opcode - 100u) / 8u;
            // Only c 0-2 and r 0-4 name a table entry; other opcodes carry nothing.
            if (c <= 2 && r <= 4)
                d.table[c][r] = reader.ReadUInt16();
        }
    });
    return record;
}

// Null means that the file number has no decoder, not that decoding failed; a known file gives a
// record even for empty bytes.
std::unique_ptr<DefaultsRecord> DecodeDefaultsRecord(std::int32_t file, std::span<const std::uint8_t> bytes)
{
    switch (file) {
    case 3:
        return DecodeGameplayDefaults(bytes);
    case 6:
        return DecodeAppearanceLayout(bytes);
    case 7:
        return DecodeInputDefaults(bytes);
    case 9:
        return DecodeLevelTables(bytes);
    case 10:
        return DecodeColourDefaults(bytes);
    default:
        return nullptr;
    }
}

}  // namespace kor::config

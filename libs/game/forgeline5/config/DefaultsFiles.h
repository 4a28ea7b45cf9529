#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The client-wide defaults files of archive 28: one record per file, decoded once at start-up and
// kept for the client's lifetime. Every file is an opcode stream ending with 0 (or the end of the
// bytes); opcodes a file does not list carry nothing; a payload cut short ends the file with what was
// read whole.
namespace kor::config {

struct DefaultsRecord {
    virtual ~DefaultsRecord() = default;
};
// Files 1 and 12: two integers, -1 until decoded.
struct DefaultsPairRecord final : DefaultsRecord {
    std::int32_t first = -1;
    std::int32_t second = -1;
};
// File 4: one integer.
struct DefaultsValueRecord final : DefaultsRecord {
    std::int32_t value = -1;
};

// File 3: gameplay defaults.
struct GameplayDefaults final : DefaultsRecord {
    struct PaletteTarget {
        std::int16_t target = 0;
        std::vector<std::int16_t> palette;
    };
    using PaletteSlot = std::array<PaletteTarget, 4>;

    std::int32_t markSlotCount = 4;
    std::vector<std::int16_t> markX = std::vector<std::int16_t>(4, 0);
    std::vector<std::int16_t> markY = std::vector<std::int16_t>(4, 0);
    std::int32_t settingA2 = -1;
    std::int32_t settingB2 = -1;
    std::int32_t settingC2 = -1;
    bool openSingleEntryMenus = true;
    std::int32_t menuSettings[2] = {-1, -1};
    std::int32_t settingD2 = -1;
    std::int32_t settingE2 = 0;
    std::array<PaletteSlot, 10> colourPalettes{};
    std::array<PaletteSlot, 10> materialPalettes{};
    bool flagF2 = true;
    bool flagH2 = true;
    std::uint8_t settingG2 = 2;
    std::uint8_t settingJ2 = 3;
    bool cameraFlag = false;
    // Below 100,000, thousands, millions, thousand millions, million millions, above (RGBA).
    std::int32_t amountColours[6] = {static_cast<std::int32_t>(0xFFFF00FF), static_cast<std::int32_t>(0xFFFFFFFF),
                                     0x00FF80FF, 0x00FF80FF, 0x00FF80FF, 0x00FF80FF};
    std::int32_t settingR2 = -1;
    std::int32_t settingS2 = -1;
    std::uint8_t settingT2 = 4;
    std::uint8_t settingU2 = 4;
    std::uint8_t settingV2 = 7;
    std::uint8_t settingW2 = 100;
    std::int32_t markerIds[6] = {-1, -1, -1, -1, -1, -1};
    std::int32_t flagOffsetX = 0;
    std::int32_t flagOffsetY = 0;
    std::int32_t markerId = -1;
    std::int32_t markerIds4[4] = {-1, -1, -1, -1};
    std::int32_t markerIds2[2] = {-1, -1};
    std::int32_t settingX2 = -1;
    std::int32_t defaultIds[6] = {-1, -1, -1, -1, -1, -1};

    // The marker block's fifteen fields in record order: six ids, the flag's offsets, one id, four
    // ids and two ids.
    std::array<std::int32_t, 15> MarkerBlockFields() const
    {
        return {markerIds[0],  markerIds[1],  markerIds[2],  markerIds[3],  markerIds[4],
                markerIds[5],  flagOffsetX,   flagOffsetY,   markerId,      markerIds4[0],
                markerIds4[1], markerIds4[2], markerIds4[3], markerIds2[0], markerIds2[1]};
    }
};

// File 6: the appearance slot layout.
struct AppearanceLayout final : DefaultsRecord {
    std::vector<std::int32_t> slotKinds;
    std::int32_t kindZeroSlots = 0;
    std::int32_t kindTwoSlots = 0;
    std::int32_t settingY2 = -1;
    std::int32_t settingZ2 = -1;
    std::vector<std::int32_t> hiddenB3;
    std::vector<std::int32_t> hiddenC3;
    std::vector<std::int32_t> slotValues;
};

// A key condition as file 7 carries it: kind 0 mouse button (button, minimum count, keys held),
// kind 1 key press (key code, modifiers), kind 2 keys held; present false for no condition.
struct InputKeyCondition {
    bool present = false;
    std::int32_t kind = -1;
    std::int32_t button = 0;
    std::uint32_t minCount = 0;
    std::int32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    std::vector<std::int32_t> keys;
};

// File 7: input defaults.
struct InputDefaults final : DefaultsRecord {
    std::array<InputKeyCondition, 4> conditions{};
    // Groups 5 to 7: key code lists.
    std::array<std::vector<std::int32_t>, 3> keyGroups{};
    bool flagA3 = false;
    std::int32_t valueB4 = 0;
    std::int32_t valueC4 = 0;
};

// File 9: experience tables and the level entries of the stats.
struct LevelTables final : DefaultsRecord {
    static constexpr std::size_t kTableSize = 120;
    struct Entry {
        std::int32_t index = -1;
        std::int32_t levelCap = 0;
        bool flagE3 = false;
        bool capped = false;
        std::int32_t capLevel = -1;
        std::int32_t maximumValue = -1;
        // The file's table of that index, or the built-in one; never null once decoded.
        const std::vector<std::uint32_t>* table = nullptr;
        std::int32_t firstLevel = 1;
    };

    LevelTables() = default;
    LevelTables(const LevelTables&) = delete;
    LevelTables& operator=(const LevelTables&) = delete;

    // The table made once: sum of floor(i + 300 * 2^(i / 7)) for i = 1..120, each entry sum >> 2.
    static const std::vector<std::uint32_t>& BuiltInTable();

    std::vector<std::vector<std::uint32_t>> tables;
    std::vector<Entry> entries;
};

// File 10: colour defaults.
struct ColourDefaults final : DefaultsRecord {
    std::int32_t values[7] = {};
    // [c][r], c 0 to 2, r 0 to 4.
    std::uint16_t table[3][5] = {};
};

std::unique_ptr<GameplayDefaults> DecodeGameplayDefaults(std::span<const std::uint8_t> bytes);
std::unique_ptr<AppearanceLayout> DecodeAppearanceLayout(std::span<const std::uint8_t> bytes);
std::unique_ptr<InputDefaults> DecodeInputDefaults(std::span<const std::uint8_t> bytes);
std::unique_ptr<LevelTables> DecodeLevelTables(std::span<const std::uint8_t> bytes);
std::unique_ptr<ColourDefaults> DecodeColourDefaults(std::span<const std::uint8_t> bytes);
// The record of file 3, 6, 7, 9 or 10; null for another file.
std::unique_ptr<DefaultsRecord> DecodeDefaultsRecord(std::int32_t file, std::span<const std::uint8_t> bytes);

}  // namespace kor::config

/*
 * Parses the menu's binary records in one forward pass, handing them over only once the whole
 * input is accounted for.
 */
#include "sk2client/services/MiniMenuRecords.h"

#include "core/io/ByteReader.h"
#include "sk2client/services/KeyCondition.h"

namespace kor {
namespace {

constexpr std::uint8_t kRecordsTag[] = {'M', 'E', 'N', 'U'};
constexpr std::uint8_t kRecordsVersion = 1;

}  // namespace

bool DecodeMiniMenuRecords(std::span<const std::uint8_t> file, MiniMenuRecords& out)
{
    io::ByteReader reader(file);
    for (std::uint8_t expected : kRecordsTag)
        if (reader.ReadUInt8() != expected)
            return false;
    if (reader.ReadUInt8() != kRecordsVersion)
        return false;
    // Filled locally, so a failure halfway never leaves the caller with half-read records.
    MiniMenuRecords records;
    records.menuFont = reader.ReadInt32();
    records.shortcutSprite = reader.ReadInt32();
    for (std::int32_t& sprite : records.clickCrossSprites)
        sprite = reader.ReadInt32();
    for (std::int32_t& colour : records.itemNameColours)
        colour = reader.ReadInt32();
    for (std::shared_ptr<const KeyCondition>& condition : records.keyConditions) {
        const std::uint8_t present = reader.ReadUInt8();
        // The six 32-bit reads above go unchecked until here, where a file cut short is caught.
        if (reader.HasFailed() || present > 1)
            return false;
        if (present == 0)
            continue;
        condition = KeyCondition::Decode(reader);
        if (!condition)
            return false;
    }
    // With no conditions present, exactly 34 bytes pass: 5 of tag and version, 24 of values, 5
    // presence bytes.
    if (reader.HasFailed() || reader.Remaining() != 0)
        return false;
    out = std::move(records);
    return true;
}

}  // namespace kor

/*
 * Builds component records with their class data for tests and keeps the written bytes. The record
 * builders set the type byte, parent index and class data and leave the rest at ComponentRecord's
 * defaults. InterfaceRecords stores what WriteComponentRecord returns, and Spans lends it out.
 */
#include "ui/components/testing/InterfaceRecords.h"

#include "ui/components/testing/ToyComponents.h"

namespace kor::ui::testing {

std::vector<std::uint8_t> LayerPayload(std::uint16_t scrollWidth, std::uint16_t scrollHeight, std::uint32_t packedMargins)
{
    // Sizes go high byte first, margins low byte first: width 0x0102 gives 01 02, margins
    // 0x04030201 give 01 02 03 04.
    return {static_cast<std::uint8_t>(scrollWidth >> 8),  static_cast<std::uint8_t>(scrollWidth),
            static_cast<std::uint8_t>(scrollHeight >> 8), static_cast<std::uint8_t>(scrollHeight),
            static_cast<std::uint8_t>(packedMargins),     static_cast<std::uint8_t>(packedMargins >> 8),
            static_cast<std::uint8_t>(packedMargins >> 16), static_cast<std::uint8_t>(packedMargins >> 24)};
}

ComponentRecord LayerRecord(std::uint16_t parentIndex, std::uint32_t packedMargins)
{
    ComponentRecord record;
    record.typeByte = 0;
    record.parentIndex = parentIndex;
    record.classData = LayerPayload(0, 0, packedMargins);
    return record;
}

ComponentRecord ToyRecord(std::uint8_t typeByte, std::uint16_t parentIndex)
{
    ComponentRecord record;
    record.typeByte = typeByte;
    record.parentIndex = parentIndex;
    // The type byte doubles as the tag, so a decoded component shows which record it came from.
    record.classData = ToyPayload(typeByte);
    return record;
}

std::vector<std::span<const std::uint8_t>> InterfaceRecords::Spans() const
{
    // The spans borrow the stored buffers, so this object must outlive them with its records
    // unchanged.
    std::vector<std::span<const std::uint8_t>> spans;
    for (const auto& record : bytes)
        spans.emplace_back(record);
    return spans;
}

}  // namespace kor::ui::testing

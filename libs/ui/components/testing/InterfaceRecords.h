#pragma once

#include "ui/components/testing/ComponentRecordWriter.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kor::ui::testing {

// Class data of a plain layer (type byte 0) at version 9: scroll size and four margin bytes.
std::vector<std::uint8_t> LayerPayload(std::uint16_t scrollWidth = 0, std::uint16_t scrollHeight = 0,
                                       std::uint32_t packedMargins = 0);

// A version-9 record of a plain layer or of a toy class (type byte, toy payload) with a parent index.
ComponentRecord LayerRecord(std::uint16_t parentIndex = 0xffff, std::uint32_t packedMargins = 0);
ComponentRecord ToyRecord(std::uint8_t typeByte, std::uint16_t parentIndex = 0xffff);

// Written records of one interface with the spans the builder takes (empty records stay empty).
struct InterfaceRecords {
    std::vector<std::vector<std::uint8_t>> bytes;

    void Add(const ComponentRecord& record) { bytes.push_back(WriteComponentRecord(record)); }
    void AddEmpty() { bytes.emplace_back(); }
    std::vector<std::span<const std::uint8_t>> Spans() const;
};

}  // namespace kor::ui::testing

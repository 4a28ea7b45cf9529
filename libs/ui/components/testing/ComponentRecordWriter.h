#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kor::ui::testing {

// One hook argument as written: type 0 an int32, type 1 a text, any other type nothing.
struct HookArgumentSpec {
    std::uint8_t type = 0;
    std::int32_t value = 0;
    std::string text;
};

struct HookSpec {
    std::int32_t scriptId = 0;
    std::vector<HookArgumentSpec> arguments;
};

// Option key entry bytes as they stand in the record.
struct OptionKeyEntry {
    std::uint8_t first = 0;
    std::uint8_t rateLow = 0;
    std::int8_t key = 0;
    std::int8_t modifier = 0;
};

// An entry for option slot (0 to 10) with a 12-bit rate.
OptionKeyEntry MakeOptionKey(int slot, std::int32_t rate, std::int8_t key, std::int8_t modifier);

struct TextParamSpec {
    std::uint32_t key = 0;
    std::uint8_t marker = 0;  // 0: the text follows
    std::string text;
};

// Every field of a component record, written for the record's version the way the decoder reads it
// (fields the version lacks are left out).
struct ComponentRecord {
    int version = 9;  // -1 is written as 255
    std::uint8_t typeByte = 0;
    std::string name;  // written (type bit 7) when not empty
    std::uint16_t contentKind = 0;

    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t widthValue = 0;
    std::uint16_t heightValue = 0;
    std::uint8_t widthMode = 0;
    std::uint8_t heightMode = 0;
    std::uint8_t xMode = 0;
    std::uint8_t yMode = 0;
    std::uint16_t aspectWidth = 1;   // written when a size mode is 4
    std::uint16_t aspectHeight = 1;
    std::uint16_t parentIndex = 0xffff;
    std::uint8_t flags = 0;
    std::vector<std::uint8_t> classData;
    std::uint32_t stylesheet = 0xffff;  // version 6 and later
    std::uint8_t auxByte = 0;           // version 9 and later
    std::uint32_t events = 0;           // 4 bytes from version 6, else 3
    std::vector<OptionKeyEntry> optionKeys;

    std::string optionName;
    std::vector<std::string> options;   // count in the option byte's low nibble
    std::uint8_t optionHighNibble = 0;  // 1: one cursor pair, 2: two
    std::uint8_t cursorIndexI = 0;
    std::uint16_t cursorI = 0;
    std::uint8_t cursorIndexJ = 0;
    std::uint16_t cursorJ = 0;
    std::string text2;

    std::uint8_t dragDeadZone = 0;
    std::uint8_t dragDeadTime = 0;
    std::uint8_t dragRenderMode = 0;
    std::string targetText;
    std::uint16_t targetParam = 0xffff;  // written when events has a bit of 0x3f800
    std::uint16_t targetValue = 0;
    std::uint16_t targetCursor = 0;
    std::uint16_t cursor = 0xffff;       // version 0 and later

    std::vector<std::pair<std::uint32_t, std::int32_t>> intParams;  // version 0 and later
    std::vector<TextParamSpec> textParams;

    std::map<std::uint8_t, HookSpec> hooks;  // events the version carries
    std::array<std::vector<std::int32_t>, 5> watched;
};

// Prefix, header and tail.
std::vector<std::uint8_t> WriteComponentRecord(const ComponentRecord& record);
// The header and tail alone (what DecodeComponentHeader reads).
std::vector<std::uint8_t> WriteComponentHeader(const ComponentRecord& record);

// Events a record of version carries hooks for, in stream order.
std::vector<std::uint8_t> RecordHookEvents(int version);

}  // namespace kor::ui::testing

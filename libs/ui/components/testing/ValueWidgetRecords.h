/*
 * Describes three widgets as plain structs whose defaults already make a complete record, so a
 * test sets just the fields it is about and passes the struct to the matching writer. The writers
 * check no values: a selected index past the last option, or a minimum above the maximum, is
 * written as given.
 */
#pragma once

#include "ui/components/testing/WidgetFakes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kor::ui::testing {

// Definition payloads (after the common header, version 6) of the radial progress overlay, the
// radio group and the slider.
struct RadialOverlayRecord {
    std::uint8_t transparency = 0;
    std::uint32_t colour = 0xffffff;
    SpriteRecord mask;
};
std::vector<std::uint8_t> WriteRadialOverlayRecord(const RadialOverlayRecord& record);

struct RadioGroupRecord {
    bool enabled = true;
    std::uint8_t columns = 2;
    std::uint8_t spacing = 4;
    std::uint8_t buttonSize = 16;
    std::uint8_t labelSpacing = 6;
    std::uint8_t minSelected = 1;
    std::uint8_t maxSelected = 1;
    // All labels are written before all values, so a reader must pair them again by position.
    std::vector<std::pair<std::string, std::int32_t>> options{};  // label (ASCII), value
    std::uint8_t selectedIndex = 0;
    std::uint8_t contentMargins[4] = {0, 0, 0, 0};
    std::uint8_t buttonMargins[4] = {0, 0, 0, 0};
    std::uint8_t transparency = 0;
    std::uint32_t colour = 0xffffff;
    LabelRecord text{};
    SpriteRecord buttonSprite{};
};
std::vector<std::uint8_t> WriteRadioGroupRecord(const RadioGroupRecord& record);

struct SliderRecord {
    bool enabled = true;
    std::int32_t minimum = 0, maximum = 100, value = 0, scale = 1, tick = 10;
    // Written with its own 16-bit count, independent of the range and tick above.
    std::vector<std::string> labels{};  // ASCII
    std::uint16_t trackOffsetX = 10, trackOffsetY = 15, trackHeight = 20, notchSize = 8, thumbWidth = 30,
                  thumbHeight = 20;
    std::uint8_t transparency = 0;
    std::uint32_t colour = 0xffffff;
    LabelRecord text{};
    SpriteRecord track{}, notch{}, thumb{};
};
std::vector<std::uint8_t> WriteSliderRecord(const SliderRecord& record);

}  // namespace kor::ui::testing

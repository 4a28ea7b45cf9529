/*
 * Holds the field values of three paged classes as plain structs, each with a function that turns
 * it into payload bytes. The defaults already form a complete record, so a test sets just the
 * fields it is about. Fields are declared in the order they are written, so each struct also reads
 * as a map of its payload.
 */
#pragma once

#include "ui/components/testing/WidgetFakes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::ui::testing {

// Definition payloads (after the common header, version 9) of the paged layer, the page header and
// the paged carousel.
struct PagedLayerRecord {
    // Written ahead of the lists, which carry no length of their own.
    std::uint8_t staticPages = 3;
    // Not checked against staticPages, so a test can also write a page that does not exist.
    std::uint8_t activePage = 0;
    std::vector<std::string> labels{};    // written when not empty (ASCII), one per page
    std::vector<std::int32_t> iconIds{};  // written when not empty, one per page
    std::uint8_t margins[4] = {0, 0, 0, 0};
    std::uint8_t transparency = 0;
    std::uint32_t colour = 0xffffff;
    SpriteRecord background{};
};
std::vector<std::uint8_t> WritePagedLayerRecord(const PagedLayerRecord& record);

struct PageHeaderRecord {
    bool enabled = true;
    // Five 16-bit values, written in this order.
    std::uint16_t tabSize = 50, tabSpacing = 10, iconSize = 20, disabledIconSize = 10, disabledIconGap = 2;
    bool toggleVisuals = false;
    std::uint8_t contentMargins[4] = {0, 0, 0, 0};
    std::uint8_t tabMargins[4] = {0, 0, 0, 0};
    std::uint16_t linkedIndex = 0xffff;
    std::uint8_t transparency = 0;
    std::uint32_t colour = 0xffffff;
    SpriteRecord background{}, disabledIcon{}, tabSprite{};
    LabelRecord text{};
};
std::vector<std::uint8_t> WritePageHeaderRecord(const PageHeaderRecord& record);

struct PagedCarouselRecord {
    bool enabled = true;
    std::uint8_t staticPages = 5;
    std::uint8_t activePage = 0;
    std::uint8_t buttonParameter = 0;
    std::uint16_t fadeSize = 60;
    // Signed, unlike the sizes around it, so it ranges from -128 to 127.
    std::int8_t pageSpacing = 10;
    std::uint16_t buttonWidth = 40, buttonHeight = 40, buttonOffset = 30;
    // Both floats travel as raw bits, so they lose no precision.
    float sideVisibility = 1.25f;
    float sideScale = 0.8f;
    bool sideInput = false;
    std::uint8_t bodyMargins[4] = {0, 0, 0, 0};
    std::uint8_t pageMargins[4] = {0, 0, 0, 0};
    std::uint8_t transparency = 0;
    std::uint32_t colour = 0xffffff;
    SpriteRecord buttonSprite{}, background{}, entryBackground{};
};
std::vector<std::uint8_t> WritePagedCarouselRecord(const PagedCarouselRecord& record);

}  // namespace kor::ui::testing

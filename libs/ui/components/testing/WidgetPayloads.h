/*
 * Plain descriptions of three text widgets and the parts they share, each with defaults that need
 * no further setup. A test fills in an input, list or combo payload, and overload resolution picks
 * the writer from its type. The version passed along decides which fields reach the bytes, so
 * setting a field that the chosen version lacks has no effect on the result.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kor::ui::testing {

// Payload writers of the text widgets' definition records (big-endian, as their Decode reads).
struct SpritePayload {
    std::int32_t spriteId = -1;
    // Written from version 6 on.
    std::uint8_t edges[4] = {0, 0, 0, 0};
    std::uint32_t tint = 0xffffff;
};
struct TextStylePayload {
    // The default 0 matches the font that FakeWidgetHost provides from the start; a negative id is
    // written as the "none" marker.
    std::int32_t fontId = 0;
    // Copied byte for byte with a zero after it, so it must already be in the record's encoding.
    std::string text;
    std::uint8_t lineHeight = 0;
    std::uint8_t alignHorizontal = 0;
    std::uint8_t alignVertical = 0;
    std::uint32_t colour = 0xffffff;
    std::uint8_t maxLines = 1;
};
struct ScrollbarPayload {
    bool shown = true;
    bool hideWhenFits = true;
    std::uint8_t width = 16;
    std::uint8_t buttonLength = 10;
    SpritePayload background, button, handle;
};

struct InputPayload {
    bool active = true;
    std::uint8_t filterMode = 0;
    std::uint8_t visibilityMode = 0;
    std::uint16_t maxLength = 0;
    std::uint8_t margins[4] = {255, 255, 255, 255};
    // Written from version 7 on; the margins above need version 9.
    std::uint8_t keyHandlingMode = 0;
    std::uint8_t transparency = 0;
    std::uint32_t colour = 0xffffff;
    SpritePayload background;
    TextStylePayload textStyle;
    ScrollbarPayload scrollbar;
};

struct ListPayload {
    bool active = true;
    std::uint8_t dropDownRows = 0;
    std::uint8_t selectionLimit = 1;
    std::uint8_t entryHeight = 10;
    // Like both margin arrays below, written from version 9 on.
    std::uint8_t iconScale = 100;
    std::uint8_t buttonSize = 0;
    std::uint8_t buttonOffset = 0;
    std::vector<std::string> texts;  // Windows-1252
    // Should match texts in length for a full record; an unequal count cuts the record short after
    // that count, which serves to test a decoder's handling of the mismatch.
    std::vector<std::int32_t> keys;  // written with its own count
    std::vector<std::uint16_t> selected;
    std::uint8_t bodyMargins[4] = {255, 255, 255, 255};
    std::uint8_t headerMargins[4] = {255, 255, 255, 255};
    std::uint8_t transparency = 0;
    std::uint32_t colour = 0xffffff;
    SpritePayload button, header, body;
    TextStylePayload textStyle;
    ScrollbarPayload scrollbar;
};

struct ComboPayload {
    bool active = true;
    std::uint8_t shownRows = 4;
    std::uint8_t entryHeight = 10;
    std::uint8_t buttonSize = 0;
    std::uint8_t buttonOffset = 0;
    std::vector<std::string> texts;  // Windows-1252
    std::vector<std::int32_t> keys;
    std::uint16_t selected = 0xffff;
    std::uint8_t bodyMargins[4] = {255, 255, 255, 255};
    std::uint8_t headerMargins[4] = {255, 255, 255, 255};
    std::uint8_t transparency = 0;
    std::uint32_t colour = 0xffffff;
    SpritePayload header, button, body;
    TextStylePayload textStyle;
    ScrollbarPayload scrollbar;
};

std::vector<std::uint8_t> WritePayload(const InputPayload& payload, int version);
std::vector<std::uint8_t> WritePayload(const ListPayload& payload, int version);
std::vector<std::uint8_t> WritePayload(const ComboPayload& payload, int version);

}  // namespace kor::ui::testing

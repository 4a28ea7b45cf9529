#pragma once

#include <cstdint>

namespace kor::graphics {

// The style fields of the text renderer that markup tags change. Colours are 0xRRGGBBAA; -1 turns
// strike-through and underline off.
struct TextStyleState {
    std::int32_t strikeColour = -1;
    std::int32_t underlineColour = -1;
    std::int32_t colour = 0;
    std::int32_t baseColour = 0;
    std::int32_t extraSpaceWidth = 0;
    std::uint8_t shadowEnabled = 0;
    std::int32_t shadowColour = 0;
    std::int32_t baseShadowColour = 0;
};

}  // namespace kor::graphics

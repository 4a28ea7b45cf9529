#pragma once

#include <cstddef>

namespace kor::game {

// The channel values a pose or key starts from: four-float channels (0, 0, 0, 0) and eight-float
// channels (0, 0, 1, 1, 0, 0, 0, 0), as single entries and as tables of kTableChannels entries.
// Built once, before any user (the first Get), then read-only from any thread.
struct ChannelDefaults {
    static constexpr std::size_t kTableChannels = 400;

    float channel4[4];
    float channel8[8];
    float table4[kTableChannels * 4];
    float table8[kTableChannels * 8];

    static const ChannelDefaults& Get();
};

}  // namespace kor::game

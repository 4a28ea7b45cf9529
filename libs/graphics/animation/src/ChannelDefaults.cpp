/*
 * Builds, on first use, one read-only set of default channel values that later callers share, with
 * zeros for the four-float channels and 0, 0, 1, 1, 0, 0, 0, 0 for the eight-float ones.
 */
#include "graphics/animation/ChannelDefaults.h"

#include <algorithm>
#include <iterator>

namespace kor::game {
namespace {

ChannelDefaults MakeDefaults()
{
    ChannelDefaults d{};
    std::fill(std::begin(d.channel4), std::end(d.channel4), 0.0f);
    const float eight[8] = {0, 0, 1, 1, 0, 0, 0, 0};
    std::copy(std::begin(eight), std::end(eight), d.channel8);
    std::fill(std::begin(d.table4), std::end(d.table4), 0.0f);
    // Entry i starts at float i * 8, so entry 2 fills floats 16 to 23.
    for (std::size_t i = 0; i < ChannelDefaults::kTableChannels; ++i)
        std::copy(std::begin(eight), std::end(eight), d.table8 + i * 8);
    return d;
}

}  // namespace

const ChannelDefaults& ChannelDefaults::Get()
{
    // A function-local static is built once, thread-safely, before its first reader.
    static const ChannelDefaults defaults = MakeDefaults();
    return defaults;
}

}  // namespace kor::game

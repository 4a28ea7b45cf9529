#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace kor::testworld {

// The client scripts of the login interface (archive 12, one group per script id). The load script
// runs when the login interface opens: it moves the marker rectangle to (100, 100), colours it
// kMarkerColour, gives it a pointer-enter hook (the hover script, which colours it kHoverColour) and
// queues the hide script on the notice rectangle 50 ticks ahead, and disables the paged layer's
// second page (its tab shows the disabled mark and cannot be pressed).
constexpr std::int32_t kLoginLoadScript = 10;
constexpr std::int32_t kMarkerHoverScript = 11;
constexpr std::int32_t kHideNoticeScript = 12;

constexpr std::uint16_t kMarkerComponent = 22;
constexpr std::uint16_t kNoticeComponent = 23;
constexpr std::uint16_t kPagedLayerComponent = 24;
constexpr std::int32_t kDisabledPage = 1;
constexpr std::int32_t kMarkerX = 100;
constexpr std::int32_t kMarkerY = 100;
constexpr std::uint32_t kMarkerColour = 0x30e060;
constexpr std::uint32_t kHoverColour = 0xe06030;
// The notice: 40 x 40 at (kMarkerX, kMarkerY + 100) until the hide script runs.
constexpr std::uint32_t kNoticeColour = 0xa02080;
constexpr std::int32_t kNoticeDelayTicks = 50;

// The compiled scripts by id.
std::map<std::uint32_t, std::vector<std::uint8_t>> MakeLoginScripts();

}  // namespace kor::testworld

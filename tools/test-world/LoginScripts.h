#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace kor::testworld {

// The client scripts of the login interface (archive 12, one group per script id). The load script
// runs when the login interface opens: it moves the marker rectangle to (100, 100), colours it
// kMarkerColour, gives it a pointer-enter hook (the hover script, which colours it kHoverColour and
// puts the menu in script mode, so that from then on a right click runs the menu's open trigger
// instead of showing the menu) and queues the hide script on the notice rectangle 50 ticks ahead,
// disables the paged layer's second page (its tab shows the disabled mark and cannot be pressed),
// gives the scroller its vertical drag-scroll hook (the scroll script with the step and the
// scroller's content) and lets it be dragged up and down without a fling, gives the three fields
// their placeholders ("Name", "Password", "Amount") and the panel its wheel hook (the panel wheel
// script with the wheel's steps and the panel).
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

// The program menu's open trigger (type 30, id 0), which runs when the menu opens in scripted mode;
// found by its name key in archive 12. It colours the marker kMenuTriggerColour.
constexpr std::int32_t kMenuOpenedScript = 13;
constexpr std::uint32_t kMenuOpenedTriggerKey = 0u << 10 | 30u;
constexpr std::uint32_t kMenuTriggerColour = 0x2060e0;

// Two scripts of arguments the pointer's playground hooks pass (InterfaceWorld.h): the paint script
// (colour, component) colours a component; the scroll script (vertical step, component) moves a
// component by the step, keeping its y within -(kScrollContentHeight - kScrollerHeight) .. 0.
constexpr std::int32_t kPaintScript = 14;
constexpr std::int32_t kScrollScript = 15;
// The panel wheel script (wheel steps, component) scrolls the component's content by
// kPanelWheelStep pixels a step, down for a step towards the user.
constexpr std::int32_t kPanelWheelScript = 16;
constexpr std::int32_t kPanelWheelStep = 40;
constexpr std::uint16_t kPanelComponent = 2;
// The login fields and their placeholders.
constexpr std::uint16_t kFieldComponents[] = {13, 14, 15};
constexpr const char* kFieldPlaceholders[] = {"Name", "Password", "Amount"};

// The load script's touches of the login interface's look: the title text becomes kTitleText in
// kTitleColour; the play button's sprite (part 0) is tinted kPlayTint and mirrored left to right,
// and its label gets a shadow; the rule under the title is made as wide as kTitleText in the world's
// font (font 0, measured by the script) and centred under it.
constexpr std::uint16_t kTitleComponent = 4;
constexpr std::uint16_t kTitleRuleComponent = 5;
constexpr std::uint16_t kPlayButtonComponent = 10;
constexpr const char* kTitleText = "Welcome back";
constexpr std::uint32_t kTitleColour = 0xf0d070;
constexpr std::uint32_t kPlayTint = 0xffb070;
constexpr std::int32_t kTitleRuleY = 30;

// The compiled scripts by id.
std::map<std::uint32_t, std::vector<std::uint8_t>> MakeLoginScripts();
// The name keys of the scripts that triggers find, by script id.
std::map<std::uint32_t, std::uint32_t> MakeTriggerNameKeys();

}  // namespace kor::testworld

#pragma once

#include "game/forgeline5/config/testing/DefinitionWorld.h"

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
// The login fields and their placeholders. The last one's comes from the world's database: the
// prompt of the prompt table's row for field 2 ("Amount", a query and a field read), and the
// enumeration's text for key 2 (" in coins").
constexpr std::uint16_t kFieldComponents[] = {13, 14, 15};
constexpr const char* kFieldPlaceholders[] = {"Name", "Password", "Amount in coins"};
// The prompt table: table 0, column 0 the field number, column 1 the prompt text; rows 0 to 2.
constexpr std::int32_t kPromptTable = 0;
constexpr std::int32_t kPromptFieldColumn = 0;
constexpr std::int32_t kPromptTextColumn = 1;
// Enumeration 0: field number to the unit text after the prompt.
constexpr std::int32_t kPromptUnitEnum = 0;

// Adds the prompt table (its table and row records and index files) and the unit enumeration to the
// definition world.
void AddLoginDatabase(config::testing::DefinitionWorldOptions& options);

// The compiled scripts by id.
std::map<std::uint32_t, std::vector<std::uint8_t>> MakeLoginScripts();
// The name keys of the scripts that triggers find, by script id.
std::map<std::uint32_t, std::uint32_t> MakeTriggerNameKeys();

}  // namespace kor::testworld

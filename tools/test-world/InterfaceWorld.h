#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>

namespace kor::testworld {

// The interface ids the definition world's client settings record (defaults file 1) names.
constexpr std::uint32_t kLoginInterface = 258;
constexpr std::uint32_t kLobbyInterface = 7;
// The options the login badge offers the menu.
constexpr const char* kBadgeOptions[] = {"Inspect", "Polish"};

// Archive 3, the interface definitions: one group per interface, one file per component record.
// The login interface: a full-window layer with margins (showing the world's cursor) holding a titled
// panel layer (centred, proportional size, scroll content), a proportional column, texts and
// rectangles, an aspect-sized badge, a root text, the widgets, a group box, and a marker and a notice
// that the load script (on the backdrop) changes, and an idle cutscene layer; the lobby: a layer with
// two children. Every size mode and position mode occurs.
content::testing::SyntheticArchive MakeInterfaceArchive();

// The login interface's group box: kOptionsBoxWidth x kOptionsBoxHeight, 16 in from the top right of
// the window's margins (8). Inside it a vertical panel kBandPanelHeight high of three filled bands in
// kBandColours, spaced by the parent stylesheet's "panel.spacing" (kPanelSpacing), then a grid of
// 2 x 2 counted cells kGridHeight high spaced by the child stylesheet's "grid.spacing"
// (kGridSpacing): its first row filled in kCellColours. Both name stylesheet kArrangerStylesheet.
constexpr std::uint16_t kOptionsBoxWidth = 280;
constexpr std::uint16_t kOptionsBoxHeight = 320;
constexpr std::uint16_t kBandPanelHeight = 120;
constexpr std::uint16_t kGridHeight = 100;
constexpr std::uint32_t kBandColours[] = {0xd04040, 0x40d040, 0x4040d0};
constexpr std::uint32_t kCellColours[] = {0xd0d040, 0x40d0d0};
constexpr std::uint32_t kArrangerStylesheet = 1;
constexpr std::uint8_t kPanelSpacing = 6;
constexpr std::uint8_t kGridSpacing = 4;

// The login interface's last component: a cutscene layer of kCutsceneLayerWidth x
// kCutsceneLayerHeight at the bottom left of the window's margins.
constexpr std::uint16_t kCutsceneLayerComponent = 46;
constexpr std::uint16_t kCutsceneLayerWidth = 256;
constexpr std::uint16_t kCutsceneLayerHeight = 144;

}  // namespace kor::testworld

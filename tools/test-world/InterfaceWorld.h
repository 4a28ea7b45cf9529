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
// The login interface: a full-window layer with margins holding a titled panel layer (centred,
// proportional size, scroll content), a proportional column, texts and rectangles, an aspect-sized
// badge, a root text, the widgets, and a marker and a notice that the load script (on the backdrop)
// changes; the lobby: a layer with two children. Every size mode and position mode
// occurs.
content::testing::SyntheticArchive MakeInterfaceArchive();

}  // namespace kor::testworld

#pragma once

#include "ui/Cutscene2DDefinition.h"

#include <cstdint>
#include <vector>

namespace kor::ui::testing {

// Writes a definition in the cutscene file form (big-endian; an empty name as the one-byte absent
// string, any other as present bytes and a zero).
std::vector<std::uint8_t> WriteCutscene2DFile(const Cutscene2DDefinition& definition, std::uint8_t version = 1);

}  // namespace kor::ui::testing

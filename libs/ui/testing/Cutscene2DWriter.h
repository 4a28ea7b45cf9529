#pragma once

#include "ui/Cutscene2DDefinition.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kor::ui::testing {

// Writes a definition in the cutscene file form (big-endian; an empty name as the one-byte absent
// string, any other as present bytes and a zero).
// A curve of the given keys.
template <class Curve>
Curve MakeCurve(std::initializer_list<typename Curve::Key> keys)
{
    Curve curve;
    curve.keys.resize(keys.size());
    std::size_t i = 0;
    for (const auto& key : keys)
        curve.keys[i++] = key;
    return curve;
}

std::vector<std::uint8_t> WriteCutscene2DFile(const Cutscene2DDefinition& definition, std::uint8_t version = 1);

}  // namespace kor::ui::testing

#pragma once

#include "ui/Cutscene2DDefinition.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kor::ui::testing {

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

// Writes a definition in the cutscene file form (big-endian; an empty name as the one-byte absent
// string, any other as present bytes and a zero).
std::vector<std::uint8_t> WriteCutscene2DFile(const Cutscene2DDefinition& definition, std::uint8_t version = 1);

// Writes definition in the file form and decodes it into definitions as id: the decoder's answer.
bool DecodeWrittenCutscene2D(Cutscene2DDefinitions& definitions, std::uint32_t id,
                             const Cutscene2DDefinition& definition);

}  // namespace kor::ui::testing

#pragma once

#include "graphics/animation/AnimGraphDefinition.h"

#include <cstdint>
#include <vector>

// Writers of animation graph definitions in their content encoding (the inverse of the decoders),
// header bytes included, for tests and the test world.
namespace kor::game::testing {

std::vector<std::uint8_t> WriteAnimGraph(const AnimGraphDefinition& machine);
std::vector<std::uint8_t> WriteAnimGraph(const AnimGraphSet& layered);
std::vector<std::uint8_t> WriteAnimClip(const AnimClipDefinition& clip);

// A state machine using every state and node kind once, nested: a clip state with an assignment,
// a node state whose two-way blend holds a one-dimensional space over a two-dimensional one and a
// missing node, an empty state, and transitions with and without a condition.
AnimGraphDefinition SampleAnimGraph();
// Two layers over SampleAnimGraph: a base layer and a weighted overlay.
AnimGraphSet SampleAnimGraphSet();

}  // namespace kor::game::testing

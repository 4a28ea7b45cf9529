// Decodes arbitrary input as one animation graph group. Checks what must hold for any input: the
// entry matches its type byte (state machine, layered graph or empty), and every decoded blend node
// has one child per threshold or sample and two children for a two-way blend.
#include "FuzzCheck.h"
#include "graphics/animation/AnimGraphDefinition.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using kor::fuzz::Check;

void CheckNode(const kor::game::AnimNodeDefinition& node, std::uint32_t depth)
{
    using kor::game::AnimNodeDefinition;
    Check(depth < kor::game::AnimGraphEntry::kMaxNesting);
    switch (node.type) {
    case AnimNodeDefinition::kTwoWayBlend:
        Check(node.children.size() == 2);
        break;
    case AnimNodeDefinition::kBlendSpace1D:
        Check(node.children.size() == node.thresholds.size());
        break;
    case AnimNodeDefinition::kBlendSpace2D:
        Check(node.children.size() == node.samples.size());
        break;
    default:
        Check(node.children.empty());
        break;
    }
    for (const auto& child : node.children)
        CheckNode(child, depth + 1);
}

void CheckMachine(const kor::game::AnimGraphDefinition& machine)
{
    for (const auto& state : machine.states) {
        if (state.kind == kor::game::AnimStateDefinition::kNodeState)
            CheckNode(state.node, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const kor::game::AnimGraphEntry entry = kor::game::AnimGraphEntry::Decode(bytes);
    Check(!(entry.machine && entry.layered));
    if (entry.machine) {
        Check(size >= 2 && data[1] == 0);
        CheckMachine(*entry.machine);
    }
    if (entry.layered) {
        Check(size >= 2 && data[1] == 1);
        for (const auto& layer : entry.layered->layers)
            CheckMachine(layer.stateMachine);
    }
    return 0;
}

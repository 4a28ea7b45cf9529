/*
 * Serialises animation graph definitions into bytes and builds the sample graphs the tests feed
 * through that path. The public writers put down a two-byte header and then hand over to the Put
 * helpers, which follow the nesting of the data: machine, states, node trees, clips, and finally
 * transitions. Counts go before the elements they describe, and a node's type goes before its
 * fields, so a reader can tell what follows without looking ahead.
 */
#include "graphics/animation/testing/AnimGraphWriter.h"

#include "game/forgeline5/config/testing/RecordWriter.h"

#include <bit>

namespace kor::game::testing {

namespace {

using config::testing::RecordWriter;

// Writes the raw bits of the float, so a value comes back exactly and round trips can be compared
// with plain equality.
void PutFloat(RecordWriter& w, float value) { w.U32(std::bit_cast<std::uint32_t>(value)); }

// The conversion to signed keeps all 64 bits, so large durations are not altered.
void PutU64(RecordWriter& w, std::uint64_t value) { w.I64(static_cast<std::int64_t>(value)); }

// The fixed part takes 18 bytes: four 32-bit integers and two flag bytes. The assignment fields
// follow only when the second flag is set.
void PutClip(RecordWriter& w, const AnimClipDefinition& clip)
{
    w.I32(clip.sequenceId).I32(clip.unused).I32(clip.loopMode).I32(clip.loopFrames);
    w.U8(clip.wrap ? 1 : 0).U8(clip.hasAssignment ? 1 : 0);
    if (clip.hasAssignment)
        w.U32(0xDEADBEEF).String(clip.assignName).I32(clip.assignValue);
}

// Writes a node and its subtree depth first, each child in full before the next one. Recursion has
// no depth limit here; the nesting test uses that to produce trees the decoder refuses.
void PutNode(RecordWriter& w, const AnimNodeDefinition& node)
{
    w.U32(node.type);
    switch (node.type) {
    case AnimNodeDefinition::kClip:
        PutClip(w, node.clip);
        break;
    case AnimNodeDefinition::kTwoWayBlend:
        PutFloat(w, node.low);
        PutFloat(w, node.high);
        w.String(node.parameter);
        // A two-way blend stores no child count, so both children must exist; at() throws if one
        // is absent.
        PutNode(w, node.children.at(0));
        PutNode(w, node.children.at(1));
        break;
    case AnimNodeDefinition::kBlendSpace1D:
        PutFloat(w, node.low);
        PutFloat(w, node.high);
        w.String(node.parameter).U32(static_cast<std::uint32_t>(node.children.size()));
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            // Thresholds run parallel to the children; a list shorter than the children makes at()
            // throw instead of writing a wrong record.
            PutFloat(w, node.thresholds.at(i));
            PutNode(w, node.children[i]);
        }
        break;
    case AnimNodeDefinition::kBlendSpace2D:
        w.String(node.parameter).String(node.yParameter).U32(static_cast<std::uint32_t>(node.children.size()));
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            PutFloat(w, node.samples.at(i).x);
            PutFloat(w, node.samples.at(i).y);
            PutNode(w, node.children[i]);
        }
        // This counts single indices, not triangles, so a list whose length is not a multiple of
        // three is written as it stands.
        w.U32(static_cast<std::uint32_t>(node.indices.size()));
        for (std::int32_t index : node.indices)
            w.I32(index);
        break;
    // An unknown type is written as its type word alone, which is how a missing node is
    // represented.
    default:
        break;
    }
}

void PutMachine(RecordWriter& w, const AnimGraphDefinition& machine)
{
    w.String(machine.name).U32(static_cast<std::uint32_t>(machine.states.size()));
    for (const AnimStateDefinition& state : machine.states) {
        w.String(state.name).U32(state.kind);
        // A state of another kind ends after its name and kind, with no payload.
        if (state.kind == AnimStateDefinition::kClipState)
            PutClip(w, state.clip);
        else if (state.kind == AnimStateDefinition::kNodeState)
            PutNode(w, state.node);
    }
    w.U32(static_cast<std::uint32_t>(machine.transitions.size()));
    for (const AnimTransitionDefinition& t : machine.transitions) {
        w.String(t.from).String(t.to);
        PutU64(w, t.durationNs);
        w.U32(t.unused).U32(t.op).String(t.parameter).U32(t.value);
    }
}

AnimNodeDefinition MakeClipNode(std::int32_t sequenceId)
{
    AnimNodeDefinition node;
    node.type = AnimNodeDefinition::kClip;
    node.clip.sequenceId = sequenceId;
    node.clip.loopMode = 1;
    return node;
}

}  // namespace

std::vector<std::uint8_t> WriteAnimClip(const AnimClipDefinition& clip)
{
    RecordWriter w;
    PutClip(w, clip);
    return w.Take();
}

std::vector<std::uint8_t> WriteAnimGraph(const AnimGraphDefinition& machine)
{
    RecordWriter w;
    // The second header byte is the entry type: 0 for a single state machine, 1 for a layered set.
    w.U8(0).U8(0);
    PutMachine(w, machine);
    return w.Take();
}

std::vector<std::uint8_t> WriteAnimGraph(const AnimGraphSet& layered)
{
    RecordWriter w;
    w.U8(0).U8(1).U32(static_cast<std::uint32_t>(layered.layers.size()));
    for (const AnimLayerDefinition& layer : layered.layers) {
        PutMachine(w, layer.stateMachine);
        w.U32(layer.mode).String(layer.weightParameter);
        PutU64(w, layer.fadeInNs);
        PutU64(w, layer.fadeOutNs);
    }
    return w.Take();
}

AnimGraphDefinition SampleAnimGraph()
{
    AnimGraphDefinition machine;
    machine.name = "Idle";

    AnimStateDefinition idle;
    idle.name = "Idle";
    idle.kind = AnimStateDefinition::kClipState;
    // The assigned name ends in a two-byte UTF-8 letter, so round trips also cover text outside
    // ASCII.
    idle.clip = {808, 5, 0, 4, true, true, "Done\xC3\xA9", -7};

    AnimNodeDefinition space2d;
    space2d.type = AnimNodeDefinition::kBlendSpace2D;
    space2d.parameter = "X";
    space2d.yParameter = "Y";
    space2d.children = {MakeClipNode(1), MakeClipNode(2), MakeClipNode(3)};
    space2d.samples = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    // One whole triangle plus a lone fourth index, which has to survive the round trip as well.
    space2d.indices = {0, 1, 2, 7};

    AnimNodeDefinition space1d;
    space1d.type = AnimNodeDefinition::kBlendSpace1D;
    space1d.low = 0.0f;
    space1d.high = 2.0f;
    space1d.parameter = "Speed";
    // Read depth first, the clips come out as 4, 1, 2, 3, -1; the node building test expects its
    // requests in this order.
    space1d.children = {MakeClipNode(4), space2d, MakeClipNode(-1)};
    space1d.thresholds = {0.0f, 1.0f, 2.0f};

    AnimNodeDefinition missing;
    missing.type = 9;

    AnimStateDefinition moving;
    moving.name = "Moving";
    moving.kind = AnimStateDefinition::kNodeState;
    moving.node.type = AnimNodeDefinition::kTwoWayBlend;
    moving.node.low = -1.0f;
    moving.node.high = 1.5f;
    moving.node.parameter = "Lean";
    moving.node.children = {space1d, missing};

    AnimStateDefinition empty;
    empty.name = "";
    empty.kind = 6;

    machine.states = {idle, moving, empty};
    // The second duration, 5,000,000,000, does not fit in 32 bits, so a reader that kept half of
    // the value would fail the comparison. Its operator 9 lies above 4, the last one that counts
    // as a condition.
    machine.transitions = {
        {"Idle", "Moving", 300'000'000, 1, 1, "AnimMode", 0},
        {"Moving", "Idle", 5'000'000'000ull, 0, 9, "", 0},
    };
    return machine;
}

AnimGraphSet SampleAnimGraphSet()
{
    AnimGraphSet layered;
    layered.layers = {
        {SampleAnimGraph(), 0, "", 0, 0},
        {SampleAnimGraph(), 2, "UpperWeight", 200'000'000, 400'000'000},
    };
    return layered;
}

}  // namespace kor::game::testing

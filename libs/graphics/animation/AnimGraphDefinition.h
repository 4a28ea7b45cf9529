#pragma once

#include "content/assets/AssetTask.h"
#include "core/SharedPtr.h"
#include "core/text/String.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::config {
class DefinitionManager;
}

namespace kor::game {

// Animation graph definitions as content gives them (one per group of their archive): state
// machines of clip and blend-tree states, and layered graphs of state machines. Decoding reads
// forward once and never past the bytes; any short or malformed record fails the whole definition.

struct AnimClipDefinition {
    std::int32_t sequenceId = -1;
    std::int32_t unused = 0;
    std::int32_t loopMode = 0;
    std::int32_t loopFrames = -1;
    bool wrap = false;
    bool hasAssignment = false;
    // The integer parameter set to assignValue when the clip's playback ends.
    String assignName;
    std::int32_t assignValue = 0;

    bool operator==(const AnimClipDefinition&) const = default;
};

struct AnimNodeDefinition {
    enum Type : std::uint32_t { kClip = 0, kTwoWayBlend = 1, kBlendSpace1D = 2, kBlendSpace2D = 3 };
    struct Sample {
        float x = 0.0f;
        float y = 0.0f;
        bool operator==(const Sample&) const = default;
    };

    // As read: a value above 3 is a missing node, which plays nothing.
    std::uint32_t type = 0xFFFFFFFFu;
    AnimClipDefinition clip;
    float low = 0.0f;
    float high = 0.0f;
    String parameter;   // the blend's real parameter; x for a two-dimensional space
    String yParameter;  // two-dimensional space only
    // Two-way blend: two; one-dimensional space: one per threshold; two-dimensional: one per sample.
    std::vector<AnimNodeDefinition> children;
    std::vector<float> thresholds;
    std::vector<Sample> samples;
    std::vector<std::int32_t> indices;  // triangles of samples, three at a time

    bool IsMissing() const { return type > kBlendSpace2D; }
    std::uint32_t Kind() const { return type; }
    bool operator==(const AnimNodeDefinition&) const = default;
};

struct AnimStateDefinition {
    enum Kind : std::uint32_t { kClipState = 1, kNodeState = 2 };

    String name;
    std::uint32_t kind = 0;  // other values: an empty state
    AnimClipDefinition clip;
    AnimNodeDefinition node;

    bool operator==(const AnimStateDefinition&) const = default;
};

struct AnimTransitionDefinition {
    String from;
    String to;
    std::uint64_t durationNs = 0;
    std::uint32_t unused = 0;
    std::uint32_t op = 0xFFFFFFFFu;  // 0 =, 1 >, 2 >=, 3 <, 4 <=; other values: no condition
    String parameter;
    std::uint32_t value = 0;

    bool HasCondition() const { return op <= 4; }
    // parameter OPERATOR value on both taken as unsigned 32-bit; true without a condition.
    bool Holds(std::int32_t parameterValue) const;
    bool operator==(const AnimTransitionDefinition&) const = default;
};

// Type 0: a state machine; its name also names the entry state.
struct AnimGraphDefinition {
    String name;
    std::vector<AnimStateDefinition> states;
    std::vector<AnimTransitionDefinition> transitions;

    // Reads a state machine at the reader's position; false (reason in *error) when the bytes end
    // before a record they announce or the nodes nest too deep. The reader is failed then.
    bool Decode(io::ByteReader& reader, std::string* error = nullptr);
    bool operator==(const AnimGraphDefinition&) const = default;
};

struct AnimLayerDefinition {
    AnimGraphDefinition stateMachine;
    std::uint32_t mode = 0;  // 0 base layer, else overlay
    String weightParameter;  // empty: weight 1
    std::uint64_t fadeInNs = 0;
    std::uint64_t fadeOutNs = 0;

    bool operator==(const AnimLayerDefinition&) const = default;
};

// Type 1: layers of state machines, layer 0 at the bottom.
struct AnimGraphSet {
    std::vector<AnimLayerDefinition> layers;

    bool Decode(io::ByteReader& reader, std::string* error = nullptr);
    bool operator==(const AnimGraphSet&) const = default;
};

// One id's entry in the graph table: a state machine, a layered graph, or empty (an unknown type
// or a definition that failed to decode; no graph is built for it).
struct AnimGraphEntry {
    static constexpr std::uint32_t kMaxNesting = 64;

    std::uint8_t type = 0xFF;
    shared_ptr<const AnimGraphDefinition> machine;
    shared_ptr<const AnimGraphSet> layered;

    bool IsEmpty() const { return !machine && !layered; }

    // A whole group: an ignored byte, the type byte, then the body.
    static AnimGraphEntry Decode(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
};

// A decoded entry as the definition manager's graph table holds it.
struct AnimGraphTableEntry final : AssetObject {
    AnimGraphEntry entry;
};

// Main thread, before the graph archive loads: the manager decodes each graph group into an
// AnimGraphTableEntry from then on (an empty entry stays null).
void InstallAnimGraphDecoder(config::DefinitionManager& manager);
// The table's graph of an id; null for an empty entry or an id not in the table.
const AnimGraphEntry* FindAnimGraph(config::DefinitionManager& manager, std::int32_t id);

}  // namespace kor::game

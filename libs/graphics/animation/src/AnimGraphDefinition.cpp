/*
 * Turns the bytes of an animation graph definition into records that the runtime graph is built
 * from. The second byte selects a single state machine or a layered set, and GraphReader then
 * reads the fields in stream order, descending into blend nodes recursively. The first failure
 * stores its reason, marks the reader failed and unwinds as false, so a half-read definition is
 * dropped. InstallAnimGraphDecoder plugs this into the definition manager, and FindAnimGraph
 * fetches the decoded entry by id.
 */
#include "graphics/animation/AnimGraphDefinition.h"

#include "core/ObjectPool.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/DefinitionManager.h"

#include <utility>

namespace kor::game {

namespace {

// The fewest bytes each record can take, so a count is refused before anything is reserved.
constexpr std::size_t kMinState = 1 + 4;
// Three strings of at least one byte, a 64-bit duration and three 32-bit fields: 23 bytes.
constexpr std::size_t kMinTransition = 1 + 1 + 8 + 4 + 4 + 1 + 4;
constexpr std::size_t kMinMachine = 1 + 4 + 4;
constexpr std::size_t kMinLayer = kMinMachine + 4 + 1 + 8 + 8;
// Just the type; a node of an unlisted type has nothing after it.
constexpr std::size_t kMinNode = 4;
constexpr std::size_t kMinThresholdChild = 4 + kMinNode;
constexpr std::size_t kMinSample = 4 + 4 + kMinNode;

class GraphReader {
public:
    GraphReader(io::ByteReader& reader, std::string* error) : m_reader(reader), m_error(error) {}

    // Returns false so that callers can write return Fail(...). The first reason is kept, since
    // later failures follow from it, and the reader is marked failed so that its other users see
    // it too.
    bool Fail(const char* reason)
    {
        if (!m_failed && m_error)
            *m_error = reason;
        m_failed = true;
        m_reader.MarkFailed();
        return false;
    }

    // A count of records of at least minSize bytes each, refused when the bytes left cannot hold them.
    bool ReadCount(std::size_t minSize, std::uint32_t& count, const char* what)
    {
        count = m_reader.ReadUInt32();
        if (m_reader.HasFailed())
            return Fail(what);
        // Widened to 64 bits so that the product cannot wrap. With 100 bytes left, 4 transitions
        // need 92 and pass, while 5 need 115 and are refused before resize allocates anything. A
        // count of zero passes.
        if (static_cast<std::uint64_t>(count) * minSize > m_reader.Remaining())
            return Fail(what);
        return true;
    }

    bool Clip(AnimClipDefinition& clip)
    {
        clip.sequenceId = m_reader.ReadInt32();
        clip.unused = m_reader.ReadInt32();
        clip.loopMode = m_reader.ReadInt32();
        clip.loopFrames = m_reader.ReadInt32();
        clip.wrap = m_reader.ReadUInt8() != 0;
        clip.hasAssignment = m_reader.ReadUInt8() != 0;
        // The assignment fields are in the stream only when the flag is set; reading them
        // regardless would shift everything that follows.
        if (clip.hasAssignment) {
            m_reader.Skip(4);
            m_reader.ReadString(clip.assignName);
            clip.assignValue = m_reader.ReadInt32();
        }
        return m_reader.HasFailed() ? Fail("clip definition cut short") : true;
    }

    bool Node(AnimNodeDefinition& node, std::uint32_t depth)
    {
        // A state's root node has depth 0, so kMaxNesting levels are accepted. The bound keeps a
        // long chain of nested blends from exhausting the call stack.
        if (depth >= AnimGraphEntry::kMaxNesting)
            return Fail("blend nodes nested too deep");
        node.type = m_reader.ReadUInt32();
        if (m_reader.HasFailed())
            return Fail("node cut short");
        std::uint32_t count = 0;
        switch (node.type) {
        case AnimNodeDefinition::kClip:
            return Clip(node.clip);
        case AnimNodeDefinition::kTwoWayBlend:
            node.low = m_reader.ReadFloat();
            node.high = m_reader.ReadFloat();
            m_reader.ReadString(node.parameter);
            if (m_reader.HasFailed())
                return Fail("two-way blend cut short");
            // This type carries no child count: exactly two nodes follow, the low end first.
            node.children.resize(2);
            return Node(node.children[0], depth + 1) && Node(node.children[1], depth + 1);
        case AnimNodeDefinition::kBlendSpace1D:
            node.low = m_reader.ReadFloat();
            node.high = m_reader.ReadFloat();
            m_reader.ReadString(node.parameter);
            if (!ReadCount(kMinThresholdChild, count, "blend space children cut short"))
                return false;
            node.children.resize(count);
            // thresholds runs parallel to children: entry i belongs to child i. The same pairing
            // holds for samples in the two-dimensional space.
            node.thresholds.resize(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                node.thresholds[i] = m_reader.ReadFloat();
                if (!Node(node.children[i], depth + 1))
                    return false;
            }
            return true;
        case AnimNodeDefinition::kBlendSpace2D:
            m_reader.ReadString(node.parameter);
            m_reader.ReadString(node.yParameter);
            if (!ReadCount(kMinSample, count, "blend space samples cut short"))
                return false;
            node.children.resize(count);
            node.samples.resize(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                node.samples[i].x = m_reader.ReadFloat();
                node.samples[i].y = m_reader.ReadFloat();
                if (!Node(node.children[i], depth + 1))
                    return false;
            }
            // Counts single indices, not triangles: two triangles are stored as 6. The values are
            // kept as read; AnimBlendSpace2DNode::Locate passes over triples that point outside
            // the samples.
            if (!ReadCount(4, count, "blend space triangles cut short"))
                return false;
            node.indices.resize(count);
            for (std::int32_t& index : node.indices)
                index = m_reader.ReadInt32();
            return m_reader.HasFailed() ? Fail("blend space triangles cut short") : true;
        // An unlisted type is accepted without a payload, and BuildAnimNode makes an empty node of
        // it.
        default:
            return true;
        }
    }

    bool Machine(AnimGraphDefinition& machine)
    {
        m_reader.ReadString(machine.name);
        std::uint32_t count = 0;
        if (!ReadCount(kMinState, count, "states cut short"))
            return false;
        machine.states.resize(count);
        for (AnimStateDefinition& state : machine.states) {
            m_reader.ReadString(state.name);
            state.kind = m_reader.ReadUInt32();
            if (m_reader.HasFailed())
                return Fail("state cut short");
            // A state of any other kind ends after its kind field.
            if (state.kind == AnimStateDefinition::kClipState && !Clip(state.clip))
                return false;
            if (state.kind == AnimStateDefinition::kNodeState && !Node(state.node, 0))
                return false;
        }
        if (!ReadCount(kMinTransition, count, "transitions cut short"))
            return false;
        machine.transitions.resize(count);
        // The loop length is already bounded by ReadCount, so one check after the loop is enough
        // to catch a transition that was cut short.
        for (AnimTransitionDefinition& transition : machine.transitions) {
            m_reader.ReadString(transition.from);
            m_reader.ReadString(transition.to);
            transition.durationNs = m_reader.ReadUInt64();
            transition.unused = m_reader.ReadUInt32();
            transition.op = m_reader.ReadUInt32();
            m_reader.ReadString(transition.parameter);
            transition.value = m_reader.ReadUInt32();
        }
        return m_reader.HasFailed() ? Fail("transition cut short") : true;
    }

    bool Layers(AnimGraphSet& set)
    {
        std::uint32_t count = 0;
        if (!ReadCount(kMinLayer, count, "layers cut short"))
            return false;
        set.layers.resize(count);
        // Stream order is kept and has a meaning: AnimGraph treats the first layer as the bottom
        // and the last as the top.
        for (AnimLayerDefinition& layer : set.layers) {
            if (!Machine(layer.stateMachine))
                return false;
            layer.mode = m_reader.ReadUInt32();
            m_reader.ReadString(layer.weightParameter);
            layer.fadeInNs = m_reader.ReadUInt64();
            layer.fadeOutNs = m_reader.ReadUInt64();
            if (m_reader.HasFailed())
                return Fail("layer cut short");
        }
        return true;
    }

private:
    io::ByteReader& m_reader;
    std::string* m_error;
    bool m_failed = false;
};

}  // namespace

// Both sides are compared as unsigned numbers, so a parameter of -1 counts as 4294967295 and is
// greater than 5. An operator outside 0 to 4 places no condition and holds for any value.
bool AnimTransitionDefinition::Holds(std::int32_t parameterValue) const
{
    const auto left = static_cast<std::uint32_t>(parameterValue);
    switch (op) {
    case 0: return left == value;
    case 1: return left > value;
    case 2: return left >= value;
    case 3: return left < value;
    case 4: return left <= value;
    default: return true;
    }
}

bool AnimGraphDefinition::Decode(io::ByteReader& reader, std::string* error)
{
    GraphReader graph(reader, error);
    return graph.Machine(*this);
}

bool AnimGraphSet::Decode(io::ByteReader& reader, std::string* error)
{
    GraphReader graph(reader, error);
    return graph.Layers(*this);
}

// An entry is empty when decoding fails, though its type may already be set, so callers must test
// IsEmpty and not the type. The first byte is not looked at.
AnimGraphEntry AnimGraphEntry::Decode(std::span<const std::uint8_t> bytes, std::string* error)
{
    AnimGraphEntry entry;
    if (bytes.size() < 2) {
        if (error)
            *error = "graph definition shorter than its header";
        return entry;
    }
    entry.type = bytes[1];
    io::ByteReader reader(bytes.data() + 2, bytes.size() - 2);
    if (entry.type == 0) {
        auto machine = MakeShared<AnimGraphDefinition>();
        // The object is handed over only after a full decode; on failure it is freed here with
        // whatever it had read.
        if (machine->Decode(reader, error))
            entry.machine = std::move(machine);
    } else if (entry.type == 1) {
        auto layered = MakeShared<AnimGraphSet>();
        if (layered->Decode(reader, error))
            entry.layered = std::move(layered);
    } else if (error) {
        *error = "unknown graph definition type " + std::to_string(entry.type);
    }
    return entry;
}

void InstallAnimGraphDecoder(config::DefinitionManager& manager)
{
    manager.SetAnimGraphDecoder([](std::span<const std::uint8_t> group, std::string* error) -> shared_ptr<AssetObject> {
        AnimGraphEntry entry = AnimGraphEntry::Decode(group, error);
        // A null result tells the manager that there is no graph, with the reason in error.
        if (entry.IsEmpty())
            return {};
        // The manager's table holds AssetObject handles, so the entry travels inside a wrapper
        // that FindAnimGraph casts back.
        auto decoded = MakeShared<AnimGraphTableEntry>();
        decoded->entry = std::move(entry);
        return decoded;
    });
}

// Null when the id is unknown, its slot is empty or the object is of another type. The pointer
// refers into the table's object and lasts only as long as that object does.
const AnimGraphEntry* FindAnimGraph(config::DefinitionManager& manager, std::int32_t id)
{
    const auto& table = manager.GetAnimGraphs();
    const auto found = table.find(id);
    if (found == table.end() || !found->second)
        return nullptr;
    const auto* decoded = dynamic_cast<const AnimGraphTableEntry*>(found->second.Get());
    return decoded ? &decoded->entry : nullptr;
}

}  // namespace kor::game

/*
 * Connects three server messages to the player group held by a sink. One message replaces or
 * removes the whole group, one applies a batch of changes to it, and one sets a single member's
 * sameWorldVariables. Each handler marks a change first, decodes into local objects, and touches
 * the held group only after the reader has been found not to have failed. The batch and the
 * variables need a group to be present already, so a whole record has to come before them.
 */
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"
#include "game/forgeline5/social/PlayerGroup.h"

namespace kor::game {
namespace {

constexpr std::int32_t kGroupMessage = 128;
constexpr std::int32_t kGroupBatchMessage = 142;
constexpr std::int32_t kSameWorldVariablesMessage = 158;
constexpr std::uint32_t kGroupMarker = 7;
constexpr std::uint32_t kGroupMemberMarker = 8;

// A sink may have no tracker, and the mark is then skipped. The handlers call this before
// decoding, so a message that turns out malformed is marked too.
void MarkGroupChange(PlayerGroupSink& sink, std::uint32_t marker)
{
    if (ChangeTracker* tracker = sink.GetTracker())
        tracker->Mark(marker);
}

net::HandlerResult GroupRecord(PlayerGroupSink& sink, net::Buffer& b, std::int32_t size)
{
    MarkGroupChange(sink, kGroupMarker);
    // An empty payload means there is no group any more; there is nothing to decode.
    if (size == 0) {
        sink.SetGroup(nullptr);
        return net::HandlerResult::Done;
    }
    std::unique_ptr<PlayerGroup> group = PlayerGroup::Decode(b, sink.GetDefinitions());
    // A record cut short leaves the group the client had.
    if (b.HasFailed())
        return net::handlers::Finish(b, kGroupMessage);
    sink.SetGroup(std::move(group));
    return net::HandlerResult::Done;
}

net::HandlerResult GroupBatch(PlayerGroupSink& sink, net::Buffer& b)
{
    MarkGroupChange(sink, kGroupMarker);
    const PlayerGroupDefinitions& definitions = sink.GetDefinitions();
    const PlayerGroupDelta delta = PlayerGroupDelta::Decode(b, definitions);
    if (b.HasFailed())
        return net::handlers::Finish(b, kGroupBatchMessage);
    PlayerGroup* group = sink.GetGroup();
    if (!group)
        return net::HandlerResult::Malformed;
    // A batch whose counter does not match changes nothing, and the message still counts as
    // handled.
    delta.ApplyTo(*group, definitions);
    return net::HandlerResult::Done;
}

net::HandlerResult SameWorldVariables(PlayerGroupSink& sink, net::Buffer& b, std::int32_t size)
{
    MarkGroupChange(sink, kGroupMemberMarker);
    const std::size_t index = b.ReadUInt16();
    const bool clear = b.ReadUInt8() == 1;
    PlayerGroup* group = sink.GetGroup();
    if (!group)
        return net::HandlerResult::Malformed;
    // Collected apart from the member, so a message cut short cannot leave it with half of the new
    // variables.
    VariableMap read;
    // No count is sent; variables follow until the payload's size is reached. The index and the
    // clear byte take three bytes, so a size of 3 holds no variables.
    while (!b.HasFailed() && b.Position() < static_cast<std::size_t>(size)) {
        net::VarValue value;
        net::ReadValue(value, b, sink.GetDefinitions().memberTypes);
        if (!b.HasFailed())
            read[value.id] = std::move(value.value);
    }
    if (b.HasFailed())
        return net::handlers::Finish(b, kSameWorldVariablesMessage);
    // An index beyond the members names nobody.
    if (index >= group->members.size())
        return net::HandlerResult::Done;
    VariableMap& variables = group->members[index].sameWorldVariables;
    // With clear the new variables replace the old set, otherwise they are merged in. If 1 and 2
    // are held and 2 and 3 arrive, clear leaves 2 and 3; without it 1, 2 and 3 remain, with the
    // new value for 2.
    if (clear)
        variables.clear();
    for (auto& [id, value] : read)
        variables[id] = std::move(value);
    return net::HandlerResult::Done;
}

}  // namespace

// Each handler holds its own copy of the shared pointer, so the sink lives at least as long as the
// handlers do. It is dereferenced without a test and must not be null.
void AttachPlayerGroupHandlers(net::ServerConnection& server, std::shared_ptr<PlayerGroupSink> sink)
{
    server.AttachHandler(kGroupMessage, [sink](net::Buffer& payload, std::int32_t& size, crypto::Isaac*) {
        return GroupRecord(*sink, payload, size);
    });
    server.AttachHandler(kGroupBatchMessage, [sink](net::Buffer& payload, std::int32_t&, crypto::Isaac*) {
        return GroupBatch(*sink, payload);
    });
    server.AttachHandler(kSameWorldVariablesMessage, [sink](net::Buffer& payload, std::int32_t& size, crypto::Isaac*) {
        return SameWorldVariables(*sink, payload, size);
    });
}

}  // namespace kor::game

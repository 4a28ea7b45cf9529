/*
 * Keeps the state of the joined chat channel and turns join, kick and leave requests into client
 * messages. SetMembers sorts the list it takes over, and RemoveMember keeps the remaining order.
 * Of the state changes here only RemoveMember calls onChange; after Clear or SetMembers the caller
 * has to call NotifyChange.
 */
#include "game/forgeline5/social/ChatChannel.h"

#include "core/io/ByteWriter.h"

#include <algorithm>

namespace kor::game {
namespace {

// A body of one name as a Windows-1252 string.
io::ByteWriter NameBody(std::string_view name)
{
    io::ByteWriter body = io::ByteWriter::Growable(name.size() + 1);
    body.WriteStringCp1252(name);
    return body;
}

}  // namespace

void ChatChannel::Clear()
{
    firstName.clear();
    secondName.clear();
    members.clear();
    localRank = -1;
    rankByte = -1;
}

void ChatChannel::SortMembers()
{
    // std::string's ordering is bytes, then the shorter first.
    std::stable_sort(members.begin(), members.end(), [](const ChannelMember& a, const ChannelMember& b) {
        return a.canonicalName < b.canonicalName;
    });
}

void ChatChannel::SetMembers(std::vector<ChannelMember> list)
{
    members = std::move(list);
    SortMembers();
}

void ChatChannel::RemoveMember(std::string_view name, std::int32_t world)
{
    if (members.empty())
        return;
    const auto found = std::find_if(members.begin(), members.end(), [&](const ChannelMember& member) {
        return member.name == name && member.world == world;
    });
    if (found != members.end())
        members.erase(found);
    NotifyChange();
}

bool ChatChannel::Join(std::string_view name)
{
    if (name.empty())
        return false;
    // The temporary writer lives until this statement ends, so the span is valid during the send;
    // a sender that needs the bytes later must copy them.
    return Send(kJoinMessage, NameBody(name).Written());
}

bool ChatChannel::Kick(std::string_view name)
{
    if (firstName.empty() || name.empty())
        return false;
    return Send(kKickMessage, NameBody(name).Written());
}

// Shares its opcode with Join; the zero-length body is what makes it a leave.
bool ChatChannel::Leave() { return Send(kJoinMessage, {}); }

bool ChatChannel::Send(std::int32_t opcode, std::span<const std::uint8_t> body)
{
    return m_sender && m_sender(opcode, body);
}

}  // namespace kor::game

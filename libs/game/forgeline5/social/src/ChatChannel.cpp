#include "game/forgeline5/social/ChatChannel.h"

#include "core/text/Cp1252.h"

#include <algorithm>

namespace kor::game {

std::vector<std::uint8_t> CpString(std::string_view utf8)
{
    std::string bytes;
    text::Utf8ToCp1252(utf8, bytes);
    std::vector<std::uint8_t> body(bytes.begin(), bytes.end());
    body.push_back(0);
    return body;
}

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
    return Send(kJoinMessage, CpString(name));
}

bool ChatChannel::Kick(std::string_view name)
{
    if (firstName.empty() || name.empty())
        return false;
    return Send(kKickMessage, CpString(name));
}

bool ChatChannel::Leave() { return Send(kJoinMessage, {}); }

bool ChatChannel::Send(std::int32_t opcode, std::span<const std::uint8_t> body)
{
    return m_sender && m_sender(opcode, body);
}

}  // namespace kor::game

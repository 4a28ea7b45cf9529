/*
 * Builds a clan channel from its full record and keeps it current with numbered updates. An update
 * is decoded into operation objects first and touches the channel only in ApplyTo, once its number
 * matches the channel's. Operations address members by their position in the list, so order
 * matters both in the list and between operations. SortedSlot keeps a separate name-ordered index
 * of those positions, which operations that change members must drop.
 */
#include "game/forgeline5/social/ClanChannel.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/text/NameKey.h"
#include "game/forgeline5/social/src/OperationList.h"

#include <algorithm>

namespace kor::game {
namespace {

constexpr std::uint8_t kChannelMarker = 255;

class AddChannelMember final : public ClanChannelOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        // Without the marker the operation is void, and none of its other fields are read.
        if (reader.ReadUInt8() != kChannelMarker)
            return false;
        reader.ReadString(m_member.name);
        m_member.world = reader.ReadUInt16();
        m_member.rank = reader.ReadInt8();
        m_member.value = reader.ReadUInt64();
        return true;
    }
    void Apply(ClanChannel& channel) override
    {
        channel.members.push_back(m_member);
        channel.DropSortedView();
    }

private:
    ClanChannelMember m_member;
};

class RemoveChannelMember final : public ClanChannelOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        m_position = reader.ReadUInt16();
        reader.Skip(1);
        // The marker comes last here, so the position has been read even when the operation turns
        // out void.
        return reader.ReadUInt8() == kChannelMarker;
    }
    void Apply(ClanChannel& channel) override
    {
        if (m_position >= channel.members.size())
            return;
        channel.members.erase(channel.members.begin() + static_cast<std::ptrdiff_t>(m_position));
        channel.DropSortedView();
    }

private:
    std::size_t m_position = 0;
};

class ChannelSettingsOp final : public ClanChannelOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        reader.ReadString(m_name);
        m_flag = reader.ReadUInt8() == 1;
        // Rank A comes before rank B here, while the full record carries them the other way round.
        m_rankA = reader.ReadInt8();
        m_rankB = reader.ReadInt8();
        return true;
    }
    void Apply(ClanChannel& channel) override
    {
        channel.name = m_name;
        channel.flag = m_flag;
        channel.rankA = m_rankA;
        channel.rankB = m_rankB;
    }

private:
    std::string m_name;
    bool m_flag = false;
    std::int32_t m_rankA = 0;
    std::int32_t m_rankB = 0;
};

class UpdateChannelMember final : public ClanChannelOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        reader.Skip(1);
        m_position = reader.ReadUInt16();
        m_member.rank = reader.ReadInt8();
        m_member.world = reader.ReadUInt16();
        m_member.value = reader.ReadUInt64();
        reader.ReadString(m_member.name);
        m_member.flag = reader.ReadUInt8() == 1;
        return true;
    }
    void Apply(ClanChannel& channel) override
    {
        // The position was decoded without knowing the channel, so it is checked against the list
        // as it stands when this operation's turn comes.
        if (m_position >= channel.members.size())
            return;
        channel.members[m_position] = m_member;
        channel.DropSortedView();
    }

private:
    std::size_t m_position = 0;
    ClanChannelMember m_member;
};

std::unique_ptr<ClanChannelOp> MakeChannelOp(std::uint8_t kind)
{
    switch (kind) {
    case 1: return std::make_unique<AddChannelMember>();
    case 3: return std::make_unique<RemoveChannelMember>();
    case 4: return std::make_unique<ChannelSettingsOp>();
    case 5: return std::make_unique<UpdateChannelMember>();
    default: return nullptr;
    }
}

}  // namespace

shared_ptr<ClanChannel> ClanChannel::Decode(io::ByteReader& reader, std::int32_t slotByte)
{
    shared_ptr<ClanChannel> channel = MakeShared<ClanChannel>();
    channel->slotByte = slotByte;
    const std::uint8_t flags = reader.ReadUInt8();
    // Flag bit 4 announces an explicit version byte; without it the record counts as version 2,
    // whose members carry no flag byte and keep flag false.
    const std::uint32_t version = (flags & 4) ? reader.ReadUInt8() : 2u;
    reader.Skip(8);
    channel->updateNumber = reader.ReadUInt64();
    reader.ReadString(channel->name);
    channel->flag = reader.ReadUInt8() == 1;
    channel->rankB = reader.ReadInt8();
    channel->rankA = reader.ReadInt8();
    const std::uint32_t count = reader.ReadUInt16();
    // The count comes from the wire and can reach 65535; stopping at the first failed read keeps a
    // short record from adding that many empty members.
    for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i) {
        ClanChannelMember& member = channel->members.emplace_back();
        reader.ReadString(member.name);
        member.rank = reader.ReadInt8();
        member.world = reader.ReadUInt16();
        if (version >= 3)
            member.flag = reader.ReadUInt8() == 1;
    }
    return channel;
}

std::int32_t ClanChannel::SortedSlot(std::int32_t position)
{
    // The index is built on first use and rebuilt when its size differs from the list. Size alone
    // misses a rename, or a removal paired with an addition, so code that changes members must
    // also call DropSortedView. Members with equal keys keep their list order.
    if (m_sorted.size() != members.size()) {
        m_sorted.clear();
        m_sorted.reserve(members.size());
        for (std::size_t i = 0; i < members.size(); ++i)
            m_sorted.emplace_back(CanonicaliseName(members[i].name, 1), static_cast<std::int32_t>(i));
        std::stable_sort(m_sorted.begin(), m_sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    if (position < 0 || static_cast<std::size_t>(position) >= m_sorted.size())
        return -1;
    return m_sorted[static_cast<std::size_t>(position)].second;
}

std::int32_t ClanChannel::FindSlot(std::string_view wanted) const
{
    if (wanted.empty())
        return -1;
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].name == wanted)
            return static_cast<std::int32_t>(i);
    return -1;
}

const ClanChannelMember* ClanChannel::ActionTarget(std::int32_t position) const
{
    if (position < 0 || static_cast<std::size_t>(position) >= members.size())
        return nullptr;
    const ClanChannelMember& member = members[static_cast<std::size_t>(position)];
    // Rank is read as a signed byte, so a wire value of 255 arrives as -1 and passes this test.
    return member.rank == -1 ? &member : nullptr;
}

bool ClanChannel::Kick(std::int32_t position, const ClientMessageSender& sender) const
{
    const ClanChannelMember* member = ActionTarget(position);
    if (!member || !sender)
        return false;
    io::ByteWriter body = io::ByteWriter::Growable(32);
    body.WriteUInt8(static_cast<std::uint8_t>(slotByte));
    // This is the position in members, not a place in the name order; a caller holding a sorted
    // place converts it with SortedSlot first.
    body.WriteUInt16(static_cast<std::uint16_t>(position));
    body.WriteStringCp1252(member->name);
    return sender(kKickMessage, body.Written());
}

ClanChannelDelta ClanChannelDelta::Decode(io::ByteReader& reader)
{
    ClanChannelDelta delta;
    reader.Skip(8);
    delta.updateNumber = reader.ReadUInt64();
    delta.operations =
        ReadOperations<ClanChannelOp>(reader, MakeChannelOp, [&reader](ClanChannelOp& op) { return op.Decode(reader); });
    return delta;
}

bool ClanChannelDelta::ApplyTo(ClanChannel& channel) const
{
    // An update for another state of the list would hit the wrong positions, so the channel is
    // left untouched and its number stays.
    if (channel.updateNumber != updateNumber)
        return false;
    // The reverse order changes the result. With members A and B and the wire operations "add X,
    // remove position 2", the removal runs first, finds no position 2 and does nothing, then X is
    // added, leaving A, B, X. In wire order X would be removed again.
    for (auto it = operations.rbegin(); it != operations.rend(); ++it)
        (*it)->Apply(channel);
    ++channel.updateNumber;
    return true;
}

}  // namespace kor::game

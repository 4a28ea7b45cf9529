/*
 * Decodes a player group from a network buffer and applies counted batches of changes to it.
 * PlayerGroup::Decode builds the whole group; PlayerGroupDelta::Decode later reads a batch into
 * operation objects, and ApplyTo runs them in order when the counters match. The definitions
 * passed along supply the stat list, the variable types and the varbit lookup, so reading and
 * applying depend on them. Members and texts are addressed by index, which is checked only when an
 * operation is applied, because earlier operations in the batch may have changed the lists.
 */
#include "game/forgeline5/social/PlayerGroup.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/social/src/OperationList.h"

#include <algorithm>
#include <optional>

namespace kor::game {
namespace {

// Byte announcing that a member record or a text follows in an add operation.
constexpr std::uint8_t kGroupRecordMarker = 255;
// Id that stands for no variable; the operation then carries no value and changes nothing.
constexpr std::uint32_t kNoVariable = 0xFFFF;

// Stores one variable under its id, a repeated id replacing the earlier value. The value is read
// into a local first, so a failed read leaves the map untouched.
void ReadVariableInto(VariableMap& map, net::Buffer& reader, const net::VarTypeLookup& types)
{
    net::VarValue read;
    net::ReadValue(read, reader, types);
    if (!reader.HasFailed())
        map[read.id] = std::move(read.value);
}

// An index the batch names, checked against its list when applied.
template <class List>
bool GroupHasIndex(const List& list, std::size_t index)
{
    return index < list.size();
}

// Kind 1. Without the marker the member keeps its defaults and is still appended, since this
// Decode has no result with which to void the operation.
class AddGroupMember final : public PlayerGroupOp {
public:
    void Decode(net::Buffer& reader, const PlayerGroupDefinitions& definitions) override
    {
        // Gives the member its stat entries even when no record follows; Decode resets them again
        // when one does.
        m_member.ResetStats(definitions);
        if (reader.ReadUInt8() == kGroupRecordMarker)
            m_member.Decode(reader, true, definitions);
    }
    void Apply(PlayerGroup& group, const PlayerGroupDefinitions&) override
    {
        group.members.push_back(m_member);
        group.UpdateOwner();
    }

private:
    PlayerGroupMember m_member;
};

// Kind 2. Later members move down by one, so the owner index has to be found again.
class RemoveGroupMember final : public PlayerGroupOp {
public:
    void Decode(net::Buffer& reader, const PlayerGroupDefinitions&) override { m_index = reader.ReadUInt16(); }
    void Apply(PlayerGroup& group, const PlayerGroupDefinitions&) override
    {
        if (!GroupHasIndex(group.members, m_index))
            return;
        group.members.erase(group.members.begin() + static_cast<std::ptrdiff_t>(m_index));
        group.UpdateOwner();
    }

private:
    std::size_t m_index = 0;
};

// Kind 3. Without the marker an empty text is appended, which still takes up an index that later
// operations count.
class AddGroupText final : public PlayerGroupOp {
public:
    void Decode(net::Buffer& reader, const PlayerGroupDefinitions&) override
    {
        if (reader.ReadUInt8() == kGroupRecordMarker)
            reader.ReadStringInto(m_text);
    }
    void Apply(PlayerGroup& group, const PlayerGroupDefinitions&) override { group.texts.push_back(m_text); }

private:
    std::string m_text;
};

class RemoveGroupText final : public PlayerGroupOp {
public:
    void Decode(net::Buffer& reader, const PlayerGroupDefinitions&) override { m_index = reader.ReadUInt16(); }
    void Apply(PlayerGroup& group, const PlayerGroupDefinitions&) override
    {
        if (GroupHasIndex(group.texts, m_index))
            group.texts.erase(group.texts.begin() + static_cast<std::ptrdiff_t>(m_index));
    }

private:
    std::size_t m_index = 0;
};

// Kinds 5 to 8 and 14: one member's field from an index and a value.
class SetMemberField final : public PlayerGroupOp {
public:
    explicit SetMemberField(std::uint8_t kind) : m_kind(kind) {}
    void Decode(net::Buffer& reader, const PlayerGroupDefinitions&) override
    {
        m_index = reader.ReadUInt16();
        // The width depends on the kind: a world takes two bytes, kind 7 has no value at all, and
        // the others take one byte.
        if (m_kind == 6)
            m_value = reader.ReadUInt16();
        else if (m_kind != 7)
            m_value = reader.ReadUInt8();
    }
    void Apply(PlayerGroup& group, const PlayerGroupDefinitions&) override
    {
        if (!GroupHasIndex(group.members, m_index))
            return;
        PlayerGroupMember& member = group.members[m_index];
        switch (m_kind) {
        case 5: member.rank = m_value; break;
        case 6:
            member.worldFlag = true;
            member.world = m_value;
            break;
        // Only the flag is cleared; the world number keeps its last value.
        case 7: member.worldFlag = false; break;
        // Anything but 1 becomes 0 here, while SetEveryStatus can also store 2 or 3.
        case 8: member.status = m_value == 1 ? 1 : 0; break;
        default: member.lastByte = m_value; break;
        }
    }

private:
    std::uint8_t m_kind;
    std::size_t m_index = 0;
    std::int32_t m_value = 0;
};

// Kinds 9 and 10: every member's status.
class SetEveryStatus final : public PlayerGroupOp {
public:
    explicit SetEveryStatus(std::int32_t status) : m_status(status) {}
    // The kind byte is the whole operation, so there is nothing to read.
    void Decode(net::Buffer&, const PlayerGroupDefinitions&) override {}
    void Apply(PlayerGroup& group, const PlayerGroupDefinitions&) override
    {
        for (PlayerGroupMember& member : group.members)
            member.status = m_status;
    }

private:
    std::int32_t m_status;
};

// Kind 11. Reads a complete member record without a name but takes over only stats, flag and
// memberVariables. Name, rank, world, worldFlag, status and lastByte stay as the group has them,
// although the record also has fields for most of these.
class UpdateMemberRecord final : public PlayerGroupOp {
public:
    void Decode(net::Buffer& reader, const PlayerGroupDefinitions& definitions) override
    {
        m_index = reader.ReadUInt16();
        m_record.ResetStats(definitions);
        m_record.Decode(reader, false, definitions);
    }
    void Apply(PlayerGroup& group, const PlayerGroupDefinitions&) override
    {
        if (!GroupHasIndex(group.members, m_index))
            return;
        PlayerGroupMember& member = group.members[m_index];
        member.stats = m_record.stats;
        member.flag = m_record.flag;
        member.memberVariables = m_record.memberVariables;
    }

private:
    std::size_t m_index = 0;
    PlayerGroupMember m_record;
};

// Kind 12. Sets one group variable to a typed value.
class SetGroupVariable final : public PlayerGroupOp {
public:
    void Decode(net::Buffer& reader, const PlayerGroupDefinitions& definitions) override
    {
        // The id is read ahead to test for kNoVariable, then the position is put back because
        // ReadValue needs to start at the id. For kNoVariable the two bytes stay consumed and the
        // next operation follows directly.
        const std::size_t at = reader.Position();
        if (reader.ReadUInt16() == kNoVariable || reader.HasFailed())
            return;
        reader.SetPosition(at);
        net::VarValue read;
        net::ReadValue(read, reader, definitions.groupTypes);
        if (!reader.HasFailed())
            m_value = std::move(read);
    }
    void Apply(PlayerGroup& group, const PlayerGroupDefinitions&) override
    {
        if (m_value)
            group.variables.SetById(m_value->id, m_value->value);
    }

private:
    // Empty when the operation named no variable or its value could not be read; Apply then does
    // nothing.
    std::optional<net::VarValue> m_value;
};

// Kind 13. Writes a value into the bits of a group variable that a varbit describes. The varbit is
// looked up when applied, and a missing lookup function or an unknown id leaves the group
// unchanged.
class SetGroupVarbit final : public PlayerGroupOp {
public:
    void Decode(net::Buffer& reader, const PlayerGroupDefinitions&) override
    {
        m_id = reader.ReadUInt16();
        // Four value bytes follow only a real id, so reading them after kNoVariable would swallow
        // the next operation.
        if (m_id != kNoVariable)
            m_value = reader.ReadInt32();
    }
    void Apply(PlayerGroup& group, const PlayerGroupDefinitions& definitions) override
    {
        if (m_id == kNoVariable || !definitions.groupVarbits)
            return;
        const shared_ptr<config::VarBitType> varbit = definitions.groupVarbits(static_cast<std::int32_t>(m_id));
        // A value that does not fit the bits leaves the variable as it was.
        if (varbit)
            group.variables.SetVarbit(varbit, m_value, nullptr);
    }

private:
    std::uint32_t m_id = kNoVariable;
    std::int32_t m_value = 0;
};

// A null answer ends the batch in ReadOperations. Kinds 9 and 10 differ only in the status they
// give to the members, 2 and 3.
std::unique_ptr<PlayerGroupOp> MakeGroupOp(std::uint8_t kind)
{
    switch (kind) {
    case 1: return std::make_unique<AddGroupMember>();
    case 2: return std::make_unique<RemoveGroupMember>();
    case 3: return std::make_unique<AddGroupText>();
    case 4: return std::make_unique<RemoveGroupText>();
    case 5:
    case 6:
    case 7:
    case 8:
    case 14: return std::make_unique<SetMemberField>(kind);
    case 9: return std::make_unique<SetEveryStatus>(2);
    case 10: return std::make_unique<SetEveryStatus>(3);
    case 11: return std::make_unique<UpdateMemberRecord>();
    case 12: return std::make_unique<SetGroupVariable>();
    case 13: return std::make_unique<SetGroupVarbit>();
    default: return nullptr;
    }
}

}  // namespace

// Rebuilds the stats, one for each definition, at zero experience. Each stat keeps a pointer into
// definitions.stats, so that list must outlive the members and must not be reallocated while they
// exist.
void PlayerGroupMember::ResetStats(const PlayerGroupDefinitions& definitions)
{
    stats.assign(definitions.stats.size(), Stat{});
    for (std::size_t i = 0; i < stats.size(); ++i) {
        stats[i].entry = &definitions.stats[i];
        stats[i].scaled = true;
        stats[i].SetExperience(0);
        // Copied after SetExperience, so that the current level starts out equal to the level.
        stats[i].currentLevel = stats[i].level;
    }
}

// Reads one member in a fixed field order. Without withName the record holds no name and
// displayName stays as it is; trying to read one would shift the fields after it.
void PlayerGroupMember::Decode(net::Buffer& reader, bool withName, const PlayerGroupDefinitions& definitions)
{
    if (withName)
        reader.ReadStringInto(displayName);
    const std::uint8_t flags = reader.ReadUInt8();
    // Bit 0 is flag and bit 1 is worldFlag, so a byte of 3 sets both.
    flag = (flags & 1) != 0;
    worldFlag = (flags & 2) != 0;
    const std::size_t count = reader.ReadUInt8();
    ResetStats(definitions);
    if (count > stats.size())
        return;
    // A record may hold fewer stats than are defined: with 5 sent of 8, the last three keep the
    // zero experience from ResetStats.
    for (std::size_t i = 0; i < count; ++i) {
        stats[i].SetExperience(reader.ReadUInt32());
        stats[i].currentLevel = stats[i].level;
    }
    const std::uint32_t variableCount = reader.ReadUInt16();
    // Variables from an earlier decode are dropped, so the map holds just what this record lists.
    memberVariables.clear();
    for (std::uint32_t i = 0; i < variableCount && !reader.HasFailed(); ++i)
        ReadVariableInto(memberVariables, reader, definitions.memberTypes);
    world = reader.ReadUInt16();
    rank = reader.ReadUInt8();
    status = reader.ReadUInt8();
    lastByte = reader.ReadUInt8();
}

// Reads a whole group. A first byte above 1 gives a group at its defaults, and a reader that fails
// midway gives a partly filled one, so the caller must check the reader before using it.
std::unique_ptr<PlayerGroup> PlayerGroup::Decode(net::Buffer& reader, const PlayerGroupDefinitions& definitions)
{
    auto group = std::make_unique<PlayerGroup>();
    if (reader.ReadUInt8() > 1)
        return group;
    const std::uint8_t flags = reader.ReadUInt8();
    group->flag = (flags & 1) != 0;
    // One bit decides for the whole list whether member records carry names: flags of 5 set both
    // flag and names, flags of 1 only flag.
    const bool names = (flags & 4) != 0;
    group->updateCounter = reader.ReadUInt32();
    group->id = reader.ReadUInt64();
    reader.ReadStringInto(group->name);
    group->value16 = reader.ReadUInt16();
    group->value32 = reader.ReadUInt32();
    group->value64 = reader.ReadUInt64();
    const std::uint32_t memberCount = reader.ReadUInt16();
    // The count comes from the data, and the failure test keeps a short buffer from filling the
    // list with blank members.
    for (std::uint32_t i = 0; i < memberCount && !reader.HasFailed(); ++i)
        group->members.emplace_back().Decode(reader, names, definitions);
    const std::uint32_t textCount = reader.ReadUInt16();
    for (std::uint32_t i = 0; i < textCount && !reader.HasFailed(); ++i)
        reader.ReadStringInto(group->texts.emplace_back());
    const std::uint32_t variableCount = reader.ReadUInt16();
    for (std::uint32_t i = 0; i < variableCount && !reader.HasFailed(); ++i) {
        net::VarValue read;
        net::ReadValue(read, reader, definitions.groupTypes);
        if (!reader.HasFailed())
            group->variables.SetById(read.id, read.value);
    }
    // Owner is an index derived from the ranks, so it is found once the members have been read.
    group->UpdateOwner();
    return group;
}

// Points owner at the member with the highest rank, the earliest on a tie, or at -1 for an empty
// group. Ranks 1, 4, 4 give index 1. Ranks are only compared, not changed.
void PlayerGroup::UpdateOwner()
{
    owner = -1;
    for (std::size_t i = 0; i < members.size(); ++i)
        if (owner == -1 || members[i].rank > members[static_cast<std::size_t>(owner)].rank)
            owner = static_cast<std::int32_t>(i);
}

PlayerGroupDelta PlayerGroupDelta::Decode(net::Buffer& reader, const PlayerGroupDefinitions& definitions)
{
    PlayerGroupDelta delta;
    reader.Skip(8);
    delta.counter = reader.ReadUInt32();
    // The lambda answers true each time, so an operation is dropped only when the reader fails.
    delta.operations = ReadOperations<PlayerGroupOp>(reader, MakeGroupOp, [&](PlayerGroupOp& op) {
        op.Decode(reader, definitions);
        return true;
    });
    return delta;
}

// Accepts a batch only when its counter equals the group's, then raises the group's by one. A
// group at 12 takes batch 12 and expects 13 next; a repeated or early batch answers false and
// leaves the group as it was.
bool PlayerGroupDelta::ApplyTo(PlayerGroup& group, const PlayerGroupDefinitions& definitions) const
{
    if (counter != group.updateCounter)
        return false;
    for (const auto& operation : operations)
        operation->Apply(group, definitions);
    ++group.updateCounter;
    return true;
}

}  // namespace kor::game

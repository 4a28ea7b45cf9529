/*
 * Decodes a clan's settings record from bytes and applies numbered updates to it. A full record
 * comes from ClanSettingsRecord::Decode; after that, ClanSettingsDelta::Decode turns an update
 * into a list of operation objects, and ApplyTo runs them on the record in order. An operation
 * reads into its own fields first and changes the record only in Apply, where positions are
 * checked against the lists as earlier operations left them. Rank changes and removals recompute
 * the owner and deputy, and adding or removing a member drops the name-sorted view.
 */
#include "game/forgeline5/social/ClanSettingsRecord.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/social/src/OperationList.h"

#include <algorithm>
#include <cctype>

namespace kor::game {
namespace {

// Byte that must come before a name in an operation. With another value the operation is void and
// reads nothing after that byte.
constexpr std::uint8_t kSettingsMarker = 255;

bool ClanPositionValid(std::size_t position, std::size_t size) { return position < size; }

// Operations 1 and 13: a marked name, with a member value for 13.
class AddSettingsMember final : public ClanSettingsOp {
public:
    explicit AddSettingsMember(bool withValue) : m_withValue(withValue) {}
    bool Decode(io::ByteReader& reader) override
    {
        if (reader.ReadUInt8() != kSettingsMarker)
            return false;
        reader.ReadString(m_name);
        if (m_withValue)
            m_value = reader.ReadUInt16();
        return true;
    }
    void Apply(ClanSettingsRecord& settings) override
    {
        const std::int32_t rank = settings.owner == -1 ? ClanSettingsRecord::kOwnerRank : 0;
        settings.members.push_back({m_name, rank, 0, m_value, false});
        // SortedSlot rebuilds its view only when the sizes differ, so an addition paired with a
        // removal would leave stale indices if the view were not dropped.
        settings.DropSortedView();
    }

private:
    bool m_withValue;
    std::string m_name;
    // Stays 0 for operation 1, which carries no value.
    std::int32_t m_value = 0;
};

// Operation 2. A new rank can move ownership, so the owner and deputy are worked out again once it
// is stored: lowering the owner below another member hands kOwnerRank to that member. Names do not
// change, so the sorted view stays valid.
class SetMemberRank final : public ClanSettingsOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        m_position = reader.ReadUInt16();
        m_rank = reader.ReadInt8();
        return true;
    }
    void Apply(ClanSettingsRecord& settings) override
    {
        if (!ClanPositionValid(m_position, settings.members.size()))
            return;
        settings.members[m_position].rank = m_rank;
        settings.UpdateOwnerAndDeputy();
    }

private:
    std::size_t m_position = 0;
    std::int32_t m_rank = 0;
};

// Operation 3. An empty name decodes normally but is not added.
class AddBannedName final : public ClanSettingsOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        if (reader.ReadUInt8() != kSettingsMarker)
            return false;
        reader.ReadString(m_name);
        return true;
    }
    void Apply(ClanSettingsRecord& settings) override
    {
        if (!m_name.empty())
            settings.bannedNames.push_back(m_name);
    }

private:
    std::string m_name;
};

// Operation 4. Replaces these five values together. A flag is true for the byte 1 only, so a 2
// reads as false.
class SetClanFlags final : public ClanSettingsOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        m_flagA = reader.ReadUInt8() == 1;
        m_small1 = reader.ReadInt8();
        m_small2 = reader.ReadInt8();
        m_small3 = reader.ReadInt8();
        m_flagB = reader.ReadUInt8() == 1;
        return true;
    }
    void Apply(ClanSettingsRecord& settings) override
    {
        settings.flagA = m_flagA;
        settings.small1 = m_small1;
        settings.small2 = m_small2;
        settings.small3 = m_small3;
        settings.flagB = m_flagB;
    }

private:
    bool m_flagA = false;
    bool m_flagB = false;
    std::int32_t m_small1 = 0;
    std::int32_t m_small2 = 0;
    std::int32_t m_small3 = 0;
};

// Operation 5. Erasing shifts each later member down by one, so the sorted view and the owner and
// deputy indices would point at the wrong members without the two calls after it.
class RemoveSettingsMember final : public ClanSettingsOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        m_position = reader.ReadUInt16();
        return true;
    }
    void Apply(ClanSettingsRecord& settings) override
    {
        if (!ClanPositionValid(m_position, settings.members.size()))
            return;
        settings.members.erase(settings.members.begin() + static_cast<std::ptrdiff_t>(m_position));
        settings.DropSortedView();
        settings.UpdateOwnerAndDeputy();
    }

private:
    std::size_t m_position = 0;
};

// Operation 6. The position counts in the list at the moment of applying: once 0 is removed from
// three names, the old second name is at 0.
class RemoveBannedName final : public ClanSettingsOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        m_position = reader.ReadUInt16();
        return true;
    }
    void Apply(ClanSettingsRecord& settings) override
    {
        if (ClanPositionValid(m_position, settings.bannedNames.size()))
            settings.bannedNames.erase(settings.bannedNames.begin() + static_cast<std::ptrdiff_t>(m_position));
    }

private:
    std::size_t m_position = 0;
};

// Operation 7. Overwrites bits m_low to m_high, both included, of one member's word and keeps the
// others.
class SetMemberBits final : public ClanSettingsOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        m_position = reader.ReadUInt16();
        m_value = reader.ReadUInt32();
        m_low = reader.ReadUInt8();
        m_high = reader.ReadUInt8();
        return true;
    }
    void Apply(ClanSettingsRecord& settings) override
    {
        if (!ClanPositionValid(m_position, settings.members.size()))
            return;
        std::uint32_t& bits = settings.members[m_position].bits;
        bits = WriteClanBits(bits, m_value, m_low, m_high);
    }

private:
    std::size_t m_position = 0;
    std::uint32_t m_value = 0;
    std::uint32_t m_low = 0;
    std::uint32_t m_high = 0;
};

// Operations 8, 9 and 10: a variable takes an int, a long or a string.
class SetClanVariable final : public ClanSettingsOp {
public:
    explicit SetClanVariable(std::uint8_t kind) : m_kind(kind) {}
    bool Decode(io::ByteReader& reader) override
    {
        // The id comes first for the three kinds and only the value differs. Reading the wrong
        // type would misalign the operations that follow.
        m_id = reader.ReadInt32();
        if (m_kind == 8) {
            m_value = ScriptValue(reader.ReadInt32());
        } else if (m_kind == 9) {
            m_value = ScriptValue(reader.ReadInt64());
        } else {
            std::string text;
            reader.ReadString(text);
            m_value = ScriptValue(text);
        }
        return true;
    }
    void Apply(ClanSettingsRecord& settings) override { settings.GetVariables().LoadById(m_id, m_value); }

private:
    std::uint8_t m_kind;
    std::int32_t m_id = 0;
    ScriptValue m_value;
};

// Operation 11. Does to a variable what SetMemberBits does to a member's word: takes the held int,
// replaces the bit range and stores the whole word back.
class SetVariableBits final : public ClanSettingsOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        m_id = reader.ReadInt32();
        m_value = reader.ReadUInt32();
        m_low = reader.ReadUInt8();
        m_high = reader.ReadUInt8();
        return true;
    }
    void Apply(ClanSettingsRecord& settings) override
    {
        ReadOnlyVarStore& variables = settings.GetVariables();
        // A variable not held yet starts from 0, so writing 3 into bits 2 to 3 creates it as 12.
        std::uint32_t old = 0;
        if (const ScriptValue* held = variables.Find(m_id)) {
            // Bits cannot be written into a long or a string: the variable keeps what it holds.
            if (held->GetType() != Variant::Type::Int32)
                return;
            old = static_cast<std::uint32_t>(held->GetInt32());
        }
        variables.LoadById(m_id, ScriptValue(static_cast<std::int32_t>(WriteClanBits(old, m_value, m_low, m_high))));
    }

private:
    std::int32_t m_id = 0;
    std::uint32_t m_value = 0;
    std::uint32_t m_low = 0;
    std::uint32_t m_high = 0;
};

// Operation 12. Replaces the name and the 32-bit value together; a full record carries that value
// from version 4 on.
class RenameClan final : public ClanSettingsOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        reader.ReadString(m_name);
        m_value = reader.ReadUInt32();
        return true;
    }
    void Apply(ClanSettingsRecord& settings) override
    {
        settings.name = m_name;
        settings.value = m_value;
    }

private:
    std::string m_name;
    std::uint32_t m_value = 0;
};

// Operation 14. Sets the flag that a full record holds for its members from version 6 on.
class SetMemberFlag final : public ClanSettingsOp {
public:
    bool Decode(io::ByteReader& reader) override
    {
        m_position = reader.ReadUInt16();
        m_flag = reader.ReadUInt8() == 1;
        return true;
    }
    void Apply(ClanSettingsRecord& settings) override
    {
        if (ClanPositionValid(m_position, settings.members.size()))
            settings.members[m_position].flag = m_flag;
    }

private:
    std::size_t m_position = 0;
    bool m_flag = false;
};

// An unlisted kind has no known length, so the null answer makes ReadOperations stop instead of
// reading on from a wrong place.
std::unique_ptr<ClanSettingsOp> MakeSettingsOp(std::uint8_t kind)
{
    switch (kind) {
    case 1: return std::make_unique<AddSettingsMember>(false);
    case 2: return std::make_unique<SetMemberRank>();
    case 3: return std::make_unique<AddBannedName>();
    case 4: return std::make_unique<SetClanFlags>();
    case 5: return std::make_unique<RemoveSettingsMember>();
    case 6: return std::make_unique<RemoveBannedName>();
    case 7: return std::make_unique<SetMemberBits>();
    case 8:
    case 9:
    case 10: return std::make_unique<SetClanVariable>(kind);
    case 11: return std::make_unique<SetVariableBits>();
    case 12: return std::make_unique<RenameClan>();
    case 13: return std::make_unique<AddSettingsMember>(true);
    case 14: return std::make_unique<SetMemberFlag>();
    default: return nullptr;
    }
}

}  // namespace

// Replaces bits low to high of the word, both included, with the low bits of the value; bits of
// the value that do not fit are cut off. With word 0x123, value 5, low 4 and high 7 the mask is
// 0xF0 and the result is 0x153.
std::uint32_t WriteClanBits(std::uint32_t word, std::uint32_t value, std::uint32_t low, std::uint32_t high)
{
    // A low above 31 would make the shifts below undefined, and a low above high names no bits, so
    // the word comes back unchanged.
    if (low > 31 || low > high)
        return word;
    // Shifting a 32-bit 1 by 32 is undefined, so a high of 31 or more takes the full mask
    // directly.
    std::uint32_t mask = high >= 31 ? 0xFFFFFFFFu : (1u << (high + 1)) - 1u;
    mask &= ~((1u << low) - 1u);
    return (word & ~mask) | ((value << low) & mask);
}

// Reads a full record whose layout grows with its version. An unknown version or a wrong format
// byte gives a record with only slotByte set, and a reader that fails midway leaves what was read
// so far, so the result is not null and the caller has to ask the reader whether it failed.
shared_ptr<ClanSettingsRecord> ClanSettingsRecord::Decode(io::ByteReader& reader, std::int32_t slotByte)
{
    shared_ptr<ClanSettingsRecord> settings = MakeShared<ClanSettingsRecord>();
    settings->slotByte = slotByte;
    const std::uint32_t version = reader.ReadUInt8();
    if (version < 1 || version > 6 || reader.HasFailed())
        return settings;
    // Only the two lowest bits are tested: 2 and 6 pass, 1 and 3 do not.
    if ((reader.ReadUInt8() & 3) != 2 || reader.HasFailed())
        return settings;
    settings->updateNumber = reader.ReadUInt32();
    settings->time = reader.ReadUInt32();
    // Times up to version 3 count from another start and are shifted to the newer one. Zero is
    // left alone so that it stays zero.
    if (version <= 3 && settings->time != 0)
        settings->time += kOldEpochMinutes;
    const std::uint32_t memberCount = reader.ReadUInt16();
    const std::uint32_t bannedCount = reader.ReadUInt8();
    reader.ReadString(settings->name);
    if (version >= 4)
        settings->value = reader.ReadUInt32();
    settings->flagA = reader.ReadUInt8() == 1;
    settings->small1 = reader.ReadInt8();
    settings->small2 = reader.ReadInt8();
    settings->small3 = reader.ReadInt8();
    settings->flagB = reader.ReadUInt8() == 1;
    // The count comes from the data, so the failure test stops a short record from adding up to
    // 65535 blank members. The version tests inside must match the bytes written, or each later
    // field is read from the wrong place.
    for (std::uint32_t i = 0; i < memberCount && !reader.HasFailed(); ++i) {
        ClanSettingsMember& member = settings->members.emplace_back();
        reader.ReadString(member.name);
        member.rank = reader.ReadInt8();
        if (version >= 2)
            member.bits = reader.ReadUInt32();
        if (version >= 5)
            member.value = reader.ReadUInt16();
        if (version >= 6)
            member.flag = reader.ReadUInt8() == 1;
    }
    // Must follow the loop, because the choice of owner compares the ranks of the complete list.
    if (memberCount != 0)
        settings->UpdateOwnerAndDeputy();
    for (std::uint32_t i = 0; i < bannedCount && !reader.HasFailed(); ++i)
        reader.ReadString(settings->bannedNames.emplace_back());
    if (version < 3)
        return settings;
    const std::uint32_t variableCount = reader.ReadUInt16();
    ReadOnlyVarStore& variables = settings->GetVariables();
    for (std::uint32_t i = 0; i < variableCount && !reader.HasFailed(); ++i) {
        const std::uint32_t key = reader.ReadUInt32();
        // The top two bits of the key give the value's type and the other 30 its id: 0x40000005 is
        // a long with id 5, 0x80000007 a string with id 7.
        const auto id = static_cast<std::int32_t>(key & 0x3FFFFFFFu);
        switch (key >> 30) {
        case 0: variables.LoadById(id, ScriptValue(reader.ReadInt32())); break;
        case 1: variables.LoadById(id, ScriptValue(reader.ReadInt64())); break;
        case 2: {
            std::string text;
            reader.ReadString(text);
            variables.LoadById(id, ScriptValue(text));
            break;
        }
        // Type 3 has no value bytes, so a default value is stored and nothing more is read.
        default: variables.LoadById(id, ScriptValue()); break;
        }
    }
    return settings;
}

// Makes the member with the highest rank the owner and the first other member at kDeputyRank the
// deputy; either index is -1 when there is none. Call it after a change of ranks or positions,
// since both indices point into members.
void ClanSettingsRecord::UpdateOwnerAndDeputy()
{
    owner = -1;
    deputy = -1;
    if (members.empty())
        return;
    std::size_t best = 0;
    // The strict comparison lets the earliest member win a tie: ranks 3, 9, 9 choose index 1.
    for (std::size_t i = 1; i < members.size(); ++i)
        if (members[i].rank > members[best].rank)
            best = i;
    owner = static_cast<std::int32_t>(best);
    for (std::size_t i = 0; i < members.size(); ++i) {
        // The owner is skipped because its own rank may still be kDeputyRank here, and one member
        // must not hold both places.
        if (i != best && members[i].rank == kDeputyRank) {
            deputy = static_cast<std::int32_t>(i);
            break;
        }
    }
    // Writes the rank back, so the chosen owner holds kOwnerRank even if it arrived with a lower
    // one.
    members[best].rank = kOwnerRank;
}

// Maps a position in name order to an index into members, or -1 when out of range. The order is
// built on demand and kept: for members "bob" and "Alice", position 0 gives 1 and position 1 gives
// 0.
std::int32_t ClanSettingsRecord::SortedSlot(std::int32_t position)
{
    if (m_sorted.size() != members.size()) {
        m_sorted.clear();
        m_sorted.reserve(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            std::string lowered = members[i].name;
            // Only A to Z are lowered, so the order does not depend on the locale and other bytes
            // stay as they are.
            std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            });
            m_sorted.emplace_back(std::move(lowered), static_cast<std::int32_t>(i));
        }
        // Names that differ only in case compare equal here, and the stable sort keeps them in
        // member order.
        std::stable_sort(m_sorted.begin(), m_sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    if (position < 0 || static_cast<std::size_t>(position) >= m_sorted.size())
        return -1;
    return m_sorted[static_cast<std::size_t>(position)].second;
}

// Compares names exactly, case included, and answers the first match, unlike the lowered
// comparison in SortedSlot.
std::int32_t ClanSettingsRecord::FindMember(std::string_view wanted) const
{
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].name == wanted)
            return static_cast<std::int32_t>(i);
    return -1;
}

// Reads the number first and then the operations. Nothing is checked against a record until
// ApplyTo.
ClanSettingsDelta ClanSettingsDelta::Decode(io::ByteReader& reader)
{
    ClanSettingsDelta delta;
    reader.Skip(8);
    delta.updateNumber = reader.ReadUInt32();
    delta.operations =
        ReadOperations<ClanSettingsOp>(reader, MakeSettingsOp, [&reader](ClanSettingsOp& op) { return op.Decode(reader); });
    return delta;
}

// Applies the update only to a record with the same number, then raises that number. A record at 7
// takes update 7 and becomes 8, so the same update sent again, or one that skips ahead, answers
// false and changes nothing.
bool ClanSettingsDelta::ApplyTo(ClanSettingsRecord& settings) const
{
    if (settings.updateNumber != updateNumber)
        return false;
    // The order matters, because an add or removal changes what the positions of later operations
    // refer to.
    for (const auto& operation : operations)
        operation->Apply(settings);
    ++settings.updateNumber;
    return true;
}

}  // namespace kor::game

#include "game/forgeline5/config/AchievementType.h"

#include <algorithm>

// Opcode stream of an achievement and the defaults PostDecode derives. Integers are big-endian;
// strings are versioned (a version byte other than 0 gives an empty string and nothing more).
//
// Entry layouts:
//   stat entry      u8 group, u8 value, string text, smart count, count x u16 stat id
//   variable entry  u8 group, big smart value, string text, smart count, count x u16 varp/varbit id
//   bit-test entry  u8 group, u16 variable id, u8 expected bit, string text, u8 bit number
//   reference       u8 group, u16 achievement or quest id
namespace kor::config {

namespace {

enum class EntryLayout : std::uint8_t { Stat, Variable, BitTest, Reference };

// One entry in the layout; the reader fails (and the caller stops) when the bytes end inside it.
AchievementRequirement ReadAchievementEntry(io::ByteReader& reader, EntryLayout layout)
{
    AchievementRequirement entry;
    entry.group = reader.ReadUInt8();
    switch (layout) {
    case EntryLayout::Stat:
    case EntryLayout::Variable: {
        entry.value = layout == EntryLayout::Stat ? reader.ReadUInt8() : reader.ReadBigSmart();
        reader.ReadString(entry.text, true);
        const std::int32_t count = reader.ReadSmart();
        // Each id takes two bytes: a count beyond the bytes left fails on the first missing id.
        entry.ids.reserve(static_cast<std::size_t>(std::min<std::size_t>(static_cast<std::size_t>(count),
                                                                          reader.Remaining() / 2)));
        for (std::int32_t i = 0; i < count && !reader.HasFailed(); ++i)
            entry.ids.push_back(reader.ReadUInt16());
        break;
    }
    case EntryLayout::BitTest:
        entry.ids.push_back(reader.ReadUInt16());
        entry.value = reader.ReadUInt8();
        reader.ReadString(entry.text, true);
        entry.bit = reader.ReadUInt8();
        break;
    case EntryLayout::Reference:
        entry.ids.push_back(reader.ReadUInt16());
        break;
    }
    return entry;
}

// A smart count, then the entries, each appended to its group (grown as needed).
void ReadGroupedEntries(io::ByteReader& reader, EntryLayout layout, GroupedRequirements& list)
{
    const std::int32_t count = reader.ReadSmart();
    for (std::int32_t i = 0; i < count && !reader.HasFailed(); ++i) {
        AchievementRequirement entry = ReadAchievementEntry(reader, layout);
        if (reader.HasFailed())
            break;
        const auto group = static_cast<std::size_t>(entry.group);
        if (list.size() <= group)
            list.resize(group + 1);
        list[group].push_back(std::move(entry));
    }
}

// A smart count, then the entries, which replace the list.
void ReadFlatEntries(io::ByteReader& reader, EntryLayout layout, FlatRequirements& list)
{
    const std::int32_t count = reader.ReadSmart();
    FlatRequirements entries;
    for (std::int32_t i = 0; i < count && !reader.HasFailed(); ++i) {
        AchievementRequirement entry = ReadAchievementEntry(reader, layout);
        if (reader.HasFailed())
            break;
        entries.push_back(std::move(entry));
    }
    list = std::move(entries);
}

// A smart count, then that many smarts.
std::vector<std::int32_t> ReadSmartArray(io::ByteReader& reader)
{
    const std::int32_t count = reader.ReadSmart();
    std::vector<std::int32_t> values;
    for (std::int32_t i = 0; i < count && !reader.HasFailed(); ++i)
        values.push_back(reader.ReadSmart());
    return values;
}

std::int32_t CountGrouped(const GroupedRequirements& list)
{
    std::size_t count = 0;
    for (const auto& group : list)
        count += group.size();
    return static_cast<std::int32_t>(count);
}

std::int32_t CountFlatOfGroup(const FlatRequirements& list, std::int32_t group)
{
    return static_cast<std::int32_t>(
        std::count_if(list.begin(), list.end(), [group](const AchievementRequirement& entry) { return entry.group == group; }));
}

}  // namespace

const LoadResult& AchievementType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1: reader.ReadString(m_name, true); break;
    case 2: {
        const std::uint8_t count = reader.ReadUInt8();
        for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i) {
            const std::int32_t key = reader.ReadUInt8();
            std::string text;
            reader.ReadString(text, true);
            if (!reader.HasFailed())
                m_texts.emplace(key, std::move(text));  // a repeated key keeps its first text
        }
        break;
    }
    case 3: m_op3Value = reader.ReadUInt16(); break;
    case 4: m_op4Id = reader.ReadBigSmartOrNone(); break;
    case 5: m_points = reader.ReadUInt8(); break;
    case 6: m_releaseDay = reader.ReadUInt16(); break;
    case 7: reader.ReadString(m_secondText, true); break;
    case 8: ReadGroupedEntries(reader, EntryLayout::Stat, m_statPrereqs); break;
    case 9: {
        // The varp prerequisites have at least as many groups as the opcode has entries.
        const std::size_t mark = reader.Position();
        const auto count = static_cast<std::size_t>(reader.ReadSmart());
        if (m_varpPrereqs.size() < count)
            m_varpPrereqs.resize(count);
        reader.SetPosition(mark);
        ReadGroupedEntries(reader, EntryLayout::Variable, m_varpPrereqs);
        break;
    }
    case 10: ReadGroupedEntries(reader, EntryLayout::Variable, m_varbitPrereqs); break;
    case 11: ReadGroupedEntries(reader, EntryLayout::Reference, m_achievementPrereqs); break;
    case 12: ReadFlatEntries(reader, EntryLayout::Stat, m_statReqs); break;
    case 13: ReadFlatEntries(reader, EntryLayout::Variable, m_varpReqs); break;
    case 14: ReadFlatEntries(reader, EntryLayout::Variable, m_varbitReqs); break;
    case 15: ReadFlatEntries(reader, EntryLayout::Reference, m_achievementReqs); break;
    case 16: m_op16Value = reader.ReadUInt16(); break;
    case 17: m_disabled = true; break;
    case 18: m_op18Value = reader.ReadUInt8(); break;
    case 19: m_op19Flag = false; break;
    case 20: ReadGroupedEntries(reader, EntryLayout::Reference, m_questPrereqs); break;
    case 21: ReadFlatEntries(reader, EntryLayout::Reference, m_questReqs); break;
    case 22: ReadGroupedEntries(reader, EntryLayout::BitTest, m_varpTestbitPrereqs); break;
    case 23: ReadFlatEntries(reader, EntryLayout::BitTest, m_varpTestbitReqs); break;
    case 24: ReadGroupedEntries(reader, EntryLayout::BitTest, m_varbitTestbitPrereqs); break;
    case 25: ReadFlatEntries(reader, EntryLayout::BitTest, m_varbitTestbitReqs); break;
    case 26: m_op26Value = reader.ReadUInt16(); break;
    case 27: m_op27Flag = true; break;
    case 28: m_prereqGroupCounts = ReadSmartArray(reader); break;
    case 29: m_prereqGroupsRequired = reader.ReadUInt8(); break;
    case 30: m_reqGroupCounts = ReadSmartArray(reader); break;
    case 31: m_reqGroupsRequired = reader.ReadUInt8(); break;
    case 32:
        m_trackedKind = reader.ReadUInt8();
        m_trackedGroup = reader.ReadUInt8();
        m_trackedIndex = reader.ReadUInt8();
        break;
    default: break;  // carries nothing (249 included: this type has no parameters)
    }
    return LoadResult::Ready();
}

std::int32_t AchievementType::CountPrerequisites() const
{
    return CountGrouped(m_statPrereqs) + CountGrouped(m_varpPrereqs) + CountGrouped(m_varbitPrereqs) +
           CountGrouped(m_varpTestbitPrereqs) + CountGrouped(m_varbitTestbitPrereqs) +
           CountGrouped(m_achievementPrereqs) + CountGrouped(m_questPrereqs);
}

std::int32_t AchievementType::CountRequirements() const
{
    return static_cast<std::int32_t>(m_statReqs.size() + m_varpReqs.size() + m_varbitReqs.size() +
                                     m_varpTestbitReqs.size() + m_varbitTestbitReqs.size() +
                                     m_achievementReqs.size() + m_questReqs.size());
}

std::int32_t AchievementType::CountRequirementsOfGroup(std::int32_t group) const
{
    return CountFlatOfGroup(m_statReqs, group) + CountFlatOfGroup(m_varpReqs, group) +
           CountFlatOfGroup(m_varbitReqs, group) + CountFlatOfGroup(m_varpTestbitReqs, group) +
           CountFlatOfGroup(m_varbitTestbitReqs, group) + CountFlatOfGroup(m_achievementReqs, group) +
           CountFlatOfGroup(m_questReqs, group);
}

void AchievementType::PostDecode()
{
    const std::int32_t prerequisites = CountPrerequisites();
    if (m_prereqGroupCounts.empty() && prerequisites != 0)
        m_prereqGroupCounts.assign(1, prerequisites);
    if (m_prereqGroupsRequired == -1)
        m_prereqGroupsRequired = static_cast<std::int32_t>(m_prereqGroupCounts.size());

    const std::int32_t requirements = CountRequirements();
    if (m_reqGroupCounts.empty())
        m_reqGroupCounts.assign(1, requirements);
    if (m_reqGroupsRequired == -1)
        m_reqGroupsRequired = static_cast<std::int32_t>(m_reqGroupCounts.size());

    if (m_reqGroupCounts.size() == 1) {
        m_reqGroupSizes.assign(1, requirements);
        return;
    }
    const auto groups = static_cast<std::int32_t>(m_reqGroupCounts.size());
    for (std::int32_t group = 0; group < groups; ++group)
        if (m_reqGroupCounts[static_cast<std::size_t>(group)] == 0)
            m_reqGroupCounts[static_cast<std::size_t>(group)] = CountRequirementsOfGroup(group);
    m_reqGroupSizes.resize(m_reqGroupCounts.size());
    for (std::int32_t group = 0; group < groups; ++group)
        m_reqGroupSizes[static_cast<std::size_t>(group)] = CountRequirementsOfGroup(group);
}

}  // namespace kor::config

/*
 * Decodes quest definitions from opcode records and answers questions about progress through them.
 * DecodeAll hands the record to the opcode loop, which relies on Decode to store one field per
 * opcode, and PostDecode then settles a field that depends on another. The queries change nothing
 * in the definition: they read current values through the provider and resolve variable types and
 * other quests through the source, so an answer holds only for the values at that moment.
 */
#include "game/forgeline5/config/QuestType.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionSource.h"

namespace kor::config {

namespace {

// An entry takes 10 bytes: a 2-byte id and two 4-byte thresholds. The one-byte count caps the list
// at 255, so it can be sized before the reads, and assign drops what an earlier opcode stored.
void ReadProgress(io::ByteReader& reader, std::vector<QuestType::Progress>& out)
{
    const std::uint8_t count = reader.ReadUInt8();
    out.assign(count, {});
    for (auto& entry : out) {
        entry.id = reader.ReadUInt16();
        entry.start = reader.ReadInt32();
        entry.end = reader.ReadInt32();
    }
}

void ReadRequirements(io::ByteReader& reader, std::vector<QuestType::Requirement>& out)
{
    const std::uint8_t count = reader.ReadUInt8();
    out.assign(count, {});
    for (auto& entry : out) {
        entry.id = reader.ReadInt32();
        entry.minimum = reader.ReadInt32();
        entry.maximum = reader.ReadInt32();
        reader.ReadString(entry.description);
    }
}

}  // namespace

// Splits a packed position into 2 bits from bit 28, 14 bits from bit 14 and the low 14 bits:
// 320867466 gives 1, 3200 and 3210. The -1 test has to come first, since its bits would otherwise
// unpack as 3, 16383 and 16383.
QuestTile QuestTile::Unpack(std::int32_t packed)
{
    if (packed == -1)
        return {};
    const auto v = static_cast<std::uint32_t>(packed);
    return {static_cast<std::int32_t>((v >> 28) & 3), static_cast<std::int32_t>((v >> 14) & 0x3FFF),
            static_cast<std::int32_t>(v & 0x3FFF)};
}

const LoadResult& QuestType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
        // Passing true expects a version byte ahead of the text; a version other than 0 leaves the
        // string empty.
        reader.ReadString(name, true);
        break;
    case 2:
        reader.ReadString(listName, true);
        break;
    case 3:
        ReadProgress(reader, progressVariables);
        break;
    case 4:
        ReadProgress(reader, progressVarbits);
        break;
    case 5:
        settingT = reader.ReadUInt16();
        break;
    case 6:
        settingU = reader.ReadUInt8();
        break;
    case 7:
        settingV = reader.ReadUInt8();
        break;
    case 8:
        flagW = true;
        break;
    case 9:
        points = reader.ReadUInt8();
        break;
    case 10: {
        const std::uint8_t count = reader.ReadUInt8();
        locations.clear();
        for (std::uint32_t i = 0; i < count; ++i)
            locations.push_back(QuestTile::Unpack(reader.ReadInt32()));
        break;
    }
    case 12:
        location = QuestTile::Unpack(reader.ReadInt32());
        break;
    case 13: {
        const std::uint8_t count = reader.ReadUInt8();
        prerequisites.assign(count, 0);
        for (auto& id : prerequisites)
            id = reader.ReadUInt16();
        break;
    }
    case 14: {
        const std::uint8_t count = reader.ReadUInt8();
        skillRequirements.assign(count, {});
        for (auto& entry : skillRequirements) {
            entry.skill = reader.ReadUInt8();
            entry.level = reader.ReadUInt8();
        }
        break;
    }
    case 15:
        requiredPoints = reader.ReadUInt16();
        break;
    case 17:
        settingX = ReadSmartId(reader);
        break;
    case 18:
        ReadRequirements(reader, variableRequirements);
        break;
    case 19:
        ReadRequirements(reader, varbitRequirements);
        break;
    case 249:
        DecodeParams(reader);
        break;
    default:
        break;
    }
    return DecodedReady();
}

// Needs both strings decoded, because the opcodes for them may come in either order or be absent.
void QuestType::PostDecode()
{
    if (listName.empty())
        listName = name;
}

// One entry at its threshold is enough, from either list, and a quest with no entries is neither
// started nor completed. With start 1 and end 10, a value of 4 counts as started but not
// completed.
bool QuestType::Reached(const VariableProvider& provider, DefinitionSource& source, bool end) const
{
    for (const Progress& entry : progressVariables) {
        const shared_ptr<VarType> type = source.GetVarType(0, entry.id);
        if (ReadIntegerVariable(provider, type.Get()) >= (end ? entry.end : entry.start))
            return true;
    }
    for (const Progress& entry : progressVarbits) {
        const shared_ptr<VarBitType> varbit = source.GetVarBit(entry.id);
        if (provider.GetVarbit(varbit.Get()) >= (end ? entry.end : entry.start))
            return true;
    }
    return false;
}

bool QuestType::IsStarted(const VariableProvider& provider, DefinitionSource& source) const
{
    return Reached(provider, source, false);
}

bool QuestType::IsCompleted(const VariableProvider& provider, DefinitionSource& source) const
{
    return Reached(provider, source, true);
}

// The requirements are joined by "and": the first one that is not met ends the check.
bool QuestType::MeetsRequirements(const VariableProvider& provider, DefinitionSource& source,
                                  const std::vector<QuestSkill>& skills, bool storedOnly) const
{
    if (provider.GetQuestPointTotal() < requiredPoints)
        return false;
    for (const SkillRequirement& requirement : skillRequirements) {
        // A skill outside the given list counts as level 0, so it passes only a requirement of 0
        // or less.
        std::int32_t level = 0;
        if (requirement.skill >= 0 && static_cast<std::size_t>(requirement.skill) < skills.size()) {
            const QuestSkill& skill = skills[static_cast<std::size_t>(requirement.skill)];
            level = skill.level;
            // The live level can lower the stored one but not raise it: stored 70 with live 60
            // gives 60, with live 75 still 70. With storedOnly the result is 70 in both cases.
            if (!storedOnly && skill.liveValid && skill.liveLevel < level)
                level = skill.liveLevel;
        }
        if (level < requirement.level)
            return false;
    }
    for (std::int32_t id : prerequisites) {
        const shared_ptr<QuestType> quest = source.GetQuest(id);
        // A prerequisite that cannot be resolved counts as not met. IsCompleted looks at progress
        // values and not at that quest's own prerequisites, so quests that name each other cannot
        // recurse here.
        if (!quest || !quest->IsCompleted(provider, source))
            return false;
    }
    for (const Requirement& requirement : variableRequirements) {
        const shared_ptr<VarType> type = source.GetVarType(0, requirement.id);
        const std::int32_t value = ReadIntegerVariable(provider, type.Get());
        // Both bounds are inclusive, so equal minimum and maximum demand one exact value.
        if (value < requirement.minimum || value > requirement.maximum)
            return false;
    }
    for (const Requirement& requirement : varbitRequirements) {
        const shared_ptr<VarBitType> varbit = source.GetVarBit(requirement.id);
        const std::int32_t value = provider.GetVarbit(varbit.Get());
        if (value < requirement.minimum || value > requirement.maximum)
            return false;
    }
    return true;
}

const LoadResult& QuestType::DecodeAll(io::ByteReader& reader) { return DecodeOpcodes(*this, reader); }

}  // namespace kor::config

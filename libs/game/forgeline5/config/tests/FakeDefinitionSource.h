#pragma once

#include "core/ObjectPool.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionSource.h"

#include <map>
#include <string>

namespace kor::config::testing {

// Definitions by id, made on first ask for ids the test names; a provider over plain value maps.
class FakeDefinitionSource final : public DefinitionSource {
public:
    shared_ptr<VarType> GetVarType(std::int32_t domainId, std::int32_t id) override
    {
        if (domainId != 0 || !knownVariables.count(id))
            return {};
        auto& slot = m_varTypes[id];
        if (!slot)
            slot = MakeShared<VarType>(nullptr, id);
        return slot;
    }
    shared_ptr<VarBitType> GetVarBit(std::int32_t id) override
    {
        if (!knownVarbits.count(id))
            return {};
        auto& slot = m_varbits[id];
        if (!slot)
            slot = MakeShared<VarBitType>(nullptr, id);
        return slot;
    }
    shared_ptr<QuestType> GetQuest(std::int32_t id) override
    {
        auto at = quests.find(id);
        return at == quests.end() ? shared_ptr<QuestType>() : at->second;
    }
    shared_ptr<OverheadMarkType> GetOverheadMark(std::int32_t id) override
    {
        auto at = marks.find(id);
        return at == marks.end() ? shared_ptr<OverheadMarkType>() : at->second;
    }

    std::map<std::int32_t, bool> knownVariables;
    std::map<std::int32_t, bool> knownVarbits;
    std::map<std::int32_t, shared_ptr<QuestType>> quests;
    std::map<std::int32_t, shared_ptr<OverheadMarkType>> marks;

private:
    std::map<std::int32_t, shared_ptr<VarType>> m_varTypes;
    std::map<std::int32_t, shared_ptr<VarBitType>> m_varbits;
};

class FakeVariableProvider final : public VariableProvider {
public:
    Variant GetVariable(const VarType* type) const override
    {
        if (!type)
            return Variant(std::int32_t{0});
        auto at = variables.find(type->GetId());
        return at == variables.end() ? Variant(std::int32_t{0}) : at->second;
    }
    std::int32_t GetVarbit(const VarBitType* varbit) const override
    {
        if (!varbit)
            return 0;
        auto at = varbits.find(varbit->GetId());
        return at == varbits.end() ? 0 : at->second;
    }
    std::int32_t GetQuestPointTotal() const override { return questPoints; }

    std::map<std::int32_t, Variant> variables;
    std::map<std::int32_t, std::int32_t> varbits;
    std::int32_t questPoints = 0;
};

}  // namespace kor::config::testing

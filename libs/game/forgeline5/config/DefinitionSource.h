#pragma once

#include "core/SharedPtr.h"
#include "core/Variant.h"

#include <cstdint>

namespace kor::config {

class DefinitionManager;
class OverheadMarkType;
class QuestType;
class VarBitType;
class VarType;

// The variable values the requirement checks and mark transforms read (the client's variable store).
class VariableProvider {
public:
    virtual ~VariableProvider() = default;
    // The value of a variable; type may be null (a definition not loaded).
    virtual Variant GetVariable(const VarType* type) const = 0;
    // The value of a varbit; varbit may be null.
    virtual std::int32_t GetVarbit(const VarBitType* varbit) const = 0;
    // The points of every completed quest.
    virtual std::int32_t GetQuestPointTotal() const = 0;
};

// The integer value of a variable. Server data may give another kind: it reads as -1 and is logged
// once for the process.
std::int32_t ReadIntegerVariable(const VariableProvider& provider, const VarType* type);

// The definitions the checks look up by id; empty handles for what is not (yet) there.
class DefinitionSource {
public:
    virtual ~DefinitionSource() = default;
    virtual shared_ptr<VarType> GetVarType(std::int32_t domainId, std::int32_t id) = 0;
    virtual shared_ptr<VarBitType> GetVarBit(std::int32_t id) = 0;
    virtual shared_ptr<QuestType> GetQuest(std::int32_t id) = 0;
    virtual shared_ptr<OverheadMarkType> GetOverheadMark(std::int32_t id) = 0;
};

// The source over the definition manager's lists (empty handles until it is loaded).
class ManagerDefinitionSource final : public DefinitionSource {
public:
    explicit ManagerDefinitionSource(DefinitionManager& manager) : m_manager(manager) {}
    shared_ptr<VarType> GetVarType(std::int32_t domainId, std::int32_t id) override;
    shared_ptr<VarBitType> GetVarBit(std::int32_t id) override;
    shared_ptr<QuestType> GetQuest(std::int32_t id) override;
    shared_ptr<OverheadMarkType> GetOverheadMark(std::int32_t id) override;

private:
    DefinitionManager& m_manager;
};

}  // namespace kor::config

#pragma once

#include "core/SharedPtr.h"

#include <cstdint>

namespace kor::config {
class DefinitionManager;
class VarType;
class VarBitType;
}  // namespace kor::config

namespace kor::game {

// Where compiled scripts find the variable and varbit definitions they name. Answers the empty
// handle while a definition is not available. Main thread.
class ScriptDefinitions {
public:
    virtual ~ScriptDefinitions() = default;
    virtual shared_ptr<config::VarType> GetVar(std::int32_t domain, std::int32_t id) = 0;
    virtual shared_ptr<config::VarBitType> GetVarBit(std::int32_t id) = 0;
};

// The definition manager's variable lists and varbit list (config type 69), once it is loaded.
class ManagerScriptDefinitions final : public ScriptDefinitions {
public:
    explicit ManagerScriptDefinitions(config::DefinitionManager& manager) : m_manager(manager) {}
    shared_ptr<config::VarType> GetVar(std::int32_t domain, std::int32_t id) override;
    shared_ptr<config::VarBitType> GetVarBit(std::int32_t id) override;

private:
    config::DefinitionManager& m_manager;
};

}  // namespace kor::game

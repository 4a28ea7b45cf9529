/*
 * Looks up variable definitions for scripts through the definition manager.
 */
#include "game/forgeline5/script/ScriptDefinitions.h"

#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/VarDomain.h"

namespace kor::game {

namespace {
constexpr std::int32_t kVarBitConfigType = 69;
}  // namespace

shared_ptr<config::VarType> ManagerScriptDefinitions::GetVar(std::int32_t domain, std::int32_t id)
{
    return m_manager.GetVarType(config::VarDomain::ById(domain), id);
}

shared_ptr<config::VarBitType> ManagerScriptDefinitions::GetVarBit(std::int32_t id)
{
    // Before loading is complete the answer is an empty handle, not an error.
    if (m_manager.GetState() != config::DefinitionManager::kLoaded)
        return {};
    config::DefinitionList* list = m_manager.GetList(kVarBitConfigType);
    // A missing list or a policy for another type leaves this null, which also ends in an empty
    // handle.
    auto* policy = list ? list->GetPolicyOf<config::VarBitType>() : nullptr;
    return policy ? policy->Get(id) : shared_ptr<config::VarBitType>();
}

}  // namespace kor::game

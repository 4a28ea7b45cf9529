#include "game/forgeline5/config/DefinitionLists.h"

#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionClasses.h"

namespace kor::config {

namespace {

// The ids 0 .. count - 1 that the list's policy has and whose definition (made afresh by Fetch)
// passes the test, in a vector of their size.
template <class Def, class Test>
std::vector<std::int32_t> CollectDefinitionIds(DefinitionList& list, Test test)
{
    std::vector<std::int32_t> ids;
    if (auto* policy = list.GetPolicyOf<Def>()) {
        shared_ptr<Def> definition;
        for (std::int32_t id = 0; id < list.GetDefinitionCount(); ++id) {
            if (!policy->Exists(id))
                continue;
            policy->Fetch(definition, id);
            if (definition && test(*definition))
                ids.push_back(id);
        }
    }
    ids.shrink_to_fit();
    return ids;
}

}  // namespace

VarType::VarType(DefinitionList* owner, std::int32_t id) : Definition(owner, id)
{
    if (const auto* list = dynamic_cast<const VarTypeList*>(owner))
        m_domain = list->GetDomain();
}

void VarBitList::OnLoaded()
{
    m_flaggedIds =
        CollectDefinitionIds<VarBitType>(*this, [](const VarBitType& varbit) { return varbit.HasOpcode16Flag(); });
}

void VarTypeList::OnLoaded()
{
    if (m_reportsIds)
        m_reportIds =
            CollectDefinitionIds<VarType>(*this, [](const VarType& variable) { return variable.IsReported(); });
}

}  // namespace kor::config

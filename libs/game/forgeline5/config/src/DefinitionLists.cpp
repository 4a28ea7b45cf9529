#include "game/forgeline5/config/DefinitionLists.h"

#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionClasses.h"

namespace kor::config {

VarType::VarType(DefinitionList* owner, std::int32_t id) : Definition(owner, id)
{
    if (const auto* list = dynamic_cast<const VarTypeList*>(owner))
        m_domain = list->GetDomain();
}

void VarBitList::OnLoaded()
{
    std::vector<std::int32_t> flagged;
    auto* policy = GetPolicyOf<VarBitType>();
    if (policy) {
        shared_ptr<VarBitType> definition;
        for (std::int32_t id = 0; id < GetDefinitionCount(); ++id) {
            if (!policy->Exists(id))
                continue;
            policy->Fetch(definition, id);
            if (definition && definition->HasOpcode16Flag())
                flagged.push_back(id);
        }
    }
    flagged.shrink_to_fit();
    m_flaggedIds = std::move(flagged);
}

void VarTypeList::OnLoaded()
{
    if (!m_reportsIds)
        return;
    std::vector<std::int32_t> reported;
    auto* policy = GetPolicyOf<VarType>();
    if (policy) {
        shared_ptr<VarType> definition;
        for (std::int32_t id = 0; id < GetDefinitionCount(); ++id) {
            if (!policy->Exists(id))
                continue;
            policy->Fetch(definition, id);
            if (definition && definition->IsReported())
                reported.push_back(id);
        }
    }
    reported.shrink_to_fit();
    m_reportIds = std::move(reported);
}

}  // namespace kor::config

#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/DefinitionManager.h"

#include <cstdint>

namespace kor::config {

// The empty definition of a class: one process-wide object (no owner, id -1) holding the class's
// defaults, never decoded into. Readers that must not see an empty handle read this one instead.
template <class Def>
const shared_ptr<Def>& EmptyDefinitionOf()
{
    // Never destroyed: readers may still hold it while statics are torn down.
    static const shared_ptr<Def>* const s_empty = new shared_ptr<Def>(MakeShared<Def>(nullptr, -1));
    return *s_empty;
}

// The definition of (config type, id) as its list answers it, with the list's status. While the
// manager is null or not loaded the type's empty definition stands in (Ready); a type without a list
// of that class answers the empty handle with Failed. Main thread.
template <class Def>
shared_ptr<Def> FindDefinition(DefinitionManager* manager, std::int32_t type, std::int32_t id, const LoadResult*& status)
{
    status = &LoadResult::Ready();
    if (!manager || manager->GetState() != DefinitionManager::kLoaded)
        return EmptyDefinitionOf<Def>();
    DefinitionList* list = manager->GetList(type);
    DefinitionCachePolicy<Def>* policy = list ? list->GetPolicyOf<Def>() : nullptr;
    if (!policy) {
        status = &LoadResult::Failed();
        return {};
    }
    return policy->Get(id, &status);
}

// As FindDefinition, with the type's empty definition wherever no definition comes: never empty.
template <class Def>
shared_ptr<Def> DefinitionOrEmpty(DefinitionManager* manager, std::int32_t type, std::int32_t id)
{
    const LoadResult* status = nullptr;
    shared_ptr<Def> found = FindDefinition<Def>(manager, type, id, status);
    return found ? found : EmptyDefinitionOf<Def>();
}

}  // namespace kor::config

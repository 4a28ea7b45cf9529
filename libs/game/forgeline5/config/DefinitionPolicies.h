#pragma once

#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/LruDefinitionCache.h"
#include "game/forgeline5/config/PreloadedDefinitionArray.h"
#include "game/forgeline5/config/SparseDefinitionTable.h"

#include <cstdint>
#include <memory>

namespace kor::config {

// Gives the list the policy of that number for the definition class: 1 a bounded cache of
// capacity, 2 a group-file table, 3 a preloaded array; any other number gives none (false).
template <class Def>
bool InstallDefinitionPolicy(DefinitionList& list, std::int32_t policy, std::int32_t capacity)
{
    Kx5Client& content = list.GetContent();
    const ArchiveDescriptor& archive = list.GetArchive();
    const TypeDescriptor& type = list.GetType();
    switch (policy) {
    case 1:
        list.AdoptPolicy(std::make_unique<LruDefinitionCache<Def>>(list, content, archive, type, capacity));
        return true;
    case 2:
        list.AdoptPolicy(std::make_unique<SparseDefinitionTable<Def>>(list, content, archive, type));
        return true;
    case 3:
        list.AdoptPolicy(std::make_unique<PreloadedDefinitionArray<Def>>(list, content, archive, type));
        return true;
    default:
        return false;
    }
}

}  // namespace kor::config

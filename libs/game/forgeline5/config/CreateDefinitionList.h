#pragma once

#include "game/forgeline5/config/DefinitionList.h"

#include <cstdint>
#include <memory>

namespace kor::config {

class DefinitionManager;
class VarDomain;

// What some list kinds hold beyond the base: the manager (types 35, 69, 85) and the variable
// domain (variable types).
struct DefinitionListExtras {
    DefinitionManager* manager = nullptr;
    const VarDomain* domain = nullptr;
    bool domainReportsIds = false;
};

// Whether a list creator exists for the config type.
bool HasDefinitionListCreator(std::int32_t configType);
// The policy-1 capacity of the type's definition class (0: unbounded); -1 without a creator.
std::int32_t GetPolicyOneCapacity(std::int32_t configType);
// The archive the type's definitions live in (the variable types: the archive given to the creator).
std::uint32_t GetDefinitionArchiveId(std::int32_t configType);

// Makes the list of a config type with the policy (1 bounded cache, 2 group-file table, 3 preloaded
// array; any other number leaves the list without a policy). Every type but the variable types uses
// its class's fixed archive (its registered global; archive when that is not registered). The
// content client must hold the archive's reference table. Null for a type without a creator.
std::unique_ptr<DefinitionList> CreateDefinitionList(std::int32_t configType, std::int32_t policy,
                                                     const GameRecord* game, const LanguageRecord* language,
                                                     Kx5Client& content, const ArchiveDescriptor& archive,
                                                     const TypeDescriptor& type,
                                                     const DefinitionListExtras& extras = {});

}  // namespace kor::config

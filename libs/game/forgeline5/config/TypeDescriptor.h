#pragma once

#include <cstdint>

namespace kor::config {

// How the ids of one config type map to groups and files of the content store. A static table of
// kConfigTypeCount records indexed by config type; read-only, any thread.
struct TypeDescriptor {
    // The config type's own id (its index in the table), or -1 for an index without a type.
    std::int32_t typeId = -1;
    // 0: the type is one group of the configuration archive (archive 2), group = the type id and
    // file = the definition id. Otherwise group = id >> idBits and file = id & (2^idBits - 1) in the
    // type's own archive.
    std::int32_t idBits = 0;
    // 1: lists of the type read no definition or group counts from the reference table.
    std::int32_t noCounts = 0;
};

inline constexpr std::int32_t kConfigTypeCount = 86;

// The record of a config type; index outside 0 .. kConfigTypeCount - 1 is a programmer error.
const TypeDescriptor& GetTypeDescriptor(std::int32_t type);

// Group and file of a definition id (the id taken as unsigned, so a negative id lands in a group
// or file no table lists).
struct GroupAndFile {
    std::uint32_t group = 0;
    std::uint32_t file = 0;
};

inline GroupAndFile SplitDefinitionId(const TypeDescriptor& type, std::int32_t id)
{
    const auto unsignedId = static_cast<std::uint32_t>(id);
    if (type.idBits == 0)
        return {static_cast<std::uint32_t>(type.typeId), unsignedId};
    return {unsignedId >> type.idBits, unsignedId & ((1u << type.idBits) - 1u)};
}

}  // namespace kor::config

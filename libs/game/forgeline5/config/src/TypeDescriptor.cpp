/*
 * Holds one constant descriptor per config type, built at compile time and looked up by type
 * number. Lookups return references into that table, which stay valid for the whole run.
 */
#include "game/forgeline5/config/TypeDescriptor.h"

#include "heap/Assert.h"

#include <array>

namespace kor::config {

namespace {

constexpr std::array<TypeDescriptor, kConfigTypeCount> BuildTypeTable()
{
    std::array<TypeDescriptor, kConfigTypeCount> table{};
    for (std::int32_t i = 0; i < kConfigTypeCount; ++i)
        table[i].typeId = i;
    constexpr std::int32_t kWithoutType[] = {0,  14, 15, 16, 19, 20, 21, 22, 23, 24, 25, 37, 38, 39, 43, 44, 45,
                                             50, 51, 53, 55, 56, 57, 58, 59, 71, 73, 74, 78, 79, 81, 82, 84};
    // These indexes keep a slot, so that the table can still be indexed directly by type, but -1
    // marks them as having no type. This must follow the loop that numbers all slots.
    for (std::int32_t index : kWithoutType)
        table[index].typeId = -1;
    for (std::int32_t type : {6, 8, 10, 13})
        table[type].idBits = 8;
    for (std::int32_t type : {9, 12, 85})
        table[type].idBits = 7;
    table[26].idBits = 5;
    table[27].noCounts = 1;
    table[28].noCounts = 1;
    return table;
}

constexpr std::array<TypeDescriptor, kConfigTypeCount> kTypeTable = BuildTypeTable();

}  // namespace

const TypeDescriptor& GetTypeDescriptor(std::int32_t type)
{
    // Checked while still signed: the cast below would turn -1 into a huge index.
    KOR_ASSERT(type >= 0 && type < kConfigTypeCount, "config type %d out of range", type);
    return kTypeTable[static_cast<std::size_t>(type)];
}

}  // namespace kor::config

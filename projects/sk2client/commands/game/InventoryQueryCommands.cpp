// Reads of the inventories the server sent: slot contents, totals over item parameters and the
// inventory definitions' sizes and pairs. Where two opcodes share a name, the first reads the main
// inventory of the id and the second the second inventory kept under the same id. The commands
// only read; an inventory the server never sent reads as none.
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/net/Containers.h"
#include "sk2client/commands/opcodes/DefinitionSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

namespace kor::opcode {
// Named apart: the families share unity batches.
namespace inventory_queries {
namespace {

using game::ScriptError;
using game::ScriptState;

constexpr std::int32_t kInventoryConfigType = 5;
constexpr std::int32_t kItemConfigType = 10;
constexpr std::int32_t kParamConfigType = 11;
constexpr std::int32_t kVarBitConfigType = 69;

const game::Container* FindInventory(ScriptState& state, std::int32_t id, bool second)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->inventories ? sides->inventories->Find(id, second) : nullptr;
}

// The slot of index, or null outside the slot list.
const game::ContainerSlot* SlotAt(const game::Container& inventory, std::int32_t index)
{
    const std::vector<game::ContainerSlot>& slots = inventory.GetSlots();
    return index >= 0 && static_cast<std::size_t>(index) < slots.size() ? &slots[static_cast<std::size_t>(index)]
                                                                         : nullptr;
}

template <bool kSecond>
const ScriptError& ItemTotal(Client&, ScriptState& state)
{
    std::int32_t item = 0;
    std::int32_t id = 0;
    if (!PopInts(state, item, id))
        return StackFault();
    const game::Container* inventory = FindInventory(state, id, kSecond);
    // The counts add in 32 bits, wrapping as the server's counts may.
    std::uint32_t total = 0;
    if (inventory && item != -1)
        for (const game::ContainerSlot& slot : inventory->GetSlots())
            if (slot.object == item)
                total += static_cast<std::uint32_t>(slot.count);
    return PushIntResult(state, static_cast<std::int32_t>(total));
}

// A field of the slot (the item or the count), or none outside the slot list or without the
// inventory.
template <bool kSecond, std::int32_t game::ContainerSlot::*kField, std::int32_t kNone>
const ScriptError& SlotField(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    std::int32_t id = 0;
    if (!PopInts(state, index, id))
        return StackFault();
    const game::Container* inventory = FindInventory(state, id, kSecond);
    const game::ContainerSlot* slot = inventory ? SlotAt(*inventory, index) : nullptr;
    return PushIntResult(state, slot ? (*slot).*kField : kNone);
}

// The bits of a slot variable: the base variable's int in the slot's map, else the variable's
// default. A value that is no int, and a varbit without a base variable, read 0. A run of all 32
// bits reads the whole value (the varbit rule's 64-bit mask).
template <bool kSecond>
const ScriptError& SlotVarbits(Client&, ScriptState& state)
{
    std::int32_t varbitId = 0;
    std::int32_t index = 0;
    std::int32_t id = 0;
    if (!PopInts(state, varbitId, index, id))
        return StackFault();
    const game::Container* inventory = FindInventory(state, id, kSecond);
    const std::map<std::int32_t, Variant>* values = inventory ? inventory->GetParameters(index) : nullptr;
    if (!values)
        return PushIntResult(state, 0);
    const shared_ptr<config::VarBitType> varbit =
        GetDefinitionOrEmpty<config::VarBitType>(state, kVarBitConfigType, varbitId);
    const shared_ptr<config::VarType>& base = varbit->GetBaseVariable();
    if (!base || !varbit->HasValidBits())
        return PushIntResult(state, 0);
    const auto found = values->find(base->GetId());
    const Variant* value = nullptr;
    if (found != values->end())
        value = &found->second;
    else if (const config::VarDomain* domain = base->GetDomain())
        value = &domain->GetDefaultValue(*base);
    if (!value || value->GetType() != Variant::Type::Int32)
        return PushIntResult(state, 0);
    return PushIntResult(state, config::ReadVarbitBits(value->GetInt32(), varbit->GetLowBit(), varbit->GetHighBit()));
}

// The sum over the main inventory's slots with an item of the item's int parameter (a string value
// or no entry reads the parameter's default): once a slot with a count above 0, or times the count
// for every slot. -1 without the inventory; the sum wraps in 32 bits.
template <bool kByCount>
const ScriptError& ParamTotal(Client&, ScriptState& state)
{
    std::int32_t paramId = 0;
    std::int32_t id = 0;
    if (!PopInts(state, paramId, id))
        return StackFault();
    const game::Container* inventory = FindInventory(state, id, false);
    if (!inventory)
        return PushIntResult(state, -1);
    const shared_ptr<config::ParamType> type = GetDefinitionOrEmpty<config::ParamType>(state, kParamConfigType, paramId);
    std::uint32_t total = 0;
    for (const game::ContainerSlot& slot : inventory->GetSlots()) {
        if (slot.object == -1 || (!kByCount && slot.count <= 0))
            continue;
        const std::int32_t value =
            GetDefinitionOrEmpty<config::ItemType>(state, kItemConfigType, slot.object)->GetParamInt(paramId, type.Get());
        total += kByCount ? static_cast<std::uint32_t>(value) * static_cast<std::uint32_t>(slot.count)
                          : static_cast<std::uint32_t>(value);
    }
    return PushIntResult(state, static_cast<std::int32_t>(total));
}

std::int32_t DefinitionSize(ScriptState& state, std::int32_t id)
{
    return GetDefinitionOrEmpty<config::InventoryType>(state, kInventoryConfigType, id)->size;
}

const ScriptError& Size(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    return PushIntResult(state, DefinitionSize(state, id));
}

const ScriptError& FreeSlots(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const std::int32_t size = DefinitionSize(state, id);
    const game::Container* inventory = FindInventory(state, id, false);
    if (!inventory)
        return PushIntResult(state, size);
    std::int32_t empty = 0;
    for (const game::ContainerSlot& slot : inventory->GetSlots())
        if (slot.object == -1)
            ++empty;
    // The slot list holds at most 32768 slots, so the difference stays within an int.
    return PushIntResult(state, empty + size - static_cast<std::int32_t>(inventory->GetSlots().size()));
}

const ScriptError& TotalWithOpcode94Value(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    std::int32_t id = 0;
    if (!PopInts(state, value, id))
        return StackFault();
    const game::Container* inventory = FindInventory(state, id, false);
    if (!inventory)
        return PushIntResult(state, -1);
    std::uint32_t total = 0;
    for (const game::ContainerSlot& slot : inventory->GetSlots()) {
        if (slot.object == -1)
            continue;
        const std::uint16_t category =
            GetDefinitionOrEmpty<config::ItemType>(state, kItemConfigType, slot.object)->category;
        if ((category == config::ItemType::kNone ? -1 : std::int32_t{category}) == value)
            total += static_cast<std::uint32_t>(slot.count);
    }
    return PushIntResult(state, static_cast<std::int32_t>(total));
}

const ScriptError& DefinitionPairValue(Client&, ScriptState& state)
{
    std::int32_t key = 0;
    std::int32_t id = 0;
    if (!PopInts(state, key, id))
        return StackFault();
    return PushIntResult(state, GetDefinitionOrEmpty<config::InventoryType>(state, kInventoryConfigType, id)->GetEntry(key));
}

}  // namespace
}  // namespace inventory_queries

void RegisterInventoryQueryCommands(CommandTable& table)
{
    using namespace inventory_queries;
    Register(table, 1991, &ItemTotal<false>);
    Register(table, 223, &ItemTotal<true>);
    Register(table, 1270, &SlotField<false, &game::ContainerSlot::object, -1>);
    Register(table, 1042, &SlotField<true, &game::ContainerSlot::object, -1>);
    Register(table, 1421, &SlotField<false, &game::ContainerSlot::count, 0>);
    Register(table, 336, &SlotField<true, &game::ContainerSlot::count, 0>);
    Register(table, 713, &SlotVarbits<false>);
    Register(table, 1100, &SlotVarbits<true>);
    Register(table, 638, &ParamTotal<false>);
    Register(table, 1800, &ParamTotal<true>);
    Register(table, 2183, &Size);
    Register(table, 1759, &FreeSlots);
    Register(table, 1265, &TotalWithOpcode94Value);
    Register(table, 1559, &DefinitionPairValue);
}

}  // namespace kor::opcode

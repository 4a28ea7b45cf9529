/*
 * Stores variable values by id and reads or writes varbits inside them. A read that finds nothing
 * stored falls back to the default of the variable's domain. A varbit write reads the base
 * integer, replaces the run of bits and stores the whole integer again. The values sit in an
 * open-addressed hash table, whose growth moves them, so references into it last only until the
 * next insertion.
 */
#include "game/forgeline5/config/VarDomainStorage.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/VarDomain.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace kor::game {

namespace {

const ScriptValue& EmptyStoreValue()
{
    static const ScriptValue empty;
    return empty;
}

const ScriptValue& DomainDefault(const config::VarType& definition)
{
    const config::VarDomain* domain = definition.GetDomain();
    // A definition without a domain reads as the empty value.
    return domain ? domain->GetDefaultValue(definition) : EmptyStoreValue();
}

// The base variable's int, or nothing when the varbit cannot be applied to it.
bool ReadBaseInt(VarDomainStorage& storage, const config::VarBitType& varbit, std::int32_t& out)
{
    // The base is tested first because GetValue below may return an empty value or a default for
    // it, and the bit range must be valid before any shift.
    if (!varbit.GetBaseVariable() || !varbit.HasValidBits())
        return false;
    const ScriptValue& value = storage.GetValue(varbit.GetBaseVariable());
    if (value.GetType() != Variant::Type::Int32)
        return false;
    out = value.GetInt32();
    return true;
}

}  // namespace

std::int32_t VarDomainStorage::GetVarbit(const shared_ptr<config::VarBitType>& varbit)
{
    std::int32_t base = 0;
    if (!varbit || !ReadBaseInt(*this, *varbit, base))
        return 0;
    return config::ReadVarbitBits(base, varbit->GetLowBit(), varbit->GetHighBit());
}

void VarDomainStorage::SetVarbit(const shared_ptr<config::VarBitType>& varbit, std::int32_t value, bool* fitted)
{
    bool didFit = false;
    std::int32_t base = 0;
    if (varbit && ReadBaseInt(*this, *varbit, base)) {
        // When the value does not fit, result equals base, so the store below repeats the old
        // integer and didFit stays false.
        const std::int32_t result =
            config::WriteVarbitBits(base, varbit->GetLowBit(), varbit->GetHighBit(), value, didFit);
        SetValue(varbit->GetBaseVariable(), ScriptValue(result));
    }
    if (fitted)
        *fitted = didFit;
}

ScriptValue& VarValueTable::FindOrInsert(std::int32_t id)
{
    // Growing before the search keeps at least half the slots free, which guarantees that the
    // probe below ends. With 16 slots holding 8 entries, 9 * 2 exceeds 16 and the table doubles.
    if ((m_size + 1) * 2 > m_slots.size())
        Grow();
    std::size_t slot = SlotOf(id);
    // On a collision the search steps to the next slot and wraps at the end; the first unused slot
    // proves the id absent.
    for (; m_slots[slot].used; slot = (slot + 1) & m_mask) {
        if (m_slots[slot].id == id)
            return m_slots[slot].value;
    }
    Slot& entry = m_slots[slot];
    entry.id = id;
    entry.used = true;
    ++m_size;
    return entry.value;
}

void VarValueTable::Clear()
{
    // The slots are reset but kept, so refilling needs no new growth up to the old size.
    for (Slot& entry : m_slots)
        entry = Slot{};
    m_size = 0;
}

void PlainVarStore::Assign(std::span<std::pair<std::int32_t, ScriptValue>> values, bool replace)
{
    // Without replace the new values are laid over the stored ones. For an id given twice the
    // later value wins, and the caller's values are moved from.
    if (replace)
        m_values.Clear();
    for (auto& [id, value] : values)
        m_values.FindOrInsert(id) = std::move(value);
}

void VarValueTable::Grow()
{
    // Sizes start at 16 and double, staying powers of two as the mask requires.
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(std::max<std::size_t>(m_slots.size() * 2, 16)));
    m_mask = m_slots.size() - 1;
    // For 16 slots the mask is 15 and the shift 28; both must be set before entries are placed
    // again.
    m_shift = 32 - static_cast<std::uint32_t>(std::countr_zero(m_slots.size()));
    for (Slot& entry : old) {
        if (!entry.used)
            continue;
        std::size_t slot = SlotOf(entry.id);
        // Ids in the old table are distinct, so any free slot will do without comparing ids.
        while (m_slots[slot].used)
            slot = (slot + 1) & m_mask;
        m_slots[slot] = std::move(entry);
    }
}

const ScriptValue& PlainVarStore::GetValue(const shared_ptr<config::VarType>& definition)
{
    if (!definition)
        return EmptyStoreValue();
    const ScriptValue* found = m_values.Find(definition->GetId());
    return found ? *found : DomainDefault(*definition);
}

void PlainVarStore::SetValue(const shared_ptr<config::VarType>& definition, const ScriptValue& value)
{
    if (definition)
        m_values.FindOrInsert(definition->GetId()) = value;
}

const ScriptValue& PlainVarStore::DefaultOf(const config::VarType& definition)
{
    return DomainDefault(definition);
}

void PlainVarStore::SetVarbit(const shared_ptr<config::VarBitType>& varbit, std::int32_t value, bool* fitted)
{
    bool didFit = false;
    std::int32_t base = 0;
    if (varbit && ReadBaseInt(*this, *varbit, base)) {
        const std::int32_t result =
            config::WriteVarbitBits(base, varbit->GetLowBit(), varbit->GetHighBit(), value, didFit);
        // Stores straight into the table under the base's id. If the base had only its default
        // until now, it gains an entry here, even when the value did not fit.
        m_values.FindOrInsert(varbit->GetBaseVariable()->GetId()) = ScriptValue(result);
    }
    if (fitted)
        *fitted = didFit;
}

// Gives null for an id with nothing stored, where GetValue would answer with the default.
const ScriptValue* PlainVarStore::Find(std::int32_t id) const { return m_values.Find(id); }

}  // namespace kor::game

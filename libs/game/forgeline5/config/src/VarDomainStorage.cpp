#include "game/forgeline5/config/VarDomainStorage.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/VarDomain.h"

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
    return domain ? domain->GetDefaultValue(definition) : EmptyStoreValue();
}

// The base variable's int, or nothing when the varbit cannot be applied to it.
bool ReadBaseInt(VarDomainStorage& storage, const config::VarBitType& varbit, std::int32_t& out)
{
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
        const std::int32_t result =
            config::WriteVarbitBits(base, varbit->GetLowBit(), varbit->GetHighBit(), value, didFit);
        SetValue(varbit->GetBaseVariable(), ScriptValue(result));
    }
    if (fitted)
        *fitted = didFit;
}

const ScriptValue& PlainVarStore::GetValue(const shared_ptr<config::VarType>& definition)
{
    if (!definition)
        return EmptyStoreValue();
    const auto found = m_values.find(definition->GetId());
    return found != m_values.end() ? found->second : DomainDefault(*definition);
}

void PlainVarStore::SetValue(const shared_ptr<config::VarType>& definition, const ScriptValue& value)
{
    if (definition)
        m_values[definition->GetId()] = value;
}

std::int32_t PlainVarStore::GetVarbit(const shared_ptr<config::VarBitType>& varbit)
{
    if (!varbit)
        return 0;
    const config::VarBitType& bits = *varbit;
    const shared_ptr<config::VarType>& base = bits.GetBaseVariable();
    if (!base || !bits.HasValidBits())
        return 0;
    const auto found = m_values.find(base->GetId());
    const ScriptValue& value = found != m_values.end() ? found->second : DomainDefault(*base);
    if (value.GetType() != Variant::Type::Int32)
        return 0;
    return config::ReadVarbitBits(value.GetInt32(), bits.GetLowBit(), bits.GetHighBit());
}

void PlainVarStore::SetVarbit(const shared_ptr<config::VarBitType>& varbit, std::int32_t value, bool* fitted)
{
    bool didFit = false;
    std::int32_t base = 0;
    if (varbit && ReadBaseInt(*this, *varbit, base)) {
        const std::int32_t result =
            config::WriteVarbitBits(base, varbit->GetLowBit(), varbit->GetHighBit(), value, didFit);
        m_values[varbit->GetBaseVariable()->GetId()] = ScriptValue(result);
    }
    if (fitted)
        *fitted = didFit;
}

const ScriptValue* PlainVarStore::Find(std::int32_t id) const
{
    const auto found = m_values.find(id);
    return found == m_values.end() ? nullptr : &found->second;
}

}  // namespace kor::game

/*
 * Keeps the registry of variable domains and decides which default a variable has while nothing is
 * stored for it. Each domain is tied to the config type that holds its definitions, and its class
 * picks between the domain's unset value and the script type's own default. MakeVarDomains has to
 * run before ById finds anything. The file also holds the bit arithmetic for writing a varbit into
 * its base integer.
 */
#include "game/forgeline5/config/VarDomain.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ScriptVarType.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace kor::config {

namespace {

struct DomainRegistry {
    // Plain pointers into the objects that domains owns; both are filled and cleared together.
    std::unordered_map<std::int32_t, const VarDomain*> byId;
    std::vector<std::unique_ptr<VarDomain>> domains;
};

DomainRegistry& Registry()
{
    static DomainRegistry registry;
    return registry;
}

const game::ScriptValue& NoDefault()
{
    // Static because callers receive a reference that has to outlive the call.
    static const game::ScriptValue empty;
    return empty;
}

const game::ScriptValue& TypeDefault(const VarType& definition)
{
    const ScriptVarType* type = definition.GetScriptType();
    return type ? type->GetDefaultValue() : NoDefault();
}

struct DomainRow {
    std::int32_t domain;
    std::int32_t configType;
};
// The only link between domain ids and config types: both lookups and MakeVarDomains read it, so a
// new domain needs a row here.
constexpr DomainRow kDomainRows[] = {{0, 60}, {1, 61}, {2, 62}, {5, 65}, {6, 66}, {7, 67}, {9, 80}};

}  // namespace

const VarDomain* VarDomain::ById(std::int32_t id)
{
    const auto& byId = Registry().byId;
    const auto found = byId.find(id);
    return found == byId.end() ? nullptr : found->second;
}

const game::ScriptValue& EntityVarDomain::GetDefaultValue(const VarType& definition) const
{
    const ScriptVarType* type = definition.GetScriptType();
    // The unset value applies only to script type 1, and only while opcode 7 has not switched it
    // off in the definition.
    if (definition.HasUnsetDefault() && type && type->GetId() == 1)
        return m_unset;
    return TypeDefault(definition);
}

const game::ScriptValue& ClientVarDomain::GetDefaultValue(const VarType& definition) const
{
    const ScriptVarType* type = definition.GetScriptType();
    // Unlike the entity domains, this one also uses the unset value for script type 0.
    if (definition.HasUnsetDefault() && type && (type->GetId() == 0 || type->GetId() == 1))
        return m_unset;
    return TypeDefault(definition);
}

const game::ScriptValue& TypedDefaultVarDomain::GetDefaultValue(const VarType& definition) const
{
    return TypeDefault(definition);
}

std::int32_t GetVarDomainConfigType(std::int32_t domainId)
{
    for (const DomainRow& row : kDomainRows)
        if (row.domain == domainId)
            return row.configType;
    return -1;
}

std::int32_t GetVarDomainOfConfigType(std::int32_t configType)
{
    for (const DomainRow& row : kDomainRows)
        if (row.configType == configType)
            return row.domain;
    return -1;
}

void MakeVarDomains()
{
    DomainRegistry& registry = Registry();
    // A second call must not replace domains that definitions may already point to.
    if (!registry.domains.empty())
        return;
    for (const DomainRow& row : kDomainRows) {
        const TypeDescriptor& type = GetTypeDescriptor(row.configType);
        std::unique_ptr<VarDomain> domain;
        if (row.domain == 0 || row.domain == 1)
            domain = std::make_unique<EntityVarDomain>(row.domain, type, row.domain == 0);
        else if (row.domain == 2)
            domain = std::make_unique<ClientVarDomain>(row.domain, type, true);
        else
            domain = std::make_unique<TypedDefaultVarDomain>(row.domain, type, false);
        // The pointer has to be taken before the move below leaves domain empty.
        registry.byId.emplace(row.domain, domain.get());
        registry.domains.push_back(std::move(domain));
    }
}

void FreeVarDomains()
{
    DomainRegistry& registry = Registry();
    registry.byId.clear();
    registry.domains.clear();
}

// Replaces bits low to high of value with v. For 0x1234, bits 4 to 7 and v 5, the mask is 15, the
// field 0xF0 and the result 0x1254.
std::int32_t WriteVarbitBits(std::int32_t value, std::int32_t low, std::int32_t high, std::int32_t v, bool& fitted)
{
    // Done in 64 bits so that a full run of 32 bits can still be shifted.
    const std::int64_t mask = (std::int64_t{1} << (high - low + 1)) - 1;
    // A value too wide for the run is refused, not cut: 16 in a 4-bit run leaves the base as it
    // was.
    if (v < 0 || v > mask) {
        fitted = false;
        return value;
    }
    fitted = true;
    const std::uint64_t field = static_cast<std::uint64_t>(mask) << low;
    // Going through 32 unsigned bits keeps a negative base from spreading its sign into the upper
    // half.
    const std::uint64_t old = static_cast<std::uint32_t>(value);
    const std::uint64_t result = (old & ~field) | ((static_cast<std::uint64_t>(v) << low) & field);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(result));
}

}  // namespace kor::config

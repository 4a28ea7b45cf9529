#pragma once

#include "game/forgeline5/config/TypeDescriptor.h"
#include "game/forgeline5/config/ValueTypeHandler.h"

#include <cstdint>

namespace kor::config {

class VarType;

// A variable domain: the variables of one owner, with their own config type of definitions. The
// seven domains are process-wide, made and destroyed by the definition manager (MakeVarDomains /
// FreeVarDomains). Main thread.
class VarDomain {
public:
    VarDomain(std::int32_t id, const TypeDescriptor& configType, bool reports)
        : m_id(id), m_configType(configType), m_reports(reports)
    {
    }
    VarDomain(const VarDomain&) = delete;
    VarDomain& operator=(const VarDomain&) = delete;
    virtual ~VarDomain() = default;

    // The value a store answers for a variable of this domain it does not hold. A definition without
    // a script variable type answers an empty value.
    virtual const game::ScriptValue& GetDefaultValue(const VarType& definition) const = 0;

    std::int32_t GetId() const { return m_id; }
    const TypeDescriptor& GetConfigType() const { return m_configType; }
    // Set for domains 0 and 2: their lists gather the ids of reported variables.
    bool Reports() const { return m_reports; }

    // The domain of an id, or null.
    static const VarDomain* ById(std::int32_t id);

private:
    std::int32_t m_id;
    const TypeDescriptor& m_configType;
    bool m_reports;
};

// Domains 0 and 1: the unset value (-1) for a flagged definition of type 1, else the type's default.
class EntityVarDomain final : public VarDomain {
public:
    using VarDomain::VarDomain;
    const game::ScriptValue& GetDefaultValue(const VarType& definition) const override;

private:
    game::ScriptValue m_unset{std::int32_t{-1}};
};

// Domain 2: the unset value for a flagged definition of type 0 or 1, else the type's default.
class ClientVarDomain final : public VarDomain {
public:
    using VarDomain::VarDomain;
    const game::ScriptValue& GetDefaultValue(const VarType& definition) const override;

private:
    game::ScriptValue m_unset{std::int32_t{-1}};
};

// Domains 5, 6, 7 and 9: the default of the definition's type.
class TypedDefaultVarDomain final : public VarDomain {
public:
    using VarDomain::VarDomain;
    const game::ScriptValue& GetDefaultValue(const VarType& definition) const override;
};

// The config type of a domain's definitions (0 -> 60, 1 -> 61, 2 -> 62, 5 -> 65, 6 -> 66, 7 -> 67,
// 9 -> 80), or -1.
std::int32_t GetVarDomainConfigType(std::int32_t domainId);
// The domain whose definitions have the config type, or -1.
std::int32_t GetVarDomainOfConfigType(std::int32_t configType);

// Makes the seven domains and registers each under its id; nothing when they exist.
void MakeVarDomains();
// Destroys them and empties the registry.
void FreeVarDomains();

// Bit rule of a varbit over bits low..high of a 32-bit int (0 <= low <= high <= 31, checked at decode):
// mask = 2^(high - low + 1) - 1; reading (value >> low) & mask with an arithmetic shift.
// In 64-bit arithmetic: a run of 32 bits has the mask 2^32 - 1, which a 32-bit shift cannot form.
inline std::int32_t ReadVarbitBits(std::int32_t value, std::int32_t low, std::int32_t high)
{
    const std::int64_t mask = (std::int64_t{1} << (high - low + 1)) - 1;
    return static_cast<std::int32_t>((std::int64_t{value} >> low) & mask);
}
// Writing v: when 0 <= v <= mask the bits take v and fitted is true; otherwise the value is returned
// unchanged and fitted is false.
std::int32_t WriteVarbitBits(std::int32_t value, std::int32_t low, std::int32_t high, std::int32_t v, bool& fitted);

}  // namespace kor::config

namespace kor::game {

// The 32-bit reference commands receive: -1 no variable; a non-zero top byte a varbit (id in bits
// 0-15); otherwise a variable (domain in bits 16-23, id in bits 0-15).
struct VarReference {
    enum class Kind : std::uint8_t { None, Varbit, Variable };
    Kind kind = Kind::None;
    std::uint32_t domain = 0;
    std::int32_t id = 0;

    static VarReference Decode(std::int32_t reference)
    {
        if (reference == -1)
            return {};
        const auto bits = static_cast<std::uint32_t>(reference);
        if ((bits >> 24) != 0)
            return {Kind::Varbit, 0, static_cast<std::int32_t>(bits & 0xFFFFu)};
        return {Kind::Variable, (bits >> 16) & 0xFFu, static_cast<std::int32_t>(bits & 0xFFFFu)};
    }
};

}  // namespace kor::game

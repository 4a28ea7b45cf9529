#pragma once

#include "game/forgeline5/config/ValueTypeHandler.h"

#include <cstdint>

namespace kor::config {

// One script variable type: its id (unique), its one-byte type code (types 126 and 127 share 63),
// its base type and its default value. The 109 entries are process-wide, made and destroyed by the
// definition manager (MakeScriptVarTypes / FreeScriptVarTypes). Main thread.
class ScriptVarType {
public:
    // Stores the fields and registers the entry under its id and code; an entry already stored under
    // either key is not replaced.
    ScriptVarType(std::int32_t id, std::uint8_t code, const ValueTypeHandler* base, const game::ScriptValue& defaultValue);
    ScriptVarType(const ScriptVarType&) = delete;
    ScriptVarType& operator=(const ScriptVarType&) = delete;

    std::int32_t GetId() const { return m_id; }
    std::uint8_t GetCode() const { return m_code; }
    const ValueTypeHandler* GetBase() const { return m_base; }
    const game::ScriptValue& GetDefaultValue() const { return m_default; }

    // The entry of a type id or code, or null.
    static const ScriptVarType* ById(std::int32_t id);
    static const ScriptVarType* ByCode(std::uint8_t code);
    // Entries registered by id and distinct codes registered (109 and 108 once made).
    static std::size_t CountById();
    static std::size_t CountByCode();

private:
    std::int32_t m_id;
    std::uint8_t m_code;
    const ValueTypeHandler* m_base;
    game::ScriptValue m_default;
};

// Makes the 109 entries in their fixed order (the value-type handlers must exist); nothing when the
// table exists already.
void MakeScriptVarTypes();
// Destroys the entries and empties both lookups.
void FreeScriptVarTypes();

}  // namespace kor::config

#pragma once

#include "game/forgeline5/config/VarDomainStorage.h"

namespace kor::game {

// A store that scripts only read (a clan settings block, domain 7): its decoder loads the values;
// GetValue answers them or the domain's default; SetValue and SetVarbit change nothing (a varbit
// write reports that it did not fit). Main thread.
class ReadOnlyVarStore final : public VarDomainStorage {
public:
    const ScriptValue& GetValue(const shared_ptr<config::VarType>& definition) override
    {
        return m_values.GetValue(definition);
    }
    void SetValue(const shared_ptr<config::VarType>&, const ScriptValue&) override {}
    void SetVarbit(const shared_ptr<config::VarBitType>&, std::int32_t, bool* fitted) override
    {
        if (fitted)
            *fitted = false;
    }

    // What the block's decoder read for a variable.
    void Load(const shared_ptr<config::VarType>& definition, const ScriptValue& value)
    {
        m_values.SetValue(definition, value);
    }
    void LoadById(std::int32_t id, const ScriptValue& value) { m_values.SetById(id, value); }
    const ScriptValue* Find(std::int32_t id) const { return m_values.Find(id); }

private:
    PlainVarStore m_values;
};

// The store a moving entity (NPC: domain 1, player: domain 0) carries: every operation goes to its
// embedded plain store. The runner binds it for a trigger's subject.
class EntityVarStore final : public VarDomainStorage {
public:
    const ScriptValue& GetValue(const shared_ptr<config::VarType>& definition) override
    {
        return m_values.GetValue(definition);
    }
    void SetValue(const shared_ptr<config::VarType>& definition, const ScriptValue& value) override
    {
        m_values.SetValue(definition, value);
    }
    std::int32_t GetVarbit(const shared_ptr<config::VarBitType>& varbit) override { return m_values.GetVarbit(varbit); }
    void SetVarbit(const shared_ptr<config::VarBitType>& varbit, std::int32_t value, bool* fitted) override
    {
        m_values.SetVarbit(varbit, value, fitted);
    }

    PlainVarStore& GetValues() { return m_values; }

private:
    PlainVarStore m_values;
};

// A clan settings block as scripts see it: its variables, read-only (domain 7 while a script has
// the block active). The block's other records come with its server message.
class ClanSettings {
public:
    virtual ~ClanSettings() = default;
    ReadOnlyVarStore& GetVariables() { return m_variables; }

private:
    ReadOnlyVarStore m_variables;
};

}  // namespace kor::game

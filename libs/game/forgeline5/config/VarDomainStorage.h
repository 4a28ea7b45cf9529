#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/ValueTypeHandler.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace kor::config {
class VarType;
class VarBitType;
}  // namespace kor::config

namespace kor::game {

// A store of one domain's values. Main thread.
class VarDomainStorage {
public:
    virtual ~VarDomainStorage() = default;

    // The stored value, else the default of the definition's domain. The reference lives until the
    // next change of the store.
    virtual const ScriptValue& GetValue(const shared_ptr<config::VarType>& definition) = 0;
    virtual void SetValue(const shared_ptr<config::VarType>& definition, const ScriptValue& value) = 0;
    // The varbit's bits of its base variable's value; 0 for a varbit without a base variable or over
    // a value that is not an int.
    virtual std::int32_t GetVarbit(const shared_ptr<config::VarBitType>& varbit);
    // Writes the bits through GetValue / SetValue; the value is written back even when it did not fit.
    // fitted (optional) tells whether it did; a varbit without a base variable writes nothing.
    virtual void SetVarbit(const shared_ptr<config::VarBitType>& varbit, std::int32_t value, bool* fitted);
};

// A hash table from variable id to value and nothing else (entities, the server-made store, the
// player group). Notifies nobody.
class PlainVarStore final : public VarDomainStorage {
public:
    const ScriptValue& GetValue(const shared_ptr<config::VarType>& definition) override;
    // Inserts the id, or replaces its value whatever kind it held.
    void SetValue(const shared_ptr<config::VarType>& definition, const ScriptValue& value) override;
    // As the shared rule, reading the table directly.
    std::int32_t GetVarbit(const shared_ptr<config::VarBitType>& varbit) override;
    void SetVarbit(const shared_ptr<config::VarBitType>& varbit, std::int32_t value, bool* fitted) override;

    // The stored value of an id, or null.
    const ScriptValue* Find(std::int32_t id) const;
    // Stores a value under an id that came without its definition (a server record's variables).
    void SetById(std::int32_t id, const ScriptValue& value) { m_values[id] = value; }
    std::size_t GetSize() const { return m_values.size(); }
    // The table itself, for a reader that merges or replaces a server record's variables.
    std::unordered_map<std::int32_t, ScriptValue>& GetValues() { return m_values; }

private:
    std::unordered_map<std::int32_t, ScriptValue> m_values;
};

// A script state's table from domain id to the store bound for it: room for ten domains inside the
// object, no heap. Stores are not owned. Main thread.
class VarDomainBinding {
public:
    static constexpr std::size_t kCapacity = 10;

    // Binds the store for the domain, replacing the one bound before. False, binding nothing, when
    // ten other domains are bound already.
    bool Bind(std::int32_t domain, VarDomainStorage* storage)
    {
        for (std::size_t i = 0; i < m_size; ++i) {
            if (m_domains[i] == domain) {
                m_storages[i] = storage;
                return true;
            }
        }
        if (m_size == kCapacity)
            return false;
        m_domains[m_size] = domain;
        m_storages[m_size++] = storage;
        return true;
    }
    void Clear() { m_size = 0; }
    VarDomainStorage* Find(std::int32_t domain) const
    {
        for (std::size_t i = 0; i < m_size; ++i) {
            if (m_domains[i] == domain)
                return m_storages[i];
        }
        return nullptr;
    }
    std::size_t GetSize() const { return m_size; }

private:
    std::array<std::int32_t, kCapacity> m_domains{};
    std::array<VarDomainStorage*, kCapacity> m_storages{};
    std::size_t m_size = 0;
};

}  // namespace kor::game

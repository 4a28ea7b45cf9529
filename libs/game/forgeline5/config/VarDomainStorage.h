#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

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

// Values by variable id, for the plain store's lookups: open addressing over a power-of-two slot
// array, at most half full, a multiplicative hash and linear probing. A lookup is a multiply, a
// shift and mostly one slot, where a node table divides by a prime and follows a pointer. Entries
// are never removed. Pointers and references into it last until the next insertion.
class VarValueTable {
public:
    const ScriptValue* Find(std::int32_t id) const
    {
        if (m_size == 0) [[unlikely]]
            return nullptr;
        // The id's own slot first, as the straight path: at most half full, it mostly holds the id.
        std::size_t slot = SlotOf(id);
        if (m_slots[slot].id == id && m_slots[slot].used) [[likely]]
            return &m_slots[slot].value;
        for (;; slot = (slot + 1) & m_mask) {
            const Slot& entry = m_slots[slot];
            if (!entry.used)
                return nullptr;
            if (entry.id == id)
                return &entry.value;
        }
    }
    // The id's value, made empty when absent.
    ScriptValue& FindOrInsert(std::int32_t id);
    std::size_t Size() const { return m_size; }
    // Every entry gone; the slots stay for the next insertions.
    void Clear();

private:
    struct Slot {
        std::int32_t id = 0;
        bool used = false;
        ScriptValue value;
    };
    std::size_t SlotOf(std::int32_t id) const
    {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(id) * 0x9E3779B9u) >> m_shift) & m_mask;
    }
    void Grow();

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::uint32_t m_shift = 32;
    std::size_t m_size = 0;
};

// A hash table from variable id to value and nothing else (entities, the server-made store, the
// player group). Notifies nobody.
class PlainVarStore final : public VarDomainStorage {
public:
    const ScriptValue& GetValue(const shared_ptr<config::VarType>& definition) override;
    // Inserts the id, or replaces its value whatever kind it held.
    void SetValue(const shared_ptr<config::VarType>& definition, const ScriptValue& value) override;
    // As the shared rule, reading the table directly. Inline: a read through a store of this class
    // then costs no call, and a call (with its saved registers) costs as much as the lookup itself.
    std::int32_t GetVarbit(const shared_ptr<config::VarBitType>& varbit) override
    {
        if (!varbit) [[unlikely]]
            return 0;
        const config::VarBitType& bits = *varbit;
        if (!bits.GetBaseVariable() || !bits.HasValidBits()) [[unlikely]]
            return 0;
        // The id kept beside the base handle: the lookup starts without a load through the handle.
        const ScriptValue* found = m_values.Find(bits.GetBaseVariableId());
        const ScriptValue& value = found ? *found : DefaultOf(*bits.GetBaseVariable());
        if (value.GetType() != Variant::Type::Int32) [[unlikely]]
            return 0;
        return config::ReadVarbitBits(value.GetInt32(), bits.GetLowBit(), bits.GetHighBit());
    }
    void SetVarbit(const shared_ptr<config::VarBitType>& varbit, std::int32_t value, bool* fitted) override;

    // The stored value of an id, or null.
    const ScriptValue* Find(std::int32_t id) const;
    // Stores a value under an id that came without its definition (a server record's variables).
    void SetById(std::int32_t id, const ScriptValue& value) { m_values.FindOrInsert(id) = value; }
    std::size_t GetSize() const { return m_values.Size(); }
    // A server record's variables: merged into the store, or (replace) in place of all it held.
    void Assign(std::span<std::pair<std::int32_t, ScriptValue>> values, bool replace);

private:
    // The domain's default for a variable the table does not hold.
    static const ScriptValue& DefaultOf(const config::VarType& definition);

    VarValueTable m_values;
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

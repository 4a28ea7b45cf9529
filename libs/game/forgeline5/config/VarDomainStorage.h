#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/ValueTypeHandler.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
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
    std::size_t GetSize() const { return m_values.size(); }

private:
    std::unordered_map<std::int32_t, ScriptValue> m_values;
};

// A script state's table from domain id to the store bound for it. Stores are not owned. Room for
// ten domains inside (more than there are), so that binding at every script start allocates
// nothing; further ones go to the heap.
class VarDomainBinding {
public:
    static constexpr std::size_t kInlineRoom = 10;

    void Bind(std::int32_t domain, VarDomainStorage* storage)
    {
        if (const std::size_t at = IndexOf(domain); at != kAbsent)
            At(at).storage = storage;
        else if (m_count < kInlineRoom)
            m_inline[m_count++] = Entry{domain, storage};
        else
            m_more.push_back(Entry{domain, storage});
    }
    void Clear()
    {
        m_count = 0;
        m_more.clear();
    }
    VarDomainStorage* Find(std::int32_t domain) const
    {
        const std::size_t at = IndexOf(domain);
        if (at == kAbsent)
            return nullptr;
        return at < kInlineRoom ? m_inline[at].storage : m_more[at - kInlineRoom].storage;
    }

private:
    struct Entry {
        std::int32_t domain = 0;
        VarDomainStorage* storage = nullptr;
    };
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

    // Inline entries first, then the heap's.
    std::size_t IndexOf(std::int32_t domain) const
    {
        for (std::size_t i = 0; i < m_count; ++i)
            if (m_inline[i].domain == domain)
                return i;
        for (std::size_t i = 0; i < m_more.size(); ++i)
            if (m_more[i].domain == domain)
                return kInlineRoom + i;
        return kAbsent;
    }
    Entry& At(std::size_t index) { return index < kInlineRoom ? m_inline[index] : m_more[index - kInlineRoom]; }

    std::array<Entry, kInlineRoom> m_inline{};
    std::size_t m_count = 0;
    std::vector<Entry> m_more;
};

}  // namespace kor::game

#pragma once

#include "core/Variant.h"
#include "game/forgeline5/config/Definition.h"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace kor::config {

class ScriptVarType;

// Enumeration (config type 8, archive 17): integer keys to values of one script variable type, kept
// either by key (opcodes 5 and 6) or in a dense array (opcodes 7 and 8). Main thread.
class EnumType : public Definition {
public:
    EnumType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override;

    // The value of a key; found false gives a shared empty value. Valid while the enumeration lives.
    const Variant& Lookup(bool& found, std::int32_t key) const;
    // The keys that map to a value (dense ones ascending, then keyed ones ascending), building the
    // reverse index on first use; null when none or the enumeration declared no entries.
    const std::vector<std::int32_t>* FindKeys(const Variant& value);
    void BuildReverseIndex();

    const ScriptVarType* GetInputType() const { return m_inputType; }
    const ScriptVarType* GetOutputType() const { return m_outputType; }
    const Variant& GetDefaultInt() const { return m_defaultInt; }
    const Variant& GetDefaultString() const { return m_defaultString; }
    std::int32_t GetCount() const { return m_count; }
    std::size_t GetDenseSize() const { return m_dense.size(); }
    // Every entry that has a value, as (key, value): the dense ones by ascending key, then the keyed
    // ones by ascending key.
    template <class Visit>
    void ForEachEntry(Visit&& visit) const
    {
        for (std::size_t key = 0; key < m_dense.size(); ++key) {
            if (!m_dense[key].IsEmpty())
                visit(static_cast<std::int32_t>(key), m_dense[key]);
        }
        for (const auto& [key, value] : m_keyed)
            visit(key, value);
    }

private:
    void ReadKeyed(io::ByteReader& reader, bool strings);
    void ReadDense(io::ByteReader& reader, bool strings);

    const ScriptVarType* m_inputType = nullptr;
    const ScriptVarType* m_outputType = nullptr;
    Variant m_defaultInt{std::int32_t{0}};
    Variant m_defaultString{std::string_view()};
    std::map<std::int32_t, Variant> m_keyed;
    std::vector<Variant> m_dense;
    std::int32_t m_count = 0;
    std::unordered_map<Variant, std::vector<std::int32_t>, Variant::Hash> m_reverse;
    bool m_reverseBuilt = false;
};

}  // namespace kor::config
